// The methods on a listed document's record: display values, notes,
// printing, retrieval into files, index values, deletion and storing.
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/api/qvrcs_store.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/text.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/ole/ole_args.h"
#include "tav/ole/ole_doc.h"
#include "tav/ole/ole_doc_print.h"
#include "tav/ole/qvr_ctrl.h"

namespace qvr_ole {

using ostrell::com::SafeArray;
using ostrell::com::Variant;
using ostrell::com::VarType;

namespace {

// GetDocDisplayValues hands writeSlot this size together with the value's number. The container
// has to step through its buffer by the same size, so a change here breaks its reading.
constexpr size_t kDisplayValueSlot = 255;
// AnnotateDoc cuts a longer note down to this many bytes instead of refusing it.
constexpr size_t kMostNoteBytes = 32700;
// Also the end test of appendFile: a read shorter than this is taken as the last one.
constexpr size_t kResourceCopyBlock = 4990;
// The first upper bound that is too high: an array with the indexes 0 to 31 passes, one that
// reaches 32 is refused.
constexpr int32_t kMostStoreValues = 32;

// An argument that cannot be read as a number counts as 0.0, so PrintDoc passes such a margin on
// as zero.
double r8(const Variant& v) { return v.toR8().value_or(0.0); }

// Severities are ordered. A result that only carries a notice still counts as success.
bool succeededResult(const QvrResult& r) { return r.severity <= QVR_SEV_NOTICE; }

// Writes a text into a caller's buffer, cut to what the buffer holds.
void writeBuffer(const Variant& buffer, const char* value) {
  // Without usable bytes nothing is written and the caller is not told. A null value is written as
  // an empty text, so the buffer does not keep its old contents.
  const std::span<char> bytes = buffer.bytes();
  if (!bytes.empty()) ostrell::com::writeSlot(bytes, bytes.size(), 0, value != nullptr ? value : "");
}

// Where the data of a retrieval the control runs goes: every given file
// gets every piece. The library's data callback carries no word of ours;
// the state lock keeps one retrieval at a time.
struct OcxRetrievalSink {
  // Borrowed handles: the method that opened them also closes them, after the retrieval has
  // returned.
  std::vector<FILE*> files;
  // Set by the callback, and by retrieveData when closing a file fails. It lets the methods answer
  // a file error where the library's result would only say that the retrieval failed.
  bool writeFailed = false;
  // Set once a piece has reached all files. retrieveResources uses it to tell a retrieval that
  // brought nothing from one that filled the file.
  bool dataWritten = false;
};
// Points to a sink on the stack of the running method, so it must not outlive the call that
// retrieveInto makes.
OcxRetrievalSink* gRetrievalSink = nullptr;

// The answer steers the library: 1 goes on, 0 stops the retrieval.
extern "C" uint8_t OcxRetrieveData(QvrFolder*, const void* data, uint32_t length) {
  OcxRetrievalSink* sink = gRetrievalSink;
  if (sink == nullptr) return 0;
  // A call without data writes nothing and leaves dataWritten alone. It only repeats whether an
  // earlier write failed.
  if (length == 0) return sink->writeFailed ? 0 : 1;
  // The files are written one after the other. When the second fails, the first already holds the
  // piece, so the files may differ in length after a file error.
  for (FILE* f : sink->files) {
    if (std::fwrite(data, 1, length, f) != length) {
      sink->writeFailed = true;
      return 0;
    }
  }
  sink->dataWritten = true;
  return 1;
}

// Runs one retrieval into the files; the sink is cleared again afterwards.
template <typename Retrieval>
QvrResult retrieveInto(OcxRetrievalSink& sink, Retrieval run) {
  // The sink has to be in place before the library runs, since the callback refuses data without
  // one.
  gRetrievalSink = &sink;
  const QvrResult r = run();
  gRetrievalSink = nullptr;
  return r;
}

// Opens a file the container named for appending; null when it cannot be.
FILE* openForAppending(const std::string& path) { return std::fopen(path.c_str(), "ab"); }

// Appends a whole file to another in blocks; false when a read or a write failed.
bool appendFile(const std::string& from, FILE* to) {
  // Only the source is opened and closed here. The target stays open for the caller, who must
  // still check its closing.
  FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  char block[kResourceCopyBlock];
  bool ok = true;
  while (ok) {
    // A source of 10000 bytes is read as 4990, 4990 and 20 bytes, and the short third read ends
    // the loop. With exactly 4990 bytes the second read gives 0 and ends it without a write.
    const size_t n = std::fread(block, 1, sizeof block, in);
    if (n > 0 && std::fwrite(block, 1, n, to) != n) ok = false;
    if (n < sizeof block) {
      // A short read means the end of the file or an error, and only ferror tells them apart.
      if (std::ferror(in) != 0) ok = false;
      break;
    }
  }
  std::fclose(in);
  return ok;
}

// The path of the retrieved resources a cache entry holds, or empty.
std::string resourceFileOf(const QvrOpenDoc* doc) {
  // An empty answer makes retrieveResources fetch the resources, so a missing group, holder or
  // path all lead to a new retrieval.
  if (doc->resourceGroup == nullptr || doc->resourceGroup->programData == nullptr) return {};
  const auto* holder = static_cast<const GuiResourceFile*>(doc->resourceGroup->programData);
  return holder->path != nullptr ? holder->path : "";
}

// The values array StoreDoc takes: the texts in order, or nothing when the
// variant holds no usable array.
std::optional<std::vector<std::string>> storeValues(const Variant* values) {
  // StoreDoc passes the target of the container's variant, which is null when the variant refers
  // to nothing.
  if (values == nullptr) return std::nullopt;
  const SafeArray* array = values->array();
  // An array with upper bound -1 passes: the loop below does not run and the result is an empty
  // list, which differs from no list at all.
  if (array == nullptr || array->dimensions() != 1 || array->lowerBound() != 0 ||
      array->upperBound() >= kMostStoreValues)
    return std::nullopt;
  const VarType type = array->elementType();
  if (type != VarType::Bstr && type != VarType::Variant) return std::nullopt;
  std::vector<std::string> texts;
  for (int32_t i = 0; i <= array->upperBound(); ++i) {
    const Variant* element = array->at(i);
    Variant converted;
    // One element that has no text form refuses the whole array. Leaving it out would move the
    // later values to the wrong fields.
    if (element == nullptr || !ostrell::com::succeeded(element->convert(VarType::Bstr, &converted)))
      return std::nullopt;
    texts.push_back(converted.toText().value_or(std::string()));
  }
  return texts;
}

}  // namespace

// Severity is looked at before the reason: a refused store answers kDocNoPermission whatever its
// reason is. The reasons listed have a status of their own, for example 44 answers 38, and the
// rest answer kDocFailed.
int16_t OcxStoreStatus(const QvrResult& r) {
  if (succeededResult(r)) return kDocOk;
  if (r.severity == QVR_SEV_REFUSED) return kDocNoPermission;
  switch (r.reason) {
    case 37: return 36;
    case 77: return 37;
    case 44: return 38;
    case 42: return 39;
    case 43: return 40;
    case 39: return 41;
    default: return kDocFailed;
  }
}

// The methods, with access to the instance record.
struct OcxRecordMethods {
  CQvrCtrl& c;

  // An unchecked cast. rebuildDocList uses the result without a null test, so the folder window
  // has to exist before it is called.
  CFolderDlg* folderDlg() const { return static_cast<CFolderDlg*>(c.folderWindow_); }
  // openDoc_ counts only while document_ is set, so a null answer means that no document is shown.
  QvrOpenDoc* shownDoc() const { return c.document_ != nullptr ? c.openDoc_ : nullptr; }

  // The folder window's list, rebuilt from the hits as the shared code
  // builds it: with the control's session current.
  void rebuildDocList(bool selectFirst) {
    // SwitchIn and SwitchOut belong together. A return added between them would leave the
    // control's session current.
    c.SwitchIn();
    folderDlg()->RecreateDocList();
    if (selectFirst && folderDlg()->DocList() != nullptr) folderDlg()->DocList()->SelectRow(0, true);
    c.SwitchOut();
  }

  // Slots follow the folder's display order, not its field order: slot 0 gets the field that
  // displayOrder[0] names.
  int16_t GetDocDisplayValues(int32_t index, const Variant& buffer, int16_t maxValues) {
    int16_t status = kDocOk;
    QvrHit* hit = OcxHitAt(c, index, status);
    if (hit == nullptr) return status;
    const std::span<char> bytes = buffer.bytes();
    // A buffer that cannot be written or a count below 1 is no error: the method answers success
    // and writes nothing.
    if (bytes.empty() || maxValues <= 0) return kDocOk;
    const QvrFolder* f = c.currentFolder_;
    // With 8 display fields and maxValues 5, the first 5 are written. With maxValues 20 it is 8.
    const int32_t n = std::min<int32_t>(f->displayCount, maxValues);
    for (int32_t i = 0; i < n; ++i) {
      const char* value = QvrCs_GetHitFieldText(c.session_, c.currentFolder_, hit, f->displayOrder[i]);
      // A slot that does not fit ends the loop but not the method: the container keeps the values
      // written so far and gets kDocOk.
      if (!ostrell::com::writeSlot(bytes, kDisplayValueSlot, static_cast<size_t>(i), value != nullptr ? value : ""))
        break;
    }
    return kDocOk;
  }

  int16_t GetAnnotationStatus(int32_t index, const Variant& out) {
    char state = 'U';
    // A negative index stands for the document shown in the control, a rule AnnotateDoc and
    // UpdateDoc share.
    if (index < 0) {
      QvrOpenDoc* doc = shownDoc();
      if (doc == nullptr) return kDocNoDocument;
      state = QvrCs_GetDocNoteState(doc);
    } else {
      int16_t status = kDocOk;
      QvrHit* hit = OcxHitAt(c, index, status);
      if (hit == nullptr) return status;
      state = QvrCs_GetHitNoteState(c.session_, hit);
    }
    // 'Y' answers 1, 'N' answers 2, and 'U' or another letter answers 3.
    out.setTarget(Variant(static_cast<int16_t>(state == 'Y' ? 1 : state == 'N' ? 2 : 3)));
    return kDocOk;
  }

  // The note goes to the shown document, to one the session already has open, or to one opened
  // here for the purpose. Only the last is closed again, which is what openedHere records.
  int16_t AnnotateDoc(int32_t index, const std::string& note, int32_t page, bool isPublic, bool copyable) {
    QvrOpenDoc* doc = nullptr;
    bool openedHere = false;
    if (index < 0) {
      doc = shownDoc();
      if (doc == nullptr) return kDocNoDocument;
      if (page < 1) return kDocBadPage;
    } else {
      int16_t status = kDocOk;
      QvrHit* hit = OcxHitAt(c, index, status);
      if (hit == nullptr) return status;
      doc = QvrCs_FindOpenDocForHit(c.session_, hit);
      // For a document that is not open yet the page is tested after its type, so a document of
      // the wrong type answers that status even when the page is wrong too.
      if (doc != nullptr && page < 1) return kDocBadPage;
      if (doc == nullptr) {
        const char type = QvrCs_GetHitDocType(hit);
        if (type == QVR_DOC_NOT_VIEWABLE) return kDocWrongType;
        if (type == QVR_DOC_USER) return kDocTypeU;
        // Pages count from 1: a page below it would be kept as a huge number.
        if (page < 1) return kDocBadPage;
        // No data callback is given: adding a note needs the open document but not its contents.
        const QvrResult r = QvrCs_OpenDoc(c.session_, c.currentFolder_, hit, &doc, 1, 0, nullptr, nullptr);
        if (!succeededResult(r) || doc == nullptr) {
          // A failed open can still hand back a document, which has to be closed before returning.
          if (doc != nullptr) QvrCs_CloseDoc(doc);
          return kDocFailed;
        }
        openedHere = true;
      }
    }
    int16_t status = kDocOk;
    // The right to add a note is asked of the open document. A refusal is kept in status instead
    // of returned, so that a document opened here still reaches the close below.
    if (QvrCs_DocMayAddNote(doc) == 0) {
      status = kDocNoPermission;
    } else {
      // The archive counts a note's length in bytes: the cut keeps at most
      // that many, and splits no character.
      const std::string cut = note.substr(0, GuiFitText(note, kMostNoteBytes));
      const QvrResult r = QvrCs_AddNote(doc, isPublic ? 1 : 0, copyable ? 1 : 0, page, 0, 0, 'Y', cut.c_str());
      if (!succeededResult(r)) status = kDocFailed;
    }
    if (openedHere) QvrCs_CloseDoc(doc);
    return status;
  }

  // The shown document's notes, fetched once; 0, 5 or 2.
  int16_t notesOfShown(QvrOpenDoc*& doc) {
    // Nothing is fetched here: the method finds the shown document and tests the right to see its
    // notes. GetNumDocAnnotations does the fetching.
    doc = shownDoc();
    if (doc == nullptr) return kDocNoDocument;
    if (QvrCs_DocMayViewNotes(doc) == 0) return kDocNoPermission;
    return kDocOk;
  }

  // The container calls this before GetDocAnnotation: it retrieves the notes that noteAt later
  // walks through.
  int16_t GetNumDocAnnotations(const Variant& out) {
    QvrOpenDoc* doc = nullptr;
    if (int16_t status = notesOfShown(doc); status != kDocOk) return status;
    QvrResult r;
    {
      wxBusyCursor wait;
      r = QvrCs_RetrieveNotes(doc);
    }
    if (!succeededResult(r)) return kDocFailed;
    // Deleted notes are not counted. noteAt tests its index against the same count, so 0 to count
    // - 1 are the indexes to ask for.
    out.setTarget(Variant(static_cast<int16_t>(QvrCs_GetActiveNoteCount(doc))));
    return kDocOk;
  }

  // The Index-th note that is not deleted, of the notes fetched last.
  int16_t noteAt(int16_t index, QvrNote*& note) {
    QvrOpenDoc* doc = nullptr;
    if (int16_t status = notesOfShown(doc); status != kDocOk) return status;
    if (index < 0 || index >= QvrCs_GetActiveNoteCount(doc)) return kDocRange;
    int16_t at = 0;
    for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr; n = QvrCs_GetNextNote(n)) {
      // Deleted notes take no index. With the notes A, B (deleted) and C, index 1 passes A, skips
      // B and gives C.
      if (n->deleted != 0) continue;
      if (at++ == index) {
        note = n;
        return kDocOk;
      }
    }
    // Reached when the list holds fewer notes than the count promised.
    return kDocRange;
  }

  // The span starts after the container's index argument and must hold six outputs. The flag
  // chooses how the three texts go back: into buffers of the container, or as new text values. The
  // other three are set the same way in both cases.
  int16_t GetDocAnnotation(int16_t index, std::span<Variant> a, bool buffers) {
    QvrNote* note = nullptr;
    if (int16_t status = noteAt(index, note); status != kDocOk) return status;
    if (buffers) {
      writeBuffer(a[0], note->text);
      writeBuffer(a[1], note->user);
      writeBuffer(a[2], note->dateText);
    } else {
      a[0].setTarget(Variant(note->text != nullptr ? note->text : ""));
      a[1].setTarget(Variant(note->user));
      a[2].setTarget(Variant(note->dateText));
    }
    a[3].setTarget(Variant(note->position[0]));
    a[4].setTarget(Variant(static_cast<int16_t>(note->isPublic != 0 ? 1 : 0)));
    a[5].setTarget(Variant(static_cast<int16_t>(note->copyable != 0 ? 1 : 0)));
    return kDocOk;
  }

  // ---- Retrieval into files

  int16_t RetrieveDoc(int32_t index, const std::string& docPath, const std::string& resPath,
                      const std::string& combinedPath) {
    int16_t status = kDocOk;
    QvrHit* hit = OcxHitAt(c, index, status);
    if (hit == nullptr) return status;
    // Whether the user may see the document is the server's to decide.
    if (QvrCs_GetHitDocType(hit) == QVR_DOC_NOT_VIEWABLE) return kDocWrongType;
    QvrOpenDoc* doc = nullptr;
    // The first open brings no document data. It gives the document on which hasResources is read
    // and from which the resources are fetched.
    QvrResult r = QvrCs_OpenDoc(c.session_, c.currentFolder_, hit, &doc, 1, 0, nullptr, nullptr);
    if (!succeededResult(r) || doc == nullptr) {
      if (doc != nullptr) QvrCs_CloseDoc(doc);
      return kDocFailed;
    }
    c.SwitchIn();
    // Resources go first because both steps append to the combined file, which must hold them
    // ahead of the data. From here failures are kept in status, so that SwitchOut and the close
    // still run.
    if ((!resPath.empty() || !combinedPath.empty()) && doc->hasResources != 0)
      status = retrieveResources(doc, resPath, combinedPath);
    // Skipped when the resources failed, so that data is not appended to a combined file that
    // lacks them.
    if (status == kDocOk && (!docPath.empty() || !combinedPath.empty()))
      status = retrieveData(hit, doc, docPath, combinedPath);
    c.SwitchOut();
    // retrieveData takes the document by reference and closes it before opening it anew, so it may
    // be null by now.
    if (doc != nullptr) QvrCs_CloseDoc(doc);
    return status;
  }

  int16_t retrieveResources(QvrOpenDoc* doc, const std::string& resPath, const std::string& combinedPath) {
    // A file kept from an earlier retrieval of the same resource group saves asking the server
    // again.
    std::string resources = resourceFileOf(doc);
    if (resources.empty()) {
      const std::string path = GuiNextTempFile('R');
      OcxRetrievalSink sink;
      FILE* file = GuiCreateTempFile(path);
      if (file == nullptr) return kDocFileError;
      sink.files.push_back(file);
      const QvrResult r = retrieveInto(sink, [&] { return QvrCs_RetrieveDocResources(doc, &OcxRetrieveData, nullptr); });
      // Closing writes out what is still buffered, so a full disk may show only here. The file is
      // also closed before it is removed.
      const bool closed = std::fclose(file) == 0;
      // Tested before the library's result: a failed write makes the callback stop the retrieval,
      // and the file error is then the real cause.
      if (!closed || sink.writeFailed) {
        std::remove(path.c_str());
        return kDocFileError;
      }
      if (!succeededResult(r)) {
        std::remove(path.c_str());
        return kDocFailed;
      }
      if (!sink.dataWritten || doc->resourceGroup == nullptr) {
        // Nothing came: there are no resources to hand on.
        std::remove(path.c_str());
        return kDocOk;
      }
      auto* holder = static_cast<GuiResourceFile*>(std::calloc(1, sizeof(GuiResourceFile)));
      if (holder == nullptr) {
        std::remove(path.c_str());
        return kDocFailed;
      }
      holder->path = strdup(path.c_str());
      // From here on the temporary file belongs to the resource group and is not removed:
      // resourceFileOf finds it for the next retrieval.
      doc->resourceGroup->programData = holder;
      resources = path;
    }
    for (const std::string* target : {&resPath, &combinedPath}) {
      if (target->empty()) continue;
      FILE* out = openForAppending(*target);
      if (out == nullptr) return kDocFileError;
      const bool copied = appendFile(resources, out);
      // fclose stands first in the condition, so the file is closed even when the copy failed.
      if (std::fclose(out) != 0 || !copied) return kDocFileError;
    }
    return kDocOk;
  }

  int16_t retrieveData(QvrHit* hit, QvrOpenDoc*& doc, const std::string& docPath, const std::string& combinedPath) {
    OcxRetrievalSink sink;
    int16_t status = kDocOk;
    // All targets are opened before the library is asked. If one cannot be opened, no data is
    // fetched, and those already opened are closed below.
    for (const std::string* target : {&docPath, &combinedPath}) {
      if (target->empty()) continue;
      FILE* out = openForAppending(*target);
      if (out == nullptr) {
        status = kDocFileError;
        break;
      }
      sink.files.push_back(out);
    }
    if (status == kDocOk) {
      // The document from the first open is given up before the same hit is opened with data.
      // Clearing the pointer keeps RetrieveDoc from closing it twice.
      QvrCs_CloseDoc(doc);
      doc = nullptr;
      const QvrResult r = retrieveInto(
          sink, [&] { return QvrCs_OpenDoc(c.session_, c.currentFolder_, hit, &doc, 0, 0, &OcxRetrieveData, nullptr); });
      if (!succeededResult(r)) status = kDocFailed;
    }
    // A failed close means that buffered data did not reach the file, so it counts as a failed
    // write.
    for (FILE* f : sink.files)
      if (std::fclose(f) != 0) sink.writeFailed = true;
    // A file that failed is the cause of a retrieval that stopped for it.
    return sink.writeFailed ? static_cast<int16_t>(kDocFileError) : status;
  }

  // ---- Index values, deletion and storing

  int16_t UpdateDoc(int32_t index, const std::string& fieldName, const std::string& value) {
    // Needed before the loop below, which reads the current folder before a hit is looked up.
    if (c.folderWindow_ == nullptr) return kDocNoFolder;
    int32_t field = -1;
    // The name must match exactly, including case. The search ends at the first match, and an
    // empty name matches no field.
    for (int32_t i = 0; i < c.currentFolder_->fieldCount && field < 0 && !fieldName.empty(); ++i) {
      const char* name = QvrCs_GetFieldName(c.currentFolder_, i);
      if (name != nullptr && fieldName == name) field = i;
    }
    if (field < 0) return kDocUnknownField;
    QvrHit* hit = nullptr;
    if (index < 0) {
      QvrOpenDoc* doc = shownDoc();
      if (doc == nullptr) return kDocNoDocument;
      hit = QvrCs_GetDocHit(doc);
      if (hit == nullptr) return kDocNoDocument;
    } else {
      int16_t status = kDocOk;
      hit = OcxHitAt(c, index, status);
      if (hit == nullptr) return status;
    }
    if (QvrCs_HitMayUpdate(hit) == 0) return kDocNoPermission;
    // The hit is passed by address, so the library can put another in its place. The list is
    // rebuilt afterwards instead of using the old pointer.
    const QvrResult r = QvrCs_UpdateHitValues(c.session_, c.currentFolder_, &hit, field, value.c_str());
    // A value that does not convert to the field's type has its own status, so it is tested before
    // the general failure.
    if (r.severity == QVR_SEV_NO_CONVERT) return kDocUpdateRefused;
    if (!succeededResult(r)) return kDocFailed;
    rebuildDocList(false);
    return kDocOk;
  }

  int16_t DeleteDoc(int32_t index) {
    int16_t status = kDocOk;
    QvrHit* hit = OcxHitAt(c, index, status);
    if (hit == nullptr) return status;
    if (QvrCs_HitMayDelete(hit) == 0) return kDocNoPermission;
    const QvrResult r = QvrCs_DeleteDoc(c.session_, c.currentFolder_, hit);
    if (!succeededResult(r)) return kDocFailed;
    // The deleted document must leave the list, and the first row is selected because the list was
    // built anew.
    rebuildDocList(true);
    return kDocOk;
  }

  int16_t StoreDoc(const std::string& docPath, const std::string& groupName, const std::string& appName,
                   const Variant& values) {
    // The tests run from the cheapest to the file, which is opened only when the folder, the names
    // and the values are usable.
    if (c.folderWindow_ == nullptr) return kDocNoFolder;
    if (docPath.empty() || groupName.empty() || appName.empty()) return kDocEmptyPath;
    const std::optional<std::vector<std::string>> texts = storeValues(values.target());
    if (!texts) return kDocNotAllowed;
    FILE* file = std::fopen(docPath.c_str(), "rb");
    if (file == nullptr) return kDocFileError;
    // The library reads one value per folder field; those not given are none.
    const size_t slots = std::max<size_t>(static_cast<size_t>(std::max(c.currentFolder_->fieldCount, 0)), texts->size());
    // The pointers lead into the strings of texts, which must stay unchanged until the library has
    // returned. An empty text is left null, just like a value not given.
    std::vector<const char*> fieldValues(slots, nullptr);
    for (size_t i = 0; i < texts->size(); ++i)
      if (!(*texts)[i].empty()) fieldValues[i] = (*texts)[i].c_str();
    int32_t failedField = 0;
    const QvrResult r = QvrCs_StoreDoc(c.session_, c.currentFolder_, groupName.c_str(), appName.c_str(),
                                       fieldValues.data(), 1, file, &failedField);
    std::fclose(file);
    return OcxStoreStatus(r);
  }

  // ---- Printing

  int16_t PrintDoc(std::span<Variant> a) {
    OcxPrintArgs args;
    args.index = i4(a[0]);
    args.page = i4(a[1]);
    args.printer = text(a[2]);
    args.local = i4(a[3]) != 0;
    args.copies = i2(a[4]);
    args.orientation = i2(a[5]);
    args.top = r8(a[6]);
    args.bottom = r8(a[7]);
    args.left = r8(a[8]);
    args.right = r8(a[9]);
    args.millimetres = i4(a[10]) != 0;
    // The page count is copied, but the loaded part goes as a reference, so that printing sees the
    // change when it loads another part.
    return OcxPrintDoc(OcxPrintContext{c, c.session_, shownDoc(), c.document_, c.engine_, c.pageCount_, c.loadedPart_,
                                       c.serverPrintTexts_, c.window()},
                       args);
  }
};

// Returns whether the number belongs to a method of this group. On false the status is left
// untouched. The arguments are indexed without a check, so the span must already hold as many as
// the method takes.
bool OcxInvokeRecordMethod(CQvrCtrl& control, ostrell::com::DispId id, std::span<Variant> a, int16_t& status) {
  OcxRecordMethods m{control};
  switch (id) {
    case 22: status = m.GetDocDisplayValues(i4(a[0]), a[1], i2(a[2])); return true;
    case 41: status = m.AnnotateDoc(i4(a[0]), text(a[1]), i4(a[2]), i4(a[3]) != 0, i4(a[4]) != 0); return true;
    case 43: status = m.RetrieveDoc(i4(a[0]), text(a[1]), text(a[2]), text(a[3])); return true;
    case 44: status = m.PrintDoc(a); return true;
    case 52: status = m.UpdateDoc(i4(a[0]), text(a[1]), text(a[2])); return true;
    case 53: status = m.DeleteDoc(i4(a[0])); return true;
    case 54: status = m.StoreDoc(text(a[0]), text(a[1]), text(a[2]), a[3]); return true;
    case 59: status = m.GetNumDocAnnotations(a[0]); return true;
    case 60: status = m.GetDocAnnotation(i2(a[0]), a.subspan(1), true); return true;
    case 61:
      status = m.GetDocAnnotation(i2(a[0]), a.subspan(1), false);
      return true;
    case 63: status = m.GetAnnotationStatus(i4(a[0]), a[1]); return true;
    default: return false;
  }
}

}  // namespace qvr_ole
