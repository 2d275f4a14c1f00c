/*
 * Computes titles, paths, status texts and drawing objects from its arguments, and keeps one piece
 * of state: a working copy of the accelerator bindings. That copy is filled from the constant
 * defaults when it is first asked for, so callers need no set-up call, and the command lookup
 * reads the same copy that rebinding changes. File existence and command state come in as
 * callbacks, so the code needs neither the disk nor a window.
 */
#include "afpviewer/winvw_start_values.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr std::string_view kHelpFileName = "kvxwinvw.htb";
// A longer folder leaves no room for the separator and the file name within
// the 256 characters the help path may take.
constexpr std::size_t kLongestHelpFolder = 242;

// Command 0 leaves a key unbound. The last row must stay last, because the lookup walks until it
// meets accelId 0.
constexpr WinvwAccelKey kDefaultAccelKeys[] = {
    {"INST", 900, 520}, {"HOME", 901, 540}, {"CHOM", 902, 567}, {"END", 903, 0},   {"CEND", 904, 568},
    {"SUBT", 905, 583}, {"ADD", 906, 584},  {"F2", 907, 0},     {"F3", 908, 0},    {"F4", 909, 560},
    {"F5", 910, 562},   {"F6", 911, 561},   {"F7", 912, 565},   {"F8", 913, 566},  {"F9", 914, 0},
    {"F11", 915, 0},    {"F12", 916, 0},    {"AF1", 917, 0},    {"AF2", 918, 0},   {"AF3", 919, 0},
    {"AF5", 920, 0},    {"AF6", 921, 0},    {"AF7", 922, 569},  {"AF8", 923, 570}, {"AF9", 924, 0},
    {"AF10", 925, 0},   {"AF11", 926, 0},   {"AF12", 927, 0},   {"A", 954, 584},   {"B", 955, 0},
    {"C", 956, 541},    {"D", 957, 633},    {"E", 958, 0},      {"F", 959, 563},   {"G", 960, 548},
    {"H", 961, 0},      {"I", 962, 0},      {"J", 963, 0},      {"K", 964, 572},   {"L", 965, 582},
    {"M", 966, 573},    {"N", 967, 580},    {"O", 968, 501},    {"P", 969, 543},   {"Q", 970, 0},
    {"R", 971, 546},    {"S", 972, 547},    {"T", 973, 0},      {"U", 974, 564},   {"V", 975, 0},
    {"W", 976, 0},      {"X", 977, 0},      {"Y", 978, 0},      {"Z", 979, 544},   {"", 0, 0}};

WinvwAccelKey gAccelKeys[std::size(kDefaultAccelKeys)];
bool gAccelKeysSet = false;

WinvwAccelKey* accelKeys() {
  if (!gAccelKeysSet) WinvwResetAccelKeys();
  return gAccelKeys;
}

// Replaces only the first occurrence of the mark; a text without it stays as it is.
void fillPlaceholder(std::string& text, std::string_view mark, int value) {
  if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), std::to_string(value));
}

}  // namespace

std::string WinvwFrameTitle(std::string_view programTitle, int instance, bool sessionId, char instanceLetter) {
  // "Viewer" with instance 2, session ids on and letter B gives "Viewer:2B". The cut comes first,
  // so it never removes the suffixes.
  std::string title(programTitle.substr(0, 59));
  if (instance > 0 && sessionId) title += ":" + std::to_string(instance);
  if (instanceLetter != 0) title += instanceLetter;
  return title;
}

std::string WinvwHelpPath(const std::string& programFolder, const std::string& resourceFolder,
                          const std::function<bool(const std::string&)>& fileExists) {
  if (!resourceFolder.empty()) {
    const std::string beside = resourceFolder + "/" + std::string(kHelpFileName);
    if (fileExists(beside)) return beside;
  }
  // 242 characters of folder, the separator and the 12 of the file name make 255, which leaves one
  // for a terminator.
  if (programFolder.size() > kLongestHelpFolder) return {};
  return programFolder + "/" + std::string(kHelpFileName);
}

const WinvwAccelKey* WinvwAccelKeys() { return accelKeys(); }
WinvwAccelKey* WinvwMutableAccelKeys() { return accelKeys(); }
void WinvwResetAccelKeys() {
  // Overwrites the same array, so pointers handed out earlier stay valid and see the defaults
  // again.
  std::copy(std::begin(kDefaultAccelKeys), std::end(kDefaultAccelKeys), gAccelKeys);
  gAccelKeysSet = true;
}

int WinvwAcceleratorCommand(int accelId, const std::function<bool(int)>& enabled) {
  for (const WinvwAccelKey* k = accelKeys(); k->accelId != 0; ++k) {
    // Id 909 finds F4 and returns 560 if that command is enabled; id 907 finds F2 with command 0,
    // and the callback is not asked.
    if (k->accelId != accelId) continue;
    return k->command != 0 && enabled(k->command) ? k->command : 0;
  }
  return 0;
}

WinvwDrawingObjects WinvwMakeDrawingObjects() {
  using namespace ostrell::gdi;
  const Colour colours[7] = {rgb(0, 0, 0),   rgb(255, 255, 255), rgb(128, 128, 128), rgb(180, 0, 0),
                             rgb(0, 180, 0), rgb(0, 0, 180),     rgb(200, 200, 0)};
  WinvwDrawingObjects o;
  for (int i = 0; i < 7; ++i) {
    // A pen and the brush at the same index share a colour; index 7 is the null pair.
    o.pens[i] = Pen{PenStyle::Solid, 0, colours[i]};
    o.brushes[i] = Brush{BrushStyle::Solid, colours[i]};
  }
  o.pens[7] = Pen{PenStyle::Null, 0, 0};
  o.brushes[7] = Brush{BrushStyle::Null, 0};
  o.dottedBlack = Pen{PenStyle::Dot, 0, colours[0]};
  o.dottedRed = Pen{PenStyle::Dot, 0, colours[3]};
  o.dottedGreen = Pen{PenStyle::Dot, 0, colours[4]};
  o.dottedBlue = Pen{PenStyle::Dot, 0, colours[5]};
  return o;
}

std::string WinvwPageFieldText(std::string_view pageOnly, std::string_view pageOfCount, int page, int count,
                               bool countKnown) {
  std::string text(countKnown ? pageOfCount : pageOnly);
  fillPlaceholder(text, "%1", page);
  if (countKnown) fillPlaceholder(text, "%2", count);
  return text;
}
