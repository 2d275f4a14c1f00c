// Message boxes: the scripted answerer, and the real box's buttons under the modal hook.
#include <wx/app.h>
#include <wx/display.h>
#include <wx/stattext.h>
#include <wx/generic/msgdlgg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/message_box.h"
#include "tests/support/gui/gui_test.h"

using namespace ostrell::ui;

namespace {

class MessageBoxTest : public ostrell::test::GuiTest {};

TEST_F(MessageBoxTest, ScriptedAnswersRecordWhatWasAsked) {
  ScriptedAnswers answers({kIdNo});
  MessageBoxRequest question;
  question.text = "Close the folder?";
  question.caption = "Ostrell";
  question.buttons = MessageButtons::YesNo;
  question.icon = MessageIcon::Question;
  EXPECT_EQ(showMessageBox(question), kIdNo);
  // The script has run out: a question is answered No and counted.
  EXPECT_EQ(showMessageBox(question), kIdNo);
  EXPECT_EQ(answers.unexpected(), 1);
  ASSERT_EQ(answers.asked().size(), 2u);
  EXPECT_EQ(answers.asked()[0].caption, "Ostrell");
  EXPECT_EQ(answers.texts()[1], "Close the folder?");
}

TEST_F(MessageBoxTest, AnswerersNestAndPutThePreviousBack) {
  ScriptedAnswers outer({kIdOk});
  {
    ScriptedAnswers inner({kIdCancel});
    MessageBoxRequest r;
    r.buttons = MessageButtons::OkCancel;
    EXPECT_EQ(showMessageBox(r), kIdCancel);
  }
  MessageBoxRequest r;
  EXPECT_EQ(showMessageBox(r), kIdOk);
  EXPECT_EQ(outer.asked().size(), 1u);
}

TEST_F(MessageBoxTest, TheRealBoxMapsItsButtonsToTheProgramsCodes) {
  struct Case {
    MessageButtons buttons;
    int wxAnswer;
    int want;
  } cases[] = {{MessageButtons::Ok, wxID_OK, kIdOk},         {MessageButtons::OkCancel, wxID_CANCEL, kIdCancel},
               {MessageButtons::YesNo, wxID_YES, kIdYes},    {MessageButtons::YesNo, wxID_NO, kIdNo},
               {MessageButtons::RetryCancel, wxID_OK, kIdRetry}};
  for (const Case& c : cases) {
    long style = 0;
    ostrell::test::ExpectModal expect([&](wxDialog* d) {
      style = d->GetWindowStyleFlag();
      EXPECT_EQ(d->GetTitle(), "Caption");
      return c.wxAnswer;
    });
    MessageBoxRequest r;
    r.text = "Text";
    r.caption = "Caption";
    r.buttons = c.buttons;
    EXPECT_EQ(showMessageBox(r), c.want);
    EXPECT_EQ(expect.count(), 1);
  }
}

// Esc, pressed on the real box, is the refusal: a question of Yes and No
// must never take it for Yes, its default button.
TEST_F(MessageBoxTest, EscOnTheRealBoxRefuses) {
  struct Case {
    MessageButtons buttons;
    int want;
  } cases[] = {{MessageButtons::YesNo, kIdNo}, {MessageButtons::YesNoCancel, kIdCancel},
               {MessageButtons::OkCancel, kIdCancel}};
  parent()->Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.buttons));
    ostrell::test::ExpectModal expect([](wxDialog*) { return static_cast<int>(wxID_NONE); });
    // The key goes through the box's own key handling, as a typed Esc does.
    // Not through the X server: the window tests share one, where the keys
    // may sit with another test's window.
    bool pressed = false;
    wxTimer esc;
    esc.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (wxWindow* w : wxTopLevelWindows) {
        auto* box = dynamic_cast<wxGenericMessageDialog*>(w);
        if (pressed || box == nullptr || !box->IsShownOnScreen()) continue;
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        key.m_uniChar = WXK_ESCAPE;
        key.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(key);
        pressed = true;
      }
    });
    esc.Start(200);
    MessageBoxRequest r;
    r.text = "Delete the selected notes?";
    r.buttons = c.buttons;
    r.owner = parent();
    EXPECT_EQ(showMessageBox(r), c.want);
    esc.Stop();
    EXPECT_TRUE(pressed);
  }
}

// A text with a word longer than a line (a deep path) or many words keeps
// the box within the screen, and the box shows all of it, broken into lines.
TEST_F(MessageBoxTest, ALongTextIsWrappedWithinTheScreen) {
  std::string path = "/srv/archive/notes";
  while (path.size() < 400) path += "/folder" + std::to_string(path.size());
  std::string words;
  for (int i = 0; i < 120; ++i) words += "word" + std::to_string(i) + " ";
  const std::string texts[] = {"The file " + path + " could not be opened.", words,
                               std::string(300, 'W') + "\n\nCheck the folder."};
  parent()->Show();
  const wxRect screen = wxDisplay(0u).GetGeometry();
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    wxString shownText;
    int width = 0;
    ostrell::test::ExpectModal expect([](wxDialog*) { return static_cast<int>(wxID_NONE); });
    wxTimer look;
    look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (wxWindow* w : wxTopLevelWindows) {
        auto* box = dynamic_cast<wxGenericMessageDialog*>(w);
        if (box == nullptr || !box->IsShownOnScreen() || !box->IsModal()) continue;
        ostrell::test::drawWindow(box);
        width = box->GetSize().GetWidth();
        // The window is kept within the screen by the toolkit anyway: what
        // shows whether the box fits is that nothing in it is cut off.
        const wxRect inside(box->GetClientSize());
        ASSERT_NE(box->GetSizer(), nullptr);
        EXPECT_LE(box->GetSizer()->CalcMin().GetWidth(), inside.GetWidth());
        for (wxWindow* child : box->GetChildren()) {
          EXPECT_TRUE(inside.Contains(child->GetRect())) << child->GetClassInfo()->GetClassName();
          EXPECT_LE(child->GetBestSize().GetWidth(), child->GetSize().GetWidth()) << child->GetLabel();
          if (auto* label = dynamic_cast<wxStaticText*>(child)) shownText += label->GetLabelText();
        }
        if (text == texts[0]) ostrell::test::pictureForDeveloper(box, "message-box-long-path.png");
        box->EndModal(wxID_OK);
      }
    });
    look.Start(200);
    MessageBoxRequest r;
    r.text = text;
    r.owner = parent();
    EXPECT_EQ(showMessageBox(r), kIdOk);
    look.Stop();
    EXPECT_GT(width, 0);
    EXPECT_LE(width, screen.GetWidth());
    // Every character is shown; only the breaks between lines differ.
    auto squeezed = [](wxString s) {
      s.Replace(" ", "");
      s.Replace("\n", "");
      return s;
    };
    EXPECT_EQ(squeezed(shownText), squeezed(wxString::FromUTF8(text)));
  }
}

// A box no one is there to answer (the end of the session) is ended from
// outside as though refused; without a box there is nothing to end.
TEST_F(MessageBoxTest, AShownBoxIsEndedFromOutsideAsRefused) {
  EXPECT_FALSE(endShownMessageBoxes());
  bool shown = false;
  // wxID_NONE lets the box show for real.
  ostrell::test::ExpectModal expect([&](wxDialog* d) {
    shown = true;
    EXPECT_EQ(d->GetTitle(), "Close the program");
    return static_cast<int>(wxID_NONE);
  });
  bool stillShown = false;
  wxTheApp->CallAfter([&] { stillShown = endShownMessageBoxes(); });
  MessageBoxRequest r;
  r.text = "Save the notes?";
  r.caption = "Close the program";
  r.buttons = MessageButtons::YesNo;
  r.owner = parent();
  parent()->Show();
  EXPECT_EQ(showMessageBox(r), kIdNo);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(stillShown);
  EXPECT_FALSE(endShownMessageBoxes());
}

}  // namespace
