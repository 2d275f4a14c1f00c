// Message boxes, and the answerer that stands in for the user in tests.
//
// Every box of a program goes through showMessageBox. While an answerer is
// installed no box is shown: the answerer records the request and answers a
// button, so a test can check what was asked and script what the user says.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

class wxWindow;

namespace ostrell::ui {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageIcon { None, Error, Warning, Information, Question };

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::Error;
  bool defaultSecond = false;  // the second button is the default
  int helpId = 0;              // the text number, for help
  bool rightToLeft = false;
  wxWindow* owner = nullptr;   // nullptr: the active top window
};

// Shows the box and answers the button: kIdOk, kIdCancel, kIdYes, kIdNo or kIdRetry.
int showMessageBox(const MessageBoxRequest& request);

// Ends every box now shown on the screen as though it were refused (Cancel,
// No, or its one button), so that the commands waiting on them return; for an
// end of the program that no one is there to answer. True while a box is
// still shown (its loop returns once the caller's event handler has).
bool endShownMessageBoxes();

class MessageBoxAnswerer {
 public:
  virtual ~MessageBoxAnswerer() = default;
  virtual int answer(const MessageBoxRequest& request) = 0;
};

// Installs an answerer (nullptr: real boxes again); answers the previous one.
MessageBoxAnswerer* setMessageBoxAnswerer(MessageBoxAnswerer* answerer);

// Answers the scripted buttons in order and records every request. When the
// script runs out it answers Cancel (No for a Yes/No box) and counts the box
// as unexpected. Installs itself for its lifetime.
class ScriptedAnswers : public MessageBoxAnswerer {
 public:
  ScriptedAnswers();
  explicit ScriptedAnswers(std::vector<int> script);
  ~ScriptedAnswers() override;

  void push(int button) { script_.push_back(button); }
  int answer(const MessageBoxRequest& request) override;

  const std::vector<MessageBoxRequest>& asked() const { return asked_; }
  std::vector<std::string> texts() const;
  int unexpected() const { return unexpected_; }

 private:
  std::deque<int> script_;
  std::vector<MessageBoxRequest> asked_;
  int unexpected_ = 0;
  MessageBoxAnswerer* previous_;
};

}  // namespace ostrell::ui
