// Print overlays: the applications' overlay lists, the chooser, the object
// fetched once into an I file and freed at logoff, the object read as data
// only, and the picture printed under every page of a line-data document.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/mstream.h>
#include <wx/zipstrm.h>

#include <map>

#include "platform/ui/message_box.h"
#include "tav/gui/engines/afp/afp_engine.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/env/message.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/gui/print/print_overlay_reader.h"
#include "tav/gui/print/print_overlays.h"
#include "tav/gui/print/print_queue_dialog.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/tav/gui/print_line_fixture.h"

namespace {

namespace ids = gui_ids;
using namespace print_line_fixture;
using Bytes = std::vector<uint8_t>;
namespace fx = ostrell::test::afp;
using ostrell::test::ExpectModal;
using ostrell::ui::ScriptedAnswers;

// A picture black above `band` (a share of its height) and white below.
Bytes picture(wxBitmapType type, int width, int height, double band) {
  // The static initializer registers the image handlers once, however many pictures the tests
  // make.
  static const bool handlers = [] {
    wxInitAllImageHandlers();
    return true;
  }();
  (void)handlers;
  wxImage image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // With height 30 and band 0.5, rows 0 to 14 are black and 15 to 29 white. The form of 220
      // rows with band 0.2 is black in rows 0 to 43.
      const unsigned char v = y < band * height ? 0 : 255;
      image.SetRGB(x, y, v, v, v);
    }
  wxMemoryOutputStream out;
  EXPECT_TRUE(image.SaveFile(out, type));
  Bytes bytes(out.GetSize());
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

Bytes zipOf(const std::vector<std::pair<std::string, Bytes>>& entries) {
  wxMemoryOutputStream out;
  {
    // The inner scope ends the zip stream before the buffer is read. Close writes the central
    // directory, without which the archive would be incomplete.
    wxZipOutputStream zip(out);
    for (const auto& [name, data] : entries) {
      zip.PutNextEntry(wxString::FromUTF8(name));
      zip.Write(data.data(), data.size());
    }
    zip.Close();
  }
  Bytes bytes(out.GetSize());
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

// ---- The object read as data

class OverlayReader : public ostrell::test::GuiTest {};

// Checks both ways of finding a picture: by entry name in an archive, and regardless of the name
// when the object is itself one picture.
TEST_F(OverlayReader, ArchivesGivePicturesByNameAndOnePictureServesEveryName) {
  const Bytes png = picture(wxBITMAP_TYPE_PNG, 40, 30, 0.5);
  const Bytes bmp = picture(wxBITMAP_TYPE_BMP, 12, 10, 0.5);
  const Bytes tif = picture(wxBITMAP_TYPE_TIFF, 16, 8, 0.5);
  std::optional<GuiOverlayObject> zip = GuiOverlayObject::open(zipOf(
      {{"FORM.png", png}, {"Logo.BMP", bmp}, {"plain", tif}, {"../evil.png", png}, {"sub/inner.png", png}}));
  ASSERT_TRUE(zip);
  EXPECT_TRUE(zip->isArchive());
  // Names with a path in them are never offered.
  EXPECT_EQ(zip->names(), (std::vector<std::string>{"FORM", "Logo", "plain"}));
  struct Case {
    const char* name;
    int width, height;
  };
  // A name matches with or without its extension. The different sizes show which entry was really
  // decoded.
  for (const Case& c : {Case{"FORM", 40, 30}, Case{"FORM.png", 40, 30}, Case{"Logo", 12, 10}, Case{"plain", 16, 8}}) {
    std::optional<GuiOverlayPicture> p = zip->picture(c.name);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->width, c.width) << c.name;
    EXPECT_EQ(p->height, c.height) << c.name;
    // Four bytes per pixel: 40 by 30 makes 4800.
    ASSERT_EQ(p->bgrx.size(), static_cast<size_t>(c.width * c.height * 4));
    EXPECT_EQ(p->bgrx[0], 0) << "black on top";
    // The last byte is the fourth one of the last pixel, and it is expected to be 255 as well. The
    // colour is tested one byte earlier, at the red value.
    EXPECT_EQ(p->bgrx.back(), 255);
    EXPECT_EQ(p->bgrx[p->bgrx.size() - 2], 255) << "white below";
  }
  // "form" fails because case counts, and the entries with a path are not found by their bare name
  // or by the full one.
  for (const char* missing : {"form", "evil", "../evil", "inner", ""}) EXPECT_FALSE(zip->picture(missing)) << missing;

  std::optional<GuiOverlayObject> single = GuiOverlayObject::open(png);
  ASSERT_TRUE(single);
  EXPECT_FALSE(single->isArchive());
  EXPECT_TRUE(single->picture("anything"));
  EXPECT_TRUE(single->picture("else"));
}

// Separates two stages of refusal: some objects are turned away by open, while others open and
// fail only when the picture is asked for.
TEST_F(OverlayReader, DamagedOrOversizedObjectsAreRefused) {
  const Bytes png = picture(wxBITMAP_TYPE_PNG, 40, 30, 0.5);
  // PNG keeps the width in bytes 16 to 19 and the height in 20 to 23, high byte first, so 00 01 86
  // A0 reads as 100000.
  Bytes huge = png;
  // IHDR says 100000 x 100000: refused before anything is decoded.
  huge[16] = 0, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xA0;
  huge[20] = 0, huge[21] = 0x01, huge[22] = 0x86, huge[23] = 0xA0;
  // The first half still holds the signature and the size, so the object opens and the damage
  // shows only on decoding.
  Bytes cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  Bytes bmp = picture(wxBITMAP_TYPE_BMP, 12, 10, 0.5);
  // A bitmap starts with a file header of 14 bytes and an info header of at least 40, so 40 bytes
  // end inside the second one.
  bmp.resize(40);
  const Bytes code = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0};
  struct Case {
    const char* what;
    Bytes bytes;
    bool opens;
  };
  const Case cases[] = {
      {"an executable", code, false},
      {"nothing", {}, false},
      {"a huge picture", huge, false},
      {"a cut picture", cut, true},
      {"a cut bitmap header", bmp, true},
      {"an archive holding a cut picture", zipOf({{"FORM.png", cut}}), true},
  };
  for (const Case& c : cases) {
    std::optional<GuiOverlayObject> object = GuiOverlayObject::open(c.bytes);
    // has_value is compared in both directions, so an object that opens unexpectedly fails as much
    // as one that is refused unexpectedly.
    EXPECT_EQ(object.has_value(), c.opens) << c.what;
    if (object) {
      EXPECT_FALSE(object->picture("FORM")) << c.what;
    }
  }
  // An archive cut in the middle of its entry.
  Bytes zip = zipOf({{"FORM.png", png}});
  // The central directory stands at the end of a zip and is lost here. The test accepts a refusal
  // by open as well as one by picture.
  zip.resize(zip.size() / 2);
  std::optional<GuiOverlayObject> object = GuiOverlayObject::open(zip);
  if (object) {
    EXPECT_FALSE(object->picture("FORM"));
  }
}

// ---- The overlay step and the caches

enum App { kNone, kOne, kTwoA, kTwoB, kDiffer, kGone, kJunk, kSingle };

// Adds overlay objects and a counting fetch to the print fixture, so a test can see which files
// were asked for and how often. The values of App are the positions of the applications in the
// model's list.
class PrintOverlays : public PrintLineFixture {
 protected:
  // The overlay lists cover the cases of the tests. kTwoA and kTwoB hold the same pairs in
  // opposite order, and kDiffer has the same files but C in place of B. kGone names a picture that
  // its archive lacks, kJunk points at a shell script, and kSingle at a bare picture without entry
  // names.
  archive::ArchiveModel fixtureModel() const override {
    archive::ArchiveModel m = model(
        {
            {},
            {{"FORM", "FORMS1"}},
            {{"B", "FORMS2"}, {"A", "FORMS1"}},
            {{"A", "FORMS1"}, {"B", "FORMS2"}},
            {{"A", "FORMS1"}, {"C", "FORMS2"}},
            {{"GONE", "FORMS1"}},
            {{"X", "JUNK"}},
            {{"LOGO", "SINGLE"}},
        },
        {{kNone, "N-0", 3},
         {kOne, "ONE-1", 3},
         {kTwoA, "TWO-A", 1},
         {kTwoB, "TWO-B", 1},
         {kDiffer, "DIFF", 1},
         {kGone, "GONE", 1},
         {kJunk, "JUNK", 1},
         {kSingle, "SINGLE", 1}});
    // An AFP document of two pages, whose application names the same form.
    archive::AppGroupDef& group = m.appGroups.back();
    // A copy, not a reference: the push_back below may move the vector's elements.
    archive::AppDef afp = group.apps[kOne];
    // Lies outside the run 6101 to 6108 that model() gives to the eight line applications.
    afp.aid = 6151;
    afp.name = afp.description = "PRTAFP";
    afp.alias = "PLA";
    afp.docType = 'A';
    afp.optionText = "[@_FIXED_@]\n" + overlaySection({{"FORM", "FORMS1"}});
    group.apps.push_back(afp);
    // The folder keeps its own list of applications, filled before this one existed, so it has to
    // be added there too.
    m.folders.back().apps[5104].push_back(afp.aid);
    fx::AfpWriter w;
    w.beginDocument("DOC");
    for (int p = 1; p <= 2; ++p) {
      // The sides stand in the same proportion as the 8.5 by 11 line pages, so the same page
      // fractions can be measured in both tests.
      w.beginPage("PAGE000" + std::to_string(p), 12240, 15840);
      w.textAt(1440, 1440, "Hello");
      w.endPage();
    }
    w.endDocument();
    archive::DocumentDef doc;
    doc.agid = 5104;
    doc.aid = afp.aid;
    doc.objectName = "2FAA";
    // Account and application id, in the order of the group's fields; "PLA" is the alias set
    // above.
    doc.values = {"AFP-1", "PLA"};
    const fx::Bytes bytes = w.bytes();
    doc.data.assign(bytes.begin(), bytes.end());
    m.documents.push_back(doc);
    return m;
  }
  void SetUp() override {
    PrintLineFixture::SetUp();
    if (HasFatalFailure()) return;
    GuiInstallPrintQueueDialog();
    // The forms: a band across the top fifth of the page.
    const Bytes form = picture(wxBITMAP_TYPE_PNG, 170, 220, 0.2);
    // FORM and A share one file, which lets a test show that a second overlay from the same file
    // needs no second fetch.
    objects_["FORMS1"] = zipOf({{"FORM.png", form}, {"A.png", form}});
    objects_["FORMS2"] = zipOf({{"B.bmp", picture(wxBITMAP_TYPE_BMP, 20, 20, 0.5)}});
    objects_["JUNK"] = Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'};
    objects_["SINGLE"] = picture(wxBITMAP_TYPE_TIFF, 30, 30, 0.5);
    // Replaces the fetch from the server. The lambda holds this, so TearDown puts the default
    // table back before the fixture goes.
    GuiPrintOverlayHooks().fetchObject = [this](const std::string& name,
                                                const std::function<bool(const void*, uint32_t)>& write) {
      // Counted before the lookup, so a fetch that fails counts too.
      ++fetches_[name];
      QvrResult result{};
      auto it = objects_.find(name);
      // A name that is not in the map stands for a failed fetch; write is then not called at all.
      if (it == objects_.end()) {
        result.severity = QVR_SEV_ERROR;
        result.reason = 1;
        return result;
      }
      // In two blocks, then the end.
      const Bytes& b = it->second;
      // The ten bytes of JUNK go out as 5 and 5; with an odd size the second block is one byte
      // longer.
      const size_t half = b.size() / 2;
      // The call with a null pointer and size 0 tells the receiver that the data is complete. A
      // block that is refused skips the calls after it and turns the result into an error.
      if (!write(b.data(), static_cast<uint32_t>(half)) ||
          !write(b.data() + half, static_cast<uint32_t>(b.size() - half)) || !write(nullptr, 0))
        result.severity = QVR_SEV_ERROR;
      return result;
    };
  }
  void TearDown() override {
    // Overlays and hooks are dropped before the base TearDown, which then stops the worker and
    // closes the session.
    GuiFreePrintOverlays();
    GuiPrintOverlayHooks() = GuiPrintOverlayHooksTable{};
    GuiPrintDialogHooks() = GuiPrintDialogHooksTable{};
    PrintLineFixture::TearDown();
  }

  GuiOverlayDoc docOf(const std::string& account) {
    GuiOverlayDoc doc;
    doc.isHit = true;
    // Each search frees the hits before: keep a copy per document.
    auto* copy = new QvrHitCopy{};
    QvrCs_CopyHit(hit(account), copy);
    // The vector owns the copy. When it grows it moves only the smart pointers, so the address
    // stored in doc stays valid until the fixture is destroyed.
    copies_.emplace_back(copy);
    doc.hitOrDoc = &copy->hit;
    // The group and application ids come from the hit itself; they lead to the overlay list that
    // applies.
    QvrCs_GetHitAppIds(&copy->hit, &doc.appGroupId, &doc.appId);
    return doc;
  }
  // Returns what the chooser step returns: false stops the print, while true with a null overlay
  // means printing without one.
  bool choose(const std::vector<std::string>& accounts, PrintOverlay** chosen) {
    std::vector<GuiOverlayDoc> docs;
    for (const std::string& a : accounts) docs.push_back(docOf(a));
    return GuiChooseOverlay(frame_, docs, chosen);
  }
  static std::string message(int id, const std::string& insert) {
    return GuiFormatText(id, {GuiArgText(insert.c_str())});
  }

  struct CopyFree {
    // First what the copy holds, then the structure itself, which docOf allocated with new.
    void operator()(QvrHitCopy* c) const {
      QvrCs_FreeHitCopy(c);
      delete c;
    }
  };
  std::vector<std::unique_ptr<QvrHitCopy, CopyFree>> copies_;
  std::map<std::string, Bytes> objects_;
  // Number of fetches per object name. Reading a missing name with [] adds it with 0, so a
  // comparison with a count works either way.
  std::map<std::string, int> fetches_;
};

TEST_F(PrintOverlays, OneOverlayIsTakenWithoutTheChooserAndFetchedOnceUntilLogoff) {
  PrintOverlay* chosen = nullptr;
  ASSERT_TRUE(choose({"ONE-1"}, &chosen));  // no modal dialog may show
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->name, "FORM");
  ASSERT_TRUE(chosen->bitmap);
  // 170 is the width of the form, so the picture was really decoded from the fetched object.
  EXPECT_EQ(chosen->bitmap->width(), 170);
  EXPECT_EQ(fetches_["FORMS1"], 1);
  // Copied into a string, because the file entry is gone after the logoff below.
  const std::string path = chosen->file->localPath;
  // parent_path gives no final slash, but dataFolder ends in one.
  EXPECT_EQ(fs::path(path).parent_path().string() + "/", GuiGlobals().dataFolder);
  EXPECT_EQ(fs::path(path).filename().string().substr(0, 1), "I");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read and write the fetched file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second print of the same overlay, and another overlay of the same file.
  PrintOverlay* again = nullptr;
  ASSERT_TRUE(choose({"ONE-1"}, &again));
  // The same pointer, not just an equal overlay: the list of the application is kept between
  // prints.
  EXPECT_EQ(again, chosen);
  {
    // Two overlays bring up the chooser. OK without a selection of its own takes the first row,
    // which is A after sorting although the application lists B first.
    ExpectModal modal([](wxDialog*) { return ostrell::ui::kIdOk; });
    ASSERT_TRUE(choose({"TWO-A"}, &again));
  }
  EXPECT_EQ(again->name, "A");
  EXPECT_EQ(fetches_["FORMS1"], 1) << "one fetch per file until logoff";

  // Logoff deletes the I file and forgets every list.
  ASSERT_TRUE(GuiHooks().freePrintOverlays);
  // Called through the hook table, the way a logoff reaches the overlay code.
  GuiHooks().freePrintOverlays();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(GuiPrintOverlayFiles().empty());
  EXPECT_TRUE(GuiPrintOverlayApps().empty());
  ASSERT_TRUE(choose({"ONE-1"}, &chosen));
  // With the lists and files forgotten, the same choice has to fetch again.
  EXPECT_EQ(fetches_["FORMS1"], 2);
  EXPECT_NE(chosen->file->localPath, path) << "the next I file";
}

TEST_F(PrintOverlays, EqualListsAfterSortingAreAcceptedAndDifferentListsGive10113) {
  PrintOverlay* chosen = nullptr;
  std::vector<std::string> rows;
  {
    // This runs while the chooser is open inside choose. It records the rows, checks that the
    // first is preselected and then takes the second.
    ExpectModal modal([&](wxDialog* d) {
      auto* list = dynamic_cast<wxListBox*>(d->FindWindow(ids::kControlOverlayList));
      // Without the list control the dialog is cancelled, so the test fails at the ASSERT below
      // instead of waiting for input.
      if (list == nullptr) return ostrell::ui::kIdCancel;
      for (unsigned i = 0; i < list->GetCount(); ++i) rows.push_back(list->GetString(i).utf8_string());
      EXPECT_EQ(list->GetSelection(), 0);
      list->SetSelection(1);
      return ostrell::ui::kIdOk;
    });
    ASSERT_TRUE(choose({"TWO-A", "TWO-B"}, &chosen));
    // One chooser serves both documents, since their lists are equal.
    EXPECT_EQ(modal.count(), 1);
  }
  // Sorted by file, then name: A of FORMS1 before B of FORMS2.
  EXPECT_EQ(rows, (std::vector<std::string>{"A", "B"}));
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->name, "B");
  // FORMS2 is the file of the overlay picked, B.
  EXPECT_EQ(fetches_["FORMS2"], 1);

  ScriptedAnswers boxes;
  // Both documents have two overlays from the same two files; the name C against B is enough to
  // refuse them.
  EXPECT_FALSE(choose({"TWO-A", "DIFF"}, &chosen));
  // chosen still held B from the step before, so a refusal also clears the caller's pointer.
  EXPECT_EQ(chosen, nullptr);
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{GuiGetText(ids::kTextOverlaysDiffer)}));

  // The chooser cancelled: the print stops; no overlay, no fetch.
  {
    ExpectModal modal([](wxDialog*) { return ostrell::ui::kIdCancel; });
    EXPECT_FALSE(choose({"DIFF"}, &chosen));
  }
  // The one fetch is that of B earlier in this test; neither the refusal nor the cancelled chooser
  // added another.
  EXPECT_EQ(fetches_.count("FORMS2") ? fetches_["FORMS2"] : 0, 1);
  // An application without overlays prints without one.
  EXPECT_TRUE(choose({"N-0"}, &chosen));
  EXPECT_EQ(chosen, nullptr);
}

TEST_F(PrintOverlays, ObjectsThatAreNotPicturesOrLackTheNameStopThePrintWith10043) {
  PrintOverlay* chosen = nullptr;
  {
    ScriptedAnswers boxes;
    EXPECT_FALSE(choose({"GONE"}, &chosen));
    ASSERT_EQ(GuiPrintOverlayFiles().size(), 1u);
    const std::string path = GuiPrintOverlayFiles()[0]->localPath;
    // The object itself opened and only the entry is missing, so the message names the picture
    // after the path.
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{message(ids::kTextOverlayNotLoaded, path + " GONE")}));
  }
  {
    ScriptedAnswers boxes;
    EXPECT_FALSE(choose({"JUNK"}, &chosen));
    const std::string path = GuiPrintOverlayFiles().back()->localPath;
    // Here the object as a whole is no picture or archive, so the message carries the path alone.
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{message(ids::kTextOverlayNotLoaded, path)}));
  }
  // A failed fetch is reported and leaves no I file; the next try fetches again.
  objects_.erase("FORMS1");
  // FORMS1 was already fetched for GONE. Without this step ONE-1 would be served from the kept
  // file and the fetch would not fail.
  GuiFreePrintOverlays();
  {
    ScriptedAnswers boxes;
    EXPECT_FALSE(choose({"ONE-1"}, &chosen));
    EXPECT_EQ(boxes.texts().size(), 1u);
  }
  // The entry for the file stays in the list; its empty path shows that nothing is stored for it.
  EXPECT_TRUE(GuiPrintOverlayFiles()[0]->localPath.empty());
  size_t iFiles = 0;
  // rfind with position 0 tests only the start of the name. The files of the earlier steps were
  // deleted when the overlays were freed, so the count has to be 0.
  for (const auto& e : fs::directory_iterator(GuiGlobals().dataFolder))
    iFiles += e.path().filename().string().rfind("I", 0) == 0 ? 1 : 0;
  EXPECT_EQ(iFiles, 0u);
  // One picture serves the names of its file.
  ASSERT_TRUE(choose({"SINGLE"}, &chosen));
  // The object has no entry names, so the name comes from the application's list.
  EXPECT_EQ(chosen->name, "LOGO");
  EXPECT_EQ(chosen->bitmap->width(), 30);
}

TEST_F(PrintOverlays, TheOverlayIsPrintedUnderEveryPageOfALineDocument) {
  PrintOverlay* overlay = nullptr;
  ASSERT_TRUE(choose({"ONE-1"}, &overlay));
  ASSERT_NE(overlay, nullptr);
  PrintRequest* with = request();
  // The request carries a pointer to the shared overlay, not a copy.
  with->overlay = overlay;
  GuiPrintEnqueueJobs({hitJob(with, "ONE-1")});
  ASSERT_TRUE(drained());
  // The overlay stays while its job is queued, even past a logoff.
  GuiPrintEnqueueJobs({hitJob(request(), "N-0")});
  ASSERT_TRUE(drained());
  ASSERT_EQ(printers_->jobs.size(), 2u);
  // Job 0 has the overlay and job 1 does not. The second one proves that the dark band comes from
  // the form and not from the page itself.
  for (size_t job = 0; job < 2; ++job) {
    const std::string pdf = jobPdf(job);
    ASSERT_EQ(pdfPages(pdf), 3) << job;
    for (int page = 1; page <= 3; ++page) {
      const Gray g = pageOf(pdf, page, (tmp_ / ("p" + std::to_string(job) + std::to_string(page))).string());
      // Must come before the upper limits below, which an empty picture with its share of 0 would
      // meet.
      ASSERT_GT(g.width, 0);
      // The band of the form lies across the top of the printed area; the
      // bottom of the page stays white.
      const double band = g.darkShare(0.2, 0.07, 0.8, 0.10);
      // The margin of 0.5 inch ends at 0.045 of an 11 inch page, so the box from 0.07 to 0.10
      // starts below it and lies within the form's top fifth.
      if (job == 0) {
        EXPECT_GT(band, 0.9) << "page " << page;
      } else {
        // Not 0, since the text of the document can darken some pixels here.
        EXPECT_LT(band, 0.3) << "page " << page;
      }
      EXPECT_LT(g.darkShare(0.2, 0.8, 0.8, 0.9), 0.05) << "job " << job << " page " << page;
    }
  }
}

TEST_F(PrintOverlays, AnOverlayOfAQueuedJobOutlivesTheLogoffUntilTheJobIsGone) {
  PrintOverlay* overlay = nullptr;
  ASSERT_TRUE(choose({"ONE-1"}, &overlay));
  // Holds the worker at the very first page, before any of the three is printed.
  gHoldAt = 1;
  PrintRequest* with = request();
  with->overlay = overlay;
  GuiPrintEnqueueJobs({hitJob(with, "ONE-1")});
  // Logging off only makes sense once the worker is inside the job, so the test waits until the
  // hook reports it.
  ASSERT_TRUE(waitFor([] { return gWaiting.load(); }));
  const std::string path = overlay->file->localPath;
  GuiHooks().freePrintOverlays();
  EXPECT_FALSE(fs::exists(path)) << "the I file goes at once";
  // From here all three pages are printed, after the logoff has already run.
  gHoldAt = kRunFree;
  ASSERT_TRUE(drained());
  ASSERT_EQ(printers_->jobs.size(), 1u);
  // The last page is the one printed longest after the logoff, so it shows that the picture stayed
  // usable to the end.
  const Gray g = pageOf(jobPdf(0), 3, (tmp_ / "late").string());
  EXPECT_GT(g.darkShare(0.2, 0.07, 0.8, 0.10), 0.9) << "still drawn on the last page";
  GuiFreePrintOverlays();
}

TEST_F(PrintOverlays, ThePrintDialogsOkChoosesTheOverlayOfTheSelectedHitAndThePrintCarriesIt) {
  // The dialog gets its printers from this list; the name has to be that of the fake printer, or
  // the job would not reach it.
  GuiPrintDialogHooks().listPrinters = [] { return std::vector<GuiLocalPrinter>{{"laser", "driver", "file"}}; };
  CFolderDlg* window = open(kFolder);
  ASSERT_NE(window, nullptr);
  // The search runs on the window's own folder, not on the one that hit() opens, because the
  // dialog works with the hits shown in this window.
  QvrFolder* folder = window->Folder();
  QvrCriterion& account = folder->criteria[folder->queryOrder[0]];
  // value1 takes a writable char pointer, so the pattern is an array and not a string literal.
  static char pattern[] = "ONE-1%";
  account.op = QVR_OP_LIKE;
  account.value1 = pattern;
  int32_t errorAt[2] = {0, 0};
  QvrResult r = QvrCs_SearchFolder(GuiLogon().session, folder, 0, 0, nullptr, nullptr, nullptr, errorAt);
  account.value1 = nullptr;
  account.op = 0;
  ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
  ASSERT_EQ(QvrCs_GetHitCount(GuiLogon().session, folder), 1);
  {
    // The count is set under the hand-over mutex; only then is the list told, and only then is
    // there a row to select.
    std::lock_guard<std::mutex> lock(window->HandOverMutex());
    window->SetHandedOverCount(1);
  }
  window->DocList()->HitsHandedOver(1);
  window->DocList()->SelectRow(0, true);
  {
    ExpectModal modal([](wxDialog* d) {
      auto* dialog = dynamic_cast<CPrintDocDlg*>(d);
      if (dialog == nullptr) return static_cast<int>(ostrell::ui::kIdCancel);
      dialog->PressOk();
      // A return code of 0 means that pressing OK did not end the dialog. It is then cancelled, so
      // the expectation fails and the run does not hang.
      return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(ostrell::ui::kIdCancel);
    });
    EXPECT_EQ(GuiRunPrintDialog(nullptr, window, nullptr, false), ostrell::ui::kIdOk);
  }
  // The request is built by the dialog here, so this fetch shows that its OK button went through
  // the overlay step.
  EXPECT_EQ(fetches_["FORMS1"], 1);
  ASSERT_TRUE(drained());
  ASSERT_EQ(printers_->jobs.size(), 1u);
  const std::string pdf = jobPdf(0);
  ASSERT_EQ(pdfPages(pdf), 3);
  for (int page = 1; page <= 3; ++page)
    EXPECT_GT(pageOf(pdf, page, (tmp_ / ("d" + std::to_string(page))).string()).darkShare(0.2, 0.07, 0.8, 0.10), 0.9)
        << "page " << page;
}

TEST_F(PrintOverlays, TheOverlayIsPrintedUnderEveryPageOfAnAfpDocument) {
  ASSERT_TRUE(AfpEngine_Bind());
  // AFP pages have a hook of their own; SetUp installs only the one for line data.
  AfpEngine_SetPageFrameHook(&GuiPrintAfpPageHook, nullptr);
  PrintOverlay* overlay = nullptr;
  ASSERT_TRUE(choose({"AFP-1"}, &overlay));
  ASSERT_NE(overlay, nullptr);
  // The AFP application names the same form as ONE-1, so the same band can be measured.
  EXPECT_EQ(overlay->name, "FORM");
  PrintRequest* with = request();
  with->overlay = overlay;
  GuiPrintEnqueueJobs({hitJob(with, "AFP-1")});
  ASSERT_TRUE(drained());
  // The hook is global to the engine. It is removed after the queue is empty, when no AFP page is
  // being printed.
  AfpEngine_SetPageFrameHook(nullptr, nullptr);
  ASSERT_EQ(printers_->jobs.size(), 1u);
  const std::string pdf = jobPdf(0);
  // Two pages, as written by the AfpWriter in fixtureModel.
  ASSERT_EQ(pdfPages(pdf), 2);
  for (int page = 1; page <= 2; ++page) {
    const Gray g = pageOf(pdf, page, (tmp_ / ("a" + std::to_string(page))).string());
    EXPECT_GT(g.darkShare(0.2, 0.07, 0.8, 0.10), 0.9) << "page " << page;
    // The lower part stays white, so the overlay did not simply blacken the whole page.
    EXPECT_LT(g.darkShare(0.2, 0.8, 0.8, 0.9), 0.05) << "page " << page;
  }
}

// ---- Pictures

TEST_F(PrintOverlays, Pictures) {
  PrintOverlay* chosen = nullptr;
  // TWO-A has two overlays, so the chooser opens. It is brought to its best size, pictured, hidden
  // and cancelled.
  ExpectModal modal([](wxDialog* d) {
    d->SetSize(d->GetBestSize());
    ostrell::test::pictureForDeveloper(d, "print-overlay-158.png");
    d->Hide();
    return ostrell::ui::kIdCancel;
  });
  // Cancelling the chooser makes choose return false, the same as in the test of differing lists.
  EXPECT_FALSE(choose({"TWO-A"}, &chosen));
}

}  // namespace
