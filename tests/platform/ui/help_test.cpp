// Help books: a context the book maps opens its page; one it does not map
// opens the book at its first page instead of an empty one.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>

#include <cstdlib>
#include <string>

#include "platform/ui/help.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::ui::HelpRequest;
using ostrell::ui::showHelp;

class HelpTest : public ostrell::test::GuiTest {};

// The page the help window shows, or empty when there is no help window.
std::string openedPage() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* frame = dynamic_cast<wxHtmlHelpFrame*>(w))
      if (wxHtmlHelpWindow* help = frame->GetHelpWindow(); help != nullptr && help->GetHtmlWindow() != nullptr)
        return help->GetHtmlWindow()->GetOpenedPage().utf8_string();
  return {};
}

TEST_F(HelpTest, AContextTheBookDoesNotMapOpensItsFirstPage) {
  ostrell::test::TempDir dir;
  dir.write("book/book.hhp",
            "[OPTIONS]\r\nContents file=contents.hhc\r\nTitle=Test Book\r\nDefault topic=start.html\r\n");
  dir.write("book/contents.hhc",
            "<ul><li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Start\">"
            "<param name=\"Local\" value=\"start.html\"></object>"
            "<li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Page\">"
            "<param name=\"Local\" value=\"page.html\"><param name=\"ID\" value=\"4711\"></object></ul>\r\n");
  dir.write("book/start.html", "<html><body>Start</body></html>");
  dir.write("book/page.html", "<html><body>Page</body></html>");
  const std::string book = (dir / "test.htb").string();
  ASSERT_EQ(std::system(("cd '" + (dir / "book").string() + "' && zip -q '" + book + "' *").c_str()), 0);

  ASSERT_TRUE(showHelp(book, HelpRequest::kContext, 4711));
  EXPECT_NE(openedPage().find("page.html"), std::string::npos) << openedPage();
  ASSERT_TRUE(showHelp(book, HelpRequest::kContext, 132185));
  EXPECT_NE(openedPage().find("start.html"), std::string::npos) << openedPage();
  for (wxWindow* w : wxTopLevelWindows)
    if (dynamic_cast<wxHtmlHelpFrame*>(w) != nullptr) w->Close(true);
  wxTheApp->ProcessIdle();
}

}  // namespace
