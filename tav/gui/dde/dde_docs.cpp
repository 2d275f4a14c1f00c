// The DDE commands on documents: open, activate and close their windows,
// count pages, copy a document's data, resources or pages into the DDE
// client's files, and delete documents.
#include <wx/aui/tabmdi.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/api/qvrcs_store.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/dde/dde.h"
#include "tav/gui/dde/dde_commands.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/notes/notes_window.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/env/text.h"

namespace {

using namespace gui_dde_code;

// Counted in bytes, not characters. annotateDoc cuts a longer file to this size instead of
// refusing it.
constexpr size_t kMostNoteBytes = 32700;

// The same layout as the holder the retrieval keeps in a resource-cache
// entry: the resource-freed hook deletes the file it names and frees both.
struct ResourceFileHolder {
  // Allocated with strdup inside a holder from calloc, so both are released with free. A null path
  // makes copyFileToOutputs fail.
  char* path;
};

// False when a file path (/P) is longer than its field: cut there, it would
// name another file, or none. Each path is read whole beside its field to tell.
bool parseDocSwitches(std::string& args, std::vector<GuiSwitch> table) {
  // The parser gets a writable, terminated copy, so the caller's args stay as they were.
  std::vector<char> text(args.begin(), args.end());
  text.push_back('\0');
  std::vector<GuiSwitch> wide = table;
  std::vector<std::string> whole(table.size());
  // A path cannot be longer than the arguments that hold it, so args.size() is room enough. Sizes
  // leave out the terminator, as in the tables (49 for a char[50]). The strings must not be
  // resized after this, since wide points into them.
  for (size_t i = 0; i < wide.size(); ++i) {
    if (wide[i].letter != 'P' || wide[i].value == nullptr) continue;
    whole[i].assign(args.size() + 1, '\0');
    wide[i].value = whole[i].data();
    wide[i].size = static_cast<int>(args.size());
  }
  GuiParseSwitches(text.data(), wide.data(), static_cast<int>(wide.size()));
  bool fits = true;
  // An unchanged pointer marks a switch that was parsed straight into its own field. A path of 300
  // bytes against a size of 255 gives false, but the field is filled all the same, so callers test
  // the result before they use the path.
  for (size_t i = 0; i < table.size(); ++i) {
    if (wide[i].value == table[i].value) continue;
    const size_t length = std::strlen(whole[i].c_str());
    if (length > static_cast<size_t>(table[i].size)) fits = false;
    GuiCopyText(table[i].value, static_cast<size_t>(table[i].size) + 1, whole[i].c_str());
  }
  return fits;
}

// The output files of RETRIEVE_DOC and what the data callback saw.
struct Outputs {
  // In the resource step of retrieveDoc these are the /R and /C files, or the temporary file
  // alone; in the document step they are the /P and /C files. Either may be null, and writers skip
  // a null one.
  FILE* first = nullptr;
  FILE* second = nullptr;
  // Set once a block went whole into a file. retrieveDoc reads it to tell whether the resource
  // retrieval brought anything.
  bool dataArrived = false;
  // Stays set after the first short write, and close() leaves it alone, so it can still be tested
  // once the files are closed.
  bool writeError = false;
  // Where each file ended before the document's data went in.
  long firstStart = 0, secondStart = 0;
  // Call it after the files are open and before the first byte of the document. A file opened with
  // "wb" starts at 0; one that already holds 1000 bytes and is appended to starts at 1000, and
  // discard() cuts back to that.
  void markStarts() {
    auto end = [](FILE* f) {
      if (f == nullptr || std::fseek(f, 0, SEEK_END) != 0) return 0L;
      const long at = std::ftell(f);
      return at < 0 ? 0L : at;
    };
    firstStart = end(first);
    secondStart = end(second);
  }
  // A retrieval that ends in an error may have handed over part of the
  // document before it was refused (a damaged object is found out only as it
  // is read): what came goes again, so no file holds a document cut short.
  void discard() {
    auto cut = [](FILE* f, long start) {
      if (f == nullptr) return;
      // Bytes still in the stream's buffer have to reach the file before the cut; otherwise the
      // later fclose would write them after it.
      std::fflush(f);
      if (::ftruncate(::fileno(f), start) != 0) std::fseek(f, start, SEEK_SET);
    };
    cut(first, firstStart);
    cut(second, secondStart);
  }
  // Both files are closed even when the first fails, and the failure counts because fclose may be
  // what writes the last buffered bytes. The pointers become null, so a second call, as from
  // retrieveDoc's finish, does nothing and returns true.
  bool close() {
    bool ok = true;
    if (first != nullptr && std::fclose(first) != 0) ok = false;
    if (second != nullptr && std::fclose(second) != 0) ok = false;
    first = second = nullptr;
    return ok;
  }
};
// The one state shared by retrieveDoc and the data callback, whose parameters carry no pointer to
// it. Assigning a new Outputs does not close files, so close() has to come before a reset.
Outputs& outputs() {
  static Outputs o;
  return o;
}

// Gives 0 from the first failed write on and 1 until then; a call with length 0 only reports that
// state. When one of two files fails, the other still gets the block.
extern "C" uint8_t GuiDdeDataCallback(QvrFolder*, const void* data, uint32_t length) {
  Outputs& o = outputs();
  if (length == 0) return o.writeError ? 0 : 1;
  for (FILE* f : {o.first, o.second}) {
    if (f == nullptr) continue;
    if (std::fwrite(data, 1, length, f) == length) o.dataArrived = true;
    else o.writeError = true;
  }
  return o.writeError ? 0 : 1;
}

// Copies in blocks and stops at the first short read. An input of 25000 bytes is read as 10000,
// 10000 and 5000; one of 20000 needs a third read that brings 0.
bool copyToOutputs(FILE* input) {
  Outputs& o = outputs();
  std::vector<char> buffer(10000);
  while (true) {
    size_t n = std::fread(buffer.data(), 1, buffer.size(), input);
    for (FILE* f : {o.first, o.second})
      if (f != nullptr && n > 0 && std::fwrite(buffer.data(), 1, n, f) != n) return false;
    // A short read means either the end or an error, and only the end counts as success.
    if (n < buffer.size()) return std::feof(input) != 0 && std::ferror(input) == 0;
  }
}

// Leaves the output files open in each case; closing them is up to the caller.
bool copyFileToOutputs(const char* path) {
  FILE* input = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (input == nullptr) return false;
  const bool ok = copyToOutputs(input);
  std::fclose(input);
  return ok;
}

// Works in two steps: the resources go to /R and /C, then the document goes to /P and /C. A
// document that is not open yet is opened here first, and from then on each return goes through
// finish, which closes the files and that document.
int retrieveDoc(std::string& args) {
  CFolderDlg* window = nullptr;
  if (int c = GuiDdeNeedFolderWindow(&window)) return c;
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  char resources[256] = {}, combined[256] = {};
  int resourcesSeen = 0, combinedSeen = 0;
  if (!parseDocSwitches(args, {{'N', &v.numberSeen, v.number, 49},
                                {'P', &v.fileSeen, v.file, 255},
                                {'R', &resourcesSeen, resources, 255},
                                {'C', &combinedSeen, combined, 255},
                                {'A', &v.append, nullptr, 0}}))
    return kDdeBadValue;
  int code = kDdeOk;
  QvrHit* hit = GuiDdeGetHit(window, v.number, &code);
  if (hit == nullptr) return code;
  if (QvrCs_GetHitDocType(hit) == 'N') return kDdeNoDocument;
  QvrHandle* session = GuiLogon().session;
  QvrFolder* folder = window->Folder();
  // Writing a document into a file of the caller's choice is a copy: it
  // needs the rights that viewing and copying pages need.
  QvrOpenDoc* doc = QvrCs_FindOpenDocForHit(session, hit);
  // Decides two things: where the data come from (the open view's file or a new retrieval) and
  // whether finish may close the document, since one the user has open must stay open.
  const bool wasOpen = doc != nullptr;
  if (!QvrCs_HitMayView(hit)) return kDdeNotPermitted;
  std::string dataPath;
  if (wasOpen) {
    // Without a view record the path stays empty, and the copy in the document step then ends in
    // kDdeFileFailed.
    if (GuiDocView* record = GuiDocViewOf(doc); record != nullptr && record->dataPath != nullptr) dataPath = record->dataPath;
  } else {
    // This open passes no data callback. It supplies the document object, whose copy right and
    // resource group are needed before any output file is touched.
    QvrResult r = QvrCs_OpenDoc(session, folder, hit, &doc, 1, 0, nullptr, nullptr);
    if (r.severity > QVR_SEV_NOTICE || doc == nullptr) return kDdeCsFailed;
  }
  // The files are closed here too, for the returns that leave one open. doc can be null after the
  // second open has failed, hence the test.
  auto finish = [&](int result) {
    outputs().close();
    if (!wasOpen && doc != nullptr) QvrCs_CloseDoc(doc);
    return result;
  };
  // The copy right is asked of the open document, not of the hit, so this check can only follow
  // the opening.
  if (!QvrCs_DocMayCopy(doc)) return finish(kDdeNotPermitted);
  const char* mode = v.append ? "ab" : "wb";
  Outputs& o = outputs();
  if (resourcesSeen || combinedSeen) {
    // Resources are fetched only when the document has some and no group is attached yet; a group
    // that is already there brings its file in programData.
    if (doc->hasResources != 0 && doc->resourceGroup == nullptr) {
      // Named and made like every R file, so that no other client shares it
      // and the start-up sweep finds it.
      const std::string path = GuiNextTempFile('R');
      o = Outputs{};
      o.first = GuiCreateTempFile(path);
      if (o.first == nullptr) return finish(kDdeFileFailed);
      QvrResult r = QvrCs_RetrieveDocResources(doc, &GuiDdeDataCallback, nullptr);
      // The file result is tested before r, so a full disk is reported as kDdeFileFailed even when
      // the retrieval ended in an error as well.
      const bool closed = o.close();
      if (!closed || o.writeError) {
        std::remove(path.c_str());
        return finish(kDdeFileFailed);
      }
      if (r.severity > QVR_SEV_NOTICE) {
        std::remove(path.c_str());
        return finish(kDdeCsFailed);
      }
      // With data and a group, the temporary file now belongs to the group through its holder and
      // must not be removed here. Otherwise the file goes, and hasResources becomes 0 so that the
      // copy below is skipped.
      if (o.dataArrived && doc->resourceGroup != nullptr) {
        auto* holder = static_cast<ResourceFileHolder*>(std::calloc(1, sizeof(ResourceFileHolder)));
        if (holder != nullptr) holder->path = strdup(path.c_str());
        doc->resourceGroup->programData = holder;
      } else {
        std::remove(path.c_str());
        doc->hasResources = 0;
      }
    }
    // The files are opened even for a document without resources. Without /A that empties a file
    // left from an earlier call, and the document step relies on it for /C.
    o = Outputs{};
    if (resourcesSeen && (o.first = std::fopen(resources, mode)) == nullptr) return finish(kDdeFileFailed);
    if (combinedSeen && (o.second = std::fopen(combined, mode)) == nullptr) return finish(kDdeFileFailed);
    if (doc->hasResources != 0 && doc->resourceGroup != nullptr) {
      // The holder comes either from the block above or from an earlier retrieval, which is why
      // the two layouts have to agree.
      auto* holder = static_cast<ResourceFileHolder*>(doc->resourceGroup->programData);
      if (holder == nullptr || !copyFileToOutputs(holder->path)) return finish(kDdeFileFailed);
    }
    if (!o.close()) return finish(kDdeFileFailed);
  }
  if (v.fileSeen || combinedSeen) {
    // Starts with clear flags, so that nothing seen during the resource retrieval counts for the
    // document.
    o = Outputs{};
    if (v.fileSeen && (o.first = std::fopen(v.file, mode)) == nullptr) return finish(kDdeFileFailed);
    // The resource step made or emptied the combined file already.
    if (combinedSeen && (o.second = std::fopen(combined, "ab")) == nullptr) return finish(kDdeFileFailed);
    if (wasOpen) {
      if (!copyFileToOutputs(dataPath.c_str())) return finish(kDdeFileFailed);
    } else {
      // The data arrive through an open that is given the callback, so the document is closed and
      // opened again. doc is set to null so that finish does not close the old handle a second
      // time if the new open brings none.
      QvrCs_CloseDoc(doc);
      doc = nullptr;
      // Marked after the resources are in the combined file: with 4000 bytes of them secondStart
      // is 4000, and discard() removes only the document's part.
      o.markStarts();
      QvrResult r = QvrCs_OpenDoc(session, folder, hit, &doc, 0, 0, &GuiDdeDataCallback, nullptr);
      if (r.severity > QVR_SEV_NOTICE) {
        // Has to come before finish, which closes the files that are to be cut.
        o.discard();
        return finish(kDdeCsFailed);
      }
    }
    const bool closed = o.close();
    if (!closed || o.writeError) return finish(kDdeFileFailed);
  }
  return finish(kDdeOk);
}

// Opens the document through the folder window's own command, then looks up what that command
// opened and answers with its handle number in data.
int openDoc(std::string& args, std::string& data) {
  CFolderDlg* window = nullptr;
  if (int c = GuiDdeNeedFolderWindow(&window)) return c;
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  // /P has no seen flag here; a v.file that is not empty is what says that a listing file was
  // given.
  const bool fits = parseDocSwitches(args, {{'N', &v.numberSeen, v.number, 49}, {'P', nullptr, v.file, 255}});
  int code = kDdeOk;
  QvrHit* hit = GuiDdeGetHit(window, v.number, &code);
  // Each return after the parsing goes through here, so no path stays behind in v.file, which
  // other commands share.
  auto done = [&](int result) {
    v.file[0] = '\0';
    return result;
  };
  if (!fits) return done(kDdeBadValue);
  if (hit == nullptr) return done(code);
  if (!QvrCs_HitMayView(hit)) return done(kDdeNotPermitted);
  if (QvrCs_GetHitDocType(hit) == 'N') return done(kDdeNoDocument);
  // A listing file that cannot be read would leave an empty window behind.
  if (v.file[0] != '\0') {
    FILE* listingFile = std::fopen(v.file, "rb");
    if (listingFile == nullptr) return done(kDdeFileFailed);
    std::fclose(listingFile);
  }
  CDocList* list = window->DocList();
  if (list != nullptr) {
    // Row -1 with false clears the selection, so this document alone is selected when the folder
    // command runs. GuiDdeGetHit has already checked the number as a position in the list.
    list->SelectRow(-1, false);
    list->SelectRow(std::atoi(v.number), true);
  }
  GuiViewModes& st = GuiViewMode();
  // Cleared first, because its value after the command is what tells a document handed to its own
  // program from one that did not open.
  st.externalProgram = false;
  // A listing file is shown as it stands, not retrieved, and kept afterwards.
  const bool listing = v.file[0] != '\0';
  if (listing) {
    // Set only around the command, which runs to its end before the reset below, so that a later
    // opening is not taken for a listing.
    st.listing = true;
    st.listingPath = v.file;
  }
  GuiDdeFolderCommand(window, 204);
  if (listing) {
    st.listing = false;
    st.listingPath.clear();
  }
  QvrOpenDoc* doc = QvrCs_FindOpenDocForHit(GuiLogon().session, hit);
  if (doc == nullptr) {
    // A user-defined document went to its own program.
    if (!st.externalProgram) return done(kDdeDidNotHappen);
    // No open document stands behind this answer, so there is no handle to derive a number from.
    data = "0";
    return done(kDdeOk);
  }
  // The remainder lies between 0 and 2147483646 and so fits a signed 32-bit number; an address of
  // 4294967296 gives 2. docOfHandle compares with the same formula, so both places must change
  // together.
  data = std::to_string(reinterpret_cast<uintptr_t>(doc) % 2147483647L);
  return done(kDdeOk);
}

// The open document whose handle is the number of /D; 2 or 3 otherwise.
QvrOpenDoc* docOfHandle(std::string& args, int* code) {
  char handle[50] = {};
  int seen = 0;
  parseDocSwitches(args, {{'D', &seen, handle, 49}});
  if ((*code = GuiDdeNeedLogon()) != 0) return nullptr;
  if (!seen) {
    *code = kDdeMissingSwitch;
    return nullptr;
  }
  // Text without a leading number reads as 0, which normally matches no document and ends in
  // kDdeBadValue.
  const unsigned long wanted = std::strtoul(handle, nullptr, 10);
  // A number cannot be turned back into a pointer, so the open documents are searched for one with
  // the same remainder. Nothing the client sends is ever used as an address.
  for (QvrOpenDoc* doc = QvrCs_GetFirstOpenDoc(GuiLogon().session); doc != nullptr; doc = QvrCs_GetNextOpenDoc(doc)) {
    if (reinterpret_cast<uintptr_t>(doc) % 2147483647L != wanted) continue;
    GuiDocView* record = GuiDocViewOf(doc);
    // A document that is open without a window cannot be activated or closed by the client, so it
    // counts as a bad handle.
    if (record == nullptr || record->frame == nullptr) break;
    return doc;
  }
  *code = kDdeBadValue;
  return nullptr;
}

// Serves both ACTIVATE_DOC and CLOSE_DOC, so a tab is brought to the front before it closes. The
// forced close gives the window's handler no veto, and record is not used after it, since it may
// go with the window.
int activateDoc(std::string& args, bool close) {
  int code = kDdeOk;
  QvrOpenDoc* doc = docOfHandle(args, &code);
  if (doc == nullptr) return code;
  GuiDocView* record = GuiDocViewOf(doc);
  if (auto* child = dynamic_cast<wxAuiMDIChildFrame*>(record->frame)) child->Activate();
  // No command of the frame closes one tab: the tab's own close does it
  // as the user's click on its cross does.
  if (close) record->frame->Close(true);
  return kDdeOk;
}

// Takes its pages from the active view, not from a hit, and leaves the writing to the exportPages
// hook. All page numbers are checked first, so a bad list writes nothing.
int copyDocPages(std::string& args) {
  if (int c = GuiDdeNeedLogon()) return c;
  if (QvrCs_GetOpenDocCount(GuiLogon().session) == 0) return kDdeNoOpenDocument;
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  // This /A is not the append switch of RETRIEVE_DOC, so it has its own flag and does not touch
  // v.append.
  int own = 0;
  if (!parseDocSwitches(args, {{'P', &v.fileSeen, v.file, 255}, {'A', &own, nullptr, 0}, {'G', &v.pagesSeen, v.pages, 199}}))
    return kDdeBadValue;
  CQvrView* view = GuiActiveView();
  if (view == nullptr || view->DocView() == nullptr || !view->Features().extractPages ||
      !QvrCs_DocMayCopy(view->DocView()->document))
    return kDdeNotPermitted;
  if (!v.fileSeen) return kDdeMissingSwitch;
  // 'A' stands when /G is missing, 'C' when its text begins with c or C, and 'S' for a list of
  // pages. Only 'S' fills ranges.
  char kind = 'A';
  std::vector<std::pair<int, int>> ranges;
  const int pages = view->PageCount();
  if (v.pagesSeen && (v.pages[0] == 'c' || v.pages[0] == 'C')) {
    kind = 'C';
  } else if (v.pagesSeen) {
    kind = 'S';
    std::string list = v.pages;
    size_t at = 0;
    // The list "3,7-9" becomes (3,3) and (7,9). The <= lets an empty piece after a last comma be
    // seen: "3," gives a second piece that reads as 0 and is refused, as is an empty /G.
    while (at <= list.size()) {
      size_t comma = list.find(',', at);
      std::string token = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      size_t dash = token.find('-');
      // Read wide and checked before narrowing: a number beyond an int must
      // not wrap round into a page of the document.
      const long a = std::strtol(token.c_str(), nullptr, 10);
      const long b = dash == std::string::npos ? a : std::strtol(token.c_str() + dash + 1, nullptr, 10);
      if (a < 1 || a > pages || b < 1 || b > pages) return kDdeBadValue;
      ranges.emplace_back(static_cast<int>(a), static_cast<int>(b));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    if (ranges.empty()) return kDdeBadValue;
  }
  // The hook may not be set; the command then answers that nothing happened.
  if (!GuiDdeHooks().exportPages) return kDdeDidNotHappen;
  switch (GuiDdeHooks().exportPages(v.file, kind, own != 0, ranges)) {
    case 0: return kDdeOk;
    case 1: return kDdeDidNotHappen;
    case 2: return kDdeCsFailed;
    default: return kDdeFileFailed;
  }
}

// Deletes one hit by its position or, for -1, the selected rows. The first failure stops the run;
// what was deleted before it stays deleted.
int deleteDoc(std::string& args, std::string& data) {
  CFolderDlg* window = nullptr;
  int deleted = 0;
  // The count goes into data on failures too, so the client learns how many documents went before
  // the stop.
  auto answer = [&](int code) {
    data = std::to_string(deleted);
    return code;
  };
  if (int c = GuiDdeNeedFolderWindow(&window)) return answer(c);
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  parseDocSwitches(args, {{'N', &v.numberSeen, v.number, 49}});
  QvrHandle* session = GuiLogon().session;
  QvrFolder* folder = window->Folder();
  int code = kDdeOk;
  if (std::strcmp(v.number, "-1") == 0) {
    std::vector<int> rows = window->DocList() != nullptr ? window->DocList()->GetSelectedRows() : std::vector<int>{};
    // The hits can only be walked forwards, so the rows must be in rising order.
    std::sort(rows.begin(), rows.end());
    QvrHit* hit = QvrCs_GetFirstHit(session, folder);
    int row = 0;
    for (int wanted : rows) {
      while (hit != nullptr && row < wanted) {
        hit = QvrCs_GetNextHit(hit);
        ++row;
      }
      if (hit == nullptr) break;
      if (!QvrCs_HitMayDelete(hit)) {
        code = kDdeNotPermitted;
        break;
      }
      // Fetched before the deletion, because the hit may not be usable afterwards.
      QvrHit* next = QvrCs_GetNextHit(hit);
      QvrResult r = QvrCs_DeleteDoc(session, folder, hit);
      if (r.severity > QVR_SEV_NOTICE) {
        code = kDdeCsFailed;
        break;
      }
      ++deleted;
      // The deleted hit left the list: the walk goes on from the one after it.
      hit = next;
      // row keeps counting positions as they were before any deletion, which is what the selected
      // rows mean. For rows 1 and 3, deleting 1 leaves the walk at old row 2, and one step leads
      // to old row 3.
      ++row;
    }
  } else {
    QvrHit* hit = GuiDdeGetHit(window, v.number, &code);
    if (hit == nullptr) return answer(code);
    if (!QvrCs_HitMayDelete(hit)) return answer(kDdeNotPermitted);
    QvrResult r = QvrCs_DeleteDoc(session, folder, hit);
    if (r.severity > QVR_SEV_NOTICE) return answer(kDdeCsFailed);
    deleted = 1;
  }
  // Also done after a run that stopped part way, since the list still shows the deleted documents.
  // DocList() is asked again because the list has just been made anew.
  if (deleted > 0) {
    window->RecreateDocList();
    if (window->DocList() != nullptr) window->DocList()->SelectRow(0, true);
  }
  return answer(code);
}

int storeDoc(std::string& args, std::string& data) {
  CFolderDlg* window = nullptr;
  if (int c = GuiDdeNeedFolderWindow(&window)) return c;
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  char app[61] = {};
  int appSeen = 0;
  // Field k's value comes with the switch whose letter is the character of code k.
  std::vector<std::array<char, 255>> values(16);
  std::vector<int> seen(16, 0);
  std::vector<GuiSwitch> table{{'P', &v.fileSeen, v.file, 255}, {'G', &v.fieldSeen, v.field, 60}, {'A', &appSeen, app, 60}};
  for (int k = 1; k <= 16; ++k) {
    values[static_cast<size_t>(k - 1)].fill('\0');
    table.push_back({k, &seen[static_cast<size_t>(k - 1)], values[static_cast<size_t>(k - 1)].data(), 254});
  }
  const bool fits = parseDocSwitches(args, table);
  // A missing switch is reported before a path that is too long.
  if (!v.fileSeen || !v.fieldSeen || !appSeen) return kDdeMissingSwitch;
  if (!fits) return kDdeBadValue;
  FILE* file = std::fopen(v.file, "rb");
  if (file == nullptr) return kDdeFileFailed;
  QvrFolder* folder = window->Folder();
  // Holds an entry for each field of the folder and at least 16. A field without a switch stays
  // null, and in a folder of 20 fields so do the last four. With 3 fields, a value sent for the
  // fifth is ignored.
  std::vector<const char*> fieldValues(static_cast<size_t>(std::max(folder->fieldCount, 16)), nullptr);
  for (int k = 0; k < 16 && k < folder->fieldCount; ++k)
    if (seen[static_cast<size_t>(k)]) fieldValues[static_cast<size_t>(k)] = values[static_cast<size_t>(k)].data();
  int32_t failedField = 0;
  QvrResult r = QvrCs_StoreDoc(GuiLogon().session, folder, v.field, app, fieldValues.data(), 1, file, &failedField);
  std::fclose(file);
  if (r.severity <= QVR_SEV_NOTICE) return kDdeOk;
  // Tested before the reason codes, so a refusal for lack of rights is not reported as one of
  // them.
  if (r.severity == 6) return kDdeNotPermitted;
  // Used for the errors in a field's value only: data then holds the field number that
  // QvrCs_StoreDoc gave back.
  auto withField = [&](int code) {
    data = std::to_string(failedField);
    return code;
  };
  switch (r.reason) {
    case 37: return kDdeNoGroup;
    case 77: return kDdeNoApplication;
    case 42: return withField(kDdeBadInteger);
    case 43: return withField(kDdeBadDecimal);
    case 44: return withField(kDdeBadDate);
    case 39: return withField(kDdeEmptyDate);
    default: return kDdeCsFailed;
  }
}

int updateDoc(std::string& args, std::string& data) {
  CFolderDlg* window = nullptr;
  int updated = 0;
  // Only returns through here put the count into data. A missing folder window, an unknown field,
  // a bad position and an empty date in a single update leave data as it came.
  auto answer = [&](int code) {
    data = std::to_string(updated);
    return code;
  };
  if (int c = GuiDdeNeedFolderWindow(&window)) return c;
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  char value[255] = {};
  parseDocSwitches(args, {{'N', &v.numberSeen, v.number, 49}, {'F', &v.fieldSeen, v.field, 60}, {'V', nullptr, value, 254}});
  QvrHandle* session = GuiLogon().session;
  QvrFolder* folder = window->Folder();
  int field = -1;
  // The name must match exactly, including case. Without /F nothing matches, and the command ends
  // in kDdeBadValue.
  for (int i = 0; i < folder->fieldCount && field < 0; ++i) {
    const char* name = QvrCs_GetFieldName(folder, i);
    if (v.fieldSeen && name != nullptr && std::strcmp(name, v.field) == 0) field = i;
  }
  if (field < 0) return kDdeBadValue;
  // The hit is taken by reference because QvrCs_UpdateHitValues gets its address: the walk below
  // goes on from whatever hit the call leaves there.
  auto update = [&](QvrHit*& hit) {
    if (!QvrCs_HitMayUpdate(hit)) return kDdeNotPermitted;
    QvrResult r = QvrCs_UpdateHitValues(session, folder, &hit, field, value);
    if (r.severity == 8) return kDdeEmptyDate;
    if (r.severity > QVR_SEV_NOTICE) return kDdeCsFailed;
    ++updated;
    return kDdeOk;
  };
  int code = kDdeOk;
  if (std::strcmp(v.number, "-1") == 0) {
    std::vector<int> rows = window->DocList() != nullptr ? window->DocList()->GetSelectedRows() : std::vector<int>{};
    std::sort(rows.begin(), rows.end());
    QvrHit* hit = QvrCs_GetFirstHit(session, folder);
    int row = 0;
    // The same walk as in deleteDoc, except that an updated hit keeps its place, so row does not
    // move on after it. From row 1 to row 3 it takes two steps.
    for (int wanted : rows) {
      while (hit != nullptr && row < wanted) {
        hit = QvrCs_GetNextHit(hit);
        ++row;
      }
      // Stops at the first failure; earlier updates stay and are counted.
      if (hit == nullptr || (code = update(hit)) != kDdeOk) break;
    }
    if (updated > 0) window->RecreateDocList();
    return answer(code);
  }
  QvrHit* hit = GuiDdeGetHit(window, v.number, &code);
  if (hit == nullptr) return code;
  code = update(hit);
  if (code == kDdeEmptyDate) return code;
  if (code == kDdeOk) {
    window->RecreateDocList();
    if (window->DocList() != nullptr) window->DocList()->SelectRow(0, true);
  }
  return answer(code);
}

int annotateDoc(std::string& args) {
  CFolderDlg* window = nullptr;
  if (int c = GuiDdeNeedFolderWindow(&window)) return c;
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  int isPublic = 0, copyable = 0;
  const bool fits = parseDocSwitches(args, {{'N', &v.numberSeen, v.number, 49},
                                            {'P', &v.fileSeen, v.file, 255},
                                            {'U', &isPublic, nullptr, 0},
                                            {'C', &copyable, nullptr, 0},
                                            {'G', &v.pagesSeen, v.pages, 199}});
  if (!v.fileSeen) return kDdeMissingSwitch;
  if (!fits) return kDdeBadValue;
  int code = kDdeOk;
  QvrHit* hit = GuiDdeGetHit(window, v.number, &code);
  if (hit == nullptr) return code;
  const char type = QvrCs_GetHitDocType(hit);
  if (type == 'N') return kDdeNoDocument;
  if (type == 'U') return kDdeUserDefined;
  // Pages count from 1: a page below it would be kept as a huge number.
  const long page = v.pagesSeen ? std::strtol(v.pages, nullptr, 10) : 1;
  // The upper bound keeps the cast to int32_t for QvrCs_AddNote from changing the number.
  if (page < 1 || page > INT32_MAX) return kDdeBadValue;
  QvrHandle* session = GuiLogon().session;
  QvrOpenDoc* doc = QvrCs_FindOpenDocForHit(session, hit);
  const bool wasOpen = doc != nullptr;
  if (!wasOpen) {
    QvrResult r = QvrCs_OpenDoc(session, window->Folder(), hit, &doc, 1, 0, nullptr, nullptr);
    if (r.severity > QVR_SEV_NOTICE || doc == nullptr) return kDdeCsFailed;
  }
  // Closes only a document that this command opened itself; the user's own stays open.
  auto finish = [&](int result) {
    if (!wasOpen) QvrCs_CloseDoc(doc);
    return result;
  };
  if (!QvrCs_DocMayAddNote(doc)) return finish(kDdeNotPermitted);
  FILE* file = std::fopen(v.file, "rb");
  if (file == nullptr) return finish(kDdeFileFailed);
  // One byte more than a note holds tells whether the cut falls inside a
  // character: the note keeps whole characters only.
  std::string text(kMostNoteBytes + 1, '\0');
  // The string shrinks to what was read. A file of 40000 bytes gives 32701 here, and GuiFitText
  // then finds the cut at 32700 or just below it.
  text.resize(std::fread(text.data(), 1, text.size(), file));
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError) return finish(kDdeFileFailed);
  if (text.size() > kMostNoteBytes) text.resize(GuiFitText(text, kMostNoteBytes));
  QvrResult r = QvrCs_AddNote(doc, isPublic != 0, copyable != 0, static_cast<int32_t>(page), 0, 0, 'Y', text.c_str());
  if (r.severity > QVR_SEV_NOTICE) return finish(kDdeCsFailed);
  // Only a document that was open before has a notes state worth marking; one opened for this
  // command is closed again at once.
  if (wasOpen) ++GuiNotesStateOf(doc).lines.addedSinceBuilt;
  return finish(kDdeOk);
}

// The margins of /K (top, bottom, left, right): empty pieces are skipped, a
// piece with anything after its number is -1, and ones not given keep current.
bool readMargins(const std::string& text, bool millimetres, double margins[4]) {
  // Counts the margins stored, not the commas: "25.4,,50.8" in millimetres sets top to 1 and
  // bottom to 2 and leaves the others. A fifth piece is not read. After false, the margins before
  // the bad piece are already changed.
  int at = 0;
  size_t from = 0;
  while (from <= text.size() && at < 4) {
    size_t comma = text.find(',', from);
    std::string piece = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    while (!piece.empty() && piece.front() == ' ') piece.erase(piece.begin());
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    if (!piece.empty()) {
      // Plain decimal notation only: the library's reader would also take
      // exponents, hexadecimal, "inf" and "nan", which no margin is.
      const size_t sign = piece[0] == '+' || piece[0] == '-' ? 1 : 0;
      // Looks past one leading sign. "-5" therefore passes as plain and is refused below for being
      // negative, while "1e3" fails on its letter.
      const size_t digits = piece.find_first_not_of("0123456789.", sign);
      const bool plain = digits == std::string::npos && piece.find_first_of("0123456789") != std::string::npos &&
                         std::count(piece.begin(), piece.end(), '.') <= 1;
      const double value = plain ? QvrOs_StrToDC(piece.c_str(), nullptr) : -1;
      if (value < 0) return false;
      margins[at++] = millimetres ? value / 25.4 : value;
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return true;
}

// Prints a hit (/N) or the active document by running the print dialog unattended. All checks come
// before the first preference is changed, and nothing returns between that change and the
// restoring at the end.
int printDoc(std::string& args) {
  if (int c = GuiDdeNeedLogon()) return c;
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  char copies[50] = {}, orientation[3] = {}, margins[50] = {};
  int copiesSeen = 0, orientationSeen = 0, marginsSeen = 0, millimetres = 0;
  parseDocSwitches(args, {{'N', &v.numberSeen, v.number, 49},
               {'L', &v.windowsPrinterSeen, v.windowsPrinter, 99},
               {'S', &v.serverPrinterSeen, v.serverPrinter, 99},
               {'C', &copiesSeen, copies, 49},
               {'R', &orientationSeen, orientation, 2},
               {'K', &marginsSeen, margins, 49},
               {'M', &millimetres, nullptr, 0}});
  // When both /L and /S are given, the local printer is used and the server printer is not even
  // looked up.
  const bool local = v.windowsPrinterSeen != 0;
  if (!local && !v.serverPrinterSeen) return kDdeMissingSwitch;
  CFolderDlg* window = nullptr;
  QvrHandle* session = GuiLogon().session;
  if (v.numberSeen) {
    if (int c = GuiDdeNeedFolderWindow(&window)) return c;
  } else if (QvrCs_GetOpenDocCount(session) == 0 || GuiActiveView() == nullptr) {
    return kDdeMissingSwitch;
  }
  QvrServerPrinter* serverPrinter = nullptr;
  if (!local) {
    QvrCs_LoadServerPrinters(session);
    // The name has to match exactly; the loop ends at the first printer that does.
    for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(session); p != nullptr && serverPrinter == nullptr; p = p->next)
      if (p->name != nullptr && std::strcmp(p->name, v.serverPrinter) == 0) serverPrinter = p;
    if (serverPrinter == nullptr) return kDdeBadValue;
  }
  QvrHit* hit = nullptr;
  if (v.numberSeen) {
    int code = kDdeOk;
    if ((hit = GuiDdeGetHit(window, v.number, &code)) == nullptr) return code;
    if (!QvrCs_HitMayPrint(hit)) return kDdeNotPermitted;
    const char type = QvrCs_GetHitDocType(hit);
    if (type == 'N') return kDdeNoDocument;
    if (type == 'U') return kDdeUserDefined;
  } else {
    CQvrView* view = GuiActiveView();
    if (view->DocView() == nullptr || !QvrCs_DocMayPrint(view->DocView()->document)) return kDdeNotPermitted;
  }
  int count = 1;
  if (copiesSeen) {
    std::string text = copies;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return kDdeBadValue;
    // Leading zeros do not change the number; what is left must fit the range.
    text.erase(0, std::min(text.find_first_not_of('0'), text.size()));
    // "0100" has become "100" and passes, "101" fails the range below, and "000" has become empty,
    // reads as 0 and is refused. The length check keeps atoi within its range.
    if (text.size() > 3) return kDdeBadValue;
    count = std::atoi(text.c_str());
    if (count < 1 || count > 100) return kDdeBadValue;
  }
  // This value also stands when /R is missing or the printer is a server's. Only the first letter
  // of /R counts, and an empty /R means the same as B.
  int turn = 3;
  if (orientationSeen && local) {
    switch (orientation[0]) {
      case '\0':
      case 'B': turn = 0; break;
      case 'P': turn = 1; break;
      case 'L': turn = 2; break;
      case 'A': turn = 3; break;
      default: return kDdeBadValue;
    }
  }
  GuiPreferences& prefs = GuiApp().prefs;
  // Begins with the user's margins, so a /K with fewer than four values keeps the user's for the
  // rest.
  double chosen[4] = {prefs.marginTop, prefs.marginBottom, prefs.marginLeft, prefs.marginRight};
  if (marginsSeen && local) {
    if (!readMargins(margins, millimetres != 0, chosen)) return kDdeBadValue;
  } else {
    // Without /K, or on a server printer, the margins are 0 and not the user's.
    chosen[0] = chosen[1] = chosen[2] = chosen[3] = 0;
  }
  // The dialog prints at once with these settings; the user's come back after.
  const double saved[4] = {prefs.marginTop, prefs.marginBottom, prefs.marginLeft, prefs.marginRight};
  const GuiPrintChoices savedChoices = GuiPrintChoice();
  // The dialog starts in the mode the user chose last; this call names its
  // own, and the user's comes back with the rest.
  const int savedMode = prefs.printMode;
  prefs.printMode = local ? kGuiPrintModeLocal : kGuiPrintModeServer;
  prefs.marginTop = chosen[0];
  prefs.marginBottom = chosen[1];
  prefs.marginLeft = chosen[2];
  prefs.marginRight = chosen[3];
  GuiPrintChoice().copies = count;
  GuiPrintChoice().orientation = turn;
  GuiPrintInputs& in = GuiPrintInput();
  in.unattended = true;
  in.unattendedPrinter = local ? v.windowsPrinter : "";
  // Null for a local print, just as the local name is empty for a server print.
  in.unattendedServerPrinter = serverPrinter;
  if (hit != nullptr) {
    CDocList* list = window->DocList();
    if (list != nullptr) {
      list->SelectRow(-1, false);
      // The folder command takes no document of its own, so the wanted row is made the only
      // selected one before it runs.
      list->SelectRow(std::atoi(v.number), true);
    }
    GuiDdeFolderCommand(window, 206);
  } else {
    GuiRunPrintDialog(GuiActiveView(), nullptr, nullptr, true);
  }
  // A local printer name that is empty after the dialog means the printer was not found. It has to
  // be read before the clearing below.
  const bool printerFound = !local || !in.unattendedPrinter.empty();
  in.unattended = false;
  in.unattendedPrinter.clear();
  in.unattendedServerPrinter = nullptr;
  prefs.marginTop = saved[0];
  prefs.marginBottom = saved[1];
  prefs.marginLeft = saved[2];
  prefs.marginRight = saved[3];
  prefs.printMode = savedMode;
  // Only the two choices set above are put back.
  GuiPrintChoice().copies = savedChoices.copies;
  GuiPrintChoice().orientation = savedChoices.orientation;
  return printerFound ? kDdeOk : kDdeBadValue;
}

}  // namespace

// True means that the code belongs to this group, not that the command worked: the outcome is in
// a.code. On false, a is left untouched, so the caller can try elsewhere.
bool GuiDdeRunDocCommand(int code, std::string& args, GuiDdeAnswer& a) {
  switch (code) {
    case kOpenDoc:
      a.code = openDoc(args, a.data);
      return true;
    case kActivateDoc:
    case kCloseDoc:
      a.code = activateDoc(args, code == kCloseDoc);
      return true;
    case kCloseAllDocs:
      // The frame command gives no result back, so a.code keeps the value it came with.
      GuiDdeFrameCommand(32774);
      return true;
    case kGetNumDocPages:
      // Needs a logon and an open document. If a document is open but no view is active, data
      // stays as it came.
      if ((a.code = GuiDdeNeedLogon()) != 0) return true;
      if (QvrCs_GetOpenDocCount(GuiLogon().session) == 0) a.code = kDdeNoOpenDocument;
      else if (GuiActiveView() != nullptr) a.data = std::to_string(GuiActiveView()->PageCount());
      return true;
    case kRetrieveDoc:
      a.code = retrieveDoc(args);
      return true;
    case kCopyDocPages:
      a.code = copyDocPages(args);
      return true;
    case kDeleteDoc:
      a.code = deleteDoc(args, a.data);
      return true;
    case kStoreDoc:
      a.code = storeDoc(args, a.data);
      return true;
    case kUpdateDoc:
      a.code = updateDoc(args, a.data);
      return true;
    case kAnnotateDoc:
      a.code = annotateDoc(args);
      return true;
    case kPrintDoc:
      a.code = printDoc(args);
      return true;
    default:
      return false;
  }
}
