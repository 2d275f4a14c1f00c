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

// A book is a zip archive (.htb): the controller reads it through the file
// system's archive handler, which wx leaves to the program to add.
void addArchiveHandler() {
  if (!wxFileSystem::HasHandlerForPath("file:book.htb#zip:index.html")) wxFileSystem::AddHandler(new wxArchiveFSHandler);
}
}  // namespace

void setHelpShower(HelpShower shower) { gShower = std::move(shower); }

bool showHelp(const std::string& book, HelpRequest request, int context, const std::string& key) {
  if (gShower) return gShower(book, request, context, key);
  if (book.empty() || !wxFileName::FileExists(wxString::FromUTF8(book))) return false;
  addArchiveHandler();
  auto& slot = controllers()[book];
  if (!slot) {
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
      // A context the book does not map opens the book at its first page,
      // not on an empty one.
      return slot->Display(context) || slot->DisplayContents();
    case HelpRequest::kSearch:
      // A search with no key opens the book at its index, where the reader
      // types one; the controller refuses an empty key.
      return key.empty() ? slot->DisplayIndex() : slot->KeywordSearch(wxString::FromUTF8(key));
  }
  return false;
}

}  // namespace ostrell::ui
