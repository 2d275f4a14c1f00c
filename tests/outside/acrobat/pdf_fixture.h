// PDF documents for the reader's and the engine's tests: pages of text lines
// made with cairo, with bookmarks and links, and a few written by hand where
// cairo will not make what a test needs (a link out of the document, damage).
#pragma once

#include <string>
#include <vector>

namespace ostrell::test::pdf {

struct Link {
  int page;                 // from 1, where the link lies
  double x, y, w, h;        // points from the page's top-left, y downward
  int target;               // page from 1
};

struct Bookmark {
  std::string title;
  int level;  // 1 for a top bookmark
  int page;   // from 1
};

struct Spec {
  int pages = 1;
  double width = 612, height = 792;
  // Lines of text on every page, from the top; "{p}" is replaced by the page number.
  std::vector<std::string> lines{"Page {p}"};
  double fontSize = 14, lineStep = 24;
  std::vector<Link> links;
  std::vector<Bookmark> bookmarks;
};

// Where the text line i (from 0) lies: its baseline in points from the top.
inline constexpr double kFirstBaseline = 100, kLeftMargin = 72;

// Writes the document; false when cairo failed.
bool write(const std::string& path, const Spec& spec);

// One letter page with a link whose target is page `targetPage` (from 1) of
// a document that has only that one page; the link covers (100, 600)-(300, 700)
// in page points, y upward.
std::string oneLinkOutside(int targetPage);
// Pages that the page tree counts (`counted`) but only `real` of which exist.
std::string pagesPastTheData(int counted, int real);

// A page full of text, as a report page is: 60 lines of 90 characters.
Spec textHeavyPage();

}  // namespace ostrell::test::pdf
