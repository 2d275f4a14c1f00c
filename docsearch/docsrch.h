/* The document-search exit: DOCSRCH answers whether one retrieved document
 * holds a search text. The local archive's server print loads the exit
 * library (qvrusdoc.so) from the program folder for each document of a text
 * search and frees it after the call, so nothing here may count on state of
 * an earlier call.
 *
 *   DOCSRCH (code-page services, application group, application, search,
 *            data file, int* hit) -> 0 searched (the hit is valid), 1 not.
 *
 * The hit is 0 for "not found"; found it is, by the application's data type:
 *   'A' AFP        the 16-bit answer of the AFP filter's search (non-zero)
 *   'L' line data  1
 *   'R' PDF        the 1-based number of the first page holding the text
 * Any other data type answers 1 without searching.
 *
 * The caller owns every record it passes; the exit frees what it makes.
 * Nothing here throws across the entry points.
 */
#ifndef OSTRELL_DOCSEARCH_DOCSRCH_H
#define OSTRELL_DOCSEARCH_DOCSRCH_H

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <optional>
#include <string>

#include "outside/afp/kvx/kvx.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/cs/wire/server_records.h"

extern "C" {

/* Answers of DOCSRCH and of the branches that give a result. */
enum { DOCSRCH_SEARCHED = 0, DOCSRCH_NOT_SEARCHED = 1 };

/* The field number of a search bound to no field. */
enum { DOCSRCH_NO_FIELD = 0xFFFF };


/* The branches. SearchAfp answers the hit; a document that cannot be opened
 * or holds no such text gives 0. */
int DocSrch_SearchAfp(const char* text, const char* path);
int DocSrch_SearchLineData(UconvServices* services, QvrAppGroupInfo* group, QvrAppInfo* app,
                           QvrTextSearchTerm* search, const char* path, int* hit);
int DocSrch_SearchPdf(const char* text, const char* path, int* hit);

/* The formatter's callbacks: the document record carries the open data file
 * in its userData word. */
int DocSrch_ReadDocument(QvrOpenDoc* description, char operation, int64_t countOrOffset, int64_t* out,
                         void* buffer);
int DocSrch_ReadCodePageMap(int32_t codePage, char** buffer, int32_t* lineCount);
int DocSrch_ReportConversion(QvrOpenDoc* description, int32_t rc);

}  // extern "C"

namespace ostrell::docsearch {

/* What DOCSRCH does (the module's export calls it). */
int docSearch(UconvServices* services, QvrAppGroupInfo* group, QvrAppInfo* app, QvrTextSearchTerm* search,
              const char* path, int* hit);

/* ---- Line data -------------------------------------------------------------- */

/* The code-page map buffer: 800 slots of 80 bytes, one 64000-byte block. */
inline constexpr int kMapSlots = 800;
inline constexpr int kMapSlotSize = 80;

/* The document record of a line-data search: the QvrOpenDoc and the storage
 * its pointers reach. */
struct LineDescription {
  QvrOpenDoc doc{};
  std::vector<QvrDocFieldLayout> layouts;
  int32_t fieldIndex = -1;  /* the layout a field-bound search covers; -1 the whole line */
};

/* Fills the record from the application's option text as the search does;
 * `fieldName` is the name of the application-group field the search is
 * bound to (empty or null: none). */
void fillLineDescription(const char* options, const char* fieldName, LineDescription& out);

/* ---- AFP ---------------------------------------------------------------------- */

inline constexpr size_t kAfpWorkBufferSize = 1536;

/* The work record of one AFP search, zeroed at creation. */
struct AfpWork {
  AfpWork() = default;
  AfpWork(const AfpWork&) = delete;  /* the slots point into it */
  AfpWork& operator=(const AfpWork&) = delete;

  int32_t unitsPerInch = 720;
  int32_t value8 = 8, value11 = 11, value18 = 18, value12 = 12;
  int32_t pageWidth = 6120, pageHeight = 7920;
  int32_t value100 = 100, value1000 = 1000, value20 = 20;
  int32_t words[KVX_APP_SLOTS] = {};  /* the zeroed working words, by the slot that points at them */
  void* deviceContext = nullptr;
  std::string registryKey;
  std::vector<uint8_t> storage = std::vector<uint8_t>(kAfpWorkBufferSize, 0);
  uint8_t* buffer = storage.data();  /* the driver reaches the work buffer through this pointer */
};

inline constexpr const char* kAfpRegistryKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvane\\Ostrell for WinNT\\AFP Viewer";
inline constexpr int32_t kAfpApplicationId = 2101;
inline constexpr int kDocStAppSlots = 6;

/* The 46 slots handed to the ASCII output driver. */
void buildOutputAppData(AfpWork& work, void* slots[KVX_APP_SLOTS]);
/* The six slots handed to the document state; the folders must outlive them. */
void buildDocStAppData(AfpWork& work, const std::string& programFolder, const std::string& fontFolder,
                       void* slots[kDocStAppSlots]);
/* The callbacks handed to the document state. */
AfpDocStCallbacks docStCallbacks();

/* The language folder of the resource library from the user's "sLanguage":
 * empty when the key cannot be opened, the value when it can be read into
 * four bytes (at most three characters), else "enu". */
std::string resourceLanguage(bool keyOpened, const std::optional<std::string>& value);
/* Where the resource library is sought: the program folder, then the locale
 * folder's language sub-folder. */
std::string resourceLibraryInProgramFolder(const std::string& programFolder);
std::string resourceLibraryInLocale(const std::string& installFolder, const std::string& language);

/* Test hooks: what the AFP search handed to the output driver and the
 * document state, seen before they are released. */
struct AfpObserver {
  std::function<void(void* const* outputSlots, void* const* docStSlots, const AfpDocStCallbacks&)> handedOver;
  std::function<void(const std::string& resourceLibrary)> resourceLoaded;
};
AfpObserver& afpObserver();

/* Forgets what a library instance keeps (the cached library handles, the
 * language, the map buffer), as a fresh load of the exit finds it. */
void resetInstanceState();
/* Frees the code-page map buffer (part of resetInstanceState). */
void resetMapBuffer();

/* Test hook: a stand-in for the ASCII driver's constructor (a null answer
 * stands for a mapper without one). */
std::function<KvxODrv*(KvxMapper*)>& asciiDriverFactory();

}  // namespace ostrell::docsearch

#endif
