// Help books over wxHtmlHelpController, one controller per book so that a
// second book (one a DDE client names) does not mix with the program's.
#include "platform/ui/help.h"

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/html/helpctrl.h>

#include <map>
#include <memory>

namespace ostrell::ui {

namespace {
HelpShower gShower;

std::map<std::string, std::unique_ptr<wxHtmlHelpController>>& controllers() {
  static std::map<std::string, std::unique_ptr<wxHtmlHelpController>> all;
  return all;
}
}  // namespace

void setHelpShower(HelpShower shower) { gShower = std::move(shower); }

bool showHelp(const std::string& book, HelpRequest request, int context, const std::string& key) {
  if (gShower) return gShower(book, request, context, key);
  if (book.empty() || !wxFileName::FileExists(wxString::FromUTF8(book))) return false;
  auto& slot = controllers()[book];
  if (!slot) {
    // A book is a zip archive (.htb); the toolkit reads into one only through
    // its archive handler, and without it every book fails to load.
    static const bool archives = [] {
      wxFileSystem::AddHandler(new wxArchiveFSHandler);
      return true;
    }();
    (void)archives;
    slot = std::make_unique<wxHtmlHelpController>(wxHF_DEFAULT_STYLE);
    if (!slot->AddBook(wxFileName(wxString::FromUTF8(book)))) {
      controllers().erase(book);
      return false;
    }
  }
  switch (request) {
    case HelpRequest::kContents:
      return slot->DisplayContents();
    case HelpRequest::kContext:
      return slot->Display(context);
    case HelpRequest::kSearch:
      return slot->KeywordSearch(wxString::FromUTF8(key));
  }
  return false;
}

}  // namespace ostrell::ui
