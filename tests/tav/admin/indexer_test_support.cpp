/*
 * Prepares the process for window tests: starts the client services, makes the build's language
 * library current and sets the font, then lets a test run the event loop by hand. The services and
 * the library sit in function statics, so their first result, good or bad, holds for the whole
 * run. The dump helpers only format text and touch no shared state.
 */
#include "tests/tav/admin/indexer_test_support.h"

#include <wx/app.h>
#include <wx/font.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/ui/resources.h"
#include "tav/admin/admin_app.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/gui/env/env.h"
#include "tests/support/temp_dir.h"

namespace adm_indexer_test {

bool startClientServices() {
  std::setlocale(LC_ALL, "C.UTF-8");
  static const bool started = [] {
    QvrClientSettings s{};
    s.codePage = 1208;
    // Static, so the pointer put into s.localeFolder stays valid after the lambda has returned.
    static const std::string folder = ostrell::test::binDir().string();
    s.localeFolder = folder.c_str();
    return QvrCs_Init(&s) != 0;
  }();
  return started;
}

bool useLanguageLibrary() {
  // The static owner keeps the library loaded while it is the current one. A failed load is not
  // tried again.
  static std::unique_ptr<ostrell::ui::ResourceLibrary> library =
      ostrell::ui::ResourceLibrary::load((ostrell::test::binDir() / "locale/enu/qvrlga32.so").string());
  if (library == nullptr) {
    ADD_FAILURE() << "the language library of the build does not load";
    return false;
  }
  if (!ostrell::ui::ResourceLibrary::setCurrent(library.get())) {
    ADD_FAILURE() << "the language library does not become the current one";
    return false;
  }
  GuiEnv().kind = 'A';
  return true;
}

void makeParameterFont() {
  AdmApp().parameterFont = std::make_unique<wxFont>(
      wxFontInfo(wxSize(0, 12)).FaceName("Courier New").Family(wxFONTFAMILY_TELETYPE).Bold());
}

void idle(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    // With true, a Yield inside another one returns quietly instead of asserting.
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string pdfDumpPageMarker(int page) {
  return "\n------------- Page " + std::to_string(page) + " -------------\n\n";
}

std::string pdfDumpWord(const std::string& text, double ulh, double ulv, double lrh, double lrv) {
  char box[160];
  std::snprintf(box, sizeof box, "ul.h = %.2f\tul.v = %.2f\tlr.h = %.2f\tlr.v = %.2f\n", ulh, ulv, lrh, lrv);
  return text + "\n" + box + "\n";
}

}  // namespace adm_indexer_test
