// The AFP engine driven through its table as the view, the print worker and
// the dialogs drive it, on off-screen surfaces, with documents made by the
// AFP fixture writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/surfaces.h"
#include "platform/os/process.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/engines/afp/afp_internal.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/print/print_queue.h"
#include "tav/gui/env/profile.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/tav/gui/engines/engine_pictures.h"
#include "tests/support/temp_dir.h"

namespace ostrell::afp {
// Called by the test environment below at the end of the run, after the engine itself has been
// released.
void releaseRenderCaches();
}

namespace {

namespace fx = ostrell::test::afp;
namespace gdi = ostrell::gdi;
namespace fs = std::filesystem;
using ostrell::test::TempDir;

// Sets up once for the whole test program, not per test. The resource library it loads holds the
// wording that boxText formats, so the tests that compare message texts need it in place before
// they run.
class RenderCaches : public ::testing::Environment {
 public:
  // Runs after the last test: first the engine is released, then the render caches, then the
  // message texts. No fixture releases the engine, so this is where the one the tests share is let
  // go.
  void TearDown() override {
    AfpEngine_Release();
    ostrell::afp::releaseRenderCaches();
    GuiEnv().resources.reset();
  }
  void SetUp() override {
    GuiEnv().resources =
        ostrell::ui::ResourceLibrary::load((ostrell::test::binDir() / "locale/enu/qvrlgc32.so").string());
    ASSERT_NE(GuiEnv().resources, nullptr);
  }
};
// The initialiser matters here, not the variable: it registers the environment before main starts
// the tests. GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const kRenderCaches = ::testing::AddGlobalTestEnvironment(new RenderCaches);

// Stands in for the system clipboard and keeps the last text set. Until setText is called, text()
// is an empty optional, so a test can tell "nothing was copied" from a copied text.
class FakeClipboard : public ostrell::ui::Clipboard {
 public:
  bool setText(std::string_view text) override {
    text_ = std::string(text);
    return true;
  }
  std::optional<std::string> text() override { return text_; }

 private:
  std::optional<std::string> text_;
};

constexpr int kWindowWidth = 850;   // a letter page at 100 dpi is as wide
// At 100 pixels an inch a letter page is 1100 pixels high, so it overflows this window. The
// vertical scrolling, green bar and rotation tests depend on there being something to scroll.
constexpr int kWindowHeight = 600;

std::string pageName(int n) {
  // Sixteen bytes hold the prefix, the longest int with its sign (11 characters) and the
  // terminator. Numbers are padded to four digits, so 3 gives PAGE0003.
  char name[16];
  std::snprintf(name, sizeof name, "PAGE%04d", n);
  return name;
}

// `pages` letter pages named PAGE0001..; each line of `lines` is written on every page.
fx::Bytes textDocument(int pages, const std::vector<std::string>& lines = {"Hello"}, int width = 12240,
                       int height = 15840) {
  // Sizes and positions are in 1/1440 inch: the default 12240 by 15840 is 8.5 by 11 inches.
  fx::AfpWriter w;
  w.beginDocument("DOC");
  for (int p = 1; p <= pages; ++p) {
    w.beginPage(pageName(p), width, height);
    // Lines start one inch in and one inch down and follow each other by 240 units, a sixth of an
    // inch; the third line lies at 1440 + 2 * 240 = 1920. At zoom 100 in the default window the
    // first one is at pixel (100, 100), which the mouse tests count on.
    for (size_t l = 0; l < lines.size(); ++l) w.textAt(1440, 1440 + static_cast<int>(l) * 240, lines[l]);
    w.endPage();
  }
  w.endDocument();
  return w.bytes();
}

// One opened document: its files, the client's record of it and the engine's.
class OpenDocument {
 public:
  // Writes the bytes to a file in the object's own folder and fills the client's record with plain
  // view values, but does not open anything: a test can still change record() before it calls
  // open(). The view points into this object's own members, so the object must stay where it was
  // built.
  OpenDocument(const fx::Bytes& bytes, char type = QVR_DOC_AFP, const char* name = "doc.afp") {
    path_ = dir_.write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).string();
    // The array starts out zeroed and its last byte is never written, so the path stays terminated
    // even if it has to be cut.
    std::strncpy(dataPath_, path_.c_str(), sizeof dataPath_ - 1);
    open_.docType = type;
    open_.viewerClass = 'A';
    open_.orientation = '0';
    open_.view.zoom = 100;
    open_.view.copyGroup = 1;
    open_.view.backgroundColour = 'W';
    open_.view.highlightColour = 'Y';
    open_.view.imageColour = 'D';
    open_.view.imageIntensity = 'N';
    open_.view.textFidelity = 'C';
    doc_.document = &open_;
    doc_.dataPath = dataPath_;
  }
  ~OpenDocument() {
    // A refused document leaves the handle null and has nothing to close. The body runs before the
    // members are destroyed, so the document is closed while its file and folder still exist.
    if (doc_.engineHandle != nullptr) table().Close(&doc_);
  }

  // Valid only after AfpEngine_Create has succeeded, since it dereferences the module's table; a
  // failed creation leaves that pointer null.
  static DocEngineTable& table() { return *afpengine::module().table; }
  // Returns null when the engine refuses the document. data() and paint() may be used only after
  // this has succeeded, as both go through the engine's own record.
  const DocEngineFeatures* open(int width = kWindowWidth, int height = kWindowHeight) {
    features_ = table().Open(&doc_, width, height);
    return features_;
  }
  GuiDocView* doc() { return &doc_; }
  QvrOpenDoc& record() { return open_; }
  afpengine::AfpDocData& data() { return *afpengine::data(&doc_); }
  const std::string& path() const { return path_; }
  const TempDir& dir() const { return dir_; }

  // Paints the view's window into a bitmap of the window's size.
  gdi::Bitmap paint() {
    // The fill is a colour that no test expects from a page, so pixels the engine did not touch
    // can be recognised. The test of the released port relies on it to show that nothing was
    // painted.
    gdi::Bitmap bitmap(data().windowWidth, data().windowHeight, gdi::rgb(1, 2, 3));
    gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
    table().Paint(&doc_, &memory.dc());
    return bitmap;
  }

 private:
  TempDir dir_;
  std::string path_;
  char dataPath_[kGuiDocPathSize] = {};
  QvrOpenDoc open_{};
  GuiDocView doc_{};
  const DocEngineFeatures* features_ = nullptr;
};

// The box shown for text `id` with its insert, as the language library words it.
std::string boxText(int id, const std::string& insert) {
  // The argument is made from the string's own character pointer; `insert` outlives the
  // formatting, and the result is a string of its own.
  GuiMsgArg arg = GuiArgText(insert.c_str());
  return GuiFormatMessageText(GuiLoadTextString(id), 0, &arg, 1);
}

// ASSERT_TRUE leaves only this helper when it fails: the calling test is marked as failed but runs
// on.
void setSetting(const char* section, const char* name, const char* value) {
  ASSERT_TRUE(GuiWriteProfileEntry(section, name, value, false));
}

// Gives each test a data folder of its own, known settings and a recorder for message boxes. Tests
// that need another setting write it before they open their document.
class AfpEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data folder is set before the settings are written and the engine is created, so both
    // steps run with this test's folder in place.
    GuiGlobals().dataFolder = data_.str() + "/";
    setSetting("Misc", "MULTIFIND", "0");
    setSetting("Preferences", "SELECTION_MODE", "0");
    // Called for every test although TearDown does not release the engine. It therefore has to
    // succeed on an engine already loaded, and it loads it anew when the binding test has released
    // it.
    ASSERT_NE(AfpEngine_Create(0), nullptr);
  }
  void TearDown() override {
    GuiGlobals().dataFolder.clear();
    // The selection kind belongs to the process, not to a document, so a kind left set would
    // decide text against area in the tests that follow.
    DocEngine_SetSelectionKind(kDocSelectionKindUnset);
  }

  TempDir data_;
  // Records the boxes raised during the test; asked() holds their texts in order, which is how the
  // tests check both that a message came and that none did.
  ostrell::ui::ScriptedAnswers boxes_;
};

// --- binding

// The install folder holds every library the engine loads but one, which is
// absent or stands in by another library's file.
struct BindingCase {
  const char* library;  // the file to leave out or replace
  // Null means the file is left out; otherwise a link with the library's name leads to this other
  // library.
  const char* replacement;
  int message;
  const char* insert;  // when the library is replaced
};

// Uses no fixture, because it has to choose the data folder, the install folder and the box
// recorder for each case itself. The missing library is reported by its full path, the replaced
// one, which loads but lacks the entries looked for, by the name in the table.
TEST(AfpEngineBinding, ALibraryMissingOrLackingAnEntryPointStopsTheEngine) {
  const BindingCase cases[] = {
      {"kvxafp.so", nullptr, afpengine::kMsgCannotLoadLibrary, nullptr},
      {"kvxbdt.so", "kvxres2.so", afpengine::kMsgMissingEntry, "KVXBDT.DLL"},
  };
  // An earlier test may have left the engine loaded, and then the libraries would not be looked
  // for in the folders built below.
  AfpEngine_Release();
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(c.library);
    TempDir install;
    for (const char* lib : {"kvxport2.so", "kvxbdt.so", "kvxodwin.so", "kvxres2.so", "kvxafp.so"}) {
      if (std::strcmp(lib, c.library) == 0 && c.replacement == nullptr) continue;
      const char* target = std::strcmp(lib, c.library) == 0 ? c.replacement : lib;
      // The link always carries the expected name. In the second case kvxbdt.so leads to
      // kvxres2.so, while the other four names lead to their own files.
      fs::create_symlink(ostrell::test::binDir() / target, install / lib);
    }
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string saved = std::getenv("OSTRELL_INSTALL_DIR") != nullptr ? std::getenv("OSTRELL_INSTALL_DIR") : "";
    setenv("OSTRELL_INSTALL_DIR", install.str().c_str(), 1);
    GuiGlobals().dataFolder = install.str() + "/";
    ostrell::ui::ScriptedAnswers boxes;
    EXPECT_EQ(AfpEngine_Create(0), nullptr);
    // The environment and the data folder are put back before the first ASSERT, which would leave
    // the test at once and keep both pointing at a folder that is about to be removed.
    setenv("OSTRELL_INSTALL_DIR", saved.c_str(), 1);
    GuiGlobals().dataFolder.clear();
    ASSERT_EQ(boxes.asked().size(), 1u);
    const std::string insert =
        c.replacement == nullptr ? (install / c.library).string() : std::string(c.insert);
    EXPECT_EQ(boxes.asked()[0].text, boxText(c.message, insert));
    EXPECT_TRUE(GuiMsgFlags().errorShown);
    // A failed creation must not leave a table behind, as callers reach the engine through it.
    EXPECT_EQ(afpengine::module().table, nullptr);
  }
}

// --- documents and pages

TEST_F(AfpEngine, PagesIdentifiersAndGoToPage) {
  OpenDocument d(textDocument(3));
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  EXPECT_EQ(t.GetPageCount(d.doc()), 3);
  EXPECT_EQ(t.GetCurrentPage(d.doc()), 1);

  // Room for four identifiers, prefilled with 'x', of which only two are asked for though the
  // document has three pages. The byte where the third would start must keep its 'x'.
  char ids[4 * afpengine::kPageIdSize];
  std::memset(ids, 'x', sizeof ids);
  t.GetPageIdentifiers(d.doc(), ids, 2);
  EXPECT_STREQ(ids, "PAGE0001");
  EXPECT_STREQ(ids + afpengine::kPageIdSize, "PAGE0002");
  EXPECT_EQ(ids[2 * afpengine::kPageIdSize], 'x') << "only the maximum is filled";

  // Page numbers outside the document are moved to the nearest page: with three pages 0 and -5
  // give page 1, and 99 gives page 3.
  const struct {
    int asked, shown;
  } pages[] = {{2, 2}, {0, 1}, {99, 3}, {-5, 1}};
  for (const auto& p : pages) {
    t.GoToPage(d.doc(), p.asked);
    EXPECT_EQ(t.GetCurrentPage(d.doc()), p.shown) << p.asked;
  }
}

TEST_F(AfpEngine, ADocumentWithoutPagesOrPageSizeGetsTheDefaults) {
  fx::AfpWriter empty;
  empty.beginDocument("EMPTY");
  empty.endDocument();
  OpenDocument none(empty.bytes());
  ASSERT_NE(none.open(), nullptr);
  // A document without pages still counts as one page, of 8.5 by 11 inches in 1/1440 inch, so
  // callers never meet a count of zero here.
  EXPECT_EQ(OpenDocument::table().GetPageCount(none.doc()), 1);
  EXPECT_EQ(none.data().pageWidth, 12240);
  EXPECT_EQ(none.data().pageHeight, 15840);
  EXPECT_EQ(afpengine::kLinesPerPage, 60);

  // The open document's own size wins over the filter's.
  OpenDocument sized(textDocument(1));
  // The record gives its size in inches: 11.0 * 1440 = 15840 and 8.5 * 1440 = 12240. The file's
  // own pages are portrait, so the landscape answer can only come from the record.
  sized.record().pageWidth = 11.0f;
  sized.record().pageLength = 8.5f;
  ASSERT_NE(sized.open(), nullptr);
  EXPECT_EQ(sized.data().pageWidth, 15840);
  EXPECT_EQ(sized.data().pageHeight, 12240);
  EXPECT_EQ(OpenDocument::table().IsLandscape(sized.doc()), 1);
}

TEST_F(AfpEngine, TheIndexTreeFollowsThePageGroups) {
  fx::AfpWriter w;
  w.beginDocument("INDEXED");
  // Counts on across the groups: C1 holds pages 1 and 2, C2 pages 3 and 4. An entry points at the
  // first page of its group, hence the expected 1 and 3.
  int page = 0;
  for (const char* customer : {"C1", "C2"}) {
    w.beginGroup(std::string("G") + customer, {{"Customer", customer}});
    for (int p = 0; p < 2; ++p) {
      w.beginPage(pageName(++page));
      w.textAt(1440, 1440, customer);
      w.endPage();
    }
    w.endGroup(std::string("G") + customer);
  }
  w.endDocument();
  OpenDocument d(w.bytes());
  const DocEngineFeatures* f = d.open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->indexTree, 1);
  DocIndexNode* tree = OpenDocument::table().GetIndexPosition(d.doc());
  ASSERT_NE(tree, nullptr);
  EXPECT_STREQ(tree->name, "Customer");
  EXPECT_EQ(tree->kind, kDocIndexNodeEngine);
  std::vector<std::pair<std::string, int>> entries;
  for (DocIndexEntry* e = tree->first; e != nullptr; e = e->next) entries.emplace_back(e->valueText, e->page);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{{"C1", 1}, {"C2", 3}}));
  // The list is linked both ways. With one attribute name in the document there is one node, so it
  // has no successor.
  EXPECT_EQ(tree->last->prev, tree->first);
  EXPECT_EQ(tree->next, nullptr);
  // The go-to dialog owns the tree.
  for (DocIndexEntry* e = tree->first; e != nullptr;) {
    // The successor is read before the entry that holds it is freed. Both the entry and its text
    // are separate blocks that the caller releases with std::free.
    DocIndexEntry* next = e->next;
    std::free(e->valueText);
    std::free(e);
    e = next;
  }
  std::free(tree);

  OpenDocument plain(textDocument(1));
  f = plain.open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->indexTree, 0);
  EXPECT_EQ(OpenDocument::table().GetIndexPosition(plain.doc()), nullptr);
}

TEST_F(AfpEngine, TheResourceGroupComesFromTheRFileTheClientHolds) {
  fx::AfpWriter res;
  // The overlay exists only in this resource file; the document below includes it by name without
  // carrying it. Its words can be found only if the engine has read the file.
  res.beginResourceGroup();
  res.beginResource("O1EXTRA");
  res.beginOverlay("O1EXTRA");
  res.textAt(1440, 2880, "Overlay words");
  res.endOverlay();
  res.endResource("O1EXTRA");
  res.endResourceGroup();
  fx::AfpWriter w;
  w.beginDocument("USESRES");
  w.beginPage("P1");
  w.includeOverlay("O1EXTRA", 0, 0);
  w.textAt(1440, 1440, "Page words");
  w.endPage();
  w.endDocument();
  for (bool withGroup : {true, false}) {
    SCOPED_TRACE(withGroup);
    OpenDocument d(w.bytes());
    const fs::path rFile = d.dir().write("R0-1.Q32", std::string_view(reinterpret_cast<const char*>(res.bytes().data()),
                                                                       res.bytes().size()));
    std::string rPath = rFile.string();
    // The cache holds a pointer to a character pointer, so the path needs this extra variable, and
    // both it and rPath must stay alive while the engine uses the cache.
    char* holder = rPath.data();
    QvrResGroupCache cache{};
    cache.programData = &holder;
    // The cache is attached in both rounds and only this flag changes, so it is the flag that
    // decides whether the resource file is used.
    d.record().hasResources = withGroup ? 1 : 0;
    d.record().resourceGroup = &cache;
    ASSERT_NE(d.open(), nullptr);
    EXPECT_EQ(OpenDocument::table().FindText(d.doc(), "Page words", -1, 1, 1, 1, 0), 1);
    // The search serves as a probe of what was converted: the page's own words are found either
    // way, the overlay's only with the resource group.
    EXPECT_EQ(OpenDocument::table().FindText(d.doc(), "Overlay words", -1, 1, 1, 1, 0), withGroup ? 1 : 0);
  }
}

TEST(AfpEngineCodePage, BySettingElseByLanguage) {
  // A setting other than 0 wins over the language, as 1047 does over JPN. With 0 the language
  // decides without regard to case ("kor" gives 833), and a language such as ENU, which has no
  // page of its own here, gets 500.
  const struct {
    unsigned setting;
    const char* language;
    int codePage;
  } cases[] = {{0, "JPN", 290}, {0, "kor", 833}, {0, "CHT", 37},  {0, "CHS", 836}, {0, "HEB", 424},
               {0, "ARA", 420}, {0, "ENU", 500}, {0, "", 500},    {1047, "JPN", 1047}};
  for (const auto& c : cases)
    EXPECT_EQ(afpengine::codePageFor(c.setting, c.language), c.codePage) << c.language << " " << c.setting;
}

TEST_F(AfpEngine, CopyGroupAboveTheCountFallsBackAtTheNextConversion) {
  fx::AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("F1TWO");
  // Two entries make two copy groups, so 2 is the highest valid number and 3 the first one beyond.
  w.formDefinition("F1TWO", {{}, {}});
  w.endResource("F1TWO");
  w.endResourceGroup();
  w.beginDocument("COPIES");
  w.beginPage("P1");
  w.textAt(1440, 1440, "Copies");
  w.endPage();
  w.endDocument();
  OpenDocument d(w.bytes());
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  EXPECT_EQ(t.GetCopyGroupCount(d.doc()), 2);
  t.SetCopyGroup(d.doc(), 2);
  d.paint();
  EXPECT_EQ(d.data().copyGroup, 2);
  // The number is stored unchecked; it is compared with the count only when the page is converted
  // again. So 3 can be read back here, and the paint that follows turns it into 1.
  t.SetCopyGroup(d.doc(), 3);
  EXPECT_EQ(d.data().copyGroup, 3);
  d.paint();
  EXPECT_EQ(d.data().copyGroup, 1);
}

TEST_F(AfpEngine, FeaturesOfAnAfpAndOfATiffDocument) {
  OpenDocument afp(textDocument(1));
  const DocEngineFeatures* f = afp.open();
  ASSERT_NE(f, nullptr);
  // The flags are added up to check them together: three flags of 0 or 1 give 3 only if all are
  // set, and the sums compared with 0 below show that none is.
  EXPECT_EQ(f->findText + f->copyText + f->textFidelity, 3);
  EXPECT_EQ(f->minZoom, 20);
  EXPECT_EQ(f->maxZoom, 2000);
  EXPECT_EQ(f->headerColor + f->grayscale + f->overstrike + f->hotSpots + f->fieldSelection, 0);

  // 200 by 100 black pixels at 100 dpi. The window also shows 100 pixels an inch, so the image
  // covers its top-left 200 by 100 pixels and the point (50, 20) lies well inside.
  OpenDocument tiff(fx::encodeTiffRgb(200, 100, 0, 0, 0, 100), QVR_DOC_TIFF, "doc.tif");
  f = tiff.open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->findText + f->copyText + f->textFidelity, 0);
  EXPECT_EQ(f->copyBitmap + f->rotation + f->zoomDialog, 3);
  // A black image of 2 x 1 inches at the page's top-left.
  const gdi::Bitmap b = tiff.paint();
  EXPECT_EQ(b.pixel(50, 20), gdi::rgb(0, 0, 0));
}

TEST_F(AfpEngine, ADamagedDocumentIsRefusedWithItsMessage) {
  OpenDocument d(fx::Bytes{'n', 'o', 't', ' ', 'a', 'f', 'p'});
  EXPECT_EQ(d.open(), nullptr);
  ASSERT_FALSE(boxes_.asked().empty());
  // Looks at the last box only, so messages raised before it would not disturb the check.
  EXPECT_EQ(boxes_.asked().back().text, boxText(afpengine::kMsgCannotOpenDocument, ""));
  // With the handle left null, the destructor of the document does not call Close.
  EXPECT_EQ(d.doc()->engineHandle, nullptr);
}

TEST_F(AfpEngine, ThePortIsReleasedAndRestored) {
  OpenDocument d(textDocument(2));
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  // Gives up the open file while the document stays open. The port is then 0, and the next step
  // that needs the file has to open it again.
  t.ReleasePortHandle(d.doc());
  EXPECT_EQ(d.data().port, 0);
  t.GoToPage(d.doc(), 2);
  d.paint();  // reopens the file by itself
  EXPECT_NE(d.data().port, 0);
  EXPECT_TRUE(boxes_.asked().empty());

  t.ReleasePortHandle(d.doc());
  // With the file renamed, restoring must fail: the port stays 0 and exactly one box names the
  // path. The old name is given back at the end, before the document is closed.
  fs::rename(d.path(), d.path() + ".gone");
  t.RestorePortHandle(d.doc());
  EXPECT_EQ(d.data().port, 0);
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].text, boxText(afpengine::kMsgCannotOpenFile, d.path()));
  const gdi::Bitmap nothing = d.paint();
  EXPECT_EQ(nothing.pixel(10, 10), gdi::rgb(1, 2, 3)) << "no paint without the file";
  fs::rename(d.path() + ".gone", d.path());
}

// --- display

TEST_F(AfpEngine, ZoomAndHorizontalScrolling) {
  OpenDocument d(textDocument(1));
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  EXPECT_EQ(t.IsHorzScrollRequired(d.doc()), 0);
  EXPECT_NEAR(d.data().pixelsX, kWindowWidth, 1) << "the page width fills the window";
  // The page frame's right edge is the last column of the window.
  const gdi::Bitmap page = d.paint();
  EXPECT_EQ(page.pixel(kWindowWidth / 2, 300), gdi::rgb(255, 255, 255));

  int32_t h = -1, v = -1;
  t.SetZoom(d.doc(), 150, &h, &v);
  EXPECT_EQ(t.IsHorzScrollRequired(d.doc()), 1);
  // At 150 % the page is 1275 pixels wide, 425 more than the window. The range is that overhang
  // and two pixels more, 427.
  EXPECT_EQ(d.data().hRange, kWindowWidth / 2 + 2);
  // The answer is the new thumb position in percent, or -1 when nothing moved, as for the step
  // past the end below.
  EXPECT_EQ(t.ScrollHorz(d.doc(), DocScroll::Last, 0), 100);
  EXPECT_EQ(t.ScrollHorz(d.doc(), DocScroll::LineForward, 0), -1) << "nothing moves past the range";
  t.SetZoom(d.doc(), 100, &h, &v);
  EXPECT_EQ(h, 0) << "at 100 % the page is shown from its left";
  EXPECT_EQ(t.ScrollHorz(d.doc(), 99, 0), -1);
}

TEST_F(AfpEngine, VerticalScrollingCrossesPages) {
  OpenDocument d(textDocument(3));
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  GuiDocView* doc = d.doc();
  EXPECT_EQ(t.ScrollVert(doc, DocScroll::LineBack, 0), -1) << "top of the first page";
  EXPECT_EQ(t.IsFirstPage(doc), 1);

  // The percentage asked for runs over the whole document, while the answer is the position within
  // the page shown: 50 in a document of three pages leads to page 2 at its top, which is answered
  // with 0.
  EXPECT_EQ(t.ScrollVert(doc, DocScroll::ToPercent, 100), 100);
  EXPECT_EQ(t.GetCurrentPage(doc), 3);
  EXPECT_EQ(t.IsLastPage(doc), 1) << "thumb 100 shows the bottom of the last page";
  EXPECT_EQ(t.ScrollVert(doc, DocScroll::LineForward, 0), -1);
  EXPECT_EQ(t.GetCurrentPage(doc), 3);

  EXPECT_EQ(t.ScrollVert(doc, DocScroll::ToPercent, 50), 0) << "page 2 from its top";
  EXPECT_EQ(t.GetCurrentPage(doc), 2);
  while (d.data().vPos < d.data().vRange) ASSERT_GT(t.ScrollVert(doc, DocScroll::PageForward, 0), 0);
  // The loop above has brought page 2 to its bottom, so one more line leaves the page. Going
  // forward lands at the top of the next page, going back at the bottom of the previous one, so
  // that reading goes on without a gap.
  t.ScrollVert(doc, DocScroll::LineForward, 0);
  EXPECT_EQ(t.GetCurrentPage(doc), 3) << "from the bottom of a page to the top of the next";
  EXPECT_EQ(d.data().vPos, 0);
  t.ScrollVert(doc, DocScroll::LineBack, 0);
  EXPECT_EQ(t.GetCurrentPage(doc), 2);
  EXPECT_EQ(d.data().vPos, d.data().vRange) << "and back to the bottom of the previous one";
  EXPECT_EQ(t.ScrollVert(doc, DocScroll::First, 0), 0);
  EXPECT_EQ(t.IsFirstPage(doc), 1);
}

TEST_F(AfpEngine, GreenBarBandsMoveWithThePage) {
  fx::AfpWriter w;
  // The page is left blank so that no ink can lie in the column where the bands are sampled.
  w.beginDocument("BARS");
  w.beginPage("P1");
  w.endPage();
  w.endDocument();
  OpenDocument d(w.bytes());
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  t.SetBackgroundColor(d.doc(), 'X');
  const gdi::Colour green = gdi::rgb(128, 255, 128), white = gdi::rgb(255, 255, 255);
  // Half an inch of the page is 850 / 8.5 / 2 = 50 pixels at zoom 100.
  const auto bandAt = [&](const gdi::Bitmap& b, int y) { return b.pixel(kWindowWidth / 2, y); };
  gdi::Bitmap top = d.paint();
  // Each band is 50 pixels high: 0 to 49 is green, 50 to 99 white, 100 to 149 green and so on. The
  // samples lie five pixels from the band edges.
  for (int y : {5, 45, 105, 145}) EXPECT_EQ(bandAt(top, y), green) << y;
  for (int y : {55, 95, 155, 195}) EXPECT_EQ(bandAt(top, y), white) << y;

  t.ScrollVert(d.doc(), DocScroll::LineForward, 0);  // a tenth of the window: 60 pixels
  ASSERT_EQ(d.data().vPos, 60);
  gdi::Bitmap scrolled = d.paint();
  // Window row 5 now shows page row 5 + 60 = 65, in the white band, and row 45 shows row 105, in
  // the next green one. Bands fixed to the window would still give green at row 5.
  EXPECT_EQ(bandAt(scrolled, 5), white) << "page y 65";
  EXPECT_EQ(bandAt(scrolled, 45), green) << "page y 105";

  t.SetBackgroundColor(d.doc(), 'B');
  EXPECT_EQ(bandAt(d.paint(), 5), gdi::rgb(0, 0, 0));
}

TEST_F(AfpEngine, RotationTurnsTheExtentAndPoints) {
  OpenDocument d(textDocument(1));
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  EXPECT_EQ(t.IsLandscape(d.doc()), 0);
  t.SetRotation(d.doc(), '9');
  EXPECT_EQ(t.IsLandscape(d.doc()), 1);
  // The extent is half the page's side across the window: 12240 / 2 = 6120 upright and, after a
  // quarter turn, 15840 / 2 = 7920.
  EXPECT_EQ(d.data().extentX, 7920);
  double x = 10, y = 20;
  t.RotatePoint(d.doc(), &x, &y);
  // After a quarter turn the longer side has to fit the same window width, so points shrink by
  // 6120 / 7920, about 0.77. The point (10, 20) becomes about (15.5, -7.7): x and y change places
  // and the new y changes its sign.
  const double r = 6120.0 / 7920.0;
  EXPECT_DOUBLE_EQ(x, r * 20);
  EXPECT_DOUBLE_EQ(y, -r * 10);
  // Half a turn keeps the same side across the window, so nothing is scaled and both coordinates
  // only change sign.
  t.SetRotation(d.doc(), '1');
  x = 10, y = 20;
  t.RotatePoint(d.doc(), &x, &y);
  EXPECT_EQ(x, -10);
  EXPECT_EQ(y, -20);
  // Turned half round, the text near the top-left corner shows near the bottom-right.
  t.ScrollVert(d.doc(), DocScroll::Last, 0);
  const gdi::Bitmap b = d.paint();
  int inkX = -1, inkY = -1;
  for (int yy = 0; yy < b.height(); ++yy)
    for (int xx = 0; xx < b.width(); ++xx) {
      const gdi::Colour c = b.pixel(xx, yy);
      // Each dark pixel replaces the one before, so after the scan the position is that of the
      // last one in reading order: the lowest row with ink, and the rightmost in it.
      if (gdi::red(c) + gdi::green(c) + gdi::blue(c) < 200) inkX = xx, inkY = yy;
    }
  EXPECT_GT(inkX, kWindowWidth * 3 / 4);
  EXPECT_GT(inkY, kWindowHeight * 3 / 4);
}

// --- find

TEST_F(AfpEngine, ASecondFindOnThePageStepsOnlyPerOccurrence) {
  // Both lines of the page hold the word. With MULTIFIND "0" the three searches answer 1, 1, 0,
  // one for each occurrence; with "1" they answer 1, 0, 0, since a further search no longer stops
  // at the second one.
  const struct {
    const char* multiFind;
    int again;
  } cases[] = {{"0", 1}, {"1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.multiFind);
    setSetting("Misc", "MULTIFIND", c.multiFind);
    OpenDocument d(textDocument(2, {"apple pie", "apple tart"}));
    ASSERT_NE(d.open(), nullptr);
    DocEngineTable& t = OpenDocument::table();
    EXPECT_EQ(t.FindText(d.doc(), "APPLE", -1, 0, 2, 1, 0), 1);
    // Only the fourth argument differs from the call before. The capitals match "apple" when it is
    // 0 and fail when it is 1.
    EXPECT_EQ(t.FindText(d.doc(), "APPLE", -1, 1, 2, 1, 0), 0) << "match case";
    ASSERT_EQ(t.FindText(d.doc(), "apple", -1, 0, 2, 1, 0), 1);
    t.HighlightFound(d.doc(), "apple", nullptr, nullptr);
    EXPECT_EQ(t.HasHighlight(d.doc()), 1);
    // The last argument is 1 for a search that goes on from the occurrence found before, and 0 for
    // one that starts afresh.
    EXPECT_EQ(t.FindText(d.doc(), "apple", -1, 0, 2, 1, 1), c.again);
    EXPECT_EQ(t.FindText(d.doc(), "apple", -1, 0, 2, 1, 1), 0) << "two occurrences only";
    t.ClearHighlight(d.doc());
    EXPECT_EQ(t.HasHighlight(d.doc()), 0);
  }
}

// --- mouse

TEST_F(AfpEngine, AnAreaSelectionNeedsABandDraggedRightAndDown) {
  // Every drag starts at (400, 300). The end must lie to the right and below, and by more than a
  // single pixel: (500, 300) has no height, (300, 400) runs to the left, and (401, 301) is too
  // small.
  const struct {
    int toX, toY;
    int selected;
  } cases[] = {{500, 400, 1}, {300, 300, 0}, {500, 300, 0}, {300, 400, 0}, {401, 301, 0}};
  OpenDocument d(textDocument(1));
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  for (const auto& c : cases) {
    EXPECT_EQ(t.MouseDown(d.doc(), 0, 400, 300), 1);
    t.MouseMove(d.doc(), 0, c.toX, c.toY);
    t.MouseUp(d.doc(), 0, c.toX, c.toY);
    EXPECT_EQ(t.HasSelection(d.doc()), c.selected) << c.toX << "," << c.toY;
    int32_t out = 0;
    if (c.selected) {
      // The area spans (400, 300) to (500, 400), so (450, 350) is inside it and (100, 100)
      // outside.
      EXPECT_EQ(t.MouseDoubleClick(d.doc(), 0, 450, 350, &out), DocDoubleClick::InSelection);
      EXPECT_EQ(t.MouseDoubleClick(d.doc(), 0, 100, 100, &out), DocDoubleClick::Nothing);
      EXPECT_EQ(t.HasSelection(d.doc()), 0) << "a double click outside clears it";
    }
  }
}

// The embedding program's kind, where set, decides text against area over
// the client's setting; a selection of the other kind then counts as none
// and the next paint drops it.
TEST_F(AfpEngine, TheSelectionKindDecidesTextOrAreaOverThePreference) {
  // With no kind set, the preference decides: "1" selects text, "0" an area. A kind rules over it
  // the other way round: 1 stands for an area and 0 for text, so the last two rows set each
  // against the opposite preference.
  const struct {
    const char* preference;
    int32_t kind;
    bool text;
  } cases[] = {{"0", kDocSelectionKindUnset, false},
               {"1", kDocSelectionKindUnset, true},
               {"1", 1, false},
               {"0", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("preference ") + c.preference + ", kind " + std::to_string(c.kind));
    setSetting("Preferences", "SELECTION_MODE", c.preference);
    DocEngine_SetSelectionKind(c.kind);
    OpenDocument d(textDocument(1, {"Hello", "World"}));
    ASSERT_NE(d.open(), nullptr);
    DocEngineTable& t = OpenDocument::table();
    d.paint();
    EXPECT_EQ(t.MouseDown(d.doc(), 0, 26, 23), 1);
    // The drag passes over "Hello", whose line starts at (100, 100), and is 274 pixels wide and 77
    // high, so it is also large enough for an area. Only the mode can decide which of the two
    // results.
    t.MouseMove(d.doc(), 0, 300, 100);
    t.MouseUp(d.doc(), 0, 300, 100);
    EXPECT_EQ(d.data().textSelected, c.text ? 1 : 0);
    EXPECT_EQ(t.HasSelection(d.doc()), 1);

    // Switches to the kind opposite to the selection just made. The selection is ignored at once,
    // but its data stays until the next paint clears it.
    DocEngine_SetSelectionKind(c.text ? 1 : 0);
    EXPECT_EQ(t.HasSelection(d.doc()), 0) << "a selection of the kind no longer asked";
    d.paint();
    EXPECT_EQ(d.data().selection[1].y, 0) << "dropped by the paint";
    DocEngine_SetSelectionKind(kDocSelectionKindUnset);
  }
}

TEST_F(AfpEngine, AnAreaUnderTheAreaKindIsCopiedAsThePictureThePaintShows) {
  setSetting("Preferences", "SELECTION_MODE", "1");  // the kind rules over it
  DocEngine_SetSelectionKind(1);
  OpenDocument d(textDocument(1, {"Hello", "World", "HHHHHHHH"}));
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  // Painted before the drag so that the reference picture holds no trace of the selection.
  const gdi::Bitmap shown = d.paint();  // before anything is selected
  const gdi::Rect area{40, 50, 400, 220};
  engine_pictures::PictureClipboard clipboard;
  const std::optional<wxImage> copiedArea = engine_pictures::dragAndCopyArea(t, d.doc(), area, clipboard);
  ASSERT_TRUE(copiedArea.has_value());
  const wxImage& copied = *copiedArea;
  const engine_pictures::PictureMatch m = engine_pictures::comparePictures(shown, area.left, area.top, copied);
  // Guards the comparisons below, which blank pictures would pass. With 1000 dark pixels shown, at
  // least 950 must match and at most 1200 may be dark in the copy, which leaves room for small
  // differences at the glyph edges.
  ASSERT_GT(m.dark, 100) << "the area holds the text's glyphs";
  EXPECT_GE(m.matched * 100, m.dark * 95) << "the glyphs lie where the paint shows them";
  EXPECT_LE(m.copiedDark, m.dark * 6 / 5) << "and nothing more is dark";
  EXPECT_FALSE(m.cornerDark) << "the page's white at the area's corner";
}

TEST_F(AfpEngine, ZoomToTheSelection) {
  OpenDocument d(textDocument(1));
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  int32_t h = -1, v = -1, zoom = 0;
  // Four pixels stretched to the window's 850 would need more than 21000 %. The request is refused
  // and the zoom stays at 100.
  t.MouseDown(d.doc(), 0, 100, 100);
  t.MouseUp(d.doc(), 0, 104, 104);
  EXPECT_EQ(t.ZoomToRect(d.doc(), &h, &v, &zoom), 0) << "more than 2000 %";
  EXPECT_EQ(h, 0);
  EXPECT_EQ(d.data().zoom, 100);

  t.MouseDown(d.doc(), 0, 200, 100);
  // The area is 212 pixels wide and 100 high. Filling the width takes about 400 %, filling the
  // height 600 %; the smaller one is used, so the whole area fits.
  t.MouseUp(d.doc(), 0, 200 + kWindowWidth / 4, 200);
  EXPECT_EQ(t.ZoomToRect(d.doc(), &h, &v, &zoom), 1);
  EXPECT_NEAR(zoom, 400, 10);
  EXPECT_EQ(d.data().zoom, zoom);
  EXPECT_NEAR(d.data().hPos, 200 * zoom / 100, 8) << "the selection's left is at the window's left";
}

// A mark whose target names no file, and one that names a file.
std::array<char, KVX_MARK_RECORD_SIZE> gMark{};
// Reports the same mark at every point, so the outcome of a double click depends only on the
// record that markData hands out.
uint32_t findMark(KvxDocSt*, int32_t, int32_t, int32_t) { return 7; }
const void* markData(KvxDocSt*, uint32_t mark) { return mark == 7 ? gMark.data() : nullptr; }

TEST_F(AfpEngine, ADoubleClickOnAMarkGoesToItsPage) {
  OpenDocument d(textDocument(1));
  ASSERT_NE(d.open(), nullptr);
  // A reference to the entries the engine really calls, so the replacements act at once and on
  // every document until the saved pointers are put back.
  afpengine::BoundEntries& api = afpengine::module().api;
  const auto savedFind = api.BDT_MRK_FindRotatedMark;
  const auto savedData = api.BDT_MRK_GetData;
  api.BDT_MRK_FindRotatedMark = findMark;
  api.BDT_MRK_GetData = markData;
  // Only a record without a file and with a numeric page is followed. A file name rules it out
  // even with a valid page, and a page that is not a number, such as "x1", is ignored with the
  // output left at 0.
  const struct {
    const char* file;
    const char* page;
    int answer, out;
  } cases[] = {{"", "12", DocDoubleClick::TargetPage, 12}, {"other.afp", "12", DocDoubleClick::Nothing, 0},
               {"", "", DocDoubleClick::Nothing, 0}, {"", "x1", DocDoubleClick::Nothing, 0}};
  for (const auto& c : cases) {
    gMark.fill(0);
    std::strcpy(gMark.data() + KVX_MARK_FILE, c.file);
    std::strcpy(gMark.data() + KVX_MARK_PAGE, c.page);
    int32_t out = 0;
    // EXPECT and not ASSERT: leaving the loop early would skip the lines that put the library's
    // entries back.
    EXPECT_EQ(OpenDocument::table().MouseDoubleClick(d.doc(), 0, 10, 10, &out), c.answer) << c.file << c.page;
    EXPECT_EQ(out, c.out);
  }
  api.BDT_MRK_FindRotatedMark = savedFind;
  api.BDT_MRK_GetData = savedData;
  int32_t out = 0;
  // With the library's own search back in place, a document without marks finds nothing at the
  // same point.
  EXPECT_EQ(OpenDocument::table().MouseDoubleClick(d.doc(), 0, 10, 10, &out), DocDoubleClick::Nothing);
}

// Page 1 of three carries marks one inch wide and half an inch high, their
// left edge two inches in, at one, three and five inches down.
fx::Bytes markedDocument() {
  fx::AfpWriter w;
  w.beginDocument("DOC");
  for (int p = 1; p <= 3; ++p) {
    w.beginPage(pageName(p));
    w.textAt(1440, 720, "Page " + std::to_string(p));
    if (p == 1) {
      // The page number in a link counts from zero: 11 is answered as page 12. That page need not
      // exist, as this document has only three.
      w.link(2880, 1440, 1440, 720, fx::LinkTarget{"", "", "", "", 11});
      // Gives the page by name and not by number; PAGE0003 has to be looked up in the document and
      // comes out as page 3.
      w.link(2880, 4320, 1440, 720, fx::LinkTarget{"", "", "", pageName(3)});
      w.link(2880, 7200, 1440, 720, fx::LinkTarget{"", "other.afp", "", "", 1});
    }
    w.endPage();
  }
  w.endDocument();
  return w.bytes();
}

TEST_F(AfpEngine, ADoubleClickOnAMarkOfTheDocumentGoesToItsTarget) {
  // Window pixels: at zoom 100 the page's 8.5 inches fill 850 of them; turned
  // a quarter, its 11 inches do, so an inch is 850 / 11 pixels.
  const double turned = 850.0 / 11;
  // Upright, the marks cover x 200 to 300 and y 100 to 150, 300 to 350 and 500 to 550; (201, 101)
  // is just inside the first and (250, 170) just below it. Turned a quarter, the first mark's
  // middle at 2.5 by 1.25 inches moves to 11 - 1.25 = 9.75 inches across and 2.5 down, about pixel
  // (753, 193), and its old place is empty.
  const struct {
    char rotation;
    int x, y;
    int answer, page;
  } cases[] = {
      {'0', 250, 125, DocDoubleClick::TargetPage, 12},  // no file, page 12
      {'0', 201, 101, DocDoubleClick::TargetPage, 12},
      {'0', 250, 325, DocDoubleClick::TargetPage, 3},   // a page named in this document
      {'0', 250, 525, DocDoubleClick::Nothing, 0},      // a page of another file
      {'0', 600, 125, DocDoubleClick::Nothing, 0},
      {'0', 250, 170, DocDoubleClick::Nothing, 0},
      {'9', static_cast<int>(turned * (11 - 1.25)), static_cast<int>(turned * 2.5), DocDoubleClick::TargetPage, 12},
      {'9', 250, 125, DocDoubleClick::Nothing, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.rotation) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
    // Opened anew for each case, so a rotation does not carry over to the next.
    OpenDocument d(markedDocument());
    ASSERT_NE(d.open(), nullptr);
    DocEngineTable& t = OpenDocument::table();
    if (c.rotation != '0') t.SetRotation(d.doc(), c.rotation);
    d.paint();
    int32_t out = 0;
    EXPECT_EQ(t.MouseDoubleClick(d.doc(), 0, c.x, c.y, &out), c.answer);
    EXPECT_EQ(out, c.page);
  }
}

TEST_F(AfpEngine, MarksFollowZoomAndScrollingAndStayOnTheirPage) {
  OpenDocument d(markedDocument());
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  int32_t h = 0, v = 0;
  t.SetZoom(d.doc(), 200, &h, &v);
  d.paint();
  int32_t out = 0;
  // At 200 % the first mark's middle, 2.5 by 1.25 inches, lies at (500, 250) less the scroll.
  const int x = 500 - d.data().hPos, y = 250 - d.data().vPos;
  EXPECT_EQ(t.MouseDoubleClick(d.doc(), 0, x, y, &out), DocDoubleClick::TargetPage);
  EXPECT_EQ(out, 12);

  // Page 2 has no marks: the same point finds nothing there.
  t.SetZoom(d.doc(), 100, &h, &v);
  t.GoToPage(d.doc(), 2);
  ASSERT_EQ(t.GetCurrentPage(d.doc()), 2);
  d.paint();
  out = 0;
  EXPECT_EQ(t.MouseDoubleClick(d.doc(), 0, 250, 125, &out), DocDoubleClick::Nothing);
  EXPECT_EQ(out, 0);
}

// --- copy, extraction, printing

TEST_F(AfpEngine, CopiedTextIsBoundedByTheCopyBlock) {
  setSetting("Preferences", "SELECTION_MODE", "1");
  // 130 lines of 600 characters: 78,000 characters on one page.
  std::vector<std::string> lines;
  // Line l consists of one letter, 'a' + l % 26, so the start of the copied text tells which line
  // it came from.
  for (int l = 0; l < 130; ++l) lines.push_back(std::string(600, static_cast<char>('a' + l % 26)));
  // The page is 34 by 33 inches, which makes every line visible in the window at once: the last
  // one lies near pixel row 562 of 600. One drag can thus cover all the text.
  OpenDocument d(textDocument(1, lines, 12240 * 4, 15840 * 3));
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  FakeClipboard clipboard;
  ostrell::ui::Clipboard* previous = ostrell::ui::setClipboard(&clipboard);
  d.paint();
  // The page is 34 inches wide: 25 pixels an inch, a line every 4 pixels from
  // the baseline at 25; from the first line's start to the window's right on the last.
  t.MouseDown(d.doc(), 0, 26, 23);
  t.MouseUp(d.doc(), 0, kWindowWidth - 1, 561);
  t.CopyText(d.doc());
  // The previous clipboard is put back before the first ASSERT, as the fake one is a local and
  // must not stay registered after the test.
  ostrell::ui::setClipboard(previous);
  ASSERT_TRUE(clipboard.text().has_value());
  // Of the 78,000 characters selected at most 63,999 may arrive. The lower bound makes sure that
  // the text was cut near that limit and not much earlier.
  EXPECT_GT(clipboard.text()->size(), 60000u);
  EXPECT_LE(clipboard.text()->size(), 63999u);
  EXPECT_EQ(clipboard.text()->substr(0, 3), "aaa");
}

TEST_F(AfpEngine, ExtractionAppendsPagesAsAfpOrText) {
  OpenDocument d(textDocument(3, {"Extract me"}));
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  const std::string afpOut = (d.dir() / "out.afp").string(), textOut = (d.dir() / "out.txt").string();
  // The letter chooses the pages: 'A' all of them, 'C' the current one, 'S' the ranges in the
  // list. In these calls the fourth argument is 1 for AFP output and 0 for text.
  ASSERT_EQ(t.ExtractPages(d.doc(), 'A', nullptr, 1, afpOut.c_str()), 1);
  const std::string afp = TempDir::read(afpOut);
  ASSERT_FALSE(afp.empty());
  // Every AFP structured field starts with the byte 0x5A.
  EXPECT_EQ(static_cast<unsigned char>(afp[0]), 0x5A);
  // What was extracted opens again with all its pages.
  OpenDocument again(fx::Bytes(afp.begin(), afp.end()));
  ASSERT_NE(again.open(), nullptr);
  EXPECT_EQ(t.GetPageCount(again.doc()), 3);

  // An export in two pieces appends one AFP document.
  const std::string pieces = (d.dir() / "pieces.afp").string();
  // Static so that the lambda below can read it without a capture; each change made here is seen
  // at the engine's next call.
  static AfpExportState state;
  AfpEngine_SetExportStateSource([] { return state; });
  state = AfpExportState{true, false};
  ASSERT_EQ(t.ExtractPages(d.doc(), 'C', nullptr, 1, pieces.c_str()), 1);
  // Each piece holds the current page only: page 1 first, then page 3. The joined file must
  // therefore open as one document of two pages.
  t.GoToPage(d.doc(), 3);
  state = AfpExportState{true, true};
  ASSERT_EQ(t.ExtractPages(d.doc(), 'C', nullptr, 1, pieces.c_str()), 1);
  // Takes the source away again, so later extractions do not see this test's state.
  AfpEngine_SetExportStateSource(nullptr);
  const std::string joined = TempDir::read(pieces);
  OpenDocument both(fx::Bytes(joined.begin(), joined.end()));
  ASSERT_NE(both.open(), nullptr);
  EXPECT_EQ(t.GetPageCount(both.doc()), 2);

  // The ranges form a linked list, so the last one is declared first. Pages 1 and 3 are extracted
  // in this order, each ending in a line feed and a form feed.
  PrintPageRange second{3, 3, nullptr, nullptr};
  PrintPageRange first{1, 1, nullptr, &second};
  ASSERT_EQ(t.ExtractPages(d.doc(), 'S', &first, 0, textOut.c_str()), 1);
  const std::string text = TempDir::read(textOut);
  EXPECT_EQ(text, "Extract me\n\fExtract me\n\f");

  // A range wholly behind the last page yields nothing and counts as a failure, as does a file in
  // a folder that does not exist.
  PrintPageRange beyond{4, 4, nullptr, nullptr};
  EXPECT_EQ(t.ExtractPages(d.doc(), 'S', &beyond, 0, textOut.c_str()), 0);
  EXPECT_EQ(t.ExtractPages(d.doc(), 'A', nullptr, 0, (d.dir() / "no/such/folder.txt").c_str()), 0);
}

struct FrameCount {
  int begun = 0, ended = 0;
};
// Called once before and once after each printed page; `context` is the pointer given along with
// the hook.
bool countFrames(gdi::DeviceContext*, bool begin, void* context) {
  auto* count = static_cast<FrameCount*>(context);
  (begin ? count->begun : count->ended)++;
  return true;
}

TEST_F(AfpEngine, PrintingFramesEachPageAndStopsWhenCancelled) {
  OpenDocument d(textDocument(3));
  ASSERT_NE(d.open(), nullptr);
  auto surface = gdi::PageSurface::toFile(gdi::PageFormat::Pdf, (d.dir() / "p.pdf").string(), gdi::Size{612, 792},
                                          gdi::Size{72, 72});
  ASSERT_NE(surface, nullptr);
  FrameCount count;
  AfpEngine_SetPageFrameHook(countFrames, &count);
  DocEngineTable& t = OpenDocument::table();
  EXPECT_EQ(t.PrintPage(d.doc(), &surface->page(), nullptr, 'A', nullptr, 0.5, 0.5, 0.5, 0.5), 1);
  EXPECT_EQ(count.begun, 3);
  EXPECT_EQ(count.ended, 3);
  // The print worker's cancel stops the job before the next page.
  GuiPrintQueue().cancelCurrent = true;
  EXPECT_EQ(t.PrintPage(d.doc(), &surface->page(), nullptr, 'C', nullptr, 0.5, 0.5, 0.5, 0.5), 0);
  GuiPrintQueue().cancelCurrent = false;
  EXPECT_EQ(count.begun, 3);
  // Margins that leave no width (or no height) fail the page before it begins.
  EXPECT_EQ(t.PrintPage(d.doc(), &surface->page(), nullptr, 'C', nullptr, 0.5, 0.5, 4.5, 4.0), 0);
  EXPECT_EQ(t.PrintPage(d.doc(), &surface->page(), nullptr, 'C', nullptr, 6.0, 5.0, 0.5, 0.5), 0);
  EXPECT_EQ(count.begun, 3);
  // The hook holds a pointer to the local counter and must be removed before the test returns.
  AfpEngine_SetPageFrameHook(nullptr, nullptr);
  EXPECT_TRUE(surface->finish());
}

// pdftoppm's grey image of the first page at `dpi`.
struct GreyImage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  // Does not check its arguments: x and y must lie inside the image. rasterise returns only images
  // with enough pixels for their stated size.
  bool dark(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] < 128; }
};

std::optional<GreyImage> rasterise(const std::string& pdf, const std::string& prefix, int dpi) {
  // With -singlefile the output is named prefix.pgm without a page number, which is the name read
  // back below. A program that cannot run or fails gives no image.
  if (ostrell::os::runProgram({"/usr/bin/pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", "1", "-l", "1",
                               "-singlefile", pdf, prefix}) != 0)
    return std::nullopt;
  const std::string pgm = TempDir::read(prefix + ".pgm");
  GreyImage img;
  int maxValue = 0, consumed = 0;
  // The %n stores how far the header was read and does not count as a conversion, so a complete
  // header gives 3.
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &img.width, &img.height, &maxValue, &consumed) != 3) return std::nullopt;
  // One whitespace byte separates the header from the pixels. A header of "P5", "425 550" and
  // "255" on three lines is read up to offset 14, and the pixels start at 15.
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (pgm.size() < start + static_cast<size_t>(img.width) * img.height) return std::nullopt;
  img.pixels.assign(pgm.begin() + static_cast<std::ptrdiff_t>(start), pgm.end());
  return img;
}

TEST_F(AfpEngine, ALandscapePageIsScaledToThePrintableWidthOfPortraitPaper) {
  // A landscape page with a bar across its whole width at its top.
  fx::AfpWriter w;
  w.beginDocument("WIDE");
  w.beginPage("P1", 15840, 12240);
  // The bar starts at the left edge, half an inch down, and is 11 inches wide and a tenth of an
  // inch high. Its two ends show where the page's edges land on the paper.
  w.rule(0, 720, 15840, 144);
  w.endPage();
  w.endDocument();
  OpenDocument d(w.bytes());
  ASSERT_NE(d.open(), nullptr);
  const std::string pdf = (d.dir() / "print.pdf").string();
  {
    // Letter paper, 8.5 by 11 inches at 300 dpi. The surface is finished and gone at the end of
    // this block, before the file is rasterised.
    auto surface = gdi::PageSurface::toFile(gdi::PageFormat::Pdf, pdf, gdi::Size{2550, 3300}, gdi::Size{300, 300});
    ASSERT_NE(surface, nullptr);
    PrintPageRange one{1, 1, nullptr, nullptr};
    EXPECT_EQ(OpenDocument::table().PrintPage(d.doc(), &surface->page(), nullptr, 'S', &one, 0.5, 0.5, 0.5, 0.5), 1);
    ASSERT_TRUE(surface->finish());
  }
  const auto img = rasterise(pdf, (d.dir() / "page").string(), 50);
  ASSERT_TRUE(img.has_value());
  // At 50 dpi the paper is 8.5 * 50 = 425 pixels wide. The half-inch margins are 25 pixels each,
  // so the page should run from column 25 to column 400.
  ASSERT_EQ(img->width, 425);
  // The bar lies half an inch of the page (scaled by 540/792) below the top margin.
  int row = -1;
  // Goes down the middle column to the first dark row, which is the top of the bar.
  for (int y = 0; y < img->height && row < 0; ++y)
    if (img->dark(img->width / 2, y)) row = y;
  ASSERT_GT(row, 0);
  int left = -1, right = -1;
  // Measured one row further down, because the bar's first row may be covered only in part. Scaled
  // to 540/792, the bar is still about 3.4 pixels high, so that row lies within it.
  for (int x = 0; x < img->width; ++x)
    if (img->dark(x, row + 1)) {
      if (left < 0) left = x;
      right = x;
    }
  EXPECT_NEAR(left, 25, 2) << "the left margin";
  EXPECT_NEAR(right, 400, 2) << "the page ends at the right margin";
}

}  // namespace
