// Message boxes of the client: errors, questions, results, and the DDE message modes.
#include <wx/frame.h>

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tests/support/gui/gui_test.h"

namespace {

using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::MessageButtons;
using ostrell::ui::MessageIcon;
using ostrell::ui::ScriptedAnswers;

// Each test runs against a started client environment whose main window is parent(). Scripted
// answerers stand in for the user: they supply the button ids and record the requests, which the
// tests then read back through asked() and texts().
class MessagesTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Lives until SetUp returns, so a box raised during start-up gets a scripted answer instead of
    // waiting for a user.
    ScriptedAnswers quiet;
    char program[] = "qvrgui32";
    char* argv[] = {program, nullptr};
    GuiSetCommandLine(1, argv);
    // A failed assertion here skips the test body, but TearDown still runs.
    ASSERT_TRUE(GuiInitClientEnvironment('C'));
    GuiSetMainWindowContext(parent(), "Ostrell Client", nullptr);
    // The flags outlive a single test, and the DDE test leaves its message mode at 2, so each test
    // starts from a fresh set.
    GuiMsgFlags() = GuiMessageFlags();
  }
  void TearDown() override {
    // Detaches the window before the base TearDown, so the message code no longer refers to
    // parent() by then.
    GuiSetMainWindowContext(nullptr, "", nullptr);
    GuiTermClientEnvironment();
    GuiTest::TearDown();
  }
};

TEST_F(MessagesTest, ErrorsShowTheNumberedTextWithTheCaption) {
  ScriptedAnswers answers;
  const char* server = "archive1";
  GuiShowErrorArgs(20003, {GuiArgText(server)});
  // Must be an ASSERT, because the next line indexes the first request.
  ASSERT_EQ(answers.asked().size(), 1u);
  const ostrell::ui::MessageBoxRequest& r = answers.asked()[0];
  EXPECT_EQ(r.text, "Unable to communicate with server archive1.");
  EXPECT_EQ(r.caption, "Ostrell Client");
  EXPECT_EQ(r.icon, MessageIcon::Error);
  EXPECT_EQ(r.buttons, MessageButtons::Ok);
  EXPECT_TRUE(GuiMsgFlags().errorShown);
  EXPECT_FALSE(GuiMsgFlags().boxShowing);
  EXPECT_TRUE(parent()->IsEnabled());  // enabled again after the box
  // A text the library lacks is empty; the box still shows.
  GuiShowErrorArgs(4242);
  // The answerer keeps adding to one list: index 0 is the 20003 error, 1 the unknown number 4242,
  // 2 the finished text.
  EXPECT_EQ(answers.texts()[1], "");
  GuiMessageBoxText("finished text");
  EXPECT_EQ(answers.texts()[2], "finished text");
}

TEST_F(MessagesTest, TheContextWindowIsDisabledWhileTheBoxShows) {
  // Samples the state from inside answer(), while the box counts as showing. The initial values
  // are the opposite of the expected ones, so the test also fails if answer() is never called.
  struct Watch : ostrell::ui::MessageBoxAnswerer {
    wxWindow* window;
    bool flag = false, enabled = true;
    int answer(const ostrell::ui::MessageBoxRequest&) override {
      enabled = window->IsEnabled();
      flag = GuiMsgFlags().boxShowing;
      return kIdOk;
    }
  } watch;
  watch.window = parent();
  ostrell::ui::MessageBoxAnswerer* previous = ostrell::ui::setMessageBoxAnswerer(&watch);
  GuiShowErrorArgs(20003, {GuiArgText("x")});
  // Restored before watch goes out of scope, or the answerer pointer would dangle.
  ostrell::ui::setMessageBoxAnswerer(previous);
  EXPECT_FALSE(watch.enabled);
  EXPECT_TRUE(watch.flag);
  EXPECT_TRUE(parent()->IsEnabled());
}

TEST_F(MessagesTest, QuestionsAnswerYesOrNo) {
  // Answers are used up in order: Yes makes the first call true, No makes the second false.
  ScriptedAnswers answers({kIdYes, kIdNo});
  EXPECT_TRUE(GuiConfirm(20201, {GuiArgText("Delete?")}, true));
  EXPECT_FALSE(GuiConfirm(20201, {GuiArgText("Delete?")}, false));
  ASSERT_EQ(answers.asked().size(), 2u);
  EXPECT_EQ(answers.asked()[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(answers.asked()[0].icon, MessageIcon::Question);
  // The last argument of GuiConfirm decides whether the second button is the default.
  EXPECT_TRUE(answers.asked()[0].defaultSecond);
  EXPECT_FALSE(answers.asked()[1].defaultSecond);
}

TEST_F(MessagesTest, ResultsShowTheServersTextOrTheirReasonsText) {
  ScriptedAnswers answers;
  QvrInsert inserts[QVR_INSERT_COUNT] = {};
  // A text insert carries the string's address as an integer, and the type tag says how to read
  // it.
  inserts[0] = {reinterpret_cast<uintptr_t>("archive1"), QVR_INSERT_TEXT};
  QvrResult result{QVR_SEV_ERROR, QVR_REASON_COMM_FAILURE, inserts, 0, ""};
  GuiShowResult(&result);  // an empty server text: the reason's text
  result.serverMessage = "QVR1234E The server is stopping.";
  GuiShowResult(&result);
  // A null server text falls back to the reason just as an empty one does; reason 19 gives the
  // general text.
  result.serverMessage = nullptr;
  result.reason = 19;
  GuiShowResult(&result);
  result.reason = 85;
  result.inserts = nullptr;
  GuiShowResult(&result);
  EXPECT_EQ(answers.texts(), (std::vector<std::string>{"Unable to communicate with server archive1.",
                                                       "QVR1234E The server is stopping.",
                                                       "The operation failed for a reason the client does not know.",
                                                       "The operation failed for a reason the client does not know."}));
  // GuiReportResult shows nothing for reason 0, and the time-out hook runs for reason 6.
  int rearmed = 0;
  // The hook captures a local by reference, so it is cleared at the end of the test.
  GuiSetTimeoutResultHook([&] { ++rearmed; });
  result.reason = 0;
  GuiReportResult(&result);
  // Still the four boxes from the GuiShowResult calls above.
  EXPECT_EQ(answers.asked().size(), 4u);
  result.reason = QVR_REASON_TIMED_OUT;
  GuiReportResult(&result);
  EXPECT_EQ(rearmed, 1);
  GuiSetTimeoutResultHook({});
}

TEST_F(MessagesTest, DdeMessageModesHideErrorsButNotQuestions) {
  ScriptedAnswers answers({kIdYes});
  GuiMsgFlags().ddeCommandRunning = true;
  // While a command runs, mode 2 suppresses the error, yet the question below still appears and
  // takes the scripted Yes.
  GuiMsgFlags().ddeUserMessageMode = 2;
  GuiShowErrorArgs(20003, {GuiArgText("x")});
  EXPECT_TRUE(answers.asked().empty());
  EXPECT_TRUE(GuiConfirm(20201, {GuiArgText("Go on?")}, false));
  EXPECT_EQ(answers.asked().size(), 1u);
  // Mode 1 hides errors only while the main window is hidden or minimised.
  GuiMsgFlags().ddeUserMessageMode = 1;
  parent()->Hide();
  GuiShowErrorArgs(20003, {GuiArgText("x")});
  // The count stays at 1 while the window is hidden and reaches 2 once it is shown.
  EXPECT_EQ(answers.asked().size(), 1u);
  parent()->Show();
  GuiShowErrorArgs(20003, {GuiArgText("x")});
  EXPECT_EQ(answers.asked().size(), 2u);
  // Without a running command the mode has no effect, so mode 2 lets the third box through.
  GuiMsgFlags().ddeCommandRunning = false;
  GuiMsgFlags().ddeUserMessageMode = 2;
  GuiShowErrorArgs(20003, {GuiArgText("x")});
  EXPECT_EQ(answers.asked().size(), 3u);
  parent()->Hide();
}

TEST_F(MessagesTest, TheConfirmCallbackOfTheLibrary) {
  ScriptedAnswers answers({kIdOk, ostrell::ui::kIdCancel, kIdOk});
  const char* inserts[] = {"VOL001", nullptr};
  // The callback returns 0 for OK and 1 for Cancel; the insert list ends with a null pointer.
  EXPECT_EQ(GuiConfirmCallback(0, inserts), 0);
  EXPECT_EQ(GuiConfirmCallback(0, inserts), 1);
  EXPECT_EQ(GuiConfirmCallback(7, nullptr), 0);
  EXPECT_EQ(answers.texts()[0], "Please insert the volume VOL001 and press OK.");
  EXPECT_EQ(answers.asked()[0].buttons, MessageButtons::OkCancel);
  EXPECT_EQ(answers.asked()[0].icon, MessageIcon::Question);
  EXPECT_EQ(answers.texts()[2], "The operation failed for a reason the client does not know.");
}

TEST_F(MessagesTest, SharedBuffers) {
  EXPECT_STREQ(GuiGetText(18910), "January");
  const char* server = "a1";
  EXPECT_STREQ(GuiFormatText(20003, {GuiArgText(server)}), "Unable to communicate with server a1.");
  // Number 0 takes its template from the work buffer, so the buffer must be filled first; %1 and
  // %2 become 1 and 2.
  std::strcpy(GuiWorkBuffer(), "%1-%2");
  EXPECT_STREQ(GuiFormatText(0, {GuiArgValue(1), GuiArgValue(2)}), "1-2");
  // SetUp passes only a program name, so these are the values with no command-line option given.
  EXPECT_EQ(GuiShowLogoSeconds(), 2u);
  EXPECT_EQ(GuiLineDataConversion(), 1u);
}

}  // namespace
