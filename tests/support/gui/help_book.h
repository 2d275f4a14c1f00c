// The help window as the user sees it, for the tests of the programs' help
// books: the page it opened, a page's text as it reads it, and a check that
// every entry of a book's contents and index leads to one of its pages.
#pragma once

#include <gtest/gtest.h>
#include <wx/filesys.h>
#include <wx/html/helpdata.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/stream.h>
#include <wx/txtstrm.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/help.h"

namespace ostrell::test {

inline wxHtmlHelpWindow* helpWindow() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* frame = dynamic_cast<wxHtmlHelpFrame*>(w); frame != nullptr && !frame->IsBeingDeleted())
      return frame->GetHelpWindow();
  return nullptr;
}

inline void closeHelpWindows() {
  std::vector<wxWindow*> frames;
  for (wxWindow* w : wxTopLevelWindows)
    if (dynamic_cast<wxHtmlHelpFrame*>(w) != nullptr) frames.push_back(w);
  for (wxWindow* w : frames) w->Close(true);
}

inline std::string openedHelpPage() {
  wxHtmlHelpWindow* help = helpWindow();
  return help != nullptr && help->GetHtmlWindow() != nullptr ? help->GetHtmlWindow()->GetOpenedPage().utf8_string()
                                                             : std::string();
}

// The text of a page of the book, read as the help window reads it; empty
// when the book has no such page.
inline std::string helpPageText(const wxString& location) {
  wxFileSystem files;
  std::unique_ptr<wxFSFile> file(files.OpenFile(location));
  if (!file || file->GetStream() == nullptr) return {};
  wxTextInputStream in(*file->GetStream());
  std::string text;
  while (!file->GetStream()->Eof()) text += in.ReadLine().utf8_string() + "\n";
  return text;
}

// Every entry of the book's contents and index leads to a page it holds.
inline void expectEveryEntryIsAPage(const std::string& book) {
  ASSERT_TRUE(ostrell::ui::showHelp(book, ostrell::ui::HelpRequest::kContents));
  wxHtmlHelpWindow* help = helpWindow();
  ASSERT_NE(help, nullptr);
  wxHtmlHelpData* data = help->GetData();
  ASSERT_NE(data, nullptr);
  const wxHtmlHelpDataItems& contents = data->GetContentsArray();
  const wxHtmlHelpDataItems& index = data->GetIndexArray();
  EXPECT_FALSE(contents.empty());
  EXPECT_FALSE(index.empty());
  for (const wxHtmlHelpDataItems* items : {&contents, &index}) {
    for (size_t i = 0; i < items->size(); ++i) {
      const wxHtmlHelpDataItem& item = (*items)[i];
      const wxString page = item.GetFullPath().BeforeFirst('#');
      EXPECT_FALSE(helpPageText(page).empty()) << item.name.utf8_string() << ": " << page.utf8_string();
    }
  }
}

}  // namespace ostrell::test
