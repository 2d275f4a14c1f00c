// The reader's automation objects called by dispatch id, and its plug-in
// loaded by name from plug_ins/ and driven by its entry points and menu
// commands, as the PDF engine drives them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "outside/acrobat/acro_automation.h"
#include "outside/acrobat/qvrpdf32.h"
#include "platform/gdi/device_context.h"
#include "platform/os/library.h"
#include "platform/registry/registry.h"
#include "tests/outside/acrobat/pdf_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fx = ostrell::test::pdf;
using acro::Variant;
using ostrell::test::TempDir;

// Each call goes in as a Method, so a property has to be read through the object's own invoke. A
// status other than the expected one is a non-fatal failure: the result is still returned, and the
// test goes on to its own checks.
Variant invoke(acro::Dispatch& o, int32_t id, std::vector<Variant> args = {},
               acro::DispStatus expected = acro::DispStatus::Ok) {
  Variant result;
  EXPECT_EQ(o.invoke(id, acro::InvokeKind::Method, args, &result), expected) << "member " << id;
  return result;
}

// The plug-in as the engine sees it: loaded by name, its entries taken by name.
struct Plugin {
  // When the load fails, library stays empty. entry() dereferences it unchecked, so SetUp asserts
  // it before a test takes an entry.
  Plugin() : library(ostrell::os::Library::load((ostrell::test::binDir() / "plug_ins/QVRPDF32.API").string())) {}
  // F has to be the exact function type of the named entry: the cast takes it on trust, and the
  // compiler cannot compare the two.
  template <typename F>
  F entry(const char* name) {
    return reinterpret_cast<F>(library->entry(name));
  }
  std::optional<ostrell::os::Library> library;
};

// Gives each test its own three-page document, open in the reader object, with the plug-in told
// its name. The plug-in is steered by setters that leave values behind for the next command, so a
// test sets the inputs first, runs the command and then fetches the answer through another entry.
class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin.library.has_value());
    fx::Spec spec;
    spec.pages = 3;
    spec.lines = {"Alpha beta on page {p}", "alpha again"};
    // Page 1, 72 from the left and 200 from the top, 100 wide and 30 high, leading to page 3. With
    // y upward on a 792-point page it spans 592 down to 562.
    spec.links = {{1, 72, 200, 100, 30, 3}};
    spec.bookmarks = {{"Chapter one", 1, 1}, {"Section", 2, 2}, {"Chapter two", 1, 3}};
    path = (dir / "doc.pdf").string();
    ASSERT_TRUE(fx::write(path, spec));
    doc = acro::createDispatch(acro::kProgIdPDDoc, nullptr);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(invoke(*doc, acro::DocMember::Open, {Variant::ofString(path)}).number, 1);
    app = acro::createDispatch(acro::kProgIdApp, nullptr);
    // The plug-in gets the bare file name, while the reader opened the full path.
    setName("doc.pdf");
  }
  // False means the command answered 0. The call's status must be Ok even then, so an unknown or
  // refused command shows only in the number.
  bool run(const char* name) {
    return invoke(*app, acro::AppMember::MenuItemExecute, {Variant::ofString(name)}).number != 0;
  }
  void setName(const char* name) { plugin.entry<QvrPdfSetText>("SetCurrentFilename")(name); }
  void setInt(const char* entry, int32_t v) { plugin.entry<QvrPdfSetInt>(entry)(v); }

  // Members are destroyed in reverse order: the reader objects go first, then the plug-in library,
  // and the folder holding the open file last.
  TempDir dir;
  std::string path;
  Plugin plugin;
  std::shared_ptr<acro::Dispatch> doc, app;
};

TEST(ReaderObjects, ClassesMembersAndArgumentsAreChecked) {
  int32_t error = 0;
  EXPECT_EQ(acro::createDispatch("AcroExch.AVDoc", &error), nullptr);
  EXPECT_EQ(error, acro::kClassNotRegistered);
  auto doc = acro::createDispatch(acro::kProgIdPDDoc, &error);
  ASSERT_NE(doc, nullptr);
  invoke(*doc, 99, {}, acro::DispStatus::UnknownMember);
  invoke(*doc, acro::DocMember::Open, {Variant::ofLong(1)}, acro::DispStatus::BadArguments);
  TempDir dir;
  // A file that cannot be opened is no call error: the status stays Ok and the number is 0. The
  // wrong argument type above is refused by status instead.
  EXPECT_EQ(invoke(*doc, acro::DocMember::Open, {Variant::ofString((dir / "absent.pdf").string())}).number, 0);
  const std::string junk = dir.write("junk.pdf", "%PDF-1.4\nnot a document at all\n").string();
  EXPECT_EQ(invoke(*doc, acro::DocMember::Open, {Variant::ofString(junk)}).number, 0);
  // After the failed opens there is no document, so even page 0 comes back Empty.
  EXPECT_EQ(invoke(*doc, acro::DocMember::AcquirePage, {Variant::ofLong(0)}).kind, Variant::Kind::Empty);
}

TEST_F(Reader, PagesHaveTheirSizeAndDrawAtTheZoomAndOrigin) {
  EXPECT_EQ(invoke(*doc, acro::DocMember::GetNumPages).number, 3);
  // Pages are asked for from 0, so a three-page document has 0 to 2, and 3 lies past the end.
  EXPECT_EQ(invoke(*doc, acro::DocMember::AcquirePage, {Variant::ofLong(3)}).kind, Variant::Kind::Empty);
  auto page = invoke(*doc, acro::DocMember::AcquirePage, {Variant::ofLong(1)}).object;
  ASSERT_NE(page, nullptr);
  auto size = invoke(*page, acro::PageMember::GetSize).object;
  ASSERT_NE(size, nullptr);
  Variant w, h;
  // X and Y are properties, so these calls bypass the helper, which only sends Method.
  ASSERT_EQ(size->invoke(acro::PointMember::X, acro::InvokeKind::PropertyGet, {}, &w), acro::DispStatus::Ok);
  ASSERT_EQ(size->invoke(acro::PointMember::Y, acro::InvokeKind::PropertyGet, {}, &h), acro::DispStatus::Ok);
  EXPECT_EQ(w.number, 612);
  EXPECT_EQ(h.number, 792);
  EXPECT_EQ(invoke(*page, acro::PageMember::GetRotate).number, 0);
  // Page rotation goes in quarter turns, and 45 degrees is answered with Exception.
  invoke(*page, acro::PageMember::SetRotate, {Variant::ofShort(45)}, acro::DispStatus::Exception);
  EXPECT_EQ(invoke(*page, acro::PageMember::GetDoc).number, 1);

  // Half size, shifted by (10, 20): the page is white from there, the grey
  // outside untouched, and the first line's text lies near its place.
  ostrell::gdi::Bitmap bitmap(400, 500, ostrell::gdi::rgb(128, 128, 128));
  // At half size the page takes 306 by 396 pixels, so from (10, 20) it ends at (316, 416), inside
  // the bitmap.
  ostrell::gdi::MemoryContext memory(bitmap);
  EXPECT_EQ(invoke(*page, acro::PageMember::DrawEx,
                   {Variant::ofPointer(nullptr), Variant::ofPointer(&memory.dc()), Variant{}, Variant::ofShort(10),
                    Variant::ofShort(20), Variant::ofShort(50)})
                .number,
            1);
  EXPECT_EQ(bitmap.pixel(5, 5), ostrell::gdi::rgb(128, 128, 128));
  EXPECT_EQ(bitmap.pixel(12, 22), ostrell::gdi::rgb(255, 255, 255));
  // The first baseline is 100 points down and 72 in, which puts it at y = 20 + 50 = 70 and x = 10
  // + 36 = 46. The rows 60 to 71 therefore hold the letters standing on it.
  int dark = 0;
  for (int y = 20 + 40; y < 20 + 52; ++y)
    for (int x = 10 + 36; x < 10 + 150; ++x) dark += ostrell::gdi::red(bitmap.pixel(x, y)) < 100 ? 1 : 0;
  EXPECT_GT(dark, 20);

  // A page kept past its document's close no longer draws.
  invoke(*doc, acro::DocMember::Close);
  // The page object outlives the close because the test still holds it. Its calls keep returning
  // Ok, with 0 as the answer.
  EXPECT_EQ(invoke(*page, acro::PageMember::GetDoc).number, 0);
  EXPECT_EQ(invoke(*page, acro::PageMember::DrawEx,
                   {Variant::ofPointer(nullptr), Variant::ofPointer(&memory.dc()), Variant{}, Variant::ofShort(0),
                    Variant::ofShort(0), Variant::ofShort(50)})
                .number,
            0);
}

TEST_F(Reader, PluginListsBookmarksWithLevelsAndPages) {
  EXPECT_FALSE(run("NRVP:NoSuchCommand"));
  ASSERT_TRUE(run("NRVP:OVGetBookmarks"));
  std::vector<std::tuple<std::string, int, int>> got;
  for (int n = 0; n < 10; ++n) {
    // The copy mode doubles as the index, from 0, of the entry to fetch.
    setInt("SetCopyMode", n);
    ASSERT_TRUE(run("NRVP:OVGetBMEnt"));
    const QvrPdfBookmark* b = plugin.entry<QvrPdfGetBMEntAddr>("GetBMEntAddr")();
    // An empty name marks the end: with three bookmarks it comes at n = 3, where the command
    // itself still succeeds. The limit of 10 keeps a missing end mark from looping forever.
    if (b->name[0] == '\0') break;
    // The size counts the closing NUL, so "Section" has 8.
    EXPECT_EQ(b->size, std::strlen(b->name) + 1);
    got.emplace_back(b->name, b->level, b->page);
  }
  const std::vector<std::tuple<std::string, int, int>> want{
      {"Chapter one", 1, 1}, {"Section", 2, 2}, {"Chapter two", 1, 3}};
  EXPECT_EQ(got, want);
}

TEST_F(Reader, PluginFindsWordsWithTheirRectanglesInPagePoints) {
  plugin.entry<QvrPdfSetText>("SetFindString")("alpha");
  // Counted from 0, so this is the second page, and the hits carry the same number.
  setInt("SetCurrentPageNum", 1);
  // Ignoring case, "Alpha" on the first line and "alpha" on the second both match, giving two
  // hits. Matching case leaves only the second, so the last hit is the same word in both rounds.
  for (int matchCase : {0, 1}) {
    SCOPED_TRACE(matchCase);
    setInt("SetCaseSensitiveFlag", matchCase);
    ASSERT_TRUE(run("NRVP:OVFindStringForward"));
    std::vector<QvrPdfFoundWord> words;
    for (int n = 0; n < 10; ++n) {
      setInt("SetCopyMode", n);
      run("NRVP:OVGetWFEnt");
      const QvrPdfFoundWord w = *plugin.entry<QvrPdfGetWFEntAddr>("GetWFEntAddr")();
      // Index and page both -1 mark the end of the hits.
      if (w.index == -1 && w.page == -1) break;
      words.push_back(w);
    }
    ASSERT_EQ(words.size(), matchCase != 0 ? 1u : 2u);
    const QvrPdfFoundWord& last = words.back();  // "alpha again" on the second line
    EXPECT_EQ(last.page, 1);
    EXPECT_NEAR(last.left, 72, 2);
    // y upward: the second baseline lies 124 points below the top.
    EXPECT_GT(last.top, 792 - 124);
    // The second baseline is at 792 - 124 = 668. The box may start below it or at most 4 points
    // above.
    EXPECT_LT(last.bottom, 792 - 124 + 4);
    EXPECT_GT(last.right, last.left);
    run("NRVP:OVDeleteWFList");
  }
}

TEST_F(Reader, PluginFindsLinksAndHotSpotsAndCopiesPages) {
  setInt("SetCurrentPageNum", 0);
  ASSERT_TRUE(run("NRVP:OVCheckForHotSpot"));
  setInt("SetCopyMode", 0);
  run("NRVP:OVGetHSEnt");
  const QvrPdfHotSpot spot = *plugin.entry<QvrPdfGetHSEntAddr>("GetHSEntAddr")();
  // The left edge 72 plus the width 100 gives 172 on the right.
  EXPECT_NEAR(spot.left, 72, 1);
  EXPECT_NEAR(spot.right, 172, 1);
  EXPECT_NEAR(spot.top, 792 - 200, 1);
  EXPECT_NEAR(spot.bottom, 792 - 230, 1);
  setInt("SetCopyMode", 1);
  run("NRVP:OVGetHSEnt");
  const QvrPdfHotSpot* end = plugin.entry<QvrPdfGetHSEntAddr>("GetHSEntAddr")();
  // The end mark is a rectangle of zeros, and the OR is 0 only when all four sides are.
  EXPECT_EQ(end->left | end->right | end->top | end->bottom, 0);

  // The command succeeds whether or not a link lies under the point. Only GetLinkPage tells the
  // two apart, so it is read after the command has run.
  const auto linkAt = [&](int x, int y) {
    plugin.entry<QvrPdfSetPoint>("SetPoint")(x, y);
    EXPECT_TRUE(run("NRVP:OVCheckForLink"));
    return plugin.entry<QvrPdfGetLinkPage>("GetLinkPage")();
  };
  // y = 577 lies between 562 and 592, and x = 100 between 72 and 172. The link's target, page 3,
  // is reported from 0 as 2.
  EXPECT_EQ(linkAt(100, 792 - 215), 2);
  EXPECT_EQ(linkAt(300, 300), QVRPDF_NO_LINK);

  // Two ranges: pages 3 and 1..2, in that order, into a new file.
  const std::string out = (dir / "copy.pdf").string();
  plugin.entry<QvrPdfSetText>("SetOutputFilename")(out.c_str());
  setInt("SetCopyMode", QVRPDF_COPY_FIRST_RANGE);
  // The selection starts from 0, so first 2 with number 1 is page 3 alone.
  setInt("SetCopySelFirst", 2);
  setInt("SetCopySelNumber", 1);
  ASSERT_TRUE(run("NRVP:OVCopyPages"));
  // The first range is only remembered; the file appears once the last range has been given.
  EXPECT_FALSE(std::filesystem::exists(out));
  setInt("SetCopyMode", QVRPDF_COPY_LAST_RANGE);
  setInt("SetCopySelFirst", 0);
  setInt("SetCopySelNumber", 2);
  ASSERT_TRUE(run("NRVP:OVCopyPages"));
  // The current page appended after them.
  setInt("SetCopyMode", QVRPDF_COPY_CURRENT);
  ASSERT_TRUE(run("NRVP:OVCopyPages"));
  auto copy = acro::createDispatch(acro::kProgIdPDDoc, nullptr);
  ASSERT_EQ(invoke(*copy, acro::DocMember::Open, {Variant::ofString(out)}).number, 1);
  // One page from the first range, two from the last and the appended current page make 4.
  EXPECT_EQ(invoke(*copy, acro::DocMember::GetNumPages).number, 4);
}

TEST_F(Reader, ADocumentTheReaderHasNotOpenIsNotWorkedOn) {
  // doc.pdf is still open in the reader, but the plug-in works by the name it was given, so each
  // command answers 0.
  setName("other.pdf");
  EXPECT_FALSE(run("NRVP:OVGetBookmarks"));
  EXPECT_FALSE(run("NRVP:OVFindStringForward"));
  EXPECT_FALSE(run("NRVP:OVCopyPages"));
}

}  // namespace
