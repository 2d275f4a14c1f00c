// The PDF reader the PDF engine drives: its automation objects (the
// application, a document, a page and a page's size) reached by dispatch id,
// and the services its plug-ins use (menu items by name, the documents the
// reader has open, the reader's default printer).
//
// Objects are reference-counted (shared_ptr); a page keeps its document's
// data alive, so a page taken before the document closed stays safe to ask,
// though it no longer draws.
//
// Threads: every object belongs to the thread that made it (the engine makes
// one application per thread). The menu-item table and the list of open
// documents are shared and guarded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrell::gdi {
class DeviceContext;
}

namespace acro {

class Dispatch;

// An argument or result of a dispatch call.
struct Variant {
  enum class Kind { Empty, Bool, Short, Long, String, Object, Pointer };
  Kind kind = Kind::Empty;
  int32_t number = 0;  // Bool, Short, Long
  std::string text;
  std::shared_ptr<Dispatch> object;
  void* pointer = nullptr;

  static Variant ofBool(bool b) { return {Kind::Bool, b ? 1 : 0, {}, {}, nullptr}; }
  static Variant ofShort(int16_t v) { return {Kind::Short, v, {}, {}, nullptr}; }
  static Variant ofLong(int32_t v) { return {Kind::Long, v, {}, {}, nullptr}; }
  static Variant ofString(std::string_view s) { return {Kind::String, 0, std::string(s), {}, nullptr}; }
  static Variant ofObject(std::shared_ptr<Dispatch> o) { return {Kind::Object, 0, {}, std::move(o), nullptr}; }
  static Variant ofPointer(void* p) { return {Kind::Pointer, 0, {}, {}, p}; }
  bool isNumber() const { return kind == Kind::Bool || kind == Kind::Short || kind == Kind::Long; }
};

enum class InvokeKind { Method, PropertyGet };

enum class DispStatus {
  Ok,
  UnknownMember,  // no member of that id and kind
  BadArguments,   // wrong count or kinds of arguments
  Exception,      // the member failed: the automation exception of the caller's side
};

class Dispatch {
 public:
  virtual ~Dispatch() = default;
  // Calls member `id`; `result` may be null when the caller wants none.
  virtual DispStatus invoke(int32_t id, InvokeKind kind, std::span<const Variant> args, Variant* result) = 0;
};

// Member ids of the objects.
namespace AppMember {
inline constexpr int32_t MenuItemExecute = 5;  // (name) -> Bool
}
namespace DocMember {
inline constexpr int32_t Open = 1;         // (path) -> Bool
inline constexpr int32_t Close = 2;        // () -> Bool
inline constexpr int32_t GetNumPages = 6;  // () -> Long
inline constexpr int32_t AcquirePage = 17;  // (Long page from 0) -> Object, Empty when there is no such page
}  // namespace DocMember
namespace PageMember {
inline constexpr int32_t GetSize = 1;    // () -> Object (point)
inline constexpr int32_t GetDoc = 7;     // () -> Long: non-zero while the page's document is open
inline constexpr int32_t GetRotate = 13;  // () -> Short degrees
inline constexpr int32_t SetRotate = 14;  // (Short degrees) -> Bool
inline constexpr int32_t DrawEx = 15;     // (window, device context, Empty, Short x, Short y, Short zoom) -> Bool
}  // namespace PageMember
namespace PointMember {
inline constexpr int32_t X = 1;  // property -> Short
inline constexpr int32_t Y = 2;  // property -> Short
}  // namespace PointMember

// Class names the reader makes.
inline constexpr const char* kProgIdApp = "AcroExch.App";
inline constexpr const char* kProgIdPDDoc = "AcroExch.PDDoc";
// Error code of a class the reader does not know.
inline constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154u);

// Makes an object of the named class; null with *error set when it cannot.
std::shared_ptr<Dispatch> createDispatch(std::string_view progId, int32_t* error);

// --- for plug-ins

// A menu item a plug-in adds: run by the application's MenuItemExecute.
// The answer is whether the command could run.
using MenuCommand = std::function<bool()>;
void addMenuItem(const std::string& name, MenuCommand command);
void removeMenuItem(const std::string& name);
bool executeMenuItem(std::string_view name);

// Told the full path of each document the reader closes, on the closing
// thread, so that a plug-in lets go of what it opened of the file: the file
// is often deleted next, and a file still open keeps its space on the disk.
using CloseListener = std::function<void(const std::string& path)>;
void addCloseListener(const std::string& name, CloseListener listener);
void removeCloseListener(const std::string& name);

// The full path of a document the reader has open whose file name (the part
// after the last '/') is `fileName`; the calling thread's own documents first.
std::optional<std::string> openDocumentPath(std::string_view fileName);

// Where the reader prints: the value DEVICE of the key "windows" in the
// user's settings store, "printer,driver,port" (the desktop's own default
// printer is never read or changed).
inline constexpr const char* kDeviceKey = "windows";
inline constexpr const char* kDeviceName = "DEVICE";
struct PrinterDevice {
  std::string printer, driver, port;
};
PrinterDevice defaultPrinter();

// Called while the reader works (drawing, finding, printing), as a reader
// window would let its messages be handled; none by default.
void setMessagePump(std::function<void()> pump);
void pumpMessages();

// Prints pages (from 0) of a PDF file on the device: a port that is an
// absolute path receives the job as a PDF file; any other goes to the print
// system's destination named by the printer (its default when empty) with
// `title`. False when a page cannot be had or the job cannot be made.
bool printPages(const std::string& pdfPath, std::span<const int32_t> pages, const PrinterDevice& device,
                const std::string& title);

}  // namespace acro
