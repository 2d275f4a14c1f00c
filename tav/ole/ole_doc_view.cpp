// The methods on the document shown in the control: open and close, pages,
// scrolling, zoom, rotation, colours, find and page extraction.
#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/engines/afp/afp_engine.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/engines/iface/print_request.h"
#include "tav/gui/view/doc_find.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/ole/ole_args.h"
#include "tav/ole/ole_doc.h"
#include "tav/ole/qvr_ctrl.h"

namespace qvr_ole {

using ostrell::com::Variant;

// ---- Pages and positions

int32_t OcxPageCount(int32_t parts, int32_t pagesPerPart, int32_t pagesInLastPart, int32_t enginePages) {
  // Four parts of 100 pages with 30 in the last give 30 + 3 * 100 = 330. The sum is made in 64
  // bits so that large counts cannot overflow before they are clamped. With a single part the
  // engine's own count is used.
  int64_t count = parts > 1 ? int64_t{pagesInLastPart} + int64_t{parts - 1} * pagesPerPart : enginePages;
  // A document without pages shows one empty page: nothing divides by zero.
  return static_cast<int32_t>(std::clamp<int64_t>(count, 1, INT32_MAX));
}

OcxPagePlace OcxPlaceOfPage(int32_t page, int32_t parts, int32_t pagesPerPart) {
  // A document in one piece keeps its page number. The test also keeps the division below from a
  // zero divisor.
  if (parts <= 1 || pagesPerPart <= 0) return {0, page};
  // With 100 pages per part, page 250 lies in part 2 as page 50. Taking 1 off first keeps page 200
  // in part 1 as its page 100 instead of starting part 2.
  const int32_t part = (page - 1) / pagesPerPart;
  return {part, page - part * pagesPerPart};
}

// Half of one page's share of the 0 to 10000 scale: 8 pages give 10000 / 8 / 2 = 625. The
// divisions drop fractions, so above 5000 pages the step is 0 and a position shows only the page.
int32_t OcxHalfPageStep(int32_t pageCount) { return pageCount > 0 ? 10000 / pageCount / 2 : 0; }

// Turns a percentage into the 0 to 10000 scale in which the container sees positions.
int32_t OcxHorzPosition(int32_t horzPercent) { return horzPercent * 100; }

int32_t OcxVertPosition(int32_t vertPercent, int32_t page, int32_t pageCount, int32_t halfPageStep) {
  if (pageCount <= 0) return 0;
  // The end of the last page is set to the end of the scale, which the sum below would not reach,
  // since it adds at most half a page.
  if (page == pageCount && vertPercent == 100) return 10000;
  // The start of the page plus the way into it. For page 3 of 8 at 50 percent with a half step of
  // 625: 31250 / 100 = 312 and 20000 / 8 = 2500, together 2812.
  return static_cast<int32_t>(int64_t{vertPercent} * halfPageStep / 100 +
                              (int64_t{page} * 10000 - 10000) / pageCount);
}

// Finds the page for a position on the 0 to 10000 scale: 2812 with 8 pages gives 22496 / 10000 =
// 2, plus 1 is page 3.
int32_t OcxThumbPage(int32_t position, int32_t pageCount) {
  if (position == 10000) return pageCount;
  // A position off the scale names the nearest end, never a page that is not there.
  const int64_t page = int64_t{position} * pageCount / 10000 + 1;
  return static_cast<int32_t>(std::clamp<int64_t>(page, 1, std::max(pageCount, 1)));
}

namespace {

// Keys typed while a document opens are not the container's.
class OcxOpenKeyFilter : public wxEventFilter {
 public:
  // The filter works as long as the object lives, so the block that holds it decides how long keys
  // are swallowed.
  OcxOpenKeyFilter() { wxEvtHandler::AddFilter(this); }
  ~OcxOpenKeyFilter() override { wxEvtHandler::RemoveFilter(this); }
  // Event_Ignore drops a key event before a handler sees it. Event_Skip lets other events take
  // their normal way, which the opening needs because it is itself started by an event.
  int FilterEvent(wxEvent& event) override {
    const wxEventType t = event.GetEventType();
    if (t == wxEVT_KEY_DOWN || t == wxEVT_KEY_UP || t == wxEVT_CHAR || t == wxEVT_CHAR_HOOK) return Event_Ignore;
    return Event_Skip;
  }
};

// Reads an argument that serves as input and output: from the variant it refers to, or from the
// argument itself when it refers to none. A value that does not convert counts as 0.
int16_t inShort(const Variant& v) {
  const Variant* t = v.target();
  return t != nullptr ? t->toI2().value_or(0) : v.toI2().value_or(0);
}
// The value is narrowed to 16 bits. Positions fit, as their scale ends at 10000.
void setShort(const Variant& out, int32_t value) { out.setTarget(Variant(static_cast<int16_t>(value))); }

}  // namespace

// The methods, with access to the instance record.
struct OcxDocMethods {
  CQvrCtrl& c;

  // Null while no document is shown. The container's methods test it first, because the engine and
  // the document are used without a test of their own.
  GuiDocView* rec() const { return c.document_; }
  DocEngineTable* eng() const { return c.engine_; }
  QvrOpenDoc* doc() const { return c.openDoc_; }
  // Never below 1 by 1, even without a window, so that the engine is not asked to lay out an empty
  // area.
  wxSize size() const {
    const wxSize s = c.window_ != nullptr ? c.window()->GetClientSize() : wxSize(1, 1);
    return {std::max(s.x, 1), std::max(s.y, 1)};
  }
  // Zero for a document in one piece. That makes currentPage add nothing and OcxPlaceOfPage return
  // the page as it is.
  int32_t perPart() const { return c.docInParts_ ? doc()->pagesPerPart : 0; }
  // The engine counts within the loaded part: its page 50 in part 2 with 100 pages per part is
  // page 250 of the document.
  int32_t currentPage() const { return eng()->GetCurrentPage(rec()) + perPart() * c.loadedPart_; }
  int32_t horzPosition() const { return OcxHorzPosition(c.horzPosition_); }
  int32_t vertPosition() const {
    return OcxVertPosition(c.vertPosition_, currentPage(), c.pageCount_, c.halfPageStep_);
  }

  void checkAreaEvents() { OcxCheckAreaEvents(c); }

  int16_t loadPart(int part) {
    if (rec() == nullptr || eng() == nullptr) return kDocFailed;
    // Asking for the loaded part succeeds without a fetch, so callers can go back to an earlier
    // part without comparing first.
    if (part == c.loadedPart_) return kDocOk;
    // A part is fetched as a method of the shared state: its failure shows
    // or not by the container's message mode, and the events handled while
    // it arrives leave that mode alone.
    c.SwitchIn();
    const wxSize s = size();
    const GuiSegmentLoad load = GuiLoadRecordSegment(rec(), eng(), part, s.x, s.y, c.window());
    c.SwitchOut();
    if (load == GuiSegmentLoad::NotOpened) c.repaint();
    // loadedPart_ moves only after a load that worked. currentPage and goToPage calculate from it,
    // so it must name the part the engine holds.
    if (load != GuiSegmentLoad::Opened && load != GuiSegmentLoad::Reopened) return kDocFailed;
    c.loadedPart_ = part;
    return kDocOk;
  }

  // Shows a page (from 1): its part is loaded and laid out as the one
  // before was, then the engine goes to it. No repaint.
  int16_t goToPage(int32_t page) {
    // The page must already lie between 1 and the page count: nothing here checks it.
    const OcxPagePlace place = OcxPlaceOfPage(page, doc()->partCount, perPart());
    if (c.docInParts_ && place.part != c.loadedPart_) {
      if (const int16_t s = loadPart(place.part); s != kDocOk) return s;
      const wxSize sz = size();
      eng()->Resize(rec(), sz.x, sz.y, nullptr, nullptr);
      eng()->ApplyOptions(rec());
      eng()->SetRotation(rec(), doc()->orientation);
      eng()->ScrollHorz(rec(), DocScroll::ToPercent, c.horzPosition_);
    }
    // The engine knows only its own part, so it gets the page's number within that part.
    eng()->GoToPage(rec(), place.pageInPart);
    return kDocOk;
  }

  // ---- Open and close

  bool attach(GuiDocView* record) {
    // A document still shown is closed first, since the fields that lead to it are overwritten
    // below.
    if (c.document_ != nullptr) CloseDoc();
    QvrOpenDoc* d = record->document;
    // The document's viewer class decides the engine. The engine has to be made available before
    // its table is asked for.
    const char letter = OcxEngineLetter(d->viewerClass);
    if (!OcxGetDocumentEngine(letter, true)) return false;
    DocEngineTable* engine = GuiDocumentEngineTable(letter);
    if (engine == nullptr) return false;
    // The control is the record's window: what the engine invalidates there
    // merges with the control's own repaint.
    record->view = c.window();
    record->frame = nullptr;
    record->created = 1;
    if (record->segmentHandles == nullptr && !GuiInitSegmentDocTable(record)) return false;
    const wxSize s = size();
    const DocEngineFeatures* features = GuiOpenDocRecord(record, engine, s.x, s.y, c.window());
    if (features == nullptr) {
      // What was opened on the record is closed again. The control's own fields have not been set
      // yet, so after a failure they do not point to this record.
      GuiCloseSegmentDocs(record, engine);
      return false;
    }
    c.features_ = *features;
    // The first part has just been opened, so its engine handle goes into slot 0, matching the
    // loadedPart_ of 0 set below.
    GuiSegTableSet(record, record->segmentHandles, 0, record->engineHandle);
    c.document_ = record;
    c.openDoc_ = d;
    c.engine_ = engine;
    int32_t horz = 0, vert = 0;
    engine->Resize(record, s.x, s.y, &horz, &vert);
    c.horzPosition_ = horz;
    c.vertPosition_ = vert;
    c.lastWidth_ = s.x;
    c.lastHeight_ = s.y;
    engine->SetTextFidelity(record, 'C');
    c.docInParts_ = d->partCount > 1;
    int32_t enginePages = 0;
    // In one piece, the engine is the source of the page count, and the document's two fields are
    // filled from it. In parts, those fields are taken as they came with the document.
    if (!c.docInParts_) {
      enginePages = engine->GetPageCount(record);
      d->pagesPerPart = d->pagesInLastPart = enginePages;
    }
    c.pageCount_ = OcxPageCount(d->partCount, d->pagesPerPart, d->pagesInLastPart, enginePages);
    c.loadedPart_ = 0;
    // Derived from the page count, so it must be calculated after it.
    c.halfPageStep_ = OcxHalfPageStep(c.pageCount_);
    c.repaint();
    // Fired last: a handler of the container that calls back finds the page count and positions
    // already set.
    c.FireDocOpened();
    return true;
  }

  int16_t OpenDoc(int32_t index, const std::string& path, int32_t otherControlId) {
    // A shown document is not replaced: the container has to close it first.
    if (c.document_ != nullptr) return kDocAlreadyShown;
    // The control whose document list the index refers to: this one, or the one whose id was
    // given. An id that matches no control is refused.
    CQvrCtrl* supplier = &c;
    if (otherControlId != 0) {
      supplier = nullptr;
      for (CQvrCtrl* other : ControlInstanceList())
        if (other->controlId() == otherControlId) supplier = other;
      if (supplier == nullptr) return kDocNoSuchControl;
    }
    int16_t status = kDocOk;
    QvrHit* hit = OcxHitAt(*supplier, index, status);
    if (hit == nullptr) return status;
    // These refusals come before anything is borrowed from the supplier, so they can return
    // without putting anything back.
    if (QvrCs_HitMayView(hit) == 0) return kDocNoPermission;
    if (QvrCs_GetHitDocType(hit) == QVR_DOC_NOT_VIEWABLE) return kDocWrongType;

    // The control works with the supplier's session, folder window and folder while it opens, and
    // gets its own back after SwitchOut. A return in between would leave it on the supplier's.
    QvrHandle* ownSession = c.session_;
    wxWindow* ownWindow = c.folderWindow_;
    QvrFolder* ownFolder = c.currentFolder_;
    c.session_ = supplier->session_;
    c.folderWindow_ = supplier->folderWindow_;
    c.currentFolder_ = supplier->currentFolder_;
    c.SwitchIn();
    c.cancelled_ = false;
    c.busy_ = true;
    auto* window = static_cast<CFolderDlg*>(c.folderWindow_);
    GuiViewModes& modes = GuiViewMode();
    bool opened = false;
    {
      // The inner block limits the filter to the opening. dropPendingKeys runs after it and clears
      // what was typed meanwhile.
      OcxOpenKeyFilter keys;
      // The view command below carries no index, so the document is named by making its row the
      // selected one.
      if (CDocList* list = window->DocList()) {
        list->SelectRow(-1, false);
        list->SelectRow(index, true);
      }
      modes.dataFile = path.substr(0, kGuiDocPathSize);
      modes.externalProgram = false;
      GuiClientGlobals& g = GuiGlobals();
      // The busy cursor, the command flag and the opening control are shared by all controls.
      // Their old values are kept and put back, so that an opening inside another does not disturb
      // the outer one.
      const bool busyCursor = g.busyCursor;
      g.busyCursor = c.waitCursor_;
      bool& driven = GuiCommandDriven();
      const bool before = driven;
      driven = true;
      // The document is opened by the folder window's own view command. ProcessEvent handles it
      // before returning, so the result can be read right after.
      wxCommandEvent view(wxEVT_BUTTON, gui_ids::kControlView);
      view.SetEventObject(window);
      CQvrCtrl*& opening = OcxOpeningControl();
      CQvrCtrl* const outer = opening;
      opening = &c;
      window->GetEventHandler()->ProcessEvent(view);
      opening = outer;
      driven = before;
      g.busyCursor = busyCursor;
      // A document handed to an external program also counts as opened, although the control then
      // shows none.
      opened = c.document_ != nullptr || modes.externalProgram;
      modes.dataFile.clear();
    }
    // The cancel flag belongs to the shared state, so it is copied to the control before
    // SwitchOut.
    c.cancelled_ = GuiGlobals().cancel.load();
    c.busy_ = false;
    c.SwitchOut();
    c.session_ = ownSession;
    c.folderWindow_ = ownWindow;
    c.currentFolder_ = ownFolder;
    // A repeated find must not use the text of an earlier document. It is cleared even when the
    // opening failed.
    c.findText_.clear();
    c.dropPendingKeys();
    if (!opened) return kDocNotOpened;
    // A new document starts without a selected area. Otherwise the next check could report the end
    // of a selection made in the previous one.
    c.areaSelected_ = false;
    return kDocOk;
  }

  int16_t CloseDoc() {
    if (c.document_ == nullptr) return kDocNoDocument;
    // The engine's segments go first, then the document they were opened from.
    GuiCloseSegmentDocs(c.document_, c.engine_);
    QvrCs_CloseDoc(c.openDoc_);
    return kDocOk;
  }

  // ---- Pages and scrolling

  int16_t GetDocNumPages(const Variant& out) {
    if (rec() == nullptr) return kDocNoDocument;
    out.setTarget(Variant(c.pageCount_));
    return kDocOk;
  }

  int16_t GetDocCurrentPage(const Variant& out) {
    if (rec() == nullptr) return kDocNoDocument;
    out.setTarget(Variant(currentPage()));
    return kDocOk;
  }

  int16_t SetDocCurrentPage(int32_t page) {
    if (rec() == nullptr) return kDocNoDocument;
    if (page < 1 || page > c.pageCount_) return kDocBadPage;
    // The repaint and the area check also run when the page could not be reached, as loading a
    // part may have changed the view. The container still gets the failure.
    const int16_t status = goToPage(page);
    c.repaint();
    checkAreaEvents();
    return status;
  }

  int16_t IsDocHorzScrollRequired(const Variant& out) {
    if (rec() == nullptr) return kDocNoDocument;
    setShort(out, eng()->IsHorzScrollRequired(rec()) != 0 ? 1 : 0);
    return kDocOk;
  }

  int16_t ScrollDocHorz(int16_t type, const Variant& position) {
    if (rec() == nullptr) return kDocNoDocument;
    if (eng()->IsHorzScrollRequired(rec()) == 0) return kDocNoHorzScroll;
    if (type < 0 || type > 8) return kDocBadScroll;
    // The container's scale ends at 10000, the engine's at 100. A position of 5050 reaches the
    // engine as 50, and an answer of 50 goes back as 5000.
    const int32_t answer = eng()->ScrollHorz(rec(), type, inShort(position) / 100);
    // A negative answer means that the engine did not scroll, and the old position stays.
    if (answer >= 0) c.horzPosition_ = answer;
    c.repaint();
    setShort(position, horzPosition());
    checkAreaEvents();
    return kDocOk;
  }

  int16_t ScrollDocVert(int16_t type, const Variant& position) {
    if (rec() == nullptr) return kDocNoDocument;
    if (type < 0 || type > 8) return kDocBadScroll;
    const int32_t given = inShort(position);
    const int32_t before = currentPage();
    int16_t status = kDocOk;
    if (type == 6) {
      status = goToPage(1);
      c.vertPosition_ = 0;
    } else if (type == 4) {
      // Type 4 gives a place on the scale of the whole document: 5000 with 8 pages is page 5. When
      // that page is already shown, nothing moves.
      const int32_t target = OcxThumbPage(given, c.pageCount_);
      if (target != before) {
        status = goToPage(target);
        c.vertPosition_ = static_cast<int32_t>((int64_t{target} * 100 - 100) / c.pageCount_);
      }
    } else {
      // Type 7 goes to the last page first, loading its part if needed, and then lets the engine
      // scroll there as well.
      if (type == 7) status = goToPage(c.pageCount_);
      int32_t answer = eng()->ScrollVert(rec(), type, given);
      if (answer < 0 && c.docInParts_ && status == kDocOk) {
        // The engine is at the edge of its part: the neighbouring page lies
        // in the next or previous part.
        const int32_t page = currentPage();
        // Types 0 and 2 move back, 1 and 3 forward. The page tests stop at both ends of the
        // document, so scrolling does not wrap.
        if ((type == 0 || type == 2) && page > 1) {
          status = goToPage(page - 1);
          // Moving back enters the previous page at its end, so that the reading place joins up.
          // Moving forward starts the next page at its top, position 0.
          if (status == kDocOk) answer = eng()->ScrollVert(rec(), DocScroll::Last, 0);
        } else if ((type == 1 || type == 3) && page < c.pageCount_) {
          status = goToPage(page + 1);
          if (status == kDocOk) answer = 0;
        }
      }
      if (answer >= 0) c.vertPosition_ = answer;
    }
    // Scrolling within a page moves what shows as much as a new page does.
    c.repaint();
    // The 1 makes up for the fraction the division drops. The top of page 2 of 3 is 3333, which
    // OcxThumbPage would turn into page 1, while 3334 gives page 2. A container that sends the
    // position back with type 4 thus stays on the page.
    setShort(position, vertPosition() + 1);
    checkAreaEvents();
    return status;
  }

  int16_t GetDocScrollPositions(const Variant& horz, const Variant& vert) {
    if (rec() == nullptr) return kDocNoDocument;
    setShort(horz, horzPosition());
    setShort(vert, vertPosition());
    return kDocOk;
  }

  // ---- Zoom, rotation, colours

  int16_t SetDocZoom(int16_t zoom, const Variant& horz, const Variant& vert) {
    if (rec() == nullptr) return kDocNoDocument;
    // The limits are those the engine reported when the document was attached, so they differ
    // between kinds of documents.
    if (zoom < c.features_.minZoom || zoom > c.features_.maxZoom) return kDocBadZoom;
    // The engine gets the old positions and may change them, because another zoom moves the
    // visible part of the page.
    int32_t h = c.horzPosition_, v = c.vertPosition_;
    eng()->SetZoom(rec(), zoom, &h, &v);
    c.horzPosition_ = h;
    c.vertPosition_ = v;
    doc()->view.zoom = zoom;
    c.repaint();
    setShort(horz, horzPosition());
    setShort(vert, vertPosition());
    checkAreaEvents();
    return kDocOk;
  }

  int16_t GetDocZoom(const Variant& current, const Variant& min, const Variant& max) {
    if (rec() == nullptr) return kDocNoDocument;
    setShort(current, doc()->view.zoom);
    setShort(min, c.features_.minZoom);
    setShort(max, c.features_.maxZoom);
    return kDocOk;
  }

  int16_t SetDocRotation(int16_t rotation) {
    if (rec() == nullptr) return kDocNoDocument;
    if (c.features_.rotation == 0) return kDocNotAllowed;
    char letter = 0;
    // The document keeps the rotation as a letter: 90 is '9', 180 is '1' and 270 is '2'. goToPage
    // hands the stored letter to a part it has loaded, so it must be up to date.
    switch (rotation) {
      case 0: letter = '0'; break;
      case 90: letter = '9'; break;
      case 180: letter = '1'; break;
      case 270: letter = '2'; break;
      default: return kDocBadRotation;
    }
    if (letter != doc()->orientation) {
      doc()->orientation = letter;
      eng()->SetRotation(rec(), letter);
      c.repaint();
    }
    checkAreaEvents();
    return kDocOk;
  }

  int16_t GetDocRotation(const Variant& rotation, const Variant& changeable) {
    if (rec() == nullptr) return kDocNoDocument;
    const char letter = doc()->orientation;
    // The reverse of the switch in SetDocRotation. A letter other than '0', '9' and '1' answers
    // 270.
    setShort(rotation, letter == '0' ? 0 : letter == '9' ? 90 : letter == '1' ? 180 : 270);
    setShort(changeable, c.features_.rotation != 0 ? 1 : 0);
    return kDocOk;
  }

  // A letter option of the document: checked, stored and handed to the
  // engine when it changes.
  int16_t setLetter(bool changeable, char letter, int16_t badStatus, char& stored,
                    void (*DocEngineTable::*entry)(GuiDocView*, char)) {
    if (rec() == nullptr) return kDocNoDocument;
    if (!changeable) return kDocNotAllowed;
    // The letter methods answer 0 for a number they do not know, and the caller's own status says
    // which option was wrong.
    if (letter == 0) return badStatus;
    // An unchanged letter costs neither an engine call nor a repaint. The entry names the function
    // of the engine's table that takes this option.
    if (letter != stored) {
      stored = letter;
      (eng()->*entry)(rec(), letter);
      c.repaint();
    }
    return kDocOk;
  }

  static char backgroundLetter(int16_t color) {
    // The colours count from 1, the array from 0: colour 4 takes letters[3], which is 'L'.
    // GetDocBackgroundColor holds the reverse, so both have to change together.
    constexpr char letters[] = {'W', 'B', 'R', 'L', 'G', 'Y', '0'};
    return color >= 1 && color <= 7 ? letters[color - 1] : 0;
  }
  static char imageColorLetter(int16_t color) {
    // Numbers 2 to 6 give the same letters as for the background. 1 and 7 are not image colours
    // and are refused like other unknown numbers.
    switch (color) {
      case 2: return 'B';
      case 3: return 'R';
      case 4: return 'L';
      case 5: return 'G';
      case 6: return 'Y';
      case 8: return 'C';
      case 9: return 'M';
      default: return 0;
    }
  }
  static char intensityLetter(int16_t intensity) {
    constexpr char letters[] = {'M', 'L', 'N'};
    return intensity >= 1 && intensity <= 3 ? letters[intensity - 1] : 0;
  }

  int16_t SetDocBackgroundColor(int16_t color) {
    // setLetter makes the same test, but too late: its argument already refers into the document,
    // which must exist before the call.
    if (rec() == nullptr) return kDocNoDocument;
    return setLetter(c.features_.backgroundColor != 0, backgroundLetter(color), kDocBadColor,
                     doc()->view.backgroundColour, &DocEngineTable::SetBackgroundColor);
  }
  int16_t SetDocImageColor(int16_t color) {
    if (rec() == nullptr) return kDocNoDocument;
    return setLetter(c.features_.imageColor != 0, imageColorLetter(color), kDocBadColor, doc()->view.imageColour,
                     &DocEngineTable::SetImageColor);
  }
  int16_t SetDocImageIntensity(int16_t intensity) {
    if (rec() == nullptr) return kDocNoDocument;
    return setLetter(c.features_.imageIntensity != 0, intensityLetter(intensity), kDocBadIntensity,
                     doc()->view.imageIntensity, &DocEngineTable::SetImageIntensity);
  }

  int16_t GetDocBackgroundColor(const Variant& color, const Variant& changeable) {
    if (rec() == nullptr) return kDocNoDocument;
    const char l = doc()->view.backgroundColour;
    setShort(color, l == 'W' ? 1 : l == 'B' ? 2 : l == 'R' ? 3 : l == 'L' ? 4 : l == 'G' ? 5 : l == 'Y' ? 6 : 7);
    setShort(changeable, c.features_.backgroundColor != 0 ? 1 : 0);
    return kDocOk;
  }

  int16_t GetDocImageColor(const Variant& color, const Variant& changeable) {
    if (rec() == nullptr) return kDocNoDocument;
    const char l = doc()->view.imageColour;
    // The reverse of imageColorLetter. A letter it does not list, such as one never set, answers
    // 8.
    setShort(color, l == 'B' ? 2 : l == 'R' ? 3 : l == 'L' ? 4 : l == 'G' ? 5 : l == 'Y' ? 6 : l == 'M' ? 9 : 8);
    setShort(changeable, c.features_.imageColor != 0 ? 1 : 0);
    return kDocOk;
  }

  int16_t GetDocImageIntensity(const Variant& intensity, const Variant& changeable) {
    if (rec() == nullptr) return kDocNoDocument;
    const char l = doc()->view.imageIntensity;
    // The reverse of intensityLetter, with 1 for 'M' and for letters it does not list.
    setShort(intensity, l == 'L' ? 2 : l == 'N' ? 3 : 1);
    setShort(changeable, c.features_.imageIntensity != 0 ? 1 : 0);
    return kDocOk;
  }

  // ---- Find and extraction

  int16_t FindStringInDoc(const std::string& string, int32_t page, int16_t type, bool matchCase,
                          const Variant& found, const Variant& horz, const Variant& vert) {
    if (rec() == nullptr) return kDocNoDocument;
    if (c.features_.findText == 0) return kDocNotAllowed;
    // Type 1 starts a search with the given text. Types 2 and 3 repeat the remembered one, 2
    // backward and 3 forward.
    if (type < 1 || type > 3) return kDocBadFind;
    // A repeat needs a text found before. There is none after an opening or after UndoFind.
    if (type != 1 && c.findText_.empty()) return kDocBadFind;
    if (page > c.pageCount_) return kDocBadPage;
    // Set before the search, so that a search without a hit or with a failed part answers 0. The
    // refusals above leave the argument untouched.
    setShort(found, 0);
    const std::string what = type == 1 ? string : c.findText_;
    const bool forward = type != 2;
    // A page below 1 starts on the first.
    const int32_t start = std::max(page, 1);
    // The search may load other parts. Without a hit, this one is loaded again at the end.
    const int loadedBefore = c.loadedPart_;
    int16_t status = kDocOk;
    int32_t p = start;
    bool first = true;
    int32_t answer = 0;
    // One round of the pages at most, whatever the type: a text that is on
    // no page ends the search where it began.
    for (int32_t visited = 0; visited < c.pageCount_; ++visited) {
      const OcxPagePlace place = OcxPlaceOfPage(p, doc()->partCount, perPart());
      bool loaded = true;
      if (c.docInParts_ && place.part != c.loadedPart_) {
        // A part that cannot be loaded does not end the search: its pages are passed over and the
        // failure is reported only if no other page has the text.
        if (loadPart(place.part) != kDocOk) {
          status = kDocFailed;
          loaded = false;
        }
      }
      if (loaded) {
        // The last argument is 1 only on the first page of a repeated search. The pages after it
        // are searched as for a new one.
        answer = eng()->FindText(rec(), what.c_str(), -1, matchCase ? 1 : 0, place.pageInPart, forward ? 1 : 0,
                                 first && type != 1 ? 1 : 0);
        if (answer != 0) break;
      }
      first = false;
      // Goes round at the ends: with 8 pages, a forward search from page 7 visits 7, 8, 1 and on
      // to 6.
      if (forward) p = p >= c.pageCount_ ? 1 : p + 1;
      else p = p <= 1 ? c.pageCount_ : p - 1;
    }
    if (answer != 0) {
      setShort(found, answer);
      // Remembered only after a hit, so a new search that finds nothing leaves the earlier text
      // for types 2 and 3.
      if (type == 1) c.findText_ = string;
      const int16_t moved = goToPage(p);
      if (moved == kDocOk) {
        eng()->ApplyOptionsRefresh(rec(), 1);
        c.repaint();
        int32_t h = c.horzPosition_, v = c.vertPosition_;
        // Showing the hit can scroll the page, so the engine gets the positions and returns the
        // new ones. That is why the view is repainted once more.
        eng()->HighlightFound(rec(), what.c_str(), &h, &v);
        c.horzPosition_ = h;
        c.vertPosition_ = v;
        c.repaint();
        setShort(horz, horzPosition());
        setShort(vert, vertPosition());
      }
      return moved;
    }
    if (c.docInParts_ && loadPart(loadedBefore) != kDocOk) status = kDocFailed;
    // A search without a hit also removes the mark of an earlier one.
    if (status == kDocOk && eng()->HasHighlight(rec()) != 0) {
      eng()->ClearHighlight(rec());
      c.repaint();
    }
    return status;
  }

  int16_t UndoFind() {
    if (rec() == nullptr) return kDocNoDocument;
    eng()->ClearHighlight(rec());
    c.repaint();
    // Forgetting the text makes types 2 and 3 refuse until a search of type 1 has found something.
    c.findText_.clear();
    return kDocOk;
  }

  int16_t CopyDocPagesToFile(const std::string& path, int32_t page, bool asIs) {
    if (rec() == nullptr) return kDocNoDocument;
    if (QvrCs_DocMayCopy(doc()) == 0) return kDocNoPermission;
    // As is, the engine writes its own format; otherwise it writes the text.
    if (c.features_.extractPages == 0 || (!asIs && c.features_.extractText == 0)) return kDocNotAllowed;
    // Only a page beyond the end is refused. One below 1 stands for the whole document.
    if (page > c.pageCount_) return kDocBadPage;
    const int loadedBefore = c.loadedPart_;
    // In a document of 8 pages, page 5 gives the range 5 to 5 and page 0 gives 1 to 8.
    const int32_t first = page > 0 ? page : 1;
    const int32_t last = page > 0 ? page : c.pageCount_;
    int16_t status = kDocOk;
    for (int32_t p = first; p <= last && status == kDocOk; ++p) {
      const OcxPagePlace place = OcxPlaceOfPage(p, doc()->partCount, perPart());
      if (c.docInParts_ && place.part != c.loadedPart_ && loadPart(place.part) != kDocOk) {
        status = kDocFailed;
        break;
      }
      // Set before the engine is called, because the pages are extracted one call at a time and
      // the engine cannot tell from its range which call is the last.
      OcxLastPageFlag() = p == last;
      // The range holds a single page, numbered within its part, since a longer one could cross
      // into a part that is not loaded.
      const PrintPageRange range{place.pageInPart, place.pageInPart, nullptr, nullptr};
      if (eng()->ExtractPages(rec(), 'S', &range, asIs ? 1 : 0, path.c_str()) == 0) status = kDocFileError;
    }
    // Back to its resting value, also when the loop ended early, so that a later user does not
    // find a false left over.
    OcxLastPageFlag() = true;
    // loadPart stands before the test of status, so the earlier part is loaded again even after a
    // failure. The first failure is the one reported.
    if (c.docInParts_ && loadPart(loadedBefore) != kDocOk && status == kDocOk) status = kDocFailed;
    return status;
  }
};

void OcxCheckAreaEvents(CQvrCtrl& c) {
  if (c.document_ == nullptr || c.engine_ == nullptr) return;
  const bool selected = c.engine_->HasSelection(c.document_) != 0;
  // Events are fired only when the state changes, so the methods can call this after each step
  // without repeating an event.
  if (selected == c.areaSelected_) return;
  // Stored before the event is fired: a handler that calls a method of the control comes through
  // here again and must find the new state.
  c.areaSelected_ = selected;
  if (selected) c.FireAreaSelected();
  else c.FireAreaDeselected();
}

bool& OcxLastPageFlag() {
  // One flag for the whole process. It starts as true, so outside a page by page extraction a page
  // counts as the last.
  static bool last = true;
  return last;
}

bool OcxAttachDoc(CQvrCtrl& control, GuiDocView* record) {
  // The tests run from left to right: attach reads the record and its document without checking
  // them.
  return record != nullptr && record->document != nullptr && OcxDocMethods{control}.attach(record);
}

int16_t OcxLoadPart(CQvrCtrl& control, int part) { return OcxDocMethods{control}.loadPart(part); }

// Works like OcxInvokeRecordMethod for the shown document: false means that the number belongs to
// no method here, and the span must hold the arguments that the chosen method indexes.
bool OcxInvokeDocumentMethod(CQvrCtrl& control, ostrell::com::DispId id, std::span<Variant> a, int16_t& status) {
  OcxDocMethods m{control};
  switch (id) {
    case 23: status = m.OpenDoc(i4(a[0]), text(a[1]), i4(a[2])); return true;
    case 24: status = m.CloseDoc(); return true;
    case 25: status = m.GetDocNumPages(a[0]); return true;
    case 26: status = m.GetDocCurrentPage(a[0]); return true;
    case 27: status = m.SetDocCurrentPage(i4(a[0])); return true;
    case 28: status = m.IsDocHorzScrollRequired(a[0]); return true;
    case 29: status = m.ScrollDocHorz(i2(a[0]), a[1]); return true;
    case 30: status = m.ScrollDocVert(i2(a[0]), a[1]); return true;
    case 31: status = m.SetDocZoom(i2(a[0]), a[1], a[2]); return true;
    case 32: status = m.GetDocZoom(a[0], a[1], a[2]); return true;
    case 33: status = m.SetDocRotation(i2(a[0])); return true;
    case 34: status = m.GetDocRotation(a[0], a[1]); return true;
    case 35: status = m.SetDocBackgroundColor(i2(a[0])); return true;
    case 36: status = m.GetDocBackgroundColor(a[0], a[1]); return true;
    case 37: status = m.SetDocImageColor(i2(a[0])); return true;
    case 38: status = m.GetDocImageColor(a[0], a[1]); return true;
    case 42: status = m.CopyDocPagesToFile(text(a[0]), i4(a[1]), i4(a[2]) != 0); return true;
    case 45: status = m.FindStringInDoc(text(a[0]), i4(a[1]), i2(a[2]), i4(a[3]) != 0, a[4], a[5], a[6]); return true;
    case 46: status = m.UndoFind(); return true;
    case 62: status = m.GetDocScrollPositions(a[0], a[1]); return true;
    case 74: status = m.SetDocImageIntensity(i2(a[0])); return true;
    case 75: status = m.GetDocImageIntensity(a[0], a[1]); return true;
    default: return false;
  }
}

}  // namespace qvr_ole
