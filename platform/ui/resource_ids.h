// Typed resource numbers. A program declares each number it asks its
// resource library for as one of these, in one header per program; the build
// reads those declarations and fails when the library lacks a number, or when
// a control or command number lies in the window ids wxWidgets keeps for
// itself (4999 to 5999) and the program does not take that range (its
// library is built with TOOLKIT_IDS; see resources.h for how the numbers are
// moved). Write each declaration on one line as
//   inline constexpr ostrell::ui::TextId kTextName{19104};
//   inline constexpr ostrell::ui::DialogName kAbout{"ABOUTBOX"};
// A range names every number from first to last.
#pragma once

#include <string_view>

namespace ostrell::ui {

struct TextId {
  int n;
  constexpr operator int() const { return n; }
};
struct TextRange {
  int first, last;
};
struct DialogId {
  int n;
  constexpr operator int() const { return n; }
};
// A dialog whose absence only removes a feature: not required of the library.
struct OptionalDialogId {
  int n;
  constexpr operator int() const { return n; }
};
struct MenuId {
  int n;
  constexpr operator int() const { return n; }
};
struct ToolBarId {
  int n;
  constexpr operator int() const { return n; }
};
struct BitmapId {
  int n;
  constexpr operator int() const { return n; }
};
struct CursorId {
  int n;
  constexpr operator int() const { return n; }
};
struct AccelId {
  int n;
  constexpr operator int() const { return n; }
};
// A control of some layout of the library.
struct ControlId {
  int n;
  constexpr operator int() const { return n; }
};
// A command: a window id that need not be in any layout (posted commands).
struct CommandId {
  int n;
  constexpr operator int() const { return n; }
};

// Resources kept by name.
struct TextName {
  const char* name;
  constexpr operator std::string_view() const { return name; }
};
struct DialogName {
  const char* name;
  constexpr operator std::string_view() const { return name; }
};
struct MenuName {
  const char* name;
  constexpr operator std::string_view() const { return name; }
};
struct ToolBarName {
  const char* name;
  constexpr operator std::string_view() const { return name; }
};
struct BitmapName {
  const char* name;
  constexpr operator std::string_view() const { return name; }
};
struct IconName {
  const char* name;
  constexpr operator std::string_view() const { return name; }
};
struct CursorName {
  const char* name;
  constexpr operator std::string_view() const { return name; }
};
struct AccelName {
  const char* name;
  constexpr operator std::string_view() const { return name; }
};

}  // namespace ostrell::ui
