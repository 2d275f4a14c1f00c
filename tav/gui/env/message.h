// Messages of the clients: numbered texts with typed inserts, error and
// question boxes with one owner and caption, client-services results, and the
// shared text buffers.
//
// Inserts are %1 to %9. An insert the caller did not give, or a text insert
// that is a null pointer, prints as the empty text. Every other character,
// a '%' before anything but a digit 1 to 9 included, is copied.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tav/cs/api/qvrcs.h"

class wxWindow;
class wxStatusBar;

// One insert: data points to the value, or is the value itself for types 9 and 10.
struct GuiMsgArg {
  const void* data;
  int type;
};

enum GuiMsgArgType {
  kGuiArgText = 0,       // char*
  kGuiArgChar = 1,       // char*: its first character
  kGuiArgInt = 2,        // int*
  kGuiArgUnsigned = 3,   // unsigned*
  kGuiArgShort = 4,      // short*
  kGuiArgUShort = 5,     // unsigned short*
  kGuiArgLong = 6,       // int32_t*: a long of the records the library hands over is 32 bits
  kGuiArgULong = 7,      // uint32_t*
  kGuiArgDouble = 8,     // double*: with the precision and the user's decimal character
  kGuiArgValue = 9,      // the long value itself
  kGuiArgTextId = 10,    // a text number: the text from the language library
  kGuiArgInt64 = 11      // int64_t*
};

inline GuiMsgArg GuiArgText(const char* text) { return {text, kGuiArgText}; }
inline GuiMsgArg GuiArgValue(long value) {
  return {reinterpret_cast<const void*>(static_cast<intptr_t>(value)), kGuiArgValue};
}
inline GuiMsgArg GuiArgTextId(int id) { return {reinterpret_cast<const void*>(static_cast<intptr_t>(id)), kGuiArgTextId}; }
inline GuiMsgArg GuiArgDouble(const double* value) { return {value, kGuiArgDouble}; }

// The decimal character type-8 inserts use (from the client environment).
char GuiDecimalChar();

// Formats a text with inserts; the result is bounded by nothing but memory.
std::string GuiFormatMessageText(std::string_view text, int precision, const GuiMsgArg* args, int count);

// The Part's form: textId 0 means work already holds the text, otherwise the
// text is loaded into work (workSize bytes with its terminating zero). The
// result goes to out, cut to outSize bytes with its terminating zero.
void GuiFormatMessage(int textId, int precision, const GuiMsgArg* args, int count, char* work, int workSize, char* out,
                      int outSize);

// The text of a reason of a client-services result.
int GuiReasonTextId(uint32_t reason);

// Boxes. GuiMessageBox shows an error (not while a DDE command runs in user
// message mode 2, or mode 1 with the main window hidden or minimised).
void GuiMessageBox(int textId, int precision, const GuiMsgArg* args, int count);
void GuiMessageBoxText(const char* text);
// A Yes/No question: 6 (Yes) or 7 (No).
int GuiAskQuestion(int textId, int precision, const GuiMsgArg* args, int count, bool defaultSecond);
// Up to five inserts, precision 2.
void GuiShowErrorArgs(int textId, std::initializer_list<GuiMsgArg> args = {});
// Up to three inserts, with the active folder window disabled during the box.
void GuiShowMessage(int textId, std::initializer_list<GuiMsgArg> args = {});
// Up to two inserts: true for Yes.
bool GuiConfirm(int textId, std::initializer_list<GuiMsgArg> args, bool defaultSecond);
void GuiShowResult(const QvrResult* result);
void GuiReportResult(const QvrResult* result);

// The shared text buffer (500 bytes): valid until the next call that uses it.
const char* GuiGetText(int textId);
// Up to four inserts into the shared text buffer; textId 0 formats the text
// already in the shared work buffer (GuiWorkBuffer).
const char* GuiFormatText(int textId, std::initializer_list<GuiMsgArg> args = {});
char* GuiWorkBuffer();
inline constexpr int kGuiSharedBufferSize = 500;

// The confirmation callback handed to the client-services library.
int GuiConfirmCallback(int kind, const char* const* inserts);

// Message context: the window that owns the boxes (disabled while one shows),
// their caption and the status bar of busy texts. Reads Preferences SHOWLOGO
// and LINEDATA_CONVERSION.
void GuiSetMainWindowContext(wxWindow* mainWindow, const char* caption, wxStatusBar* statusBar);
wxWindow* GuiContextWindow();
wxStatusBar* GuiContextStatusBar();
const std::string& GuiMessageCaption();
unsigned GuiShowLogoSeconds();
unsigned GuiLineDataConversion();

// The active folder window (set by the folder windows; disabled during the
// boxes of GuiShowMessage, GuiConfirm and GuiReportResult).
void GuiSetActiveFolderWindow(wxWindow* window);
wxWindow* GuiActiveFolderWindow();
// Whether that window is there and shown.
bool GuiActiveFolderShown();

// Flags other Parts read and set.
struct GuiMessageFlags {
  bool boxShowing = false;
  bool errorShown = false;
  bool ddeCommandRunning = false;
  int ddeUserMessageMode = 0;
  // The program ends on a request no one answers (an end signal): what it
  // would still tell goes to the standard error instead of a box.
  bool unattended = false;
};
GuiMessageFlags& GuiMsgFlags();

// Called by GuiShowResult for reason 6 (the logon arms its unified logon again).
void GuiSetTimeoutResultHook(std::function<void()> hook);
