// The objects behind the handles of kvx.h, shared by the eight libraries
// through the kvxcore library: each named library is the C face of a part of it.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outside/afp/afp_document.h"
#include "outside/afp/afp_extract.h"
#include "outside/afp/afp_render.h"
#include "outside/afp/afp_text.h"
#include "outside/afp/kvx/kvx.h"

struct KvxLog {
  std::FILE* file = nullptr;
  bool tracing = false;
  ~KvxLog();
  void trace(const std::string& line);
};

struct KvxMapper {
  std::string profile, registry;
  void* window = nullptr;
  void* exceptionWindow = nullptr;
  void* resources = nullptr;
  int32_t applicationId = 0;
  bool gml = false, pod = false;
  void* gotoWindow = nullptr;
  KvxLog* log = nullptr;
  void trace(const std::string& line) {
    if (log != nullptr) log->trace(line);
  }
};

struct KvxList {
  std::vector<std::string> names;
  std::vector<KvxListEntry> entries;  // made once the names are complete
  int next = 0;                       // where LISTGetNextName goes on
  int current = -1;                   // where LLGetPrevious goes on
  int walk = -1;                      // where LISTGetNext goes on
  void seal();
};

// The index of a document: its index attributes with their values (the
// navigator's groups), its named page groups, and the tags of those groups as
// selection attributes. Every record the lists hand out lives here.
struct KvxIndex {
  KvxList attributeNames, attributeValues, pageGroupNames, selectionNames, selectionValues, unused2, unused6;
  std::vector<std::unique_ptr<KvxIndexGroup>> records;
  std::vector<KvxAttrHead> heads;  // per attribute
  std::vector<std::unique_ptr<KvxIndexValue>> values;
  std::vector<std::unique_ptr<KvxPageRef>> pageRefs;
  std::vector<std::unique_ptr<KvxPageGroup>> pageGroups;
  std::vector<std::unique_ptr<KvxSelAttr>> selection;
  // The tags of each page group, as (selection attribute, value entry).
  std::vector<std::vector<std::pair<const KvxSelAttr*, const KvxIndexValue*>>> groupTags;
  std::uint16_t lastMark = 0;
  int selected = -1;  // the selected page group
  std::uint64_t source = 0;  // the opened document it was filled from, 0 for none
  void clear();
  void fill(const ostrell::afp::Document& document);
};

struct KvxDocSt {
  KvxMapper* mapper = nullptr;
  KvxIndex* index = nullptr;
  KvxODrv* driver = nullptr;
  void* const* appData = nullptr;
  AfpDocStCallbacks callbacks{};
  bool haveCallbacks = false;
  // The stand-alone viewer's record, when it handed that instead.
  WinvwDocStCallbacks viewer{};
  bool viewerCallbacks = false;
  std::string fileName, iconvPath;
  // Calls the viewer's callback n (1 to 9) when it is set; 0 otherwise.
  int32_t viewerCall(int n, int32_t value) const {
    return viewerCallbacks && viewer.slot[n - 1] != nullptr ? viewer.slot[n - 1](value) : 0;
  }
  int rotation = 0;  // degrees clockwise
  int mediaHeight = 0, mediaWidth = 0;
  int originX = 0, originY = 0;
  int logicalWidth = 0, logicalHeight = 0;
  int objectWidth = 0, objectDepth = 0;
  char32_t undefinedCharacter = U' ';
  // The link marks of the page last converted, with the page's extent and the
  // rotation it was shown with; a mark's number is its index here.
  struct Mark {
    ostrell::afp::LinkMark link;
    std::array<char, KVX_MARK_RECORD_SIZE> record{};
  };
  std::vector<Mark> marks;
  double markPageWidth = 0, markPageHeight = 0;
  int markRotation = 0;
  void takeMarks(const ostrell::afp::Page& page);
};

// What a conversion hands the driver beside the page.
struct KvxConversion {
  const ostrell::afp::Page& page;
  KvxDocSt& docSt;
  ostrell::afp::RenderOptions::ImageColor imageColor;
  const std::string& findText;  // the last search
  bool findIgnoreCase;
  const std::string& hiliteText;  // empty: no highlight of every occurrence
  bool hiliteIgnoreCase;
};

struct KvxODrv {
  virtual ~KvxODrv();
  virtual void convert(const KvxConversion& c) = 0;

  void* const* appData = nullptr;
  KvxDocSt* docSt = nullptr;
  bool gotoFile = false;
  bool imaging = true;

  // The int32_t a slot of the application record points at; null when unset.
  std::int32_t* slot(int n) const {
    return appData != nullptr && appData[n] != nullptr ? static_cast<std::int32_t*>(appData[n]) : nullptr;
  }
  std::int32_t value(int n, std::int32_t fallback) const {
    const std::int32_t* p = slot(n);
    return p != nullptr ? *p : fallback;
  }
};

struct KvxExtFile {
  std::FILE* file = nullptr;
  bool failed = false;
  bool write(const void* bytes, std::size_t size);
};

namespace ostrell::kvx {

// Logical units (1/720 inch of the page as shown, rotation applied, relative
// to the page's top-left) from page units, and back.
cairo_matrix_t pageToLogical(const afp::Page& page, int rotation);
afp::Rect logicalToPage(const afp::Page& page, int rotation, const KvxPoint& a, const KvxPoint& b);

// Copies `text` into a new malloc'd buffer of at most KVX_TEXT_BUFFER_MAX
// bytes plus the terminator, cut at a whole UTF-8 character.
char* boundedTextBuffer(const std::string& text);

std::string joinLines(const std::vector<std::string>& lines);

// The viewer's country number of a locale name such as "ja_JP.UTF-8": 81
// Japanese, 82 Korean, 88 Chinese of Taiwan and Hong Kong, 86 other Chinese,
// 72 Hebrew, 73 Arabic, 1 anything else (null included).
int countryOfLocale(const char* locale);

}  // namespace ostrell::kvx
