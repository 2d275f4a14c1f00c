// What an open document takes from its application: the document type and
// viewer class, the display options of the option text, the field layouts
// matched against the folder, and whether pages carry identifiers.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tav/cs/api/doc_layouts.h"
#include "tav/cs/api/doc_state.h"
#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/qvrcs_folder.h"

#include "tav/cs/opt/qvropt.h"

namespace ostrell::cs {
namespace {

// Turns an application's data type letter and option text into the settings an open document
// carries. fillDisplayOptions asks the option reader key by key, maps its codes to letters with a
// default for codes outside the tables, and cuts strings to their fixed arrays. It then allocates
// the layout array, which matchLayouts marks against the folder's queried fields and
// freeFieldLayouts releases. A text-search criterion raises the same fieldsMatched flag, so the
// flag can be set with no layout matched.
struct DocTypeRow {
  char dataType;
  char docType;
  char viewerClass;
};

constexpr DocTypeRow kDocTypes[] = {
    {'A', QVR_DOC_AFP, 'A'},     {'B', QVR_DOC_BITMAP, 'T'}, {'E', QVR_DOC_LINE_VIEWER, 'L'},
    {'G', QVR_DOC_GIF, 'T'},     {'J', QVR_DOC_JPEG, 'T'},   {'L', QVR_DOC_LINE, 'L'},
    {'O', QVR_DOC_OTHER, 'O'},   {'P', QVR_DOC_PCX, 'T'},    {'R', QVR_DOC_PDF, 'P'},
    {'T', QVR_DOC_TIFF, 'T'},    {'U', QVR_DOC_USER, 'N'},
};

// The letters of the word-valued keys, indexed by the reader's code.
constexpr char kOrientation[] = {'0', '9', '1', '2'};
constexpr char kPrintPages[] = {'A', 'C', 'S'};
constexpr char kCarriageControl[] = {'N', 'A', 'M'};

// The code is the index into the table; a negative code or one past the end gives other. With
// kPrintPages, code 2 gives 'S' and code 3 gives the caller's 'A'.
template <size_t N>
char letterOf(const char (&letters)[N], int32_t code, char other) {
  return code >= 0 && static_cast<size_t>(code) < N ? letters[code] : other;
}

// A text of N bytes or more is cut to N - 1 so the terminator always fits: for N = 4, "abc" stays
// whole and "abcd" becomes "abc".
template <size_t N>
void copyCutBytes(char (&to)[N], std::string_view from) {
  const size_t n = from.size() < N ? from.size() : N - 1;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// The number after the first occurrence of the switch; 0 when absent.
int32_t numberAfter(const std::string& command, const char* option) {
  const size_t at = command.find(option);
  if (at == std::string::npos) return 0;
  // strtol skips blanks, so "-c132" and "-c 132" both give 132 for "-c"; a switch with no digits
  // after it gives 0, the same as an absent one.
  return static_cast<int32_t>(std::strtol(command.c_str() + at + std::strlen(option), nullptr, 10));
}

// The application-group field a folder field maps onto in the hit's group.
const QvrAppGroupField* mappedGroupField(const QvrFolderInfo* def, int32_t groupIndex, int32_t field) {
  if (def == nullptr || def->maps == nullptr || groupIndex < 0 || groupIndex >= def->groupCount) return nullptr;
  const QvrFolderGroupMaps& maps = def->maps[groupIndex];
  if (maps.entries == nullptr || field < 0 || field >= maps.count) return nullptr;
  // index1 is used as it stands, so 0 is the group's first field; QVR_FIELD_NONE marks a folder
  // field with no counterpart in this group.
  const uint16_t index = maps.entries[field].index1;
  const QvrAppGroupInfo& group = def->groups[groupIndex];
  if (index == QVR_FIELD_NONE || group.fields == nullptr || index >= group.fieldCount) return nullptr;
  return &group.fields[index];
}

// Ties each layout to the first queried folder field, in query order, that fits its name. layouts
// must be the vector the document's array was filled from, because both are indexed by the same k.
void matchLayouts(QvrOpenDoc* doc, const QvrFolder* folder, const std::vector<OptionFieldLayout>& layouts) {
  const auto* node = folder != nullptr ? static_cast<const FolderNode*>(folder->node) : nullptr;
  const QvrFolderInfo* def = node != nullptr ? node->definition : nullptr;
  // A document whose group has no fields gets no matches at all, not even for layouts named "1".
  if (folder == nullptr || doc->group == nullptr || doc->group->fieldCount == 0) return;
  const int32_t queryCount = std::min<int32_t>(folder->queryCount, QVR_MAX_CRITERIA);
  for (int32_t k = 0; k < doc->fieldLayoutCount; ++k) {
    const std::string& name = layouts[k].name;
    if (name.empty()) continue;
    for (int32_t q = 0; q < queryCount; ++q) {
      const int32_t field = folder->queryOrder[q];
      bool matches = false;
      if (name == "1") {
        // "1" stands for any folder field that is not of map type 1.
        matches = def != nullptr && field >= 0 && field < def->fieldCount && def->fields[field].mapType != 1;
      } else {
        const QvrAppGroupField* f = mappedGroupField(def, doc->groupIndex, field);
        // strnlen bounds the read to the array, since a name may fill it without a terminator. The
        // comparison is exact, including case.
        matches = f != nullptr && std::string_view(f->name, strnlen(f->name, sizeof f->name)) == name;
      }
      if (matches) {
        doc->fieldLayouts[k].matched = 1;
        doc->fieldLayouts[k].field = field;
        doc->fieldsMatched = 1;
        break;
      }
    }
  }
}

}  // namespace

// A letter missing from the table is not an error: it yields QVR_DOC_NOT_VIEWABLE with viewer
// class 'N'. Both outputs are written on either path.
void documentTypeOf(char dataType, char* docType, char* viewerClass) {
  for (const DocTypeRow& row : kDocTypes) {
    if (row.dataType == dataType) {
      *docType = row.docType;
      *viewerClass = row.viewerClass;
      return;
    }
  }
  *docType = QVR_DOC_NOT_VIEWABLE;
  *viewerClass = 'N';
}

// Clearing the pointer and count makes a second call harmless. fieldsMatched keeps its value.
void freeFieldLayouts(QvrOpenDoc* doc) {
  std::free(doc->fieldLayouts);
  doc->fieldLayouts = nullptr;
  doc->fieldLayoutCount = 0;
}

// Overwrites the layout pointer without freeing it, so a document that already holds an array must
// go through freeFieldLayouts first. A document without an application passes a null text to each
// reader call.
void fillDisplayOptions(QvrOpenDoc* doc, const QvrFolder* folder) {
  const char* text = doc->app != nullptr ? doc->app->options : nullptr;
  doc->fieldLayouts = nullptr;
  doc->fieldLayoutCount = 0;
  doc->fieldsMatched = 0;

  doc->pageWidth = QvrOpt_GetPageWidth(text);
  doc->pageLength = QvrOpt_GetPageLength(text);
  doc->printPages = letterOf(kPrintPages, QvrOpt_GetPrintPages(text), 'A');
  doc->orientation = letterOf(kOrientation, QvrOpt_GetOrientation(text), '0');
  const int32_t shift = QvrOpt_GetShiftMode(text);
  doc->shiftMode = shift == QVR_PR_SOSI1 ? '1' : shift == QVR_PR_SOSI2 ? '2' : 'N';
  copyCutBytes(doc->printOptions, QvrOpt_GetPrintOptions(text).value_or(std::string()));
  doc->carriageControl = letterOf(kCarriageControl, QvrOpt_GetCarriageControl(text), 'N');
  doc->trc = static_cast<uint8_t>(QvrOpt_GetTrc(text));
  const int32_t recfm = QvrOpt_GetRecordFormat(text);
  doc->recordFormat = recfm == QVR_RECFM_F ? 'F' : recfm == QVR_RECFM_V ? 'V' : 'S';
  doc->recordLength = static_cast<uint32_t>(QvrOpt_GetRecordLength(text));
  copyCutBytes(doc->recordDelimiter, QvrOpt_GetRecordDelimiter(text));
  doc->codePage = static_cast<uint32_t>(QvrOpt_GetCodePage(text));
  doc->lineCount = QvrOpt_GetLineCount(text);

  doc->conversionColumns = 0;
  doc->conversionLines = 0;
  if (auto command = QvrOpt_GetAfpToLineCommand(text)) {
    doc->conversionColumns = numberAfter(*command, "-c");
    doc->conversionLines = numberAfter(*command, "-l");
  }

  doc->pageHeaderRows = QvrOpt_GetPageHeaderRows(text);
  doc->fieldHeaderRows = QvrOpt_GetFieldHeaderRows(text);
  doc->valueRow = QvrOpt_GetValueRow(text);
  doc->valueColumn = QvrOpt_GetValueColumn(text);
  copyCutBytes(doc->valueText, QvrOpt_GetValueText(text));

  const std::vector<OptionFieldLayout> layouts = readFieldLayouts(text);
  if (!layouts.empty()) {
    // The zeroed block leaves every entry unmatched until matchLayouts marks it, and it must come
    // from the malloc family because freeFieldLayouts calls free. Without memory the document
    // simply has no layouts.
    auto* array = static_cast<QvrDocFieldLayout*>(std::calloc(layouts.size(), sizeof(QvrDocFieldLayout)));
    if (array != nullptr) {
      for (size_t i = 0; i < layouts.size(); ++i) {
        array[i].startColumn = layouts[i].startColumn;
        array[i].endColumn = layouts[i].endColumn;
        copyCutBytes(array[i].text, layouts[i].text);
      }
      doc->fieldLayouts = array;
      // The count has to be set before matchLayouts runs, since that function loops up to it.
      doc->fieldLayoutCount = static_cast<int32_t>(layouts.size());
      matchLayouts(doc, folder, layouts);
    }
  }
  if (folder != nullptr) {
    // A text-search criterion lets the viewer find values by itself.
    const int32_t queryCount = std::min<int32_t>(folder->queryCount, QVR_MAX_CRITERIA);
    // This check runs whether or not any layouts were read. The field number is tested against the
    // criteria bound before it is used as an index.
    for (int32_t q = 0; q < queryCount; ++q) {
      const int32_t field = folder->queryOrder[q];
      if (field >= 0 && field < QVR_MAX_CRITERIA && folder->criteria[field].kind == QVR_CRIT_TEXT_SEARCH) {
        doc->fieldsMatched = 1;
      }
    }
  }
}

// Reads the preprocessor text, not the option text used for display; a missing application answers
// false.
bool pageIdentifiersWanted(const QvrAppInfo* app) {
  return app != nullptr && QvrOpt_GetPageId(app->preprocessor) != 0;
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

// Answers NULL for documents not of type QVR_DOC_USER. Otherwise the caller receives its own block
// from calloc, not a pointer into the application's options.
extern "C" char* QvrCs_GetDocFileExtension(QvrOpenDoc* doc) {
  QvrOpenDoc* d = doc != nullptr ? doc->self : nullptr;
  if (d == nullptr || d->docType != QVR_DOC_USER || d->app == nullptr) return nullptr;
  constexpr size_t kExtensionBlock = 21;
  // The block is zeroed and at most 20 of its 21 bytes are copied, so the result is always
  // terminated. If the reader throws, the caller gets an empty string rather than NULL.
  auto* block = static_cast<char*>(std::calloc(1, kExtensionBlock));
  if (block == nullptr) return nullptr;
  try {
    const std::string extension = QvrOpt_GetFileExtension(d->app->options);
    std::memcpy(block, extension.data(), std::min(extension.size(), kExtensionBlock - 1));
  } catch (...) {
  }
  return block;
}
