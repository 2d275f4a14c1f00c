// Command tables: one per window, mapping command numbers to handlers with
// rules that decide whether each command is enabled and checked.
//
// The rules are evaluated on wxUpdateUIEvent for menu items, tools and
// buttons. They also gate the command itself: a command that reaches the
// window from a menu, an accelerator, a toolbar, a button or a posted event
// runs only while its enable rule allows it, as the framework the program was
// designed on refused disabled commands (wxWidgets alone would run them).
//
// The table and its handlers see the program's own command numbers, also
// those moved out of wx's ids (see windowId in resources.h).
#pragma once

#include <functional>
#include <map>

class wxWindow;
class wxCommandEvent;
class wxUpdateUIEvent;

namespace ostrell::ui {

class CommandTable {
 public:
  using Handler = std::function<void(int command)>;
  using Rule = std::function<bool(int command)>;

  // Binds to the window; the table must outlive the window's event handling
  // (make it a member of the window).
  explicit CommandTable(wxWindow* window);
  ~CommandTable();
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  // A command or a range of commands. No enable rule: always enabled; no
  // check rule: the item's check mark is left alone.
  void add(int command, Handler handler, Rule enabled = {}, Rule checked = {});
  void addRange(int first, int last, Handler handler, Rule enabled = {}, Rule checked = {});
  // Only rules, for a command some other handler runs (the gate still applies).
  void addRule(int command, Rule enabled, Rule checked = {});

  bool knows(int command) const;
  bool isEnabled(int command) const;
  // Runs the command when it is known and enabled; answers whether it ran.
  bool run(int command);

 private:
  struct Entry {
    int last;
    Handler handler;
    Rule enabled;
    Rule checked;
  };
  const Entry* find(int command) const;
  void onCommand(wxCommandEvent& event);
  void onUpdate(wxUpdateUIEvent& event);

  wxWindow* window_;
  std::map<int, Entry> entries_;  // by first command of the range
};

// Posts a command to the window as a menu would send it (handled once the
// event loop runs), or sends it at once; the number is the program's own.
void postCommandEvent(wxWindow* target, int command);
void sendCommandEvent(wxWindow* target, int command);

}  // namespace ostrell::ui
