// When each command of the document view is enabled and checked: user input,
// the folder window, the engine's features for the document, the rights of
// its application group, its option letters and rotation, the bookmarks of
// the open views and the steps of custom commands.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/view/view_commands.h"

using namespace gui_view_cmd;

// Views that show an open document.
std::vector<CQvrView*> GuiDocumentViews() {
  std::vector<CQvrView*> out;
  for (CQvrView* v : GuiLiveViews())
    if (v->DocView() != nullptr) out.push_back(v);
  return out;
}

namespace {

// A set openDocCount hook decides the number. Without it the views that have a document are
// counted.
int openDocuments() {
  if (GuiHooks().openDocCount) return GuiHooks().openDocCount();
  return static_cast<int>(GuiDocumentViews().size());
}

// The user's own logical views of the document.
int userViewCount(QvrOpenDoc* doc) {
  int32_t count = QvrCs_GetViewCount(doc);
  // A count of zero or less ends here, before the cast to size_t would turn a negative number into
  // a huge allocation.
  if (count <= 0) return 0;
  std::vector<QvrViewEntry> entries(static_cast<size_t>(count));
  QvrCs_ListViewNames(doc, entries.data());
  return static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const QvrViewEntry& e) {
    return e.applicationView == 0;
  }));
}

// A field name an expression may use: letters, digits and '_' only.
bool expressionName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  // The cast keeps bytes of 0x80 and above from reaching isalnum as negative values, which would
  // be undefined.
  for (const char* p = name; *p != '\0'; ++p)
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
  return true;
}

// One usable name among the shown fields is enough. The order list counts fields from 1, so an
// entry of 3 means fieldLayouts[2]; an entry of 0 becomes -1 and is skipped, as is one past the
// last layout.
bool expressionFieldsPresent(QvrOpenDoc* doc) {
  const QvrViewSettings& v = doc->view;
  int shown = std::min<int32_t>(v.fieldOrderCount, QVR_VIEW_FIELD_ORDER_MAX);
  for (int i = 0; i < shown; ++i) {
    int field = v.fieldOrder[i] - 1;
    if (field >= 0 && field < doc->fieldLayoutCount && doc->fieldLayouts != nullptr &&
        expressionName(doc->fieldLayouts[field].text))
      return true;
  }
  return false;
}

// ---- The option letters ----

const GuiViewOptionGroup kOptionGroups[] = {
    {32920, 32922, "MLN", &QvrViewSettings::imageIntensity, &DocEngineTable::SetImageIntensity,
     &DocEngineFeatures::imageIntensity, true, 0},
    {32923, 32929, "BYLRMGC", &QvrViewSettings::imageColour, &DocEngineTable::SetImageColor,
     &DocEngineFeatures::imageColor, true, 'D'},
    {32930, 32934, "CWLD2", &QvrViewSettings::textFidelity, &DocEngineTable::SetTextFidelity,
     &DocEngineFeatures::textFidelity, false, 0},
    {32935, 32942, "BWRLGY0X", &QvrViewSettings::backgroundColour, &DocEngineTable::SetBackgroundColor,
     &DocEngineFeatures::backgroundColor, true, 'D'},
    {32943, 32949, "BWRLGY0", &QvrViewSettings::highlightColour, &DocEngineTable::SetSelectionColor,
     &DocEngineFeatures::selectionColor, false, 'D'},
    {32954, 32955, "SC", &QvrViewSettings::grayscale, &DocEngineTable::SetGrayscale, &DocEngineFeatures::grayscale,
     true, 0},
    {32956, 32959, "SMFS", &QvrViewSettings::overstrike, &DocEngineTable::SetOverstrike,
     &DocEngineFeatures::overstrike, true, 0},
    {32970, 32979, "BWRLGY0DDD", &QvrViewSettings::headerColour, &DocEngineTable::SetHeaderColor,
     &DocEngineFeatures::headerColor, true, 0},
};

}  // namespace

// The ranges do not overlap, so at most one group matches. The rotation commands 32950 to 32953
// lie between two groups and give null. The pointer refers to the static table and stays valid.
const GuiViewOptionGroup* GuiViewOptionGroupOf(int command) {
  for (const GuiViewOptionGroup& g : kOptionGroups)
    if (command >= g.first && command <= g.last) return &g;
  return nullptr;
}

// Commands of a group beyond its named letters share the range but are no
// choice of their own: never checked.
bool GuiViewOptionHasCheck(const GuiViewOptionGroup& g, int command) {
  // 32959 carries the letter S just as 32956 does, so without this cut a stored S would put a mark
  // on both items.
  if (g.first == 32956) return command <= 32958;
  // 32977, 32978 and 32979 all carry D; the first of them is the one that shows the mark.
  if (g.first == 32970) return command <= 32977;
  return true;
}


// ---- Custom steps ----

GuiStepNumber GuiParseStepNumber(const std::string& text) {
  GuiStepNumber n;
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  n.relative = at < text.size() && (text[at] == '+' || text[at] == '-');
  // strtol takes the sign as well, so "-10" gives relative with -10 and "150" gives an absolute
  // 150. Text without a number gives 0. Reading stops at the first character that is no digit, so
  // "10,20" gives 10.
  n.value = std::strtol(text.c_str() + at, nullptr, 10);
  return n;
}

namespace {

bool stepEnabled(CQvrView& view, const GuiCustomStep& step, int depth);

// A custom command is enabled when all its steps are. Steps are checked one level deeper, and a
// custom command is refused at any depth above 0, so one cannot contain another and the calls
// between this, stepEnabled and enabledAt come to an end.
bool customEnabled(CQvrView& view, int command, int depth) {
  if (!GuiFeatures().customCommands || depth > 0) return false;
  const std::vector<GuiCustomCommand>& commands = GuiApp().prefs.customCommands;
  size_t index = static_cast<size_t>(command - kCustomFirst);
  // The list may be shorter than the command range; a number past its end, or a command without
  // steps, is disabled.
  if (index >= commands.size() || commands[index].steps.empty()) return false;
  for (const GuiCustomStep& step : commands[index].steps)
    if (!stepEnabled(view, step, depth + 1)) return false;
  return true;
}

bool enabledAt(CQvrView& view, int command, int depth);

// The rule of the step's command comes first, then the range of its argument. A step with command
// 0 is refused, which disables the whole custom command.
bool stepEnabled(CQvrView& view, const GuiCustomStep& step, int depth) {
  if (step.command == 0) return false;
  if (!enabledAt(view, step.command, depth)) return false;
  if (step.argument.empty()) return true;
  QvrOpenDoc* doc = view.Doc();
  DocEngineTable* engine = view.Engine();
  const DocEngineFeatures& f = view.Features();
  GuiStepNumber n = GuiParseStepNumber(step.argument);
  switch (step.command) {
    case kZoom: {
      // With the document at 150, "+25" tests 175 and "200" tests 200. Without a document a
      // relative number counts from 0.
      long zoom = GuiStepValue(n, doc != nullptr ? doc->view.zoom : 0);
      return zoom >= f.minZoom && zoom <= f.maxZoom;
    }
    case kCopyGroup: {
      // With no engine or no open document the count is 0, and then no group number passes the
      // test below.
      long count = engine != nullptr && view.IsDocOpen() ? engine->GetCopyGroupCount(view.DocView()) : 0;
      long group = GuiStepValue(n, doc != nullptr ? doc->view.copyGroup : 0);
      return group >= 1 && group <= count;
    }
    case kContrastBrightness: {
      // The argument is two numbers with a comma between them; n already holds the first, as
      // parsing stopped at the comma. Each can be relative by itself: at contrast 100, "+10,128"
      // tests 110 and 128.
      size_t comma = step.argument.find(',');
      if (comma == std::string::npos) return false;
      long contrast = GuiStepValue(n, doc != nullptr ? doc->view.contrast : 0);
      GuiStepNumber b = GuiParseStepNumber(step.argument.substr(comma + 1));
      long brightness = GuiStepValue(b, doc != nullptr ? doc->view.brightness : 0);
      return contrast >= 0 && contrast <= 255 && brightness >= 0 && brightness <= 255;
    }
    case kGoTo: {
      // On page 5 of 8, "+3" gives 8 and passes, while "+4" gives 9 and is refused.
      long page = GuiStepValue(n, view.GetCurrentPage());
      return page >= 0 && page <= view.PageCount();
    }
    // Arguments of other commands are not examined here, so the step passes on its command's rule
    // alone.
    default:
      return true;
  }
}

// ---- The enabled state ----

bool enabledAt(CQvrView& view, int id, int depth) {
  GuiClientGlobals& g = GuiGlobals();
  if (g.inputDisabled) return false;
  // This rule needs the folder window to be shown, so it has to stand before the check below that
  // refuses commands while it is.
  if (id == kShowDocuments) return GuiActiveFolderWindow() != nullptr && GuiActiveFolderShown() && openDocuments() >= 1;
  // Also placed before the folder check, so changing between document windows stays possible while
  // the folder window is shown.
  if (id == kPreviousDocWindow || id == kNextDocWindow) return openDocuments() > 1;
  if (GuiActiveFolderShown()) return false;

  QvrOpenDoc* doc = view.Doc();
  const DocEngineFeatures& f = view.Features();
  DocEngineTable* engine = view.Engine();
  GuiDocView* record = view.DocView();
  // Engine calls need both an engine and an open document, so the helpers below test this first.
  // They are lambdas so that a question is put to the document or engine when a rule needs it, and
  // not for every command.
  const bool open = view.IsDocOpen() && engine != nullptr;
  const bool listing = GuiViewIsListing(view);
  auto mayCopy = [&] { return doc != nullptr && QvrCs_DocMayCopy(doc) != 0; };
  auto mayChangeViews = [&] { return doc != nullptr && QvrCs_DocMaySaveViews(doc) != 0; };
  auto mayAddNote = [&] { return doc != nullptr && QvrCs_DocMayAddNote(doc) != 0; };
  auto mayViewNotes = [&] { return doc != nullptr && QvrCs_DocMayViewNotes(doc) != 0; };
  auto selection = [&] { return open && engine->HasSelection(record) != 0; };
  auto highlight = [&] { return open && engine->HasHighlight(record) != 0; };
  auto hit = [&]() -> QvrHit* { return doc != nullptr ? QvrCs_GetDocHit(doc) : nullptr; };
  GuiViewCommandHooksTable& h = GuiViewCommandHooks();

  if (const GuiViewOptionGroup* group = GuiViewOptionGroupOf(id)) {
    // 32959, 32978 and 32979 lie inside group ranges but do not depend on the group's feature, so
    // they are answered before it is read.
    if (group->first == 32956 && id == 32959) return true;
    if (group->first == 32970 && id >= 32978) return true;
    bool on = f.*(group->feature) != 0;
    if (group->first == 32930) on = on && !listing;
    // Besides the overstrike feature, this one needs the right to save views.
    if (id == 32958) on = on && mayChangeViews();
    return on;
  }
  if (id >= kRotateFirst && id <= kRotateLast) return f.rotation != 0;
  if (id >= kCustomFirst && id <= kCustomLast) return customEnabled(view, id, depth);
  if (id >= kGraphicFirst && id <= kGraphicLast) {
    const bool graphics = GuiFrame().graphicNotes;
    // An unset hook counts as nothing selected.
    const bool selected = h.graphicSelected && h.graphicSelected(view);
    if ((id >= 34000 && id <= 34008) || id == 34033)
      return graphics && mayAddNote() && view.RotationLetter() == '0' && !listing;
    if (id == 34030 || id == 34034) return graphics && selected;
    // These two need at least one more graphic note besides the selected one; an unset count hook
    // disables them.
    if (id == 34031 || id == 34032)
      return graphics && selected && h.graphicNoteCount && h.graphicNoteCount(view) > 1;
    return true;
  }
  switch (id) {
    case kMail: return g.mapi != 0 && mayCopy();
    case kCopyText: return mayCopy() && f.copyText != 0 && selection();
    case kCopyBitmap: return mayCopy() && f.copyBitmap != 0 && selection();
    case kExport: return mayCopy() && f.extractPages != 0;
    case kZoom: return f.zoomDialog != 0;
    case kZoomToSelection: return f.zoomToSelection != 0 && selection();
    // A single copy group leaves nothing to choose. A custom step passes through this rule too, so
    // it needs two groups as well.
    case kCopyGroup: return f.copyGroups != 0 && open && engine->GetCopyGroupCount(record) > 1;
    case kFieldSelection:
      // mayChangeViews() has to stay in front: it is false for a null doc and so guards the access
      // to doc that follows.
      return mayChangeViews() && f.fieldSelection != 0 && doc->fieldLayoutCount > 0 && !listing;
    case kSelectNamedView: return doc != nullptr && QvrCs_GetViewCount(doc) >= 1 && !listing;
    case kDeleteNamedViews:
    case kDefaultNamedView: return mayChangeViews() && userViewCount(doc) > 0 && !listing;
    case kNoNamedView:
    case kSaveNamedView: return mayChangeViews() && !listing;
    // The letter S is the one that belongs to command 32954, so with the other grayscale choice
    // this stays disabled.
    case kContrastBrightness: return f.contrastBrightness != 0 && doc != nullptr && doc->view.grayscale == 'S';
    // The drop-downs 36000 to 36005 use the same features as the choices they open, so change a
    // group's rule and its drop-down's rule together.
    case 36004: return f.imageIntensity != 0;
    case 36003: return f.imageColor != 0;
    case 36005: return f.textFidelity != 0 && !listing;
    case 36001: return f.backgroundColor != 0;
    case 36002: return f.selectionColor != 0;
    case 36000: return f.rotation != 0;
    case kLineFont:
    case kLineFontReset: return doc != nullptr && doc->viewerClass == kViewerLine;
    case kFind: return f.findText != 0;
    case kFindNext:
    case kFindPrevious: return highlight() && !view.ListingJumped();
    case kClearFound: return highlight();
    case kPreviousPage: return view.GetCurrentPage() > 1;
    case kNextPage: return view.GetCurrentPage() < view.PageCount();
    case kExpressionFind:
      return GuiApp().prefs.findExp != 0 && doc != nullptr && doc->viewerClass == kViewerLine &&
             expressionFieldsPresent(doc);
    case kShowNotes: return mayViewNotes() && !listing;
    case kNotesWindowToo: return !listing && (mayViewNotes() || mayAddNote());
    case kAddNote: return mayAddNote() && !listing;
    case kNextDocument: return hit() != nullptr && QvrCs_GetNextHit(hit()) != nullptr && !listing;
    case kPreviousDocument: return hit() != nullptr && QvrCs_GetPrevHit(hit()) != nullptr && !listing;
    case kNewWindow: return hit() != nullptr;
    case kBookmarkNext:
    case kBookmarkPrevious:
    case kBookmarkClear: return !GuiViewState(view).bookmarks.empty();
    case kBookmarkNextAll:
    case kBookmarkPreviousAll:
    case kBookmarkClearAll:
      // A bookmark in any document view is enough, even when this view has none.
      for (CQvrView* v : GuiDocumentViews())
        if (!GuiViewState(*v).bookmarks.empty()) return true;
      return false;
    case kBookmarkTakeListing:
      // Looks for another view that is a listing and whose source serial is this view's serial;
      // listings with a different source do not count.
      for (CQvrView* v : GuiDocumentViews())
        if (v != &view && GuiViewIsListing(*v) && v->SourceSerial() == view.ViewSerial()) return true;
      return false;
    case kPrint: return doc != nullptr && QvrCs_DocMayPrint(doc) != 0;
    case kArrangeIcons: return h.someDocMinimised && h.someDocMinimised();
    // A command without a rule of its own is enabled once the checks at the top have passed. A new
    // command needs a case here if it can be disabled.
    default: return true;
  }
}

}  // namespace

// Starts at depth 1, as customEnabled does for its steps, so a step that names a custom command is
// refused here too.
bool GuiCustomStepEnabled(CQvrView& view, const GuiCustomStep& step) { return stepEnabled(view, step, 1); }

// Depth 0 is the one level at which a custom command's steps are looked into.
bool GuiViewCommandEnabled(CQvrView& view, int command) { return enabledAt(view, command, 0); }

bool GuiViewCommandChecked(CQvrView& view, int id) {
  QvrOpenDoc* doc = view.Doc();
  if (const GuiViewOptionGroup* g = GuiViewOptionGroupOf(id)) {
    if (doc == nullptr || !GuiViewOptionHasCheck(*g, id)) return false;
    char letter = doc->view.*(g->field);
    char mine = g->letters[id - g->first];
    // For the background group, a stored L is the fourth letter and checks 32938. A stored D is
    // not among its letters, and alsoCheckedBy puts the mark on the first command, 32935. An
    // alsoCheckedBy of 0 means there is no such second letter, so it must not be compared with the
    // stored one.
    return letter == mine || (id == g->first && g->alsoCheckedBy != 0 && letter == g->alsoCheckedBy);
  }
  if (id >= kRotateFirst && id <= kRotateLast) return view.RotationLetter() == kGuiRotationLetters[id - kRotateFirst];
  if ((id >= 34000 && id <= 34008) || id == 34033) {
    auto& tool = GuiViewCommandHooks().activeToolCommand;
    // The hook gives 0 when no tool is active, which equals none of these commands, so no tool is
    // marked then.
    return tool && tool(view) == id;
  }
  return false;
}

// Tells whether an item can carry a mark, without needing a view or a document;
// GuiViewCommandChecked tells whether it carries one now.
bool GuiViewCommandHasCheck(int id) {
  if (const GuiViewOptionGroup* g = GuiViewOptionGroupOf(id)) return GuiViewOptionHasCheck(*g, id);
  return (id >= kRotateFirst && id <= kRotateLast) || (id >= kGraphicFirst && id <= kGraphicLast);
}
