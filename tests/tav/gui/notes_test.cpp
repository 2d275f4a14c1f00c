// Text notes over a fixture archive whose invoice carries a public, a private,
// a group and a deleted note (and a second invoice whose notes are all
// deleted): the notes window and its dialogs driven by their buttons, the
// text window's layout, selection, copy, keys and pop-up, the find over the
// notes, and pictures of every window for the developer.
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/notes/note_icon.h"
#include "tav/gui/notes/notes_text.h"
#include "tav/gui/notes/notes_window.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace t = ostrell::test;
namespace ids = gui_ids;
using folder_fixture::FolderWindowFixture;
using ostrell::test::ExpectModal;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;

constexpr const char* kPublicText = "Paid in full on the 3rd";
constexpr const char* kPrivateText = "Ask about the discount";
constexpr const char* kGroupText = "Clerks: check the ledger";
constexpr const char* kDeletedText = "Old remark";

folder_fixture::archive::NoteDef note(int32_t owner, const char* user, uint32_t flags, int64_t when, uint32_t page,
                                      const char* text, bool deleted = false, uint8_t colour = 0) {
  folder_fixture::archive::NoteDef n;
  n.owner = owner;
  n.userId = user;
  n.flags = flags;
  n.dateTime = when;
  n.pos1 = page;
  n.text = text;
  n.deleted = deleted;
  n.colour = colour;
  return n;
}

// The measure of the layout tests: every byte 10 pixels, tabs every 40.
GuiTextMeasure tenPixels() {
  GuiTextMeasure m;
  m.measureRun = [](std::string_view run) { return static_cast<int>(run.size()) * 10; };
  m.tabWidth = 40;
  return m;
}

class NotesTest : public FolderWindowFixture {
 protected:
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = folder_fixture::model();
    m.appGroups[0].fields[0].mask |= 0x1;
    // View, add, delete, update and the copy bit for everyone.
    for (auto& p : m.appGroups[0].perms) p.annPerms = 0x4F;
    m.documents[0].notes.clear();
    m.documents[1].notes.clear();
    m.clientNotes.clear();
    auto client = [&](size_t doc, folder_fixture::archive::NoteDef n) {
      folder_fixture::archive::ClientNoteDef c;
      c.agid = 5001;
      c.document = doc;
      c.note = std::move(n);
      m.clientNotes.push_back(c);
    };
    // One note of each document comes with the archive, so its hits say they have notes.
    m.documents[0].notes = {note(0, "ADMIN", 0x4 | 0x2, 1641700400, 1, kPublicText, false, 1)};
    client(0, note(1, "ADMIN", 0x4 | 0x1, 1641700300, 2, kPrivateText, false, 2));
    client(0, note(80002, "CLERK1", 0x4 | 0x1, 1641700200, 3, kGroupText));
    // The archive keeps deleted notes to itself: these are deleted once retrieved.
    client(0, note(0, "CLERK2", 0x4 | 0x2, 1641700100, 1, kDeletedText));
    m.documents[1].notes = {note(0, "ADMIN", 0x4 | 0x2, 1641700100, 1, "Gone")};
    client(1, note(0, "ADMIN", 0x4 | 0x2, 1641700000, 1, "Also gone"));
    return m;
  }

  void SetUp() override {
    FolderWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    GuiNotesHooks() = GuiNotesHookTable{};
    clipboard_ = std::make_unique<t::FakeClipboard>();
    QvrResult r = QvrCs_OpenFolder(GuiLogon().session, folder_fixture::kEveryKind, &folder_);
    ASSERT_EQ(r.severity, 0u);
    QvrCriterion& account = folder_->criteria[folder_->queryOrder[0]];
    account.op = QVR_OP_LIKE;
    account.value1 = like_;
    int32_t errorAt[2] = {0, 0};
    r = QvrCs_SearchFolder(GuiLogon().session, folder_, 0, 0, nullptr, nullptr, nullptr, errorAt);
    account.value1 = nullptr;
    account.op = 0;
    ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
    for (QvrHit* hit = QvrCs_GetFirstHit(GuiLogon().session, folder_); hit != nullptr; hit = QvrCs_GetNextHit(hit)) {
      QvrOpenDoc* doc = nullptr;
      if (QvrCs_OpenDoc(GuiLogon().session, folder_, hit, &doc, 1, 0, nullptr, nullptr).severity != 0) continue;
      QvrCs_RetrieveNotes(doc);
      QvrNote* last = QvrCs_GetLastNote(doc);
      const std::string text = last != nullptr && last->text != nullptr ? last->text : "";
      if (text == kDeletedText && doc_ == nullptr) {
        doc_ = doc;
      } else if (text == "Also gone" && allDeleted_ == nullptr) {
        allDeleted_ = doc;
      } else {
        QvrCs_CloseDoc(doc);
      }
    }
    ASSERT_NE(doc_, nullptr);
    ASSERT_NE(allDeleted_, nullptr);
    ASSERT_EQ(QvrCs_GetNoteCount(doc_), 4);
    for (QvrNote* n : {noteWithText(doc_, kDeletedText), QvrCs_GetFirstNote(allDeleted_), QvrCs_GetLastNote(allDeleted_)})
      ASSERT_EQ(QvrCs_DeleteNote(n).severity, 0u);
  }
  void TearDown() override {
    if (CNotesDlg* open = GuiNotesWindow()) open->Close();
    settle();
    if (doc_ != nullptr) GuiForgetNotesState(doc_);
    if (allDeleted_ != nullptr) GuiForgetNotesState(allDeleted_);
    GuiNotesHooks() = GuiNotesHookTable{};
    clipboard_.reset();
    FolderWindowFixture::TearDown();
  }

  CNotesDlg* openNotes(QvrOpenDoc* doc, QvrNote* toShow = nullptr, QvrNote* toDelete = nullptr) {
    CNotesDlg* window = GuiOpenNotesWindowFor(frame_, doc, nullptr, toShow, toDelete);
    settle();
    return window;
  }
  QvrNote* noteWithText(QvrOpenDoc* doc, const char* text) {
    for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr; n = QvrCs_GetNextNote(n))
      if (n->text != nullptr && std::string(n->text) == text) return n;
    return nullptr;
  }
  static std::vector<std::string> noteOrder(QvrOpenDoc* doc) {
    std::vector<std::string> texts;
    for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr; n = QvrCs_GetNextNote(n)) texts.push_back(n->text);
    return texts;
  }
  // Runs the find dialog from the window's Find with that text.
  void findFirst(CNotesDlg* window, const char* text) {
    ExpectModal modal([&](wxDialog* d) {
      auto* find = dynamic_cast<ostrell::ui::Dialog*>(d);
      if (find == nullptr) return kIdCancel;
      find->setText(ids::kControlFindText, text);
      t::pressButton(find, kIdOk);
      return d->GetReturnCode();
    });
    t::pressButton(window, ids::kControlNotesFind);
    EXPECT_EQ(modal.count(), 1);
  }

  char like_[2] = "%";
  QvrFolder* folder_ = nullptr;
  QvrOpenDoc* doc_ = nullptr;
  QvrOpenDoc* allDeleted_ = nullptr;
  std::unique_ptr<t::FakeClipboard> clipboard_;
};

// ---- The text window's layout, alone ----

TEST_F(NotesTest, LayoutBreaksLinesAtLineFeedsWordsAndInsideLongWords) {
  QvrNote n{};
  n.kind = 'T';
  n.isPublic = 1;
  std::strcpy(n.user, "ADMIN");
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\r\n\r\nb", 200, {"a", "", "b"}},
      {"alpha beta gamma", 110, {"alpha beta ", "gamma"}},
      {"alpha beta gamma", 100, {"alpha ", "beta gamma"}},
      {"abcdefghijklmnop", 50, {"abcde", "fghij", "klmno", "p"}},
      {"one\rtwo three", 80, {"one\rtwo ", "three"}},  // a lone CR starts the width again
      {"x\ty", 200, {"x\ty"}},
      {"", 100, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    n.text = const_cast<char*>(c.text);
    std::vector<GuiNoteLine> lines;
    GuiLayoutNote(&n, c.width, tenPixels(), lines);
    ASSERT_EQ(lines.size(), c.lines.size() + 3);
    EXPECT_TRUE(lines[0].noteStart);
    EXPECT_EQ(lines[0].kind, 1);
    EXPECT_EQ(lines[1].kind, 1);
    EXPECT_FALSE(lines[1].noteStart);
    EXPECT_TRUE(lines.back().gap);
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(std::string(lines[i + 2].shown()), c.lines[i]) << i;
  }
  // Only text notes are laid out; a multi-byte character is never split.
  n.kind = 'C';
  std::vector<GuiNoteLine> none;
  GuiLayoutNote(&n, 100, tenPixels(), none);
  EXPECT_TRUE(none.empty());
  n.kind = 'T';
  n.text = const_cast<char*>("\xC3\xA9\xC3\xA9\xC3\xA9");
  std::vector<GuiNoteLine> wide;
  GuiLayoutNote(&n, 20, tenPixels(), wide);  // 20 bytes of room: one two-byte character a line
  ASSERT_EQ(wide.size(), 6u);
  EXPECT_EQ(std::string(wide[2].shown()), "\xC3\xA9");
}

TEST_F(NotesTest, CopyOfAWholeNoteBringsBothHeadersTheTextAndTheGap) {
  QvrNote* n = noteWithText(doc_, kPublicText);
  ASSERT_NE(n, nullptr);
  n->text = const_cast<char*>("first line\r\n\r\nthird and a much longer line");
  std::vector<GuiNoteLine> lines;
  GuiLayoutNote(n, 200, tenPixels(), lines);
  ASSERT_EQ(lines.size(), 7u);  // 2 headers, 4 text lines (the last one wrapped), the gap
  const std::string h1 = GuiFormatNoteHeader(n, 1), h2 = GuiFormatNoteHeader(n, 2);
  EXPECT_NE(h1.find("ADMIN"), std::string::npos);
  EXPECT_NE(h2.find("Public"), std::string::npos);
  const std::string all = GuiNoteSelectionText(lines, 0, 0, 6, 0);
  EXPECT_EQ(all, h1 + "\r\n" + h2 + "\r\n" + n->text + "\r\n\r\n");
  // Part of a wrapped line to part of the next: the blank at the wrap point goes too.
  EXPECT_EQ(std::string(lines[4].shown()), "third and a much ");
  EXPECT_EQ(GuiNoteSelectionText(lines, 4, 12, 5, 4), "much long");
  n->text = const_cast<char*>(kPublicText);
}

// ---- The notes window ----

TEST_F(NotesTest, TheWindowShowsEveryTextNoteAndFollowsThePermissions) {
  CNotesDlg* window = openNotes(doc_);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(GuiNotesWindowOpen());
  CTextViewCtrl* text = window->TextControl();
  ASSERT_NE(text, nullptr);
  // Four notes of one text line each: two headers, the text, the gap.
  EXPECT_EQ(text->LineCount(), 16);
  EXPECT_EQ(std::string(text->Lines().lines[2].shown()), kPublicText);
  EXPECT_TRUE(window->isEnabled(ids::kControlNotesAdd));
  EXPECT_TRUE(window->isEnabled(ids::kControlNotesDelete));
  EXPECT_FALSE(window->isEnabled(ids::kControlNotesCopy));  // nothing selected
  EXPECT_FALSE(window->isEnabled(ids::kControlNotesFindNext));
  EXPECT_FALSE(window->isEnabled(ids::kControlNotesPrintAll));  // no print dialog hooked
  // A selection enables Copy, and Copy puts it on the clipboard.
  text->SelectRange(GuiNotePart::Text, 0, 3, QvrCs_GetFirstNote(doc_));
  EXPECT_TRUE(window->isEnabled(ids::kControlNotesCopy));
  t::pressButton(window, ids::kControlNotesCopy);
  EXPECT_EQ(ostrell::ui::clipboard().text().value_or(""), "Paid");
  t::pressButton(window, kIdOk);
  settle();
  EXPECT_FALSE(GuiNotesWindowOpen());
}

TEST_F(NotesTest, AllNotesDeletedOpensWithDeleteDisabledAndRedHeaders) {
  CNotesDlg* window = openNotes(allDeleted_);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isEnabled(ids::kControlNotesDelete));
  CTextViewCtrl* text = window->TextControl();
  wxImage picture = text->RenderOffScreen().ConvertToImage();
  int red = 0, blue = 0;
  const int rowHeight = text->LineHeight();
  for (int y = 0; y < rowHeight * 2 && y < picture.GetHeight(); ++y)
    for (int x = CTextViewCtrl::kMargin; x < picture.GetWidth(); ++x) {
      const int r = picture.GetRed(x, y), g = picture.GetGreen(x, y), b = picture.GetBlue(x, y);
      if (r > 200 && g < 80 && b < 80) ++red;
      if (b > 200 && r < 80 && g < 80) ++blue;
    }
  EXPECT_GT(red, 20);
  EXPECT_EQ(blue, 0);
  // In the first document the newest (public) note's headers are blue.
  window->Close();
  settle();
  window = openNotes(doc_);
  picture = window->TextControl()->RenderOffScreen().ConvertToImage();
  red = blue = 0;
  for (int y = 0; y < rowHeight; ++y)
    for (int x = CTextViewCtrl::kMargin; x < picture.GetWidth(); ++x) {
      if (picture.GetBlue(x, y) > 200 && picture.GetRed(x, y) < 80 && picture.GetGreen(x, y) < 80) ++blue;
      if (picture.GetRed(x, y) > 200 && picture.GetGreen(x, y) < 80 && picture.GetBlue(x, y) < 80) ++red;
    }
  EXPECT_GT(blue, 20);
  EXPECT_EQ(red, 0);
}

TEST_F(NotesTest, AddingANoteWithSwitchNineAndThePasteLimit) {
  ClientSwitches.noAuthority = 1;
  CNotesDlg* window = openNotes(doc_);
  ASSERT_NE(window, nullptr);
  const int before = window->TextControl()->LineCount();
  bool checked = false;
  ExpectModal modal([&](wxDialog* d) {
    auto* add = dynamic_cast<ostrell::ui::Dialog*>(d);
    if (add == nullptr || add->templateId() != ids::kDialogAddNote) return kIdCancel;
    // /9: public and copyable, and neither may be changed.
    EXPECT_TRUE(add->getCheck(ids::kControlNotePublic));
    EXPECT_TRUE(add->getCheck(ids::kControlNoteCopyable));
    for (int id : {static_cast<int>(ids::kControlNotePublic), static_cast<int>(ids::kControlNotePrivate),
                   static_cast<int>(ids::kControlNoteGroup), static_cast<int>(ids::kControlNoteCopyable)})
      EXPECT_FALSE(add->isEnabled(id)) << id;
    EXPECT_FALSE(add->isEnabled(ids::kControlNoteOk));  // no text yet
    // Pasting: 32695 + 10 characters asks first (No leaves the box alone), + 5 does not.
    auto* box = dynamic_cast<wxTextCtrl*>(add->item(ids::kControlNotesPlace));
    // Lines of 80 characters: one line of 32695 takes the toolkit minutes to lay out.
    wxString full;
    while (full.length() + 80 <= 32695) full += wxString(79, 'x') + "\n";
    full += wxString(32695 - full.length(), 'y');
    box->ChangeValue(full);
    ostrell::ui::clipboard().setText("0123456789");
    {
      ScriptedAnswers answers({kIdNo});
      t::pressButton(add, ids::kControlNotePaste);
      EXPECT_EQ(answers.asked().size(), 1u);
      if (!answers.asked().empty()) {
        EXPECT_NE(answers.texts()[0].find("32700"), std::string::npos);
      }
      EXPECT_EQ(box->GetValue().length(), 32695u);
    }
    ostrell::ui::clipboard().setText("01234");
    {
      ScriptedAnswers answers;
      t::pressButton(add, ids::kControlNotePaste);
      EXPECT_TRUE(answers.asked().empty());
      EXPECT_LE(box->GetValue().length(), static_cast<size_t>(kGuiNoteTextLimit));
    }
    box->ChangeValue("A new remark");
    t::pressButton(add, ids::kControlNoteOk);
    checked = true;
    return d->GetReturnCode();
  });
  t::pressButton(window, ids::kControlNotesAdd);
  EXPECT_EQ(modal.count(), 1);
  ASSERT_TRUE(checked);
  QvrNote* added = QvrCs_GetFirstNote(doc_);
  ASSERT_NE(added, nullptr);
  EXPECT_STREQ(added->text, "A new remark");
  EXPECT_EQ(added->isPublic, 1);
  EXPECT_EQ(added->copyable, 1);
  EXPECT_EQ(added->colour, 'Y');
  // The new note is laid out in front.
  CTextViewCtrl* text = window->TextControl();
  EXPECT_EQ(text->LineCount(), before + 4);
  EXPECT_EQ(std::string(text->Lines().lines[2].shown()), "A new remark");
}

// A note of € signs fits the box's characters long before it fits the bytes
// an archive keeps. The user typing one more character is told the limit
// that holds when saving, the text stays to be shortened, and a backspace
// saves it.
TEST_F(NotesTest, ANoteOverTheBytesAnArchiveKeepsIsRefusedWithThatLimit) {
  CNotesDlg* window = openNotes(doc_);
  ASSERT_NE(window, nullptr);
  // Lines of 79 signs: 137 of them and 31 signs and a letter make 32700 bytes
  // in 10888 characters.
  wxString full;
  for (int line = 0; line < 137; ++line) full += wxString(79, wxUniChar(0x20AC)) + "\n";
  full += wxString(31, wxUniChar(0x20AC)) + "y";
  ASSERT_EQ(full.utf8_str().length(), kGuiNoteMostBytes);
  std::vector<std::string> told;
  bool typed = false;
  std::string kept;
  ExpectModal modal([&](wxDialog* d) {
    auto* add = dynamic_cast<ostrell::ui::Dialog*>(d);
    if (add == nullptr || add->templateId() != ids::kDialogAddNote) return kIdCancel;
    auto* box = dynamic_cast<wxTextCtrl*>(add->item(ids::kControlNotesPlace));
    wxWindow* ok = add->item(ids::kControlNoteOk);
    if (box == nullptr || ok == nullptr) return kIdCancel;
    d->Show();
    d->Raise();
    settle();
    box->ChangeValue(full);
    box->SetFocus();
    box->SetInsertionPointEnd();
    settle();
    ScriptedAnswers answers({kIdOk});
    typed = t::typeKeysHeld(box, {'x'});
    ok->SetFocus();
    typed = typed && t::typeKeysHeld(ok, {WXK_SPACE});
    settle();
    told = answers.texts();
    kept = box->GetValue().utf8_string();
    box->SetFocus();
    box->SetInsertionPointEnd();
    typed = typed && t::typeKeysHeld(box, {WXK_BACK});
    ok->SetFocus();
    typed = typed && t::typeKeysHeld(ok, {WXK_SPACE});
    settle();
    return d->GetReturnCode() == 0 ? static_cast<int>(kIdCancel) : d->GetReturnCode();
  });
  t::pressButton(window, ids::kControlNotesAdd);
  ASSERT_TRUE(typed);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("32701 bytes"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("at most 32700"), std::string::npos) << told[0];
  EXPECT_EQ(kept, full.utf8_string() + "x");
  QvrNote* added = QvrCs_GetFirstNote(doc_);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(std::string(added->text), full.utf8_string());
}

TEST_F(NotesTest, DeletingTheNoteUnderThePointerAsksWithoutTheDialog) {
  QvrNote* target = noteWithText(doc_, kPrivateText);
  ASSERT_NE(target, nullptr);
  {
    // No: the note stays and the window stays open.
    ScriptedAnswers answers({kIdNo});
    ExpectModal none([](wxDialog*) {
      ADD_FAILURE() << "no dialog may show";
      return kIdCancel;
    });
    CNotesDlg* window = openNotes(doc_, target, target);
    ASSERT_NE(window, nullptr);
    settle();
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.texts()[0], GuiGetText(ids::kTextNoteDeleteOneAsk));
    EXPECT_EQ(target->deleted, 0);
    EXPECT_TRUE(GuiNotesWindowOpen());
    window->Close();
    settle();
  }
  ScriptedAnswers answers({kIdYes});
  ExpectModal none([](wxDialog*) {
    ADD_FAILURE() << "no dialog may show";
    return kIdCancel;
  });
  ASSERT_NE(openNotes(doc_, target, target), nullptr);
  settle();
  EXPECT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(target->deleted, 1);
  EXPECT_EQ(none.count(), 0);
}

TEST_F(NotesTest, DeletionStopsAtTheFirstFailureAndKeepsWhatWasDeleted) {
  CNotesDlg* window = openNotes(doc_);
  ASSERT_NE(window, nullptr);
  // After the first deletion the client's note files go away: the second fails.
  int deletions = 0;
  GuiNotesHooks().noteDeleted = [&](CQvrView*, QvrNote*) {
    if (++deletions == 1) std::filesystem::remove_all(tmp_ / "client" / "note");
  };
  ScriptedAnswers answers({kIdYes, kIdOk, kIdOk});
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
    if (dialog == nullptr || dialog->templateId() != ids::kDialogDeleteNotes) return kIdCancel;
    auto* list = dynamic_cast<wxListBox*>(dialog->item(ids::kControlNotesDeleteList));
    EXPECT_EQ(list->GetCount(), 3u);  // the deleted note is not offered
    for (unsigned i = 0; i < list->GetCount(); ++i) list->SetSelection(static_cast<int>(i));
    t::pressButton(dialog, kIdOk);
    // The failure keeps the dialog open.
    EXPECT_TRUE(dialog->IsShown() || d->GetReturnCode() != kIdOk);
    return kIdCancel;
  });
  t::pressButton(window, ids::kControlNotesDelete);
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(deletions, 1);
  std::vector<int> states;
  for (const char* text : {kPublicText, kPrivateText, kGroupText})
    states.push_back(noteWithText(doc_, text)->deleted);
  EXPECT_EQ(states, (std::vector<int>{1, 0, 0}));
  ASSERT_GE(answers.asked().size(), 2u);
  EXPECT_EQ(answers.texts()[0], GuiGetText(ids::kTextNotesDeleteAsk));
}

TEST_F(NotesTest, FindGoesThroughHeadersAndTextsBothWays) {
  CNotesDlg* window = openNotes(doc_);
  ASSERT_NE(window, nullptr);
  QvrNote* first = QvrCs_GetFirstNote(doc_);
  // "ADMIN" is in header line 1 of the first two notes; find previous from
  // a match in header line 2 goes to header line 1 of the same note.
  const auto header2Hit = GuiFindInNotes(doc_, "Public", false, GuiNoteFindDirection::First, {});
  ASSERT_TRUE(header2Hit);
  EXPECT_EQ(header2Hit->note, first);
  EXPECT_EQ(header2Hit->part, GuiNotePart::Header2);
  const auto back = GuiFindInNotes(doc_, "e", false, GuiNoteFindDirection::Previous, *header2Hit);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->note, first);
  EXPECT_EQ(back->part, GuiNotePart::Header1);
  // Matching without case goes by the locale; with case byte for byte.
  EXPECT_TRUE(GuiFindInNotes(doc_, "paid IN", false, GuiNoteFindDirection::First, {}));
  EXPECT_FALSE(GuiFindInNotes(doc_, "paid IN", true, GuiNoteFindDirection::First, {}));
  // Deleted notes are searched too.
  const auto old = GuiFindInNotes(doc_, "remark", true, GuiNoteFindDirection::First, {});
  ASSERT_TRUE(old);
  EXPECT_EQ(old->note->deleted, 1);

  // Through the window: the find selects; next past the last match says 10012
  // and disables Find next.
  findFirst(window, "ledger");
  ASSERT_TRUE(window->FindPosition());
  EXPECT_EQ(window->FindPosition()->part, GuiNotePart::Text);
  EXPECT_EQ(window->TextControl()->SelectedText(), "ledger");
  EXPECT_TRUE(window->isEnabled(ids::kControlNotesFindNext));
  EXPECT_TRUE(window->isEnabled(ids::kControlNotesFindPrevious));
  {
    ScriptedAnswers answers({kIdOk});
    t::pressButton(window, ids::kControlNotesFindNext);
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.texts()[0], GuiFormatText(ids::kTextNotesNoMatchAfter, {GuiArgText("ledger")}));
  }
  EXPECT_FALSE(window->isEnabled(ids::kControlNotesFindNext));
  EXPECT_TRUE(window->isEnabled(ids::kControlNotesFindPrevious));
  // Nothing at all: 10010 and the selection is cleared.
  {
    ScriptedAnswers answers({kIdOk});
    findFirst(window, "no such words");
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.texts()[0], GuiFormatText(ids::kTextNotesNoMatch, {GuiArgText("no such words")}));
  }
  EXPECT_FALSE(window->TextControl()->HasSelection());
}

TEST_F(NotesTest, SortingByPageAscendingHoldsForTheDocument) {
  CNotesDlg* window = openNotes(doc_);
  ASSERT_NE(window, nullptr);
  ExpectModal modal([&](wxDialog* d) {
    auto* order = dynamic_cast<ostrell::ui::Dialog*>(d);
    if (order == nullptr) return kIdCancel;
    EXPECT_TRUE(order->getCheck(ids::kControlOrderDate));
    EXPECT_TRUE(order->getCheck(ids::kControlOrderDescending));
    order->setCheck(ids::kControlOrderPage, true);
    order->setCheck(ids::kControlOrderAscending, true);
    t::pressButton(order, kIdOk);
    return d->GetReturnCode();
  });
  t::pressButton(window, ids::kControlNotesOrder);
  const std::vector<std::string> byPage = noteOrder(doc_);
  EXPECT_EQ(QvrCs_GetFirstNote(doc_)->position[0], 1);
  EXPECT_EQ(QvrCs_GetLastNote(doc_)->position[0], 3);
  // The window was made again over the new order.
  CTextViewCtrl* text = window->TextControl();
  EXPECT_EQ(text->Lines().lines[0].note, QvrCs_GetFirstNote(doc_));
  window->Close();
  settle();
  // Reopened: the same order, and the order dialog remembers it.
  window = openNotes(doc_);
  EXPECT_EQ(noteOrder(doc_), byPage);
  EXPECT_EQ(window->TextControl()->Lines().lines[0].note, QvrCs_GetFirstNote(doc_));
  EXPECT_EQ(GuiNotesStateOf(doc_).orderKey, 'P');
  EXPECT_TRUE(GuiNotesStateOf(doc_).ascending);
}

TEST_F(NotesTest, KeysSelectionAndPageDownOnTheLastPage) {
  CNotesDlg* window = openNotes(doc_);
  ASSERT_NE(window, nullptr);
  auto* text = new CTextViewCtrl(frame_, wxID_ANY, wxRect(0, 0, 400, 120), doc_, GuiNotesStateOf(doc_).lines, nullptr);
  ASSERT_GT(text->LineCount(), text->VisibleLines()) << "the fixture needs more lines than the window shows";
  text->OnKey(WXK_END, false, true);  // Ctrl+End: the last line
  const int first = text->FirstVisible();
  EXPECT_EQ(first, text->LineCount() - text->VisibleLines());
  text->OnKey(WXK_UP, false, false);
  text->OnKey(WXK_UP, false, false);
  const int caret = text->CaretLine();
  text->OnKey(WXK_PAGEDOWN, false, false);
  EXPECT_EQ(text->FirstVisible(), first);  // the view stays
  EXPECT_EQ(text->CaretLine(), std::min(first + text->VisibleLines() - 1, text->LineCount() - 1));
  EXPECT_GT(text->CaretLine(), caret);
  // Shift+Home selects back to the line's start; a key without Shift clears it.
  text->OnKey(WXK_HOME, false, true);
  text->OnKey(WXK_RIGHT, false, false);
  text->OnKey(WXK_END, true, false);
  EXPECT_TRUE(text->HasSelection());
  EXPECT_EQ(text->SelectedText(), GuiFormatNoteHeader(QvrCs_GetFirstNote(doc_), 1).substr(1));
  text->OnKey(WXK_LEFT, false, false);
  EXPECT_FALSE(text->HasSelection());
  text->Destroy();
  // A double click in the margin hands the note over and closes the window.
  window->TextControl()->OnLeftDoubleClick(2, window->TextControl()->LineHeight() * 2 + 1);
  settle();
  EXPECT_FALSE(GuiNotesWindowOpen());
  EXPECT_NE(GuiNotesStateOf(doc_).noteToGoTo, nullptr);
}

// The text window takes the arrows and swallows typed text, but the window's
// own keys pass: from it Tab moves on, and Esc and Return (Close is the
// default) close the window, whose Cancel is hidden.
TEST_F(NotesTest, TabEscAndReturnLeaveTheTextWindowByRealKeys) {
  for (int key : {WXK_TAB, WXK_ESCAPE, WXK_RETURN}) {
    SCOPED_TRACE(key);
    CNotesDlg* window = openNotes(doc_);
    ASSERT_NE(window, nullptr);
    CTextViewCtrl* text = window->TextControl();
    // Typed through the X server while the text window holds the keys.
    text->SetFocus();
    settle();
    bool tabbed = false;
    ASSERT_TRUE(ostrell::test::typeKeysHeld(text, {'x', key}, [&] {
      tabbed = wxWindow::FindFocus() != nullptr && wxWindow::FindFocus() != text;
    }));
    bool left = false;
    const wxLongLong deadline = wxGetLocalTimeMillis() + 3000;
    while (!left && wxGetLocalTimeMillis() < deadline) {
      wxTheApp->Yield(true);
      left = key == WXK_TAB ? tabbed : !GuiNotesWindowOpen();
      if (!left) wxMilliSleep(5);
    }
    EXPECT_TRUE(left);
    if (key == WXK_TAB) {
      EXPECT_TRUE(GuiNotesWindowOpen());
      window->Close();
    }
    settle();
  }
}

// The window is modeless: when Esc or Close ends it, the keys go back to the
// window it was opened from instead of to nowhere.
TEST_F(NotesTest, ClosingTheWindowGivesTheKeysBackToItsParent) {
  for (int key : {WXK_ESCAPE, WXK_RETURN}) {
    SCOPED_TRACE(key);
    CNotesDlg* window = openNotes(doc_);
    ASSERT_NE(window, nullptr);
    window->TextControl()->SetFocus();
    settle();
    wxWindow* focusAfter = nullptr;
    ASSERT_TRUE(ostrell::test::typeKeysHeld(window->TextControl(), {key}, [&] {
      const wxLongLong deadline = wxGetLocalTimeMillis() + 2000;
      while (wxGetLocalTimeMillis() < deadline) {
        wxTheApp->Yield(true);
        focusAfter = wxWindow::FindFocus();
        if (!GuiNotesWindowOpen() && focusAfter != nullptr && wxGetTopLevelParent(focusAfter) == frame_) break;
        wxMilliSleep(5);
      }
    }));
    EXPECT_FALSE(GuiNotesWindowOpen());
    ASSERT_NE(focusAfter, nullptr) << "no window has the keys";
    EXPECT_EQ(wxGetTopLevelParent(focusAfter), frame_);
    settle();
  }
}

TEST_F(NotesTest, TheHoverPopUpOpensOnlyForLinesWiderThanTheWindow) {
  GuiNotesState& state = GuiNotesStateOf(doc_);
  // A window whose wrap width is `wrap`: the frame around the client area is found by trying.
  auto make = [&](int wrap) {
    int outer = wrap;
    for (int attempt = 0; attempt < 4; ++attempt) {
      auto* c = new CTextViewCtrl(frame_, wxID_ANY, wxRect(0, 0, outer, 200), doc_, state.lines, nullptr);
      if (c->WrapWidth() == wrap) return c;
      outer += wrap - c->WrapWidth();
      c->Destroy();
    }
    return new CTextViewCtrl(frame_, wxID_ANY, wxRect(0, 0, outer, 200), doc_, state.lines, nullptr);
  };
  auto* probe = new CTextViewCtrl(frame_, wxID_ANY, wxRect(0, 0, 600, 200), doc_, state.lines, nullptr);
  const int width = probe->LineWidth(0);  // header line 1 of the first note
  probe->Destroy();
  ASSERT_GT(width, 40);
  CTextViewCtrl* exact = make(width + CTextViewCtrl::kMargin);
  ASSERT_EQ(exact->WrapWidth(), width + CTextViewCtrl::kMargin);
  exact->HoverAt(30, 1);
  EXPECT_EQ(exact->HoverTip(), nullptr);
  exact->Destroy();
  CTextViewCtrl* narrower = make(width + CTextViewCtrl::kMargin - 1);
  narrower->HoverAt(30, 1);
  ASSERT_NE(narrower->HoverTip(), nullptr);
  EXPECT_TRUE(narrower->HoverTip()->IsShown());
  narrower->OnKey(WXK_DOWN, false, false);  // a key closes it
  EXPECT_EQ(narrower->HoverTip(), nullptr);
  narrower->Destroy();
  // Without dialog 147 in the library the pop-up is switched off.
  ostrell::ui::ResourceLibrary* library = ostrell::ui::ResourceLibrary::current();
  ostrell::ui::ResourceLibrary::setCurrent(nullptr);
  CTextViewCtrl* bare = make(width + CTextViewCtrl::kMargin - 1);
  ostrell::ui::ResourceLibrary::setCurrent(library);
  EXPECT_FALSE(bare->HoverEnabled());
  bare->HoverAt(30, 1);
  EXPECT_EQ(bare->HoverTip(), nullptr);
  bare->Destroy();
  settle();
}

TEST_F(NotesTest, TheIconSizeDialogKeepsItsSliderInRange) {
  GuiApp().prefs.stickySize = 30;
  GuiSetNoteIconGeometry(GuiPageIconGeometry(), 30, 0, 0);
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
    auto* slider = dynamic_cast<wxSlider*>(dialog->item(ids::kControlIconSizeSlider));
    EXPECT_EQ(slider->GetMin(), kGuiIconSizeMin);
    EXPECT_EQ(slider->GetMax(), kGuiIconSizeMax);
    EXPECT_EQ(slider->GetValue(), 30);
    slider->SetValue(18);
    wxCommandEvent moved(wxEVT_SLIDER, ids::kControlIconSizeSlider);
    moved.SetInt(18);
    moved.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(moved);
    t::pressButton(dialog, kIdOk);
    return d->GetReturnCode();
  });
  EXPECT_EQ(GuiNoteIconSizeDialog(frame_), kIdOk);
  EXPECT_EQ(GuiPageIconGeometry().size, 18);
  EXPECT_EQ(GuiPageIconGeometry().firstLine, 4);
  EXPECT_EQ(GuiApp().prefs.stickySize, 18u);
  GuiSetNoteIconGeometry(GuiPageIconGeometry(), 30, 0, 0);
}

// ---- Pictures for the developer ----
// One window a test: on the virtual display only the first window a process
// shows reaches the screen picture reliably.

class NotesPictures : public NotesTest {
 protected:
  void dialogPicture(int number, const char* name) {
    ostrell::ui::Dialog dialog(number, frame_);
    ASSERT_TRUE(dialog.create()) << number;
    if (number == ids::kDialogDeleteNotes) {
      for (QvrNote* n = QvrCs_GetFirstNote(doc_); n != nullptr; n = QvrCs_GetNextNote(n))
        if (n->deleted == 0) dialog.addString(ids::kControlNotesDeleteList, GuiFormatNoteHeader(n, 1));
    }
    if (number == ids::kDialogAddNote) dialog.setCheck(ids::kControlNotePublic, true);
    if (number == ids::kDialogNotesOrder) {
      dialog.setCheck(ids::kControlOrderDate, true);
      dialog.setCheck(ids::kControlOrderDescending, true);
    }
    t::pictureForDeveloper(&dialog, name);
    dialog.Hide();
  }
};

TEST_F(NotesPictures, PicturesNotesWindow) {
  CNotesDlg* window = openNotes(doc_, QvrCs_GetFirstNote(doc_));
  ASSERT_NE(window, nullptr);
  window->TextControl()->SelectRange(GuiNotePart::Text, 0, 3, QvrCs_GetFirstNote(doc_));
  t::pictureForDeveloper(window, "notes-120.png");
  window->Close();
  settle();
}
TEST_F(NotesPictures, PicturesAddNote) { dialogPicture(ids::kDialogAddNote, "add-note-118.png"); }
TEST_F(NotesPictures, PicturesDeleteNotes) { dialogPicture(ids::kDialogDeleteNotes, "delete-notes-119.png"); }
TEST_F(NotesPictures, PicturesOrder) { dialogPicture(ids::kDialogNotesOrder, "notes-order-137.png"); }
TEST_F(NotesPictures, PicturesIconSize) { dialogPicture(ids::kDialogNoteIconSize, "icon-size-138.png"); }
TEST_F(NotesPictures, PicturesHover) {
  // The pop-up as the text window opens it, over a window narrower than the headers.
  auto* host = new wxFrame(frame_, wxID_ANY, "Notes");
  host->SetClientSize(320, 200);
  auto* narrow =
      new CTextViewCtrl(host, wxID_ANY, wxRect(0, 0, 200, 160), doc_, GuiNotesStateOf(doc_).lines, nullptr);
  host->Show();
  settle();
  narrow->HoverAt(30, 1);
  ASSERT_NE(narrow->HoverTip(), nullptr);
  t::pictureForDeveloper(host, "hover-147.png");
  host->Destroy();
  settle();
}

}  // namespace
