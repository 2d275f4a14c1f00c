// Print overlays: the applications' lists, the chooser, the object fetched
// into its I file once per logon, and the picture drawn on printed pages.
#include "tav/gui/print/print_overlays.h"

#include <unistd.h>
#include <wx/listbox.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/gdi/device_context.h"
#include "platform/ui/dialog.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/message.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/gui/print/print_queue.h"
#include "tav/gui/print/print_worker.h"
#include "tav/gui/env/screen.h"

namespace ids = gui_ids;
namespace gdi = ostrell::gdi;

// Defined here because the header only forward-declares gdi::Bitmap, and the unique_ptr member
// needs the complete type to delete it.
PrintOverlay::~PrintOverlay() = default;

namespace {

// Applications point at overlays and overlays at files through raw pointers. The records sit
// behind unique_ptr so that those pointers stay valid while the vectors grow.
struct Caches {
  std::vector<std::unique_ptr<PrintOverlayFile>> files;
  std::vector<std::unique_ptr<PrintOverlay>> overlays;
  std::vector<PrintOverlayApp> apps;
  // Freed at logoff while a queued job still printed them.
  std::vector<std::unique_ptr<PrintOverlayFile>> retiredFiles;
  std::vector<std::unique_ptr<PrintOverlay>> retiredOverlays;
  // The application GuiPrintAddOverlay fills.
  PrintOverlayApp* filling = nullptr;
};
Caches& caches() {
  // Never destroyed: a print worker left running at exit may still draw an
  // overlay of a job it is finishing.
  static auto* c = new Caches;
  return *c;
}

// File name decides first, overlay name second: ("A", "Z") sorts before ("B", "A").
// GuiPrintAddOverlay keeps the lists in this order, and sameLists relies on it.
bool overlayLess(const PrintOverlay* a, const PrintOverlay* b) {
  if (a->file->fileName != b->file->fileName) return a->file->fileName < b->file->fileName;
  return a->name < b->name;
}

// Compares names rather than pointers, because each application gets its own PrintOverlay records
// even for the same overlay. Going index by index works because both lists are sorted by
// overlayLess.
bool sameLists(const PrintOverlayApp& a, const PrintOverlayApp& b) {
  if (a.overlays.size() != b.overlays.size()) return false;
  for (size_t i = 0; i < a.overlays.size(); ++i) {
    if (a.overlays[i]->name != b.overlays[i]->name) return false;
    if (a.overlays[i]->file->fileName != b.overlays[i]->file->fileName) return false;
  }
  return true;
}

// The application's record, made and filled on first meeting it. The index
// is stable while no other application is added.
size_t appOf(const GuiOverlayDoc& doc) {
  Caches& c = caches();
  for (size_t i = 0; i < c.apps.size(); ++i)
    if (c.apps[i].appGroupId == doc.appGroupId && c.apps[i].appId == doc.appId) return i;
  c.apps.push_back(PrintOverlayApp{doc.appGroupId, doc.appId, {}});
  // This pointer into apps holds only until the next push_back, which may move the records, so it
  // is set just for the enumeration and cleared right after.
  c.filling = &c.apps.back();
  // An application for which nothing is added keeps its empty list, and is not enumerated again
  // until GuiFreePrintOverlays clears the records.
  QvrCs_EnumPrintOverlays(doc.isHit ? 1 : 0, doc.hitOrDoc, &GuiPrintAddOverlay);
  c.filling = nullptr;
  return c.apps.size() - 1;
}

// The chooser: list 441 with the overlays in list order, the first selected.
class COverlayDlg : public ostrell::ui::Dialog {
 public:
  COverlayDlg(wxWindow* parent, const std::vector<PrintOverlay*>& overlays)
      : Dialog(ids::kDialogOverlay, parent), overlays_(overlays) {}
  // The selected overlay, once the dialog ended with OK.
  PrintOverlay* Chosen() const {
    // The row number doubles as the index into overlays_, so the rows must stay in the order
    // OnInitDialog added them. No selection, or a row out of range, gives null.
    const int row = getSelection(ids::kControlOverlayList);
    return row >= 0 && static_cast<size_t>(row) < overlays_.size() ? overlays_[static_cast<size_t>(row)] : nullptr;
  }

 protected:
  bool OnInitDialog() override {
    for (PrintOverlay* o : overlays_) addString(ids::kControlOverlayList, o->name);
    setSelection(ids::kControlOverlayList, 0);
    // A double click takes the same path as the OK button.
    if (auto* list = dynamic_cast<wxListBox*>(item(ids::kControlOverlayList)))
      list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOK(); });
    GuiPositionDialog(this);
    return true;
  }
  void OnOK() override {
    // Without a selection OK does nothing and the dialog stays open.
    if (Chosen() != nullptr) endDialog(ostrell::ui::kIdOk);
  }

 private:
  std::vector<PrintOverlay*> overlays_;
};

// The object's bytes go to the I file the fetch writes.
struct FetchTarget {
  FILE* file = nullptr;
  bool failed = false;
};
// Carries the target to writeFetched, whose first parameter is ignored. It is set only around the
// QvrCs_RetrieveObject call in fetchFile.
FetchTarget* gFetch = nullptr;

int writeFetched(void*, const void* data, uint32_t length) {
  if (gFetch == nullptr || gFetch->file == nullptr) return 0;
  // An empty block writes nothing and just repeats whether the writes so far succeeded.
  if (length == 0) return gFetch->failed ? 0 : 1;
  if (std::fwrite(data, 1, length, gFetch->file) != length) {
    // Remembered apart from the return value, so that fetchFile can tell a local write error from
    // an error of the retrieval.
    gFetch->failed = true;
    return 0;
  }
  return 1;
}

// Clearing the path also marks the object as not fetched, since prepare takes an empty localPath
// as the sign to fetch.
void forgetLocalFile(PrintOverlayFile& file) {
  if (!file.localPath.empty()) ::unlink(file.localPath.c_str());
  file.localPath.clear();
}

// Step 6a: the object into a new I file. False: the print stops.
bool fetchFile(PrintOverlayFile& file) {
  const std::string path = GuiNextTempFile('I');
  FILE* out = GuiCreateTempFile(path);
  if (out == nullptr) {
    GuiShowMessage(ids::kTextOverlayFileNotMade, {GuiArgText(path.c_str())});
    return false;
  }
  // Recorded only once the file exists, and before the fetch, so that the failure paths below can
  // delete it through forgetLocalFile.
  file.localPath = path;
  FetchTarget target{out, false};
  QvrResult result{};
  GuiBeginWait(false, ids::kTextOverlayWait);
  if (GuiPrintOverlayHooks().fetchObject) {
    result = GuiPrintOverlayHooks().fetchObject(file.fileName, [&](const void* data, uint32_t length) {
      if (length == 0) return !target.failed;
      if (std::fwrite(data, 1, length, out) != length) target.failed = true;
      return !target.failed;
    });
  } else {
    gFetch = &target;
    result = QvrCs_RetrieveObject(GuiLogon().session, file.fileName.c_str(), &writeFetched);
    gFetch = nullptr;
  }
  GuiEndWait();
  // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
  // write.
  const bool closed = std::fclose(out) == 0;
  // Checked before the result, so that a local write failure gets its own message whatever the
  // retrieval reports after being stopped.
  if (!closed || target.failed) {
    GuiShowMessage(ids::kTextOverlayFileNotWritten, {GuiArgText(path.c_str())});
    forgetLocalFile(file);
    return false;
  }
  // Results up to and including a notice count as success.
  if (result.severity > QVR_SEV_NOTICE) {
    GuiReportResult(&result);
    forgetLocalFile(file);
    return false;
  }
  return true;
}

// Steps 6a to 6c for the chosen overlay. False: the print stops.
bool prepare(PrintOverlay& overlay) {
  PrintOverlayFile& file = *overlay.file;
  if (file.localPath.empty() && !fetchFile(file)) return false;
  if (!file.object) {
    std::optional<std::vector<uint8_t>> bytes = GuiReadOverlayFile(file.localPath);
    if (bytes) file.object = GuiOverlayObject::open(std::move(*bytes));
    // Catches both a file that could not be read and contents that could not be opened.
    if (!file.object) {
      GuiShowMessage(ids::kTextOverlayNotLoaded, {GuiArgText(file.localPath.c_str())});
      return false;
    }
  }
  if (!overlay.bitmap) {
    std::optional<GuiOverlayPicture> picture = file.object->picture(overlay.name);
    std::optional<gdi::Bitmap> bitmap;
    // A row is four bytes per pixel with no padding: a picture 100 pixels wide has rows of 400
    // bytes.
    if (picture) bitmap = gdi::Bitmap::fromPixels(picture->width, picture->height, picture->bgrx, picture->width * 4);
    if (!bitmap) {
      const std::string both = file.localPath + " " + overlay.name;
      GuiShowMessage(ids::kTextOverlayNotLoaded, {GuiArgText(both.c_str())});
      return false;
    }
    overlay.bitmap = std::make_unique<gdi::Bitmap>(std::move(*bitmap));
  }
  return true;
}

}  // namespace

GuiPrintOverlayHooksTable& GuiPrintOverlayHooks() {
  static GuiPrintOverlayHooksTable table;
  return table;
}

extern "C" void GuiPrintAddOverlay(char* name, char* file) {
  Caches& c = caches();
  // With no application being filled, or with either text null, nothing is added, but both texts
  // are still freed below.
  if (c.filling != nullptr && name != nullptr && file != nullptr) {
    auto found = std::find_if(c.files.begin(), c.files.end(), [&](const auto& f) { return f->fileName == file; });
    PrintOverlayFile* record = nullptr;
    if (found != c.files.end()) {
      record = found->get();
    } else {
      c.files.push_back(std::make_unique<PrintOverlayFile>());
      record = c.files.back().get();
      record->fileName = file;
    }
    auto overlay = std::make_unique<PrintOverlay>();
    overlay->name = name;
    overlay->file = record;
    std::vector<PrintOverlay*>& list = c.filling->overlays;
    // After any equal one already listed.
    list.insert(std::upper_bound(list.begin(), list.end(), overlay.get(), overlayLess), overlay.get());
    // The list already holds the raw pointer; moving the unique_ptr leaves the record at the same
    // address.
    c.overlays.push_back(std::move(overlay));
  }
  // The records hold their own copies by now, and free() accepts null.
  std::free(name);
  std::free(file);
}

bool GuiChooseOverlay(wxWindow* parent, const std::vector<GuiOverlayDoc>& docs, PrintOverlay** chosen) {
  *chosen = nullptr;
  // True with a null overlay means that the print goes on without one.
  if (docs.empty()) return true;
  // 2. Every document's application is met (and filled) in turn.
  std::vector<size_t> apps;
  // Indices are kept rather than pointers, because a later appOf may grow the vector and move the
  // records.
  for (const GuiOverlayDoc& doc : docs) apps.push_back(appOf(doc));
  size_t current = apps.back();
  if (caches().apps[current].overlays.empty()) return true;
  // 4.
  if (docs.size() > 1 && docs.front().isHit) {
    current = apps.front();
    for (size_t app : apps) {
      // Every hit's list is held against the first one's. Hits of different applications pass as
      // long as the names agree, and the first application's records are then used.
      if (!sameLists(caches().apps[current], caches().apps[app])) {
        GuiShowMessage(ids::kTextOverlaysDiffer);
        return false;
      }
    }
  }
  const std::vector<PrintOverlay*> overlays = caches().apps[current].overlays;
  // 5. One overlay is taken without asking.
  PrintOverlay* overlay = overlays.front();
  if (overlays.size() > 1) {
    COverlayDlg dialog(parent, overlays);
    if (dialog.doModal() != ostrell::ui::kIdOk || dialog.Chosen() == nullptr) return false;
    overlay = dialog.Chosen();
  }
  // 6.
  if (!prepare(*overlay)) return false;
  *chosen = overlay;
  return true;
}

bool GuiChooseOverlayFor(wxWindow* parent, CQvrView* view, GuiPrintHitSource* hits, PrintOverlay** chosen) {
  *chosen = nullptr;
  // Without the template the print goes on with no overlay.
  if (!ostrell::ui::hasDialog(ids::kDialogOverlay)) return true;
  std::vector<GuiOverlayDoc> docs;
  // A list of hits takes precedence over the view. With neither usable, docs stays empty and
  // GuiChooseOverlay answers true with null.
  if (hits != nullptr) {
    for (QvrHit* hit : hits->PrintSelectedHits()) {
      if (hit == nullptr) continue;
      GuiOverlayDoc doc;
      doc.isHit = true;
      doc.hitOrDoc = hit;
      QvrCs_GetHitAppIds(hit, &doc.appGroupId, &doc.appId);
      docs.push_back(doc);
    }
  } else if (view != nullptr && view->Doc() != nullptr && view->DocView() != nullptr) {
    const char type = view->Doc()->docType;
    // From a view, only AFP and line documents get the overlay step; other types print without
    // one.
    if (type != QVR_DOC_AFP && type != QVR_DOC_LINE) return true;
    docs.push_back({false, view->Doc(), view->DocView()->appGroupId, view->DocView()->appId});
  }
  return GuiChooseOverlay(parent, docs, chosen);
}

void GuiDrawPrintOverlay(PrintOverlay* overlay, gdi::DeviceContext* printer, int32_t width, int32_t height) {
  // Runs on the print worker, so a missing picture or an empty area is passed over without a
  // message.
  if (overlay == nullptr || printer == nullptr || !overlay->bitmap || width <= 0 || height <= 0) return;
  const gdi::Bitmap& bitmap = *overlay->bitmap;
  // Width and height scale independently, so proportions are not kept: a 100 x 200 picture on a
  // 1000 x 1000 page grows tenfold across and fivefold down.
  printer->stretchBlit(gdi::Rect{0, 0, width, height}, bitmap, gdi::Rect{0, 0, bitmap.width(), bitmap.height()});
}

void GuiFreePrintOverlays() {
  Caches& c = caches();
  // The applications go first, as they hold raw pointers to the overlays released below.
  c.apps.clear();
  c.filling = nullptr;
  // Overlays of queued jobs stay until those jobs are gone: the worker draws
  // them without asking anyone.
  std::vector<const PrintOverlay*> inUse;
  {
    // Held only while the queue is walked. A job that finishes afterwards merely keeps its overlay
    // until the next free.
    std::lock_guard lock(GuiGlobals().printQueueMutex);
    for (PrintJob* job = GuiPrintQueue().head; job != nullptr; job = job->next)
      if (job->request != nullptr && job->request->overlay != nullptr) inUse.push_back(job->request->overlay);
  }
  auto used = [&](const PrintOverlay* o) { return std::find(inUse.begin(), inUse.end(), o) != inUse.end(); };
  std::vector<std::unique_ptr<PrintOverlay>> keep;
  // Overlays retired earlier are checked again, so one whose jobs are gone by now is released
  // here.
  for (auto* list : {&c.overlays, &c.retiredOverlays})
    for (auto& o : *list)
      if (used(o.get())) keep.push_back(std::move(o));
  c.overlays.clear();
  c.retiredOverlays = std::move(keep);
  std::vector<std::unique_ptr<PrintOverlayFile>> keepFiles;
  // Must follow the update of retiredOverlays, which decides the file records to keep.
  for (auto* list : {&c.files, &c.retiredFiles}) {
    for (auto& f : *list) {
      forgetLocalFile(*f);
      const bool fileUsed = std::any_of(c.retiredOverlays.begin(), c.retiredOverlays.end(),
                                        [&](const auto& o) { return o->file == f.get(); });
      if (fileUsed) keepFiles.push_back(std::move(f));
    }
  }
  c.files.clear();
  c.retiredFiles = std::move(keepFiles);
}

// Both accessors return references into the live caches, so their contents change with the next
// choice or free.
const std::vector<std::unique_ptr<PrintOverlayFile>>& GuiPrintOverlayFiles() { return caches().files; }
const std::vector<PrintOverlayApp>& GuiPrintOverlayApps() { return caches().apps; }

void GuiInstallPrintOverlays() {
  GuiPrintDialogHooks().chooseOverlay = &GuiChooseOverlayFor;
  GuiPrintHooks().drawOverlay = &GuiDrawPrintOverlay;
  GuiAppHooks& app = GuiHooks();
  // The earlier free hook is copied and runs before this one; the chooser and drawing hooks above
  // are simply replaced.
  std::function<void()> previous = app.freePrintOverlays;
  app.freePrintOverlays = [previous] {
    if (previous) previous();
    GuiFreePrintOverlays();
  };
}
