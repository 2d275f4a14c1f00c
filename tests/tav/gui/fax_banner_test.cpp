// The fax cover, its address book and add-address dialog, and the banner
// dialog: the rules of their boxes, the word wrap of what they deliver, the
// fixed-pitch font's face, and the texts the print dialog's hooks hand on.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <sstream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/build_tree.h"
#include "platform/ui/message_box.h"
#include "tav/gui/app/app.h"
#include "tav/gui/print/banner.h"
#include "tav/gui/print/fax.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/env/logon.h"
#include "tests/platform/os/scoped_env.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/peer/protocol_peer.h"
#include "tests/tav/gui/folder_fixture.h"
#include "tests/tav/gui/mainframe_fixture.h"

#ifndef OSTRELL_PRINTCONV_FIXTURES_IN_BUILD
#error "OSTRELL_PRINTCONV_FIXTURES_IN_BUILD names the folder of the stand-in print exit"
#endif

namespace {

using ostrell::test::ExpectModal;
using ostrell::test::ScopedEnv;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;
namespace ids = gui_ids;

// Builds the expected text through the same formatter as the program, so the tests check which
// message and insert were chosen without repeating its wording. An empty insert means a message
// without arguments.
std::string message(int id, const std::string& insert = {}) {
  if (insert.empty()) return GuiFormatText(id);
  return GuiFormatText(id, {GuiArgText(insert.c_str())});
}

// Answers null when the item is missing or is not a text box. Callers other than typeInto use the
// result unchecked, so they need an id that names a text box.
wxTextCtrl* box(ostrell::ui::Dialog* d, int id) { return dynamic_cast<wxTextCtrl*>(d->item(id)); }

// Types at the end of a box, as the keyboard would: the box reports the change.
void typeInto(ostrell::ui::Dialog* d, int id, const std::string& text) {
  wxTextCtrl* b = box(d, id);
  // A failed assertion here leaves this helper alone; the calling handler goes on, so later
  // expectations in it may fail as a consequence.
  ASSERT_NE(b, nullptr) << id;
  b->SetInsertionPointEnd();
  b->WriteText(wxString::FromUTF8(text));
  // A refused change is put back once the box has finished it.
  ostrell::test::processPending();
}

std::string value(ostrell::ui::Dialog* d, int id) { return box(d, id)->GetValue().ToStdString(wxConvUTF8); }

// A text without a break gives one line, and one that ends in CR LF gives a last empty line:
// "a\r\nb\r\n" becomes "a", "b" and "". The result therefore has at least one element, also for an
// empty text.
std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find("\r\n", from);
    lines.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return lines;
    from = at + 2;
  }
}

// A wrapped text: nothing lost, no bare '\n', every line within the box's
// width, and each break before a word (after a blank) when a blank allowed it.
void expectWrappedToBox(wxTextCtrl* b, const std::string& typed, const std::string& delivered) {
  ASSERT_NE(delivered.find("\r\n"), std::string::npos) << "a line too wide for the box was broken: " << delivered;
  std::string joined;
  const std::vector<std::string> lines = splitCrLf(delivered);
  for (const std::string& l : lines) joined += l;
  // The wrap inserts CR LF and takes nothing away, so joining the lines must restore the input.
  // This holds for typed text without breaks or tabs, since those are rewritten.
  EXPECT_EQ(joined, typed);
  wxClientDC dc(b);
  dc.SetFont(b->GetFont());
  // The usable width is the client width less half a blank. With a client width of 160 pixels and
  // a blank of 8 the limit is 156.
  const int limit = b->GetClientSize().x - dc.GetTextExtent(" ").x / 2;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The blank before a break may hang over the edge.
    std::string shown = lines[i];
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_LE(dc.GetTextExtent(wxString::FromUTF8(shown)).x, limit) << lines[i];
    if (i + 1 < lines.size()) {
      // This expects each word to fit on a line of its own. A longer word would be cut without a
      // blank and fail here, so callers must choose their text and box width to match.
      EXPECT_EQ(lines[i].back(), ' ') << "the break comes before a word: " << lines[i];
    }
  }
}

// A modal handler per kind of dialog; each answers the dialog's return code.
struct Modals {
  // A handler left empty means that the test does not expect that kind of dialog; if one appears
  // anyway, the test fails instead of waiting for input.
  std::function<void(CFaxCoverDlg*)> cover;
  std::function<void(CFaxAddressBookDlg*)> book;
  std::function<void(CFaxAddEntryDlg*)> add;
  std::function<void(CPrintBannerDlg*)> banner;
  std::function<void(CFindDlg*)> find;
  std::function<void(CFaxSenderDlg*)> sender;
  // Template ids in the order in which the dialogs appeared, a nested dialog after the one that
  // opened it. A dialog of another class is entered as 0. The list grows over all runs that share
  // this object.
  std::vector<int> shown;

  // Stands in for the modal loop: it notes the dialog, then lets the handler for its class work on
  // the live window. Handlers may press buttons that open further dialogs, which come back through
  // this same operator.
  int operator()(wxDialog* d) {
    auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
    shown.push_back(dialog != nullptr ? dialog->templateId() : 0);
    // The dialog's type and the presence of a handler are tested together, so a known dialog
    // without a handler falls through the chain to the failure at its end.
    if (auto* c = dynamic_cast<CFaxCoverDlg*>(d); c != nullptr && cover) {
      cover(c);
    } else if (auto* b = dynamic_cast<CFaxAddressBookDlg*>(d); b != nullptr && book) {
      book(b);
    } else if (auto* a = dynamic_cast<CFaxAddEntryDlg*>(d); a != nullptr && add) {
      add(a);
    } else if (auto* p = dynamic_cast<CPrintBannerDlg*>(d); p != nullptr && banner) {
      banner(p);
    } else if (auto* f = dynamic_cast<CFindDlg*>(d); f != nullptr && find) {
      find(f);
    } else if (auto* g = dynamic_cast<CFaxSenderDlg*>(d); g != nullptr && sender) {
      sender(g);
    } else {
      ADD_FAILURE() << "no answer for dialog " << shown.back();
    }
    // A return code of 0 means that the handler left without ending the dialog. Cancel is answered
    // then, so that the caller still gets a definite outcome.
    return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(kIdCancel);
  }
};

// ---- Pure pieces ----

TEST(FaxBannerText, WrapBreaksBeforeTheWordThatOverflows) {
  // Ten units a character: a width of 100 holds ten characters.
  auto measure = [](const std::string& s) { return static_cast<int>(GuiCharCount(s)) * 10; };
  struct Case {
    const char* text;
    int width;
    const char* wrapped;
  };
  // In the first case "the quick " fills exactly ten characters, and "brown" would pass 100, so
  // the break goes before it. The two-byte letters show that characters are measured: at width 40
  // four of the six stay on the first line, though they take eight bytes.
  const Case cases[] = {
      {"the quick brown fox", 100, "the quick \r\nbrown fox"},
      {"abcdefghijklmno", 100, "abcdefghij\r\nklmno"},           // a word that began the line is cut
      {"0123456789 abc", 100, "0123456789 \r\nabc"},             // the blank may hang over the edge
      {"one\ttwo\tthree four", 100, "one two \r\nthree four"},   // tabs are blanks
      {"short\nlines\r\nstay", 100, "short\r\nlines\r\nstay"},   // every break becomes CR LF
      {"a bb ccc dddd eeeee ffffff", 60, "a bb \r\nccc \r\ndddd \r\neeeee \r\nffffff"},
      {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", 40, "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\r\n\xc3\xa4\xc3\xa4"},
      {"", 100, ""},
      {"fits exactly", 120, "fits exactly"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GuiWrapBoxText(c.text, c.width, measure), c.wrapped) << c.text;
  }
}

// The limits are four lines, 50 characters a line and 200 in the whole. Three breaks and 197
// letters make exactly 200, so the whole fits, but the fourth line is 197 - 50 = 147 too long. The
// last case shows that the CR of a CR LF is not counted against the line.
TEST(FaxBannerText, LinesFitCountsCharactersOfTheFirstLinesAndTheWhole) {
  const std::string fifty(50, 'n');
  struct Case {
    std::string text;
    bool fits;
    int excess;
  };
  const Case cases[] = {
      {fifty + "\n" + fifty, true, 0},
      {fifty + "\n" + fifty + "x", false, 1},                   // a 51st character on the second line
      {"a\nb\nc\nd\n" + std::string(60, 'e'), true, 0},         // a fifth line is not a line of the rules
      {std::string(3, '\n') + std::string(197, 'z'), false, 147},
      {"\xc3\xa4" + std::string(49, 'u'), true, 0},            // characters, not bytes
      {fifty + "\r\n" + fifty + "yy", false, 2},
  };
  for (const Case& c : cases) {
    // Starts at a value that no case expects, so an excess of 0 proves that the function wrote its
    // result also when the text fits.
    int excess = -1;
    EXPECT_EQ(GuiBoxLinesFit(c.text, 4, 50, 200, &excess), c.fits) << c.text;
    EXPECT_EQ(excess, c.excess) << c.text;
  }
}

// ---- Dialogs ----

// The user's fax profiles and record, kept here in place of a server.
class FaxBook {
 public:
  // Builds a node the way the server's list would hold one. The name is just a pointer into
  // names_, while the other texts are copied into the node's own arrays and cut to their size if
  // too long.
  void add(const std::string& name, bool isPublic, const std::string& attn, const std::string& company,
           const std::string& fax) {
    names_.push_back(name);
    auto p = std::make_unique<QvrFaxPrintProfile>();
    p->name = names_.back().c_str();
    p->kind = QVR_PROFILE_FAX;
    p->isPublic = isPublic ? 1 : 0;
    std::snprintf(p->RAttn, sizeof p->RAttn, "%s", attn.c_str());
    std::snprintf(p->RCompany, sizeof p->RCompany, "%s", company.c_str());
    std::snprintf(p->RFax, sizeof p->RFax, "%s", fax.c_str());
    nodes_.push_back(std::move(p));
    relink();
  }
  // Puts this object behind the client's fax services. The lambdas capture the object, so it must
  // outlive the table or the table must be reset first, as the fixture's TearDown does.
  void install() {
    GuiFaxServicesTable& s = GuiFaxServices();
    s.loadProfiles = [this](QvrHandle*) {
      ++loads;
      return QvrResult{};
    };
    // An empty book answers null, which is what the cover meets when the address book has nothing
    // to show.
    s.firstProfile = [this](QvrHandle*) { return nodes_.empty() ? nullptr : nodes_.front().get(); };
    s.lastProfile = [this](QvrHandle*) { return nodes_.empty() ? nullptr : nodes_.back().get(); };
    s.nextProfile = [](QvrFaxPrintProfile* p) { return p->next; };
    s.prevProfile = [](QvrFaxPrintProfile* p) { return p->previous; };
    s.saveProfile = [this](QvrHandle*, const QvrFaxPrintProfile* v) {
      // Copying the structure copies the name as a pointer, which need not outlive the call. The
      // text itself is therefore kept in savedNames, and tests should read the name from there.
      saved.push_back(*v);
      savedNames.push_back(v->name);
      // The saved profile also joins the list, so the book can be counted and walked afterwards as
      // if it had been stored.
      add(v->name, v->isPublic != 0, v->RAttn, v->RCompany, v->RFax);
      return QvrResult{};
    };
    s.deleteProfile = [this](QvrFaxPrintProfile* p) {
      // The name has to be noted before the node is erased, because erasing destroys the profile
      // that p points to.
      deleted.push_back(p->name);
      std::erase_if(nodes_, [p](const auto& n) { return n.get() == p; });
      // The neighbours of the erased node still point to it until the links are rebuilt.
      relink();
      return QvrResult{};
    };
    s.userInfo = [this](QvrHandle*) { return &user; };
    // Hands over the eight texts together with whatever result the test has set, so a failure
    // arrives with texts filled in too.
    s.faxOptions = [this](QvrHandle*, QvrHit*, QvrOpenDoc*, std::string (&texts)[8]) {
      for (int i = 0; i < 8; ++i) texts[i] = archiveTexts[i];
      return archiveResult;
    };
  }
  int count() const { return static_cast<int>(nodes_.size()); }

  QvrUserFields user{};
  // The first three entries are the recipient's name, company and fax number. The sender's start
  // at index 3 with the name, followed by the company at 4, and the cover page stands last at
  // index 7.
  std::string archiveTexts[8];
  QvrResult archiveResult{};
  // Counts how often the profiles were fetched, which shows whether opening the book again loads
  // it afresh.
  int loads = 0;
  std::vector<QvrFaxPrintProfile> saved;
  std::vector<std::string> savedNames;
  std::vector<std::string> deleted;

 private:
  // Derives all links from the order of nodes_, so it has to run after each insertion or removal.
  // The ends get null pointers, and with a single node both neighbours are null.
  void relink() {
    for (size_t i = 0; i < nodes_.size(); ++i) {
      nodes_[i]->self = nodes_[i].get();
      nodes_[i]->previous = i > 0 ? nodes_[i - 1].get() : nullptr;
      nodes_[i]->next = i + 1 < nodes_.size() ? nodes_[i + 1].get() : nullptr;
    }
  }
  // A list and not a vector, because the profiles point into these strings and a list never moves
  // its elements when it grows. Names of deleted profiles stay here, which keeps pointers copied
  // earlier valid.
  std::list<std::string> names_;
  std::vector<std::unique_ptr<QvrFaxPrintProfile>> nodes_;
};

class FaxBannerTest : public MainFrameFixture {
 protected:
  // Puts the global state of the dialogs back to defaults, since it outlives a single test. The
  // book is installed last, as the reset of the service table would otherwise remove it again.
  void SetUp() override {
    MainFrameFixture::SetUp();
    GuiApp().prefs = GuiPreferences{};
    GuiGlobals().findHistory.clear();
    GuiFindState() = GuiFindFlags{};
    GuiFaxServices() = GuiFaxServicesTable{};
    GuiPrintDialogHooks() = GuiPrintDialogHooksTable{};
    GuiBoxBeepHook() = [this] { ++beeps_; };
    GuiDeleteFixedFont();
    const char* user[5] = {"Pat Sender", "Sender Ltd", "555-0001", "555-0002", "COVER1"};
    // The user record holds plain pointers, so the texts live in the fixture and stay in place for
    // the whole test. They must not be reassigned to longer texts without setting the pointers
    // again.
    for (int i = 0; i < 5; ++i) user_[i] = user[i];
    book_.user.name = user_[0].data();
    book_.user.company = user_[1].data();
    book_.user.phone = user_[2].data();
    book_.user.fax = user_[3].data();
    book_.user.coverPage = user_[4].data();
    book_.install();
  }
  // The hooks refer to this fixture and its book, so they are dropped before the base class takes
  // the main frame down.
  void TearDown() override {
    GuiBoxBeepHook() = nullptr;
    GuiFontFaceExistsHook() = nullptr;
    GuiDeleteFixedFont();
    GuiFaxServices() = GuiFaxServicesTable{};
    GuiPrintDialogHooks() = GuiPrintDialogHooksTable{};
    GuiGlobals().findHistory.clear();
    GuiApp().prefs = GuiPreferences{};
    MainFrameFixture::TearDown();
  }

  // Runs the cover with the modal answers; answers whether it ended with OK.
  bool runCover(Modals& modals) {
    // The modal answers apply for as long as this object lives, which covers the cover dialog and
    // whatever dialogs it opens in turn.
    ExpectModal modal([&](wxDialog* d) { return modals(d); });
    return GuiRunFaxCover(parent(), nullptr, nullptr, nullptr);
  }

  FaxBook book_;
  std::string user_[5];
  int beeps_ = 0;
};

TEST_F(FaxBannerTest, AnEmptyRecipientFaxKeepsOkAndAddDisabled) {
  Modals modals;
  modals.cover = [&](CFaxCoverDlg* d) {
    EXPECT_FALSE(d->isEnabled(kIdOk));
    EXPECT_FALSE(d->isEnabled(ids::kControlFaxAddToBook));
    // Without a fax number OK is disabled, so the default button is the address book; it moves to
    // OK once a number has been typed.
    EXPECT_EQ(d->GetDefaultItem(), d->item(ids::kControlFaxAddressBook));
    // The sender comes from the user's record.
    EXPECT_EQ(d->getText(ids::kControlFaxSenderName), "Pat Sender");
    EXPECT_EQ(d->getText(ids::kControlFaxCoverPage), "COVER1");
    typeInto(d, ids::kControlFaxRecipientName, "Accounts");
    EXPECT_FALSE(d->isEnabled(kIdOk)) << "a name without a fax number is not enough";
    typeInto(d, ids::kControlFaxRecipientFax, "555-0100");
    EXPECT_TRUE(d->isEnabled(kIdOk));
    EXPECT_TRUE(d->isEnabled(ids::kControlFaxAddToBook));
    EXPECT_EQ(d->GetDefaultItem(), d->item(kIdOk));
    // Clearing the number by program must be noticed like typing, otherwise OK would stay enabled
    // for a fax without a destination.
    box(d, ids::kControlFaxRecipientFax)->Clear();
    EXPECT_FALSE(d->isEnabled(kIdOk));
    EXPECT_FALSE(d->isEnabled(ids::kControlFaxAddToBook));
    ostrell::test::pressButton(d, kIdCancel);
  };
  EXPECT_FALSE(runCover(modals));
  EXPECT_EQ(modals.shown, std::vector<int>{111});
}

TEST_F(FaxBannerTest, NotesRefuseA51stCharacterOnALineWithABeep) {
  const std::string fifty(50, 'n');
  Modals modals;
  modals.cover = [&](CFaxCoverDlg* d) {
    typeInto(d, ids::kControlFaxNotes, "first line\n" + fifty);
    EXPECT_EQ(beeps_, 0);
    typeInto(d, ids::kControlFaxNotes, "x");
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(value(d, ids::kControlFaxNotes), "first line\n" + fifty) << "the box keeps its former text";
    // The first line with its break has 11 characters, so the cursor belongs at 61, right after
    // the fiftieth letter. Restoring the text must not throw it back to the start.
    EXPECT_EQ(box(d, ids::kControlFaxNotes)->GetInsertionPoint(), 11 + 50);
    // A paste of several characters too many is refused as a whole.
    box(d, ids::kControlFaxNotes)->SetInsertionPoint(5);
    // The 53 characters would bring the first line from 10 to 63. The beep count rises by one for
    // the whole insertion, and none of it stays in the box.
    box(d, ids::kControlFaxNotes)->WriteText("abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz");
    ostrell::test::processPending();
    EXPECT_EQ(beeps_, 2);
    EXPECT_EQ(value(d, ids::kControlFaxNotes), "first line\n" + fifty);
    typeInto(d, ids::kControlFaxRecipientFax, "555-0100");
    ostrell::test::pressButton(d, kIdOk);
  };
  ASSERT_TRUE(runCover(modals));
  // The box holds a bare line feed, while the delivered text has CR LF, even where no wrapping was
  // needed.
  EXPECT_EQ(GuiFaxText().notes, "first line\r\n" + fifty);
}

TEST_F(FaxBannerTest, NotesTypedAsOneLineAreDeliveredBrokenBeforeTheWordsThatDoNotFit) {
  const std::string typed = "Please call back before noon about the invoice";
  std::string notes;
  wxTextCtrl* notesBox = nullptr;
  Modals modals;
  modals.cover = [&](CFaxCoverDlg* d) {
    notesBox = box(d, ids::kControlFaxNotes);
    // A box too narrow for the line: twenty characters.
    wxClientDC dc(notesBox);
    dc.SetFont(notesBox->GetFont());
    // The border takes part of the outer size. Adding it back gives the client area, in which the
    // text is wrapped, the width of twenty characters.
    const wxSize frame = notesBox->GetSize() - notesBox->GetClientSize();
    notesBox->SetSize(wxSize(dc.GetCharWidth() * 20 + frame.x, notesBox->GetSize().y));
    typeInto(d, ids::kControlFaxNotes, typed);
    typeInto(d, ids::kControlFaxRecipientFax, "555-0100");
    typeInto(d, ids::kControlFaxSubject, "Invoice 17");
    ostrell::test::pressButton(d, kIdOk);
    // Compared while the handler still runs, because the measurement needs the live box; after
    // runCover returns the pointer to it must not be used.
    notes = GuiFaxText().notes;
    expectWrappedToBox(notesBox, typed, notes);
  };
  ASSERT_TRUE(runCover(modals));
  EXPECT_EQ(GuiFaxText().subject, "Invoice 17");
  EXPECT_EQ(GuiFaxText().rFax, "555-0100");
  EXPECT_EQ(GuiFaxText().sFrom, "Pat Sender");
}

TEST_F(FaxBannerTest, TheBookChoosesARecipientAndDeletingTheLastEntryClosesItAndDisablesTheButton) {
  book_.add("Smith & Co", false, "J. Smith", "Smith & Co", "555-0200");
  // A single Yes is on hand, for the question about deleting the entry. Choosing a recipient in
  // the first round must therefore ask nothing.
  ScriptedAnswers answers({kIdYes});
  int rounds = 0;
  Modals modals;
  modals.book = [&](CFaxAddressBookDlg* b) {
    ASSERT_NE(b->List(), nullptr);
    EXPECT_EQ(b->List()->GetItemCount(), 1);
    EXPECT_EQ(b->FindWindow(ids::kControlFaxBookList), b->List());
    EXPECT_EQ(b->getText(ids::kControlFaxRecipientFax), "555-0200") << "row 0 is shown";
    // The book opens twice from the same cover: the first time the entry is chosen, the second
    // time it is deleted. That was the only entry, so the dialog closes itself and the cover
    // disables its button.
    if (++rounds == 1) {
      ostrell::test::pressButton(b, kIdOk);
    } else {
      ostrell::test::pressButton(b, ids::kControlFaxBookDelete);
      EXPECT_EQ(b->GetReturnCode(), kIdCancel) << "the book closed as by Cancel";
    }
  };
  modals.cover = [&](CFaxCoverDlg* d) {
    EXPECT_TRUE(d->isEnabled(ids::kControlFaxAddressBook));
    ostrell::test::pressButton(d, ids::kControlFaxAddressBook);
    EXPECT_EQ(d->getText(ids::kControlFaxRecipientName), "J. Smith");
    EXPECT_EQ(d->getText(ids::kControlFaxRecipientCompany), "Smith & Co");
    EXPECT_EQ(d->getText(ids::kControlFaxRecipientFax), "555-0200");
    EXPECT_TRUE(d->isEnabled(kIdOk)) << "a chosen fax number enables OK";
    EXPECT_TRUE(d->IsEnabled()) << "the cover takes input again";
    ostrell::test::pressButton(d, ids::kControlFaxAddressBook);
    EXPECT_FALSE(d->isEnabled(ids::kControlFaxAddressBook));
    ostrell::test::pressButton(d, kIdCancel);
  };
  EXPECT_FALSE(runCover(modals));
  EXPECT_EQ(rounds, 2);
  EXPECT_EQ(book_.deleted, std::vector<std::string>{"Smith & Co"});
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].text, message(ids::kTextFaxDeleteEntry, "Smith & Co"));
  // One load for each opening of the book, so entries changed in between would be seen.
  EXPECT_EQ(book_.loads, 2);
}

TEST_F(FaxBannerTest, AnEmptyBookSays10065AndDisablesTheButton) {
  ScriptedAnswers answers;
  Modals modals;
  modals.cover = [&](CFaxCoverDlg* d) {
    // With no profiles a message appears in place of the book, and the button is disabled so that
    // the same message cannot be asked for again.
    ostrell::test::pressButton(d, ids::kControlFaxAddressBook);
    EXPECT_FALSE(d->isEnabled(ids::kControlFaxAddressBook));
    ostrell::test::pressButton(d, kIdCancel);
  };
  runCover(modals);
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].text, message(ids::kTextFaxNoEntries));
  EXPECT_EQ(modals.shown, std::vector<int>{111}) << "no book shows";
}

TEST_F(FaxBannerTest, FindWithoutMatchCaseFindsSmithAndCoAndTheStepsFollowTheResult) {
  book_.add("Adams", false, "A", "", "1");
  book_.add("Smith & Co", true, "S", "", "2");
  book_.add("Zeta", false, "Z", "", "3");
  CFaxAddressBookDlg book(parent(), nullptr);
  ASSERT_TRUE(book.create());
  ASSERT_EQ(book.List()->GetItemCount(), 3);
  EXPECT_EQ(book.List()->GetCurSel(), 0);

  Modals modals;
  // Lower case on purpose: the text matches "Smith & Co" as long as match case is off, and fails
  // once it is on.
  std::string findText = "smith";
  modals.find = [&](CFindDlg* f) {
    f->setText(ids::kControlFindText, findText);
    ostrell::test::pressButton(f, kIdOk);
  };
  {
    // The handler is limited to this block, since the steps that follow repeat the search text and
    // open no further find dialog.
    ExpectModal modal([&](wxDialog* d) { return modals(d); });
    ostrell::test::pressButton(&book, ids::kControlFaxBookFind);
  }
  EXPECT_EQ(book.List()->GetCurSel(), 1);
  EXPECT_EQ(book.getText(ids::kControlFaxRecipientName), "S") << "the found entry is shown";
  EXPECT_TRUE(book.isEnabled(ids::kControlFaxBookFindPrevious));
  EXPECT_TRUE(book.isEnabled(ids::kControlFaxBookFindNext));

  ScriptedAnswers answers;
  // Nothing below: 10012, and the way back becomes the default.
  ostrell::test::pressButton(&book, ids::kControlFaxBookFindNext);
  EXPECT_EQ(book.List()->GetCurSel(), 1);
  EXPECT_EQ(book.GetDefaultItem(), book.item(ids::kControlFaxBookFindPrevious));
  // With match case the text is not in "Smith & Co".
  GuiFindState().matchCase = true;
  EXPECT_FALSE(book.FindInList(GuiFaxFind::FromStart));
  GuiFindState().matchCase = false;
  EXPECT_FALSE(book.FindInList(GuiFaxFind::Backwards)) << "nothing above row 1 holds it";
  // One message for each failed search, in the order of the calls: below the row, from the start,
  // and above the row. Each direction has its own text.
  ASSERT_EQ(answers.asked().size(), 3u);
  EXPECT_EQ(answers.asked()[0].text, message(ids::kTextFaxNotFoundAfter, "smith"));
  EXPECT_EQ(answers.asked()[1].text, message(ids::kTextFaxNotFound, "smith"));
  EXPECT_EQ(answers.asked()[2].text, message(ids::kTextFaxNotFoundBefore, "smith"));
  // The rows name public and private entries by their own texts.
  EXPECT_EQ(CFaxAddressList::RowText(CFaxAddressList::Profile(book.List()->GetItemAt(1))),
            GuiFormatText(ids::kTextFaxEntryPublic, {GuiArgText("Smith & Co")}));
}

TEST_F(FaxBannerTest, DeletingAMiddleOrLastRowKeepsThePlaceInTheList) {
  for (const char* n : {"A", "B", "C"}) book_.add(n, false, n, "", "1");
  CFaxAddressBookDlg book(parent(), nullptr);
  ASSERT_TRUE(book.create());
  ScriptedAnswers answers({kIdYes, kIdYes, kIdNo});
  // With A, B and C in the list, deleting row 1 leaves A and C, and row 1 is now C. Deleting that
  // leaves no row 1, so the selection drops to row 0. The third question is answered No and
  // changes nothing.
  book.List()->SetCurSel(1);
  book.OnDelete();
  ASSERT_EQ(book.List()->GetItemCount(), 2);
  EXPECT_EQ(book.List()->GetCurSel(), 1) << "the same row index";
  EXPECT_EQ(book.getText(ids::kControlFaxRecipientName), "C");
  book.OnDelete();
  ASSERT_EQ(book.List()->GetItemCount(), 1);
  EXPECT_EQ(book.List()->GetCurSel(), 0) << "the row before, as the last went";
  book.OnDelete();  // answered No
  EXPECT_EQ(book.List()->GetItemCount(), 1);
  EXPECT_EQ(book_.deleted, (std::vector<std::string>{"B", "C"}));
}

TEST_F(FaxBannerTest, ASecondPrivateEntryOfANameAsks10061WhileAPublicOneMayShareIt) {
  book_.add("Smith & Co", false, "J. Smith", "Smith & Co", "555-0200");
  // OK acknowledges the message about the blank name, and No declines the question about the
  // existing entry. Saving as public must use up no further answer.
  ScriptedAnswers answers({kIdOk, kIdNo});
  int adds = 0;
  Modals modals;
  modals.add = [&](CFaxAddEntryDlg* a) {
    ++adds;
    if (adds == 1) {
      // A blank name is no name.
      a->setText(ids::kControlFaxEntryName, "   ");
      ostrell::test::pressButton(a, kIdOk);
      EXPECT_EQ(a->GetReturnCode(), 0);
    }
    a->setText(ids::kControlFaxEntryName, "Smith & Co");
    // In the first dialog adds is 1, so the box is cleared and the entry is private. It then
    // clashes with the private entry of the same name in the book.
    a->setCheck(ids::kControlFaxEntryPublic, adds == 2);
    ostrell::test::pressButton(a, kIdOk);
    if (adds == 1) {
      EXPECT_EQ(a->GetReturnCode(), 0) << "No leaves the dialog open";
      // The same dialog is used again after the refusal. Just the public flag changes, which is
      // enough to end the clash, so the next OK saves.
      a->setCheck(ids::kControlFaxEntryPublic, true);
      ostrell::test::pressButton(a, kIdOk);
    }
  };
  modals.cover = [&](CFaxCoverDlg* d) {
    typeInto(d, ids::kControlFaxRecipientName, "Mary Jones");
    typeInto(d, ids::kControlFaxRecipientCompany, "Jones Ltd");
    typeInto(d, ids::kControlFaxRecipientFax, "555-0300");
    ostrell::test::pressButton(d, ids::kControlFaxAddToBook);
    ostrell::test::pressButton(d, kIdCancel);
  };
  runCover(modals);
  ASSERT_EQ(answers.asked().size(), 2u);
  EXPECT_EQ(answers.asked()[0].text, message(ids::kTextFaxEntryNameBlank));
  EXPECT_EQ(answers.asked()[1].text, message(ids::kTextFaxEntryExists, "Smith & Co"));
  ASSERT_EQ(book_.saved.size(), 1u) << "refused once, then saved as public without a question";
  const QvrFaxPrintProfile& e = book_.saved[0];
  EXPECT_EQ(book_.savedNames[0], "Smith & Co");
  EXPECT_EQ(e.isPublic, 1);
  EXPECT_EQ(e.kind, 'F');
  EXPECT_STREQ(e.RAttn, "Mary Jones");
  EXPECT_STREQ(e.RCompany, "Jones Ltd");
  EXPECT_STREQ(e.RFax, "555-0300");
  // The cover shows a sender taken from the user's record, but an address book entry describes a
  // recipient, so that sender must not be saved with it.
  EXPECT_STREQ(e.SFrom, "") << "sender texts stay empty";
  EXPECT_EQ(book_.count(), 2);
}

TEST_F(FaxBannerTest, TheArchiveLookupFillsTheCoverOrEndsItWith3) {
  GuiApp().prefs.faxDatabaseLookup = 1;
  // The sender's name is filled while its company at index 4 is empty. That makes the cover keep
  // the whole sender from the user's record, although the recipient's texts are taken over.
  const char* texts[8] = {"Ann Archive", "Archive Co", "555-0400", "Sam Store", "", "1", "2", "C"};
  for (int i = 0; i < 8; ++i) book_.archiveTexts[i] = texts[i];
  Modals modals;
  modals.cover = [&](CFaxCoverDlg* d) {
    EXPECT_EQ(d->getText(ids::kControlFaxRecipientName), "Ann Archive");
    EXPECT_EQ(d->getText(ids::kControlFaxRecipientFax), "555-0400");
    EXPECT_TRUE(d->isEnabled(kIdOk));
    EXPECT_EQ(d->getText(ids::kControlFaxSenderName), "Pat Sender") << "no sender company: the user's record stays";
    ostrell::test::pressButton(d, kIdOk);
  };
  EXPECT_TRUE(runCover(modals));
  EXPECT_EQ(GuiFaxText().rCompany, "Archive Co");

  book_.archiveResult.severity = QVR_SEV_ERROR;
  book_.archiveResult.reason = 1;
  ScriptedAnswers answers;
  // The dialog is created directly here, without the modal run, so that the test can see both the
  // failed creation and the reason kept in EndedEarly.
  CFaxCoverDlg cover(parent(), nullptr, nullptr, nullptr);
  EXPECT_FALSE(cover.create());
  EXPECT_EQ(cover.EndedEarly(), kGuiFaxEndedByItself);
  EXPECT_EQ(answers.asked().size(), 1u) << "the failure is shown";
}

TEST_F(FaxBannerTest, TheSenderDialogUpdatesTheUsersRecordAndSwitchesToTheArchiveTexts) {
  std::string desk = "Front desk";
  book_.user.description = desk.data();
  const char* archive[8] = {"", "", "", "Archive Sender", "Archive Co", "555-0900", "555-0901", "ARCH"};
  for (int i = 0; i < 8; ++i) book_.archiveTexts[i] = archive[i];
  std::vector<std::string> sent;
  QvrResult answer{};
  // The first update fails and the stub then resets the answer, so the second press of OK
  // succeeds. This lets one dialog go through both outcomes.
  answer.severity = QVR_SEV_ERROR;
  answer.reason = 1;
  GuiFaxServices().updateUser = [&](QvrHandle*, const QvrUserFields* f) {
    // Copies the texts while the call runs, since the fields are pointers. Each call replaces the
    // list, so the check at the end sees what the successful update sent.
    sent = {f->name, f->company, f->phone, f->fax, f->coverPage, f->description};
    const QvrResult r = answer;
    answer = QvrResult{};
    return r;
  };
  ScriptedAnswers answers;
  Modals modals;
  modals.sender = [&](CFaxSenderDlg* g) {
    EXPECT_EQ(g->getText(ids::kControlFaxSenderName), "Pat Sender");
    EXPECT_EQ(g->getText(ids::kControlFaxCoverPage), "COVER1");
    EXPECT_FALSE(g->getCheck(ids::kControlFaxLookup));
    g->setText(ids::kControlFaxSenderName, "Pat New");
    g->setCheck(ids::kControlFaxLookup, true);
    ostrell::test::pressButton(g, kIdOk);
    EXPECT_EQ(g->GetReturnCode(), 0) << "a failed update leaves the dialog open";
    // The preference may change after a successful update and not before; otherwise a failed OK
    // would switch on the lookup without having saved the record.
    EXPECT_EQ(GuiApp().prefs.faxDatabaseLookup, 0u);
    ostrell::test::pressButton(g, kIdOk);
  };
  modals.cover = [&](CFaxCoverDlg* d) {
    ostrell::test::pressButton(d, ids::kControlFaxSender);
    // The lookup has just been switched on: the archive's sender replaces the user's.
    EXPECT_EQ(d->getText(ids::kControlFaxSenderName), "Archive Sender");
    EXPECT_EQ(d->getText(ids::kControlFaxCoverPage), "ARCH");
    ostrell::test::pressButton(d, kIdCancel);
  };
  runCover(modals);
  EXPECT_EQ(modals.shown, (std::vector<int>{111, 112}));
  // The name is the edited one, and the remaining fields go along unchanged. The description is
  // sent too, so that an update does not lose it.
  EXPECT_EQ(sent, (std::vector<std::string>{"Pat New", "Sender Ltd", "555-0001", "555-0002", "COVER1", desk}));
  EXPECT_EQ(GuiApp().prefs.faxDatabaseLookup, 1u);
  EXPECT_EQ(answers.asked().size(), 1u) << "the failed update was shown";
  EXPECT_EQ(GuiFaxText().sFrom, "") << "Cancel of the cover leaves no texts";
}

TEST_F(FaxBannerTest, BannerRefusesA31stCharacterAndWrapsAtWordsOnOk) {
  const std::string thirty(30, 't');
  Modals modals;
  modals.banner = [&](CPrintBannerDlg* d) {
    EXPECT_EQ(box(d, ids::kControlBannerFirst)->GetFont().GetFaceName(),
              wxString::FromUTF8(GuiFixedFontFace()));
    // The first line is short and the second has exactly the 30 characters allowed, so this text
    // passes silently and the single letter typed next is the one too many.
    typeInto(d, ids::kControlBannerFirst, "one\n" + thirty);
    typeInto(d, ids::kControlBannerFirst, "u");
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(value(d, ids::kControlBannerFirst), "one\n" + thirty);
    // The accepted text is what the box falls back to after a refusal, so it must not contain the
    // refused letter.
    EXPECT_EQ(d->Accepted(ids::kControlBannerFirst), "one\n" + thirty);
    // The second box keeps its own text and rules.
    wxTextCtrl* second = box(d, ids::kControlBannerSecond);
    wxClientDC dc(second);
    dc.SetFont(second->GetFont());
    const wxSize frame = second->GetSize() - second->GetClientSize();
    // Both are wrapped to the first box's width: narrowed to twelve characters.
    wxTextCtrl* first = box(d, ids::kControlBannerFirst);
    // The first box is narrowed although the text goes into the second. The 24 characters are too
    // wide for twelve, so a break in the second text proves that the width of the first box is
    // used for both.
    first->SetSize(wxSize(dc.GetCharWidth() * 12 + frame.x, first->GetSize().y));
    typeInto(d, ids::kControlBannerSecond, "Head Office Building Two");
    ostrell::test::pressButton(d, kIdOk);
    expectWrappedToBox(first, "Head Office Building Two", GuiBannerText().second);
  };
  ExpectModal modal([&](wxDialog* d) { return modals(d); });
  EXPECT_TRUE(GuiRunBannerDialog(parent()));
  EXPECT_EQ(splitCrLf(GuiBannerText().first).front(), "one");
}

TEST_F(FaxBannerTest, WithNoneOfTheThreeFacesTheThirdIsStillUsed) {
  GuiGlobals().lineDataFaces[0] = "Missing One";
  GuiGlobals().lineDataFaces[1] = "Missing Two";
  GuiGlobals().lineDataFaces[2] = "Missing Three";
  // With no face reported as present the choice ends at the third name and the font is still
  // created, so the boxes never lack a font.
  GuiFontFaceExistsHook() = [](const std::string&) { return false; };
  EXPECT_EQ(GuiFixedFontFace(), "Missing Three");
  EXPECT_TRUE(GuiFixedFont().IsOk());
  EXPECT_NEAR(GuiFixedFont().GetPixelSize().y, 11, 1) << "the toolkit rounds through points";
  // The chosen face is kept with the font. Without dropping the font, a change of the hook would
  // not show in the next answer.
  GuiDeleteFixedFont();
  GuiFontFaceExistsHook() = [](const std::string& face) { return face == "Missing Two"; };
  EXPECT_EQ(GuiFixedFontFace(), "Missing Two");
  GuiDeleteFixedFont();
  GuiFontFaceExistsHook() = [](const std::string&) { return true; };
  EXPECT_EQ(GuiFixedFontFace(), "Missing One");
  // The fixture does not reset these names, so the test puts them back itself for the tests that
  // run after it.
  GuiGlobals().lineDataFaces[0] = "Courier New";
  GuiGlobals().lineDataFaces[1] = "Courier";
  GuiGlobals().lineDataFaces[2] = "Fixedsys";
}

TEST_F(FaxBannerTest, ThePrintHooksHandOnTheFaxAndBannerTextsAndLeaveOtherPrintersAlone) {
  int earlier = 0;
  // Has to be set before GuiInstallFaxBanner, which takes the hook it finds as the one to call for
  // printers that are not fax printers. No banner hook is set, so the case without an earlier one
  // is covered as well.
  GuiPrintDialogHooks().faxCover = [&](wxWindow*, QvrServerPrinter*, GuiServerPrintTexts&) {
    ++earlier;
    return true;
  };
  GuiInstallFaxBanner();
  QvrServerPrinter fax{}, banner{}, plain{};
  fax.kind = QVR_PRINTER_FAX;
  banner.kind = QVR_PRINTER_THIRD;
  plain.kind = QVR_PRINTER_PRINTER;
  Modals modals;
  modals.cover = [&](CFaxCoverDlg* d) {
    typeInto(d, ids::kControlFaxRecipientName, "Accounts");
    typeInto(d, ids::kControlFaxRecipientCompany, "Smith & Co");
    typeInto(d, ids::kControlFaxRecipientFax, "555-0100");
    typeInto(d, ids::kControlFaxSubject, "Statement");
    typeInto(d, ids::kControlFaxNotes, "call");
    ostrell::test::pressButton(d, kIdOk);
  };
  modals.banner = [&](CPrintBannerDlg* d) {
    typeInto(d, ids::kControlBannerFirst, "From us\nfloor 2");
    typeInto(d, ids::kControlBannerSecond, "To you");
    ostrell::test::pressButton(d, kIdOk);
  };
  ExpectModal modal([&](wxDialog* d) { return modals(d); });
  GuiServerPrintTexts texts;
  ASSERT_TRUE(GuiPrintDialogHooks().faxCover(parent(), &fax, texts));
  EXPECT_EQ(texts.text1, "Accounts");
  EXPECT_EQ(texts.text2, "Smith & Co");
  EXPECT_EQ(texts.rFax, "555-0100");
  EXPECT_EQ(texts.sFrom, "Pat Sender");
  EXPECT_EQ(texts.sCompany, "Sender Ltd");
  EXPECT_EQ(texts.sPhone, "555-0001");
  EXPECT_EQ(texts.sFax, "555-0002");
  EXPECT_EQ(texts.sCoverPage, "COVER1");
  EXPECT_EQ(texts.sSubject, "Statement");
  EXPECT_EQ(texts.notes, "call");
  GuiServerPrintTexts bannerTexts;
  ASSERT_TRUE(GuiPrintDialogHooks().banner(parent(), &banner, bannerTexts));
  EXPECT_EQ(bannerTexts.text1, "From us\r\nfloor 2");
  EXPECT_EQ(bannerTexts.text2, "To you");
  // Neither call opens a dialog for the ordinary printer. The fax hook passes it to the earlier
  // hook, and the banner hook answers true by itself, so printing goes on.
  EXPECT_TRUE(GuiPrintDialogHooks().faxCover(parent(), &plain, texts));
  EXPECT_TRUE(GuiPrintDialogHooks().banner(parent(), &plain, texts));
  EXPECT_EQ(earlier, 1) << "the hook set before answers the printers that are not ours";
  EXPECT_EQ(modals.shown, (std::vector<int>{111, 144}));
}

TEST_F(FaxBannerTest, Pictures) {
  book_.add("Adams Freight", false, "Ann Adams", "Adams Freight", "555-0101");
  book_.add("Smith & Co", true, "J. Smith", "Smith & Co", "555-0200");
  book_.add("Zeta Trading", false, "Zoe", "Zeta Trading", "555-0300");
  Modals modals;
  modals.book = [&](CFaxAddressBookDlg* b) {
    // Selects the public entry in the middle, so that the details below the list belong to a row
    // other than the first.
    b->List()->SetCurSel(1);
    ostrell::test::pictureForDeveloper(b, "fax-book-114.png");
    b->Hide();
    ostrell::test::pressButton(b, kIdCancel);
  };
  modals.add = [&](CFaxAddEntryDlg* a) {
    a->setText(ids::kControlFaxEntryName, "Jones Ltd");
    ostrell::test::pictureForDeveloper(a, "fax-add-113.png");
    a->Hide();
    ostrell::test::pressButton(a, kIdCancel);
  };
  modals.sender = [&](CFaxSenderDlg* g) {
    ostrell::test::pictureForDeveloper(g, "fax-sender-112.png");
    g->Hide();
    ostrell::test::pressButton(g, kIdCancel);
  };
  modals.cover = [&](CFaxCoverDlg* d) {
    typeInto(d, ids::kControlFaxRecipientName, "Mary Jones");
    typeInto(d, ids::kControlFaxRecipientCompany, "Jones Ltd");
    typeInto(d, ids::kControlFaxRecipientFax, "555-0300");
    typeInto(d, ids::kControlFaxSubject, "Statement of account");
    typeInto(d, ids::kControlFaxNotes, "Please find the statement attached.\nCall us with any question.");
    ostrell::test::pictureForDeveloper(d, "fax-cover-111.png");
    d->Hide();
    ostrell::test::pressButton(d, ids::kControlFaxAddressBook);
    ostrell::test::pressButton(d, ids::kControlFaxAddToBook);
    ostrell::test::pressButton(d, ids::kControlFaxSender);
    ostrell::test::pressButton(d, kIdCancel);
  };
  modals.banner = [&](CPrintBannerDlg* d) {
    typeInto(d, ids::kControlBannerFirst, "Accounts Department\nRoom 12");
    typeInto(d, ids::kControlBannerSecond, "Print room\nBasement");
    ostrell::test::pictureForDeveloper(d, "banner-144.png");
    d->Hide();
    ostrell::test::pressButton(d, kIdCancel);
  };
  runCover(modals);
  ExpectModal modal([&](wxDialog* d) { return modals(d); });
  GuiRunBannerDialog(parent());
  // The cover comes first, then the dialogs opened from it in the order of its button presses, and
  // the banner from its own run at the end.
  EXPECT_EQ(modals.shown, (std::vector<int>{111, 114, 113, 112, 144}));
}

// ---- Prints against the archive-backed peer ----

// The client logged on to a loopback server that answers from the fixture
// archive. The server's print exit is a stand-in that writes down the option
// and notes files of each job, so a test reads what the server received.
class FaxPrintPeerTest : public folder_fixture::FolderWindowFixture {
 protected:
  // The folders, links and variables have to be ready before the base class sets up, since that is
  // where the server and the client start and they take their paths from the environment.
  void SetUp() override {
    namespace fs = std::filesystem;
    // A private install folder: the build's programs and libraries, and the
    // stand-in in the place of the print exit.
    install_ = dirs_ / "install";
    records_ = dirs_ / "records";
    for (const fs::path& p : {install_, records_, dirs_ / "print1"}) fs::create_directories(p);
    for (const auto& e : fs::directory_iterator(ostrell::peer::binDir())) {
      if (e.path().filename() != "qvrprt.sh") fs::create_symlink(e.path(), install_ / e.path().filename());
    }
    fs::create_symlink(ostrell::test::inBuildTree(OSTRELL_PRINTCONV_FIXTURES_IN_BUILD) / "qvrprt.sh", install_ / "qvrprt.sh");
    env_.emplace_back(std::make_unique<ScopedEnv>("OSTRELL_INSTALL_DIR", install_.string() + "/"));
    env_.emplace_back(std::make_unique<ScopedEnv>("QVR_PRINT_PATH", (dirs_ / "print1").string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("OSTRELL_PRINT_RECORD_DIR", records_.string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("QVR_SERVER_PRINT_CONTROL_FILE", std::nullopt));
    env_.emplace_back(std::make_unique<ScopedEnv>("QVR_SERVER_PRINT_RESOURCES", std::nullopt));
    FolderWindowFixture::SetUp();
    GuiPrintDialogHooks() = GuiPrintDialogHooksTable{};
    GuiPrintInput() = GuiPrintInputs{};
    GuiPrintChoice() = GuiPrintChoices{};
    GuiFaxServices() = GuiFaxServicesTable{};
    GuiBoxBeepHook() = [] {};
  }
  void TearDown() override {
    GuiPrintDialogHooks() = GuiPrintDialogHooksTable{};
    GuiPrintChoice() = GuiPrintChoices{};
    GuiBoxBeepHook() = nullptr;
    // The client's side goes down first, while the peer can still answer it. The peer follows, and
    // the environment is restored last, when nothing that used it is running.
    FolderWindowFixture::TearDown();
    // The peer is missing if the setup failed before the server was defined. Otherwise a request
    // that it could not answer fails the test, even if the client coped with it.
    if (peer_) {
      EXPECT_TRUE(peer_->unserved().empty());
    }
    peer_.reset();
    env_.clear();
  }
  // Three line-data invoices in a folder of their own.
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    namespace archive = folder_fixture::archive;
    // Starts from the standard archive and widens rights in its first application group, then adds
    // the folder and its documents. Base class tests are not touched, as the model is built anew
    // on each call.
    archive::ArchiveModel m = archive::standardArchive();
    m.appGroups[0].fields[0].mask |= 0x1;
    for (auto& perm : m.appGroups[0].perms) {
      if (perm.id == 1) perm.docPerms = -1;
    }
    archive::FolderDef invoices;
    invoices.fid = 7301;
    invoices.name = kInvoices;
    invoices.description = "Invoices";
    invoices.agids = {5001};
    archive::FolderFieldDef account;
    account.name = account.description = "Account";
    account.type = 'S';
    account.qual = 'B';
    account.maps = {{0, -1}};
    account.use.queryOrder = account.use.dsplOrder = 1;
    account.use.ops = 1 | 256;
    account.use.defOp = 1;
    invoices.fields = {account};
    invoices.apps = {{5001, {6001, 6002}}};
    invoices.perms = {{0, 1, -1}, {1, 0xEF, -1}};
    m.folders.push_back(invoices);
    for (int i = 0; i < 3; ++i) {
      archive::DocumentDef d;
      d.agid = 5001;
      d.aid = 6001;
      d.objectName = "3FAA";
      const std::string n = std::to_string(i);
      // The number runs through the values, so the last document has "B-0002", "2002" and "2.25".
      // This keeps the hits apart while their type stays the same.
      d.values = {"B-000" + n, "200" + n, n + ".25", "19100", "1641600000", "INVTXT"};
      d.data = "1INVOICE 200" + n + "\n";
      d.comp = 'O';
      m.documents.push_back(d);
    }
    return m;
  }
  static constexpr const char* kInvoices = "Invoices";

  void defineServer(const std::string& section) override {
    peer_ = std::make_unique<ostrell::peer::ArchivePeer>(root_);
    GuiWriteProfileEntry(section.c_str(), "HOST", ostrell::peer::ArchivePeer::kHost, true);
    GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "0", true);
    // The peer has to exist before this line, because its port is known after it was created. The
    // settings are stored as text, numbers included.
    GuiWriteProfileEntry(section.c_str(), "PORT", std::to_string(peer_->port()).c_str(), true);
    GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
  }

  // The folder window with one line-data hit selected.
  CFolderDlg* selectOneHit() {
    CFolderDlg* window = open(kInvoices);
    if (window == nullptr) return nullptr;
    // The folder window's own search, as the user starts it.
    GuiCriteriaRow& account = row(window, 0);
    // The operator LIKE with a lone percent sign matches any account, so the search returns the
    // folder's documents without naming one.
    window->ApplyOperator(account, QVR_OP_LIKE);
    CFolderDlg::SetValueText(account.first, "%");
    window->ValueEditFocused(account.first);
    {
      ScriptedAnswers boxes;
      ostrell::test::pressButton(window, ids::kControlSearch);
      ostrell::test::processPending();
      // The text at index 0 is read when the expectation fails, and there is one then; with no
      // message box the expression is never evaluated.
      EXPECT_TRUE(boxes.asked().empty()) << boxes.texts()[0];
    }
    const int count = window->DocList()->GetRowCount();
    // Clears row 0 in case the list selected it by itself. Otherwise it could be printed along
    // with the row picked below, and a second job would confuse the records.
    window->DocList()->SelectRow(0, false);
    for (int row = 0; row < count; ++row) {
      QvrHit* hit = window->DocList()->GetRowHit(row);
      if (QvrCs_GetHitDocType(hit) == QVR_DOC_LINE) {
        window->DocList()->SelectRow(row, true);
        return window;
      }
    }
    ADD_FAILURE() << "no line-data hit among " << count;
    return nullptr;
  }

  // A printer of the server as the printer list holds one.
  void makePrinter(QvrServerPrinter& p, QvrPrinterInfo& info, const char* name, char kind) {
    std::snprintf(info.name, sizeof info.name, "%s", name);
    std::snprintf(info.destination, sizeof info.destination, "%s", name);
    info.kind = kind;
    p.name = info.name;
    p.kind = kind;
    p.self = &p;
    p.printer = &info;
    p.handle = GuiLogon().session;
  }

  // Prints the selected hits on the server printer of that row, answering
  // the fax cover or banner dialog with `dialog`.
  void printOn(CFolderDlg* window, int row, Modals& modals) {
    // Pressing OK in the print dialog opens the fax cover or the banner from within this handler.
    // The nested dialog comes back here, is no print dialog and so goes to the test's own answers;
    // it ends before the print dialog does.
    ExpectModal modal([&](wxDialog* d) {
      if (auto* print = dynamic_cast<CPrintDocDlg*>(d)) {
        print->setSelection(ids::kControlPrintServerPrinters, row);
        print->PressOk();
        return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(kIdCancel);
      }
      return modals(d);
    });
    GuiRunPrintDialog(nullptr, window, nullptr, false);
  }

  // What the print exit found in the job's option and notes files.
  struct Received {
    std::string opts, notes;
  };
  // The print exit runs in its own time, so its records are polled for up to 20 seconds. An empty
  // answer means that no complete record arrived by then.
  std::optional<Received> received() {
    namespace fs = std::filesystem;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : fs::directory_iterator(records_)) {
        if (e.path().extension() != ".rec") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        const std::string r = all.str();
        const size_t opts = r.find("\nopts=");
        const size_t notes = r.find("\nnotes=");
        // A record without both marks may still be in the making, so it is left in place and read
        // again on the next round.
        if (opts == std::string::npos || notes == std::string::npos) continue;
        // Removing the record makes each call answer a different job. Without it the second print
        // would be given the fax record again.
        fs::remove(e.path());
        Received got;
        // The mark "\nopts=" has 6 characters and "\nnotes=" has 7. From "\nopts=A\n\nnotes=hi\n"
        // come the options "A\n", with their own line break, and the notes "hi".
        got.opts = r.substr(opts + 6, notes - opts - 6);
        got.notes = r.substr(notes + 7);
        if (!got.notes.empty() && got.notes.back() == '\n') got.notes.pop_back();
        return got;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  ostrell::test::TempDir dirs_;
  std::filesystem::path install_, records_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<ostrell::peer::ArchivePeer> peer_;
};

TEST_F(FaxPrintPeerTest, FaxAndBannerTextsReachTheServer) {
  CFolderDlg* window = selectOneHit();
  ASSERT_NE(window, nullptr);
  QvrServerPrinter fax{}, banner{};
  QvrPrinterInfo faxInfo{}, bannerInfo{};
  makePrinter(fax, faxInfo, "FAXLINE", QVR_PRINTER_FAX);
  makePrinter(banner, bannerInfo, "BANNER", QVR_PRINTER_THIRD);
  GuiPrintDialogHooks().listPrinters = [] { return std::vector<GuiLocalPrinter>{}; };
  GuiPrintDialogHooks().serverPrinters = [&](QvrHandle*) {
    GuiServerPrinterList list;
    list.offered = true;
    // The order matters: printOn chooses by row, so row 0 is the fax printer and row 1 the banner
    // printer.
    list.printers = {&fax, &banner};
    return list;
  };
  GuiInstallFaxBanner();
  // The sender comes from the logged-on user's record on the server.
  QvrUserFields* user = QvrCs_GetUserInfo(GuiLogon().session);
  ASSERT_NE(user, nullptr);
  // The record may hold a null name; an empty text is expected in the options then. The fax number
  // further down is treated the same way.
  const std::string senderName = user->name != nullptr ? user->name : "";

  ScriptedAnswers answers;
  Modals modals;
  const std::string notes = "Please call back before noon about the invoice of May";
  modals.cover = [&](CFaxCoverDlg* d) {
    d->setText(ids::kControlFaxSenderCompany, "Sender Ltd");
    d->setText(ids::kControlFaxSenderPhone, "555-0001");
    d->setText(ids::kControlFaxCoverPage, "COVER1");
    typeInto(d, ids::kControlFaxRecipientName, "Accounts");
    typeInto(d, ids::kControlFaxRecipientCompany, "Smith & Co");
    typeInto(d, ids::kControlFaxRecipientFax, "555-0100");
    typeInto(d, ids::kControlFaxSubject, "Statement");
    // A box of twenty characters breaks the line of notes.
    wxTextCtrl* b = box(d, ids::kControlFaxNotes);
    wxClientDC dc(b);
    dc.SetFont(b->GetFont());
    const wxSize frame = b->GetSize() - b->GetClientSize();
    b->SetSize(wxSize(dc.GetCharWidth() * 20 + frame.x, b->GetSize().y));
    // A notes line may have 50 characters and the whole text has 53, so it is cut after "of ". The
    // blank at the end belongs to the text and must arrive as well.
    typeInto(d, ids::kControlFaxNotes, notes.substr(0, 50));
    ostrell::test::pressButton(d, kIdOk);
  };
  printOn(window, 0, modals);
  EXPECT_EQ(modals.shown, std::vector<int>{111});
  EXPECT_TRUE(answers.asked().empty()) << answers.asked()[0].text;
  std::optional<Received> faxJob = received();
  ASSERT_TRUE(faxJob.has_value()) << "the print exit was not started";
  // Subject, cover page, sender name, company, phone and fax, then the
  // recipient's name, fax and company: a line each.
  EXPECT_EQ(faxJob->opts, "Statement\nCOVER1\n" + senderName + "\nSender Ltd\n555-0001\n" +
                              (user->fax != nullptr ? std::string(user->fax) : std::string()) +
                              "\nAccounts\n555-0100\nSmith & Co\n");
  EXPECT_EQ(faxJob->notes, GuiFaxText().notes);
  EXPECT_NE(faxJob->notes.find("\r\n"), std::string::npos) << faxJob->notes;
  std::string joined = faxJob->notes;
  // Takes out each CR LF in turn until none is left, which gives back the text as typed if the
  // wrap lost nothing.
  for (size_t at; (at = joined.find("\r\n")) != std::string::npos;) joined.erase(at, 2);
  EXPECT_EQ(joined, notes.substr(0, 50));

  modals.banner = [&](CPrintBannerDlg* d) {
    typeInto(d, ids::kControlBannerFirst, "Accounts Department\nRoom 12");
    typeInto(d, ids::kControlBannerSecond, "Print room");
    ostrell::test::pressButton(d, kIdOk);
  };
  printOn(window, 1, modals);
  // The same Modals object served both prints, so the cover of the first one is still at the head
  // of the list.
  EXPECT_EQ(modals.shown, (std::vector<int>{111, 144}));
  std::optional<Received> bannerJob = received();
  ASSERT_TRUE(bannerJob.has_value()) << "the print exit was not started";
  // Six FROM lines, then six TO lines.
  EXPECT_EQ(bannerJob->opts, "Accounts Department\nRoom 12\n\n\n\n\nPrint room\n\n\n\n\n\n");
  EXPECT_EQ(bannerJob->notes, "(none)") << "a banner sends no notes";
}

}  // namespace
