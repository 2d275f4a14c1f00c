// Command tables with their update and gate handlers.
#include "platform/ui/commands.h"

#include <wx/event.h>
#include <wx/menu.h>
#include <wx/window.h>

#include "platform/ui/resources.h"

namespace ostrell::ui {

// Routes a window's menu, button and update events through one map of command ranges. The event
// handlers turn the window id into the program's number, find its entry and ask the entry's rules
// before acting; run() does the same without an event. Events without an entry are skipped, so
// other handlers still get them. The bindings point at this table, so the destructor must remove
// them while the window exists.
CommandTable::CommandTable(wxWindow* window) : window_(window) {
  window_->Bind(wxEVT_MENU, &CommandTable::onCommand, this);
  window_->Bind(wxEVT_BUTTON, &CommandTable::onCommand, this);
  window_->Bind(wxEVT_UPDATE_UI, &CommandTable::onUpdate, this);
}

CommandTable::~CommandTable() {
  window_->Unbind(wxEVT_MENU, &CommandTable::onCommand, this);
  window_->Unbind(wxEVT_BUTTON, &CommandTable::onCommand, this);
  window_->Unbind(wxEVT_UPDATE_UI, &CommandTable::onUpdate, this);
}

void CommandTable::add(int command, Handler handler, Rule enabled, Rule checked) {
  addRange(command, command, std::move(handler), std::move(enabled), std::move(checked));
}

void CommandTable::addRange(int first, int last, Handler handler, Rule enabled, Rule checked) {
  // The first number is the key, so a later call with the same one replaces the whole entry,
  // handler and rules together.
  entries_[first] = Entry{last, std::move(handler), std::move(enabled), std::move(checked)};
}

void CommandTable::addRule(int command, Rule enabled, Rule checked) {
  add(command, {}, std::move(enabled), std::move(checked));
}

const CommandTable::Entry* CommandTable::find(int command) const {
  // Steps back from the first range starting above the command to the nearest at or below it. With
  // ranges 100 to 110 and 200 to 200, 105 finds the first; 150 lands there too but lies past 110,
  // so the answer is nullptr. Ranges must not overlap, as one entry alone is tested.
  auto it = entries_.upper_bound(command);
  if (it == entries_.begin()) return nullptr;
  --it;
  return command <= it->second.last ? &it->second : nullptr;
}

bool CommandTable::knows(int command) const { return find(command) != nullptr; }

bool CommandTable::isEnabled(int command) const {
  const Entry* e = find(command);
  return e != nullptr && (!e->enabled || e->enabled(command));
}

bool CommandTable::run(int command) {
  const Entry* e = find(command);
  if (e == nullptr || !e->handler || (e->enabled && !e->enabled(command))) return false;
  // Copy: the handler may change the table.
  Handler handler = e->handler;
  handler(command);
  return true;
}

// Events carry window ids; the table and its handlers know the program's numbers.
void CommandTable::onCommand(wxCommandEvent& event) {
  const int command = programId(event.GetId());
  const Entry* e = find(command);
  if (e == nullptr) {
    event.Skip();
    return;
  }
  if (e->enabled && !e->enabled(command)) return;  // refused, as a disabled command is
  // An entry with rules alone has passed its gate here and leaves the work to another handler.
  if (!e->handler) {
    event.Skip();
    return;
  }
  Handler handler = e->handler;
  handler(command);
}

void CommandTable::onUpdate(wxUpdateUIEvent& event) {
  const int command = programId(event.GetId());
  const Entry* e = find(command);
  if (e == nullptr) {
    event.Skip();
    return;
  }
  event.Enable(!e->enabled || e->enabled(command));
  if (!e->checked) return;
  // A rule may cover a range in which only some items carry a check mark;
  // the toolkit refuses to check a plain menu item.
  if (auto* menu = dynamic_cast<wxMenu*>(event.GetEventObject()))
    if (wxMenuItem* item = menu->FindItem(event.GetId()); item != nullptr && !item->IsCheckable()) return;
  event.Check(e->checked(command));
}

void postCommandEvent(wxWindow* target, int command) {
  if (target == nullptr) return;
  auto* event = new wxCommandEvent(wxEVT_MENU, windowId(command));
  event->SetEventObject(target);
  // wx deletes the queued event after handling it, hence the allocation with new.
  wxQueueEvent(target->GetEventHandler(), event);
}

void sendCommandEvent(wxWindow* target, int command) {
  if (target == nullptr) return;
  wxCommandEvent event(wxEVT_MENU, windowId(command));
  event.SetEventObject(target);
  target->GetEventHandler()->ProcessEvent(event);
}

}  // namespace ostrell::ui
