/*
 * Shows a line-data document in a scrolling window and prints it, leaving layout, painting,
 * searching and selection to one line engine that all these windows share. InitGlobals must have
 * made that engine before Open succeeds; Open then builds the two structures the engine works on,
 * and they live until Close. Keys, scroll bars and mouse go to the engine, which answers with
 * positions in percent that setHorz and setVert turn into thumb positions. The parent hears of
 * scrolling, selections and context clicks through queued events. Without an open document the
 * methods do nothing or return a neutral value such as 0, -1 or false.
 */
#include "tav/admin/sample_page.h"

#include <wx/dcclient.h>
#include <wx/dcgraph.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/gdi/window_context.h"
#include "platform/print/printer_document.h"
#include "tav/admin/routines.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/env/globals.h"

wxDEFINE_EVENT(EVT_SAMPLE_NOTIFY, wxCommandEvent);

namespace {

// Null until InitGlobals succeeds and again after TermGlobals. Methods that find doc_ set mostly
// call through it without a test, so windows have to be closed before TermGlobals runs.
DocEngineTable* gEngine = nullptr;

// Scroll codes as the document view takes them.
constexpr int kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbPosition = 4, kThumbTrack = 5,
              kTop = 6, kBottom = 7;

int32_t clampPercent(int32_t p) { return std::clamp(p, 0, 100); }

// What the printer document's pages need around each page the engine prints.
struct SamplePrintJob {
  // Borrowed from Print, which keeps the printer document alive until the hook is cleared.
  ostrell::print::PrinterDocument* document;
  bool pageOpen = false;
};

// Called by the engine around each page. At the start it opens a printer page and hands back the
// context to draw on; at the end it closes the page and returns the context it was given. Null
// reports that the printer refused either step.
ostrell::gdi::DeviceContext* samplePageBoundary(ostrell::gdi::DeviceContext* dc, bool start, void* context) {
  auto* job = static_cast<SamplePrintJob*>(context);
  if (start) {
    if (!job->document->startPage()) return nullptr;
    job->pageOpen = true;
    return job->document->dc();
  }
  job->pageOpen = false;
  return job->document->endPage() ? dc : nullptr;
}

}  // namespace

// Turns an engine message number into the text number AdmShowError loads; a number without a case
// of its own falls back to text 10010.
int AdmEngineMessageText(int id) {
  switch (id) {
    case 10024: return 10001;
    case 10031: return 10002;
    case 10032: return 10003;
    case 10043: return 10004;
    case 10064: return 10005;
    case 10068: return 10006;
    case 10084: return 10007;
    case 10063: return 10008;
    case 10085: return 10009;
    default: return 10010;
  }
}

// Installed as the engine's message hook by InitGlobals, so the engine's errors appear in the
// administration client's own message box.
void AdmShowEngineMessage(int id, const std::string& insert, const std::string& insert2) {
  // The box sets the shared error flag that fails the engine's open.
  AdmShowError(AdmEngineMessageText(id), {GuiArgText(insert.c_str()), GuiArgText(insert2.c_str())});
  GuiMsgFlags().errorShown = true;
}

// Repeated calls are harmless: once the engine exists they return true at once. The hook is set
// before the engine is created, so a message raised during creation already has somewhere to go.
bool CSamplePageWnd::InitGlobals() {
  if (gEngine != nullptr) return true;
  LineEngine_SetMessageHook(AdmShowEngineMessage);
  gEngine = LineEngine_Create();
  if (gEngine == nullptr) return false;
  // Line areas until a host asks for another mode.
  LineEngine_SetSelectionMode(nullptr, 0);
  GuiGlobals().cancel = false;
  return true;
}

// The hook stays in place while the engine is released and is taken away afterwards.
void CSamplePageWnd::TermGlobals() {
  if (gEngine == nullptr) return;
  LineEngine_Release();
  LineEngine_SetMessageHook(nullptr);
  gEngine = nullptr;
}

DocEngineTable* CSamplePageWnd::Engine() { return gEngine; }

CSamplePageWnd::~CSamplePageWnd() { Close(); }

// The native window has to exist before the bars are set and the handlers bound. wxWANTS_CHARS
// lets the arrow keys reach onKey instead of being used for dialog navigation.
bool CSamplePageWnd::Create(const wxRect& rect, wxWindow* parent, int id) {
  if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(),
                        wxBORDER_SIMPLE | wxVSCROLL | wxHSCROLL | wxTAB_TRAVERSAL | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE))
    return false;
  // onPaint covers the whole area itself, so the system need not erase the background first, which
  // would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  showBars(false, false);
  Bind(wxEVT_PAINT, &CSamplePageWnd::onPaint, this);
  Bind(wxEVT_SIZE, &CSamplePageWnd::onSize, this);
  for (auto type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN,
                    wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK,
                    wxEVT_SCROLLWIN_THUMBRELEASE})
    Bind(type, &CSamplePageWnd::onScroll, this);
  Bind(wxEVT_KEY_DOWN, &CSamplePageWnd::onKey, this);
  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION, wxEVT_RIGHT_UP}) Bind(type, &CSamplePageWnd::onMouse, this);
  return true;
}

// Remembers which bars are shown and applies the stored thumb positions. With a thumb of size 1
// the range is one more than kSampleScrollRange, so that kSampleScrollRange itself is a position
// the thumb can reach.
void CSamplePageWnd::showBars(bool h, bool v) {
  hShown_ = h;
  vShown_ = v;
  // A bar without a range is not shown.
  SetScrollbar(wxHORIZONTAL, hThumb_, 1, h ? kSampleScrollRange + 1 : 0);
  SetScrollbar(wxVERTICAL, vThumb_, 1, v ? kSampleScrollRange + 1 : 0);
}

// Any document already open is closed first, even when this call then fails. minZoom and maxZoom
// may be null and are written only once the engine has accepted the document.
bool CSamplePageWnd::Open(const char* path, char recordFormat, int32_t recordLength, const char* delimiter, int trc,
                          char carriageControl, int32_t codePage, int32_t lineCount, int32_t* minZoom,
                          int32_t* maxZoom, int32_t pageLimit) {
  Close();
  if (gEngine == nullptr || path == nullptr) return false;
  zoom_ = 100;
  path_.assign(path, strnlen(path, 255));

  auto open = std::make_unique<QvrOpenDoc>();
  // Fields not assigned below stay zero, among them the record length for formats other than 'F'.
  std::memset(open.get(), 0, sizeof(QvrOpenDoc));
  open->docType = 'L';
  open->viewerClass = 'L';
  open->partCount = 1;
  open->pagesPerPart = 1;
  open->pagesInLastPart = 1;
  open->orientation = '0';
  open->shiftMode = 'N';
  open->recordFormat = recordFormat;
  if (recordFormat == 'F') open->recordLength = static_cast<uint32_t>(std::max(recordLength, 0));
  // The copy stops one byte short of the field; the zeros from the memset keep the delimiter
  // terminated.
  if (recordFormat == 'S' && delimiter != nullptr)
    std::strncpy(open->recordDelimiter, delimiter, sizeof open->recordDelimiter - 1);
  open->carriageControl = carriageControl;
  open->trc = trc != 0 ? 1 : 0;
  open->codePage = static_cast<uint32_t>(codePage);
  open->lineCount = lineCount;
  open->printPages = 'C';
  open->view.zoom = 100;
  open->view.copyGroup = 1;
  open->view.backgroundColour = 'W';
  open->view.headerColour = 'D';
  open->view.highlightColour = 'B';
  open->view.imageColour = 'B';
  open->view.imageIntensity = 'M';
  open->view.textFidelity = 'C';
  open->view.overstrike = 'S';

  auto doc = std::make_unique<GuiDocView>();
  std::memset(doc.get(), 0, sizeof(GuiDocView));
  // The engine gets a writable path buffer of fixed size, padded with zeros. dataPath points into
  // pathBuffer_, so that string must not be changed while the document is open.
  pathBuffer_.assign(path_);
  pathBuffer_.resize(kGuiDocPathSize, '\0');
  doc->document = open.get();
  doc->frame = this;
  doc->view = this;
  doc->dataPath = pathBuffer_.data();
  doc->blockCount = 1;
  doc->lastBlockSize = 1;
  doc->created = 1;
  open->userData = doc.get();

  // The page limit belongs to the engine, not to a document. It is set for this one open and put
  // back to 0 before the result is tested, so a failed open leaves no limit for the next window.
  LineEngine_SetPageLimit(pageLimit);
  const wxSize client = GetClientSize();
  GuiMsgFlags().errorShown = false;
  const DocEngineFeatures* features = gEngine->Open(doc.get(), client.x, client.y);
  LineEngine_SetPageLimit(0);
  // On failure the two unique_ptrs free the structures and the window stays without a document.
  if (features == nullptr) return false;
  if (minZoom != nullptr) *minZoom = features->minZoom;
  if (maxZoom != nullptr) *maxZoom = features->maxZoom;
  // From here the raw members own both structures, and Close deletes them.
  doc_ = doc.release();
  open_ = open.release();
  // The sample windows' mode holds for the document too.
  LineEngine_SetSelectionMode(doc_, LineEngine_GetSelectionKind());

  // At least 1, because the scroll calculations divide by it.
  pages_ = std::max(gEngine->GetPageCount(doc_), 1);
  // Half of one page's share of the vertical bar. With a range of 10000 and 4 pages a share is
  // 2500 and this is 1250.
  halfShare_ = kSampleScrollRange / pages_ / 2;
  int32_t h = 0, v = 0;
  gEngine->Resize(doc_, client.x, client.y, &h, &v);
  // The vertical bar is shown for every document; setHorz decides about the horizontal one.
  showBars(hShown_, true);
  setHorz(h);
  setVert(v);
  Refresh(false);
  return true;
}

// The engine closes the document before the structures it was given are deleted. Calling this with
// nothing open does nothing, so Open and the destructor call it unconditionally.
void CSamplePageWnd::Close() {
  if (doc_ == nullptr) return;
  if (gEngine != nullptr) gEngine->Close(doc_);
  delete doc_;
  delete open_;
  doc_ = nullptr;
  open_ = nullptr;
  pages_ = 0;
  dragging_ = false;
  pageTip_.Hide();
  // The destructor also comes here, so the bars are touched only while there is a native window.
  if (GetHandle() != nullptr) showBars(false, false);
}

int32_t CSamplePageWnd::GetPageCount() const { return doc_ != nullptr ? pages_ : 0; }
int32_t CSamplePageWnd::GetCurrentPage() const { return doc_ != nullptr ? gEngine->GetCurrentPage(doc_) : 0; }

// The engine moves first, because setVert asks it for the current page. No kSampleScrolled is
// posted, unlike for scrolling by the user.
void CSamplePageWnd::GoToPage(int32_t page) {
  if (doc_ == nullptr) return;
  gEngine->GoToPage(doc_, page);
  setVert(0);
  Refresh(false);
}

int32_t CSamplePageWnd::GetLastRecord(int32_t page) const {
  return doc_ != nullptr ? LineEngine_GetPageLastRecord(doc_, page) : -1;
}

int32_t CSamplePageWnd::GetZoom() const { return doc_ != nullptr ? zoom_ : 0; }

// The percent is neither clamped nor checked here; the limits are those Open returned. GetZoom
// reports the value asked for.
void CSamplePageWnd::SetZoom(int32_t percent) {
  if (doc_ == nullptr) return;
  zoom_ = percent;
  int32_t h = 0, v = 0;
  gEngine->SetZoom(doc_, percent, &h, &v);
  setHorz(h);
  setVert(v);
  Refresh(false);
}

int32_t CSamplePageWnd::GetSelectionCount() const { return doc_ != nullptr ? LineEngine_GetSelectionCount(doc_) : 0; }

// Fills at most capacity entries and returns how many were filled; entries past that number are
// left as they were.
int32_t CSamplePageWnd::GetSelections(SampleSelection* out, int32_t capacity) const {
  if (doc_ == nullptr || out == nullptr || capacity <= 0) return 0;
  std::vector<LineAreaRecord> areas(static_cast<size_t>(capacity));
  const int32_t n = LineEngine_GetSelections(doc_, areas.data(), capacity);
  for (int32_t i = 0; i < n; ++i) {
    const LineAreaRecord& a = areas[static_cast<size_t>(i)];
    SampleSelection& s = out[i];
    std::memset(&s, 0, sizeof s);
    s.record = a.record;
    s.records = a.records;
    s.column = a.column;
    s.kind = a.kind;
    s.fill = a.fill;
    // The two text fields may differ in size: the smaller size is copied, and the last byte is
    // then forced to zero.
    std::memcpy(s.text, a.text, std::min(sizeof s.text, sizeof a.text));
    s.text[sizeof s.text - 1] = '\0';
    // A selection's length is the bytes of its text unless it starts with a
    // double-byte character.
    const bool leadByte = QvrOs_IsDbcsLeadByte(static_cast<unsigned char>(s.text[0])) != 0;
    // A kind 'B' area with the text "ABC" gets length 3; other kinds and empty texts keep the
    // engine's length.
    s.length = a.kind == 'B' && !leadByte && s.text[0] != '\0' ? static_cast<int32_t>(std::strlen(s.text)) : a.length;
  }
  return n;
}

// The reverse of GetSelections, but without the texts: the engine gets positions, lengths, kind
// and fill only. A count of 0 passes an empty list.
bool CSamplePageWnd::SetAreas(const SampleSelection* areas, int32_t count) {
  if (doc_ == nullptr || count < 0) return false;
  std::vector<LineAreaRecord> records(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    LineAreaRecord& r = records[static_cast<size_t>(i)];
    std::memset(&r, 0, sizeof r);
    r.record = areas[i].record;
    r.records = areas[i].records;
    r.column = areas[i].column;
    r.length = areas[i].length;
    r.kind = areas[i].kind;
    r.fill = areas[i].fill;
  }
  int32_t h = 0, v = 0;
  if (!LineEngine_SetAreas(doc_, records.data(), count, &h, &v)) return false;
  setHorz(h);
  setVert(v);
  return true;
}

bool CSamplePageWnd::GetRecordText(int32_t page, int32_t record, char* buffer, size_t size) const {
  return doc_ != nullptr && LineEngine_GetRecordText(doc_, page, record, buffer, size) != 0;
}

bool CSamplePageWnd::GetRecordControl(int32_t page, int32_t record, char* out) const {
  return doc_ != nullptr && LineEngine_GetRecordControl(doc_, page, record, out) != 0;
}

int32_t CSamplePageWnd::AreaAtPoint(int32_t x, int32_t y) const {
  return doc_ != nullptr ? LineEngine_AreaAtPoint(doc_, x, y) : -1;
}

// Also works before a document is open: Open reads the engine's current kind and applies it to the
// new document.
bool CSamplePageWnd::SetSelectionMode(int32_t mode) {
  LineEngine_SetSelectionMode(doc_, mode);
  return true;
}

bool CSamplePageWnd::FindText(const char* text, bool matchCase, int32_t page, bool forward, bool oneLineOnly,
                              bool fixedColumn, int32_t* position, int32_t* column, bool lineNumbering) {
  return doc_ != nullptr && LineEngine_FindText(doc_, text, matchCase ? 1 : 0, page, forward ? 1 : 0,
                                                oneLineOnly ? 1 : 0, fixedColumn ? 1 : 0, position, column,
                                                lineNumbering ? 1 : 0) != 0;
}

bool CSamplePageWnd::ShowFound(int32_t page, int32_t position, bool lineNumbering) {
  if (doc_ == nullptr || !LineEngine_ShowFound(doc_, page, position, lineNumbering ? 1 : 0)) return false;
  // The engine scrolled to the line; the bars follow its position.
  const wxSize client = GetClientSize();
  int32_t h = 0, v = 0;
  // The size has not changed; the call serves to read back the two positions in percent.
  gEngine->Resize(doc_, client.x, client.y, &h, &v);
  setHorz(h);
  setVert(v);
  return true;
}

bool CSamplePageWnd::ClearFound() {
  if (doc_ == nullptr) return false;
  gEngine->ClearHighlight(doc_);
  return true;
}

// A printFlag of 0 counts as success without printing. Orientation 0 is portrait, 1 landscape and
// 2 follows the document; another value keeps what the settings hold. They are passed by value, so
// the caller's copy does not change.
bool CSamplePageWnd::Print(int printFlag, const std::string& documentName, bool allPages, int orientation,
                           const std::string&, const std::string& device, const std::string&,
                           ostrell::print::PrinterSettings settings) {
  if (doc_ == nullptr) return false;
  if (printFlag == 0) return true;
  namespace Orientation = ostrell::print::Orientation;
  if (orientation == 0) settings.orientation = Orientation::Portrait;
  if (orientation == 1) settings.orientation = Orientation::Landscape;
  if (orientation == 2)
    settings.orientation = gEngine->IsLandscape(doc_) != 0 ? Orientation::Landscape : Orientation::Portrait;
  std::unique_ptr<ostrell::print::PrinterDocument> printer = ostrell::print::PrinterDocument::create(device, settings);
  if (printer == nullptr || !printer->start(documentName)) return false;
  SamplePrintJob job{printer.get()};
  LineEngine_SetPageHook(samplePageBoundary, &job);
  const int32_t printed =
      gEngine->PrintPage(doc_, printer->dc(), nullptr, allPages ? 'A' : 'C', nullptr, 0.5, 0.5, 0.5, 0.5);
  // The hook points at the local job and has to be cleared before any return below.
  LineEngine_SetPageHook(nullptr, nullptr);
  // With nothing printed the started print job is dropped; otherwise the result of end decides.
  if (printed == 0) {
    printer->abort();
    return false;
  }
  return printer->end();
}

// ---- scroll bars -------------------------------------------------------------------------------

void CSamplePageWnd::setHorz(int32_t percent) {
  if (doc_ == nullptr) return;
  const bool show = gEngine->IsHorzScrollRequired(doc_) != 0 && percent >= 0;
  if (show != hShown_) showBars(show, vShown_);
  if (percent < 0) return;
  hThumb_ = clampPercent(percent) * 100;
  if (hShown_) SetScrollPos(wxHORIZONTAL, hThumb_);
}

// The bar spans the whole document, and the percent counts within the current page. With a range
// of 10000 and 4 pages, page 3 at 50 percent gives 5000 + 625 = 5625, which PageOfThumb maps back
// to page 3.
void CSamplePageWnd::setVert(int32_t percent) {
  if (doc_ == nullptr) return;
  const int32_t v = clampPercent(percent);
  const int32_t page = GetCurrentPage();
  // The formula would stop half a share short of the end, at 8750 in a range of 10000 with 4
  // pages, so the end of the last page is set directly.
  if (page >= pages_ && v == 100)
    vThumb_ = kSampleScrollRange;
  else
    vThumb_ = static_cast<int>((int64_t{page} - 1) * kSampleScrollRange / pages_ + int64_t{v} * halfShare_ / 100);
  SetScrollPos(wxVERTICAL, vThumb_);
}

int32_t CSamplePageWnd::PageOfThumb(int position) const {
  if (pages_ <= 0) return 0;
  // At the very end the formula below would give one page too many.
  if (position >= kSampleScrollRange) return pages_;
  return static_cast<int32_t>(int64_t{std::max(position, 0)} * pages_ / kSampleScrollRange + 1);
}

// While the thumb is dragged only the page tip follows it; the document moves on release, to the
// start of the page under the thumb. Other codes go to the engine, and a negative answer leaves
// bar, host and picture alone.
void CSamplePageWnd::OnVScroll(int code, int position) {
  if (code != kThumbTrack) pageTip_.Hide();
  if (doc_ == nullptr) return;
  int32_t percent;
  if (code == kThumbPosition) {
    const int32_t page = PageOfThumb(position);
    gEngine->GoToPage(doc_, page);
    percent = static_cast<int32_t>((int64_t{page} * 100 - 100) / pages_);
  } else if (code == kThumbTrack) {
    percent = 0;
    pageTip_.Show(this, PageOfThumb(position), position, kSampleScrollRange);
  } else {
    percent = gEngine->ScrollVert(doc_, code, 0);
  }
  if (code != kThumbTrack && percent >= 0) {
    setVert(percent);
    post(kSampleScrolled, 0, 0);
    Refresh(false);
  }
}

// The engine takes the position in percent, so the thumb position is scaled down; the 64-bit
// product cannot overflow.
void CSamplePageWnd::OnHScroll(int code, int position) {
  if (doc_ == nullptr) return;
  const int32_t result =
      gEngine->ScrollHorz(doc_, code, static_cast<int32_t>(int64_t{position} * 100 / kSampleScrollRange));
  if (result >= 0) {
    setHorz(result);
    Refresh(false);
  }
}

void CSamplePageWnd::onScroll(wxScrollWinEvent& event) {
  const wxEventType type = event.GetEventType();
  int code = -1;
  if (type == wxEVT_SCROLLWIN_TOP) code = kTop;
  else if (type == wxEVT_SCROLLWIN_BOTTOM) code = kBottom;
  else if (type == wxEVT_SCROLLWIN_LINEUP) code = kLineUp;
  else if (type == wxEVT_SCROLLWIN_LINEDOWN) code = kLineDown;
  else if (type == wxEVT_SCROLLWIN_PAGEUP) code = kPageUp;
  else if (type == wxEVT_SCROLLWIN_PAGEDOWN) code = kPageDown;
  else if (type == wxEVT_SCROLLWIN_THUMBTRACK) code = kThumbTrack;
  else if (type == wxEVT_SCROLLWIN_THUMBRELEASE) code = kThumbPosition;
  if (code < 0) return;
  // OnVScroll turns a released thumb into a page itself, while horizontally the engine has to be
  // told that the position is a percent.
  if (event.GetOrientation() == wxVERTICAL)
    OnVScroll(code, event.GetPosition());
  else
    OnHScroll(code == kThumbPosition ? DocScroll::ToPercent : code, event.GetPosition());
}

// ---- input and drawing -------------------------------------------------------------------------

void CSamplePageWnd::post(int message, int x, int y) {
  wxWindow* parent = GetParent();
  if (parent == nullptr) return;
  auto* event = new wxCommandEvent(EVT_SAMPLE_NOTIFY, message);
  event->SetEventObject(this);
  event->SetInt(x);
  event->SetExtraLong(y);
  wxQueueEvent(parent, event);
}

// Shift and Control alone are swallowed; keys without a case are skipped on to other handlers.
void CSamplePageWnd::onKey(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_PAGEUP: OnVScroll(kPageUp, 0); break;
    case WXK_PAGEDOWN: OnVScroll(kPageDown, 0); break;
    case WXK_HOME: OnVScroll(kTop, 0); break;
    case WXK_END: OnVScroll(kBottom, 0); break;
    case WXK_UP: OnVScroll(kLineUp, 0); break;
    case WXK_DOWN: OnVScroll(kLineDown, 0); break;
    case WXK_LEFT: OnHScroll(DocScroll::LineBack, 0); break;
    case WXK_RIGHT: OnHScroll(DocScroll::LineForward, 0); break;
    case WXK_SHIFT:
    case WXK_CONTROL: break;
    default: event.Skip(); break;
  }
}

void CSamplePageWnd::onMouse(wxMouseEvent& event) {
  event.Skip();
  if (doc_ == nullptr) return;
  const wxPoint at = event.GetPosition();
  const wxEventType type = event.GetEventType();
  // Control is 0x0008 and Shift 0x0004, so both together give 0x000C.
  uint32_t keys = 0;
  if (event.ControlDown()) keys |= 0x0008;
  if (event.ShiftDown()) keys |= 0x0004;
  if (type == wxEVT_LEFT_DOWN) {
    SetFocus();
    // A left press while another button is down starts no selection.
    if (event.RightIsDown() || event.MiddleIsDown()) return;
    press_ = at;
    moved_ = false;
    dragging_ = gEngine->MouseDown(doc_, keys, at.x, at.y) != 0;
    // Capturing the mouse lets the drag go on, and its release arrive, when the pointer leaves the
    // window.
    if (dragging_ && !HasCapture() && IsShownOnScreen()) CaptureMouse();
  } else if (type == wxEVT_MOTION) {
    if (!dragging_) return;
    // One pixel of jitter still counts as a click: from a press at (50, 50), (51, 49) does not set
    // this but (52, 50) does. Once set it stays set until the next press, even if the pointer
    // returns.
    if (std::abs(at.x - press_.x) > 1 || std::abs(at.y - press_.y) > 1) moved_ = true;
    gEngine->MouseMove(doc_, keys, at.x, at.y);
  } else if (type == wxEVT_LEFT_UP) {
    if (HasCapture()) ReleaseMouse();
    if (dragging_) {
      gEngine->MouseUp(doc_, keys, at.x, at.y);
      dragging_ = false;
      // A click that dragged nothing selected nothing the host must hear of.
      if (moved_) post(kSampleSelected, at.x, at.y);
    } else if (LineEngine_GetSelectionKind() == 2) {
      // With selection kind 2 the host is told of a release even though the engine started no drag
      // and nothing moved.
      post(kSampleSelected, at.x, at.y);
    }
  } else if (type == wxEVT_RIGHT_UP) {
    // The context notice carries screen coordinates, while kSampleSelected carries client
    // coordinates.
    const wxPoint screen = ClientToScreen(at);
    post(kSampleContext, screen.x, screen.y);
  }
}

// No Refresh is needed, since the style given in Create repaints the whole window on a resize.
void CSamplePageWnd::onSize(wxSizeEvent& event) {
  event.Skip();
  if (doc_ == nullptr) return;
  const wxSize client = GetClientSize();
  int32_t h = 0, v = 0;
  gEngine->Resize(doc_, client.x, client.y, &h, &v);
  setHorz(h);
  setVert(v);
}

void CSamplePageWnd::onPaint(wxPaintEvent&) {
  // wxWidgets requires a paint context in every paint handler, even when little is drawn.
  wxPaintDC paint(this);
  if (doc_ == nullptr) {
    paint.SetBackground(*wxWHITE_BRUSH);
    paint.Clear();
    return;
  }
  wxGCDC gc(paint);
  if (auto dc = ostrell::gdi::windowContext(gc, std::nullopt)) Render(*dc);
}

// onPaint comes here only with a document open; the plain fill serves other callers.
void CSamplePageWnd::Render(ostrell::gdi::DeviceContext& dc) {
  if (doc_ == nullptr) {
    const wxSize client = GetClientSize();
    dc.fillRect({0, 0, client.x + 1, client.y + 1}, ostrell::gdi::Brush{});
    return;
  }
  gEngine->Paint(doc_, &dc);
}
