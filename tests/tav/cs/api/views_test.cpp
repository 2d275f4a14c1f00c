// What an open document takes from its application's option texts: the
// document type, the display options and field layouts, the logical views
// of the application and of the user, and saving the user's views.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_private.h"
#include "tests/tav/cs/api/doc_test_support.h"

namespace ostrell::test {
namespace {

// The fixed section holds the keys of the document itself and the list of view names, and each
// name in VIEWS has a section of its own. Narrow sets nothing but a zoom, so the tests can tell a
// key that was read from a default that was filled in.
const char kAppOptions[] =
    "[@_FIXED_@]\n"
    "CC=ANSI\nCDPG=1252\nRECFM=V\nLRECL=133\nORIENT=90\nPR=SOSI2\nPAGES=SEL\n"
    "PRTOPT=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"
    "AFP2LINE_CMD=-x 1 -c 132 -l 66\nVALVALUE=Total\n"
    "FLD01=1,12,ACCOUNT,Account number\nFLD02=20,30,1,Any field\nFLD03=31,40,NOPE,Nothing\n"
    "VIEWS=Wide,Narrow\nDEFVIEW=Narrow\n"
    "[Wide]\nZOOM=150\nBKCOL=BLACK\nGRAYSCALE=COLOR\nIMGINT=LITE\nTXFID=240\nOVERSTRIKE=FULL\n"
    "FLDDISPORD=3,1\nLOCKEDFLDS=2\n"
    "[Narrow]\nZOOM=75\n";

// SetUp places the option texts in the application records, and open() then builds a document from
// the record of the application it is given. The texts are heap copies owned by the fixture. A
// test that replaces one must free the old copy and leave either a malloc'd string or null,
// because TearDown frees whatever it finds.
class Views : public DocFixture {
 protected:
  void SetUp() override {
    DocFixture::SetUp();
    apps_[0].options = strdup(kAppOptions);
    // The user's own views come under his id.
    apps_[0].userView.id = 1001;
    // DEFVIEW names a view that VIEWS does not list, and FLDDISPORD starts with a negative number.
    // One text thus serves both the missing default and the case of a view without a field order.
    apps_[0].userView.text = strdup("[@_FIXED_@]\nVIEWS=Mine\nDEFVIEW=Gone\n[Mine]\nZOOM=200\nFLDDISPORD=-66\n");
    apps_[4].options = strdup("[@_FIXED_@]\nEXTENSION=csv\n");
    apps_[2].preprocessor = strdup("[@_PageIdentifier_@]\nPageId=1\n");
  }
  void TearDown() override {
    // The base teardown runs before the frees, so the texts are still valid while it works. free
    // ignores null, so records without a text need no check.
    DocFixture::TearDown();
    for (QvrAppInfo& app : apps_) {
      std::free(app.options);
      std::free(app.preprocessor);
      std::free(app.userView.text);
    }
  }
  // A document made without retrieval.
  QvrOpenDoc* open(QvrHandle* h, int app, const char* object = "1FAA") {
    QvrOpenDoc* doc = nullptr;
    // This is an EXPECT because ASSERT can't be used in a function that returns a value. After a
    // failure the pointer may still be null, which is why a test should assert it before use.
    EXPECT_EQ(QvrCs_OpenDoc(h, &folder_, makeHit(app, object, 0, 8), &doc, 1, 0, receive, nullptr).severity,
              QVR_SEV_OK);
    return doc;
  }
  // A null text counts as not holding the part, so EXPECT_FALSE(has(...)) also passes when there
  // is no text at all. The match is a plain substring: "VIEWS=First" is found in "VIEWS=First,View
  // 2" too.
  static bool has(const char* text, const char* part) { return text != nullptr && std::strstr(text, part) != nullptr; }
};

TEST_F(Views, DisplayOptionsAndLayoutsFromTheOptionText) {
  QvrHandle* h = linkedHandle();
  handles_.push_back(h);
  QvrOpenDoc* doc = open(h, 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->docType, QVR_DOC_LINE);
  EXPECT_EQ(doc->viewerClass, 'L');
  EXPECT_EQ(doc->carriageControl, 'A');
  EXPECT_EQ(doc->codePage, 1252u);
  EXPECT_EQ(doc->recordFormat, 'V');
  EXPECT_EQ(doc->recordLength, 133u);
  // The option text gives no 0A anywhere, so this is the value a line document gets by itself.
  EXPECT_STREQ(doc->recordDelimiter, "0A");
  // Several options are kept as a single character: ORIENT=90 becomes '9', PR=SOSI2 becomes '2'
  // and PAGES=SEL becomes 'S'.
  EXPECT_EQ(doc->orientation, '9');
  EXPECT_EQ(doc->shiftMode, '2');
  EXPECT_EQ(doc->printPages, 'S');
  EXPECT_EQ(std::string(doc->printOptions), std::string(100, 'x')) << "cut to 100 characters";
  // Both numbers are picked out of the AFP2LINE_CMD argument string, from -c 132 and -l 66.
  EXPECT_EQ(doc->conversionColumns, 132);
  EXPECT_EQ(doc->conversionLines, 66);
  EXPECT_STREQ(doc->valueText, "Total");
  EXPECT_EQ(doc->partCount, 1);
  EXPECT_EQ(doc->pagesPerPart, 0);
  EXPECT_EQ(doc->itemCursor, -1);
  EXPECT_STREQ(doc->appName, "APP0");
  // FLD03 counts as a layout although its name matches no field; only its matched mark stays 0.
  ASSERT_EQ(doc->fieldLayoutCount, 3);
  EXPECT_EQ(doc->fieldLayouts[0].startColumn, 1);
  EXPECT_EQ(doc->fieldLayouts[0].endColumn, 12);
  EXPECT_STREQ(doc->fieldLayouts[0].text, "Account number");
  // ACCOUNT is the group field that folder field 0 maps onto; "1" takes the
  // first query field whose map type is not 1; NOPE matches nothing.
  EXPECT_EQ(doc->fieldLayouts[0].matched, 1);
  EXPECT_EQ(doc->fieldLayouts[0].field, 0);
  EXPECT_EQ(doc->fieldLayouts[1].matched, 1);
  EXPECT_EQ(doc->fieldLayouts[1].field, 0);
  EXPECT_EQ(doc->fieldLayouts[2].matched, 0);
  // Two layouts matched, yet the value is 1: it is a yes-or-no mark, not a count.
  EXPECT_EQ(doc->fieldsMatched, 1);
  EXPECT_EQ(doc->pageIds, 0);
  // The private copies outlive the hit's record.
  EXPECT_STREQ(doc->doc.values[0].s, "A-1001");
  // This compares addresses, not text. The values must be copies, or they would dangle once the
  // hit's record is gone.
  EXPECT_NE(doc->doc.values[0].s, doc->hit->doc->values[0].s);
  EXPECT_EQ(doc->doc.values[1].i, 1001);
  EXPECT_EQ(doc->doc.locator, &doc->locator);
}

TEST_F(Views, DocumentTypesFromTheDataType) {
  QvrHandle* h = linkedHandle();
  handles_.push_back(h);
  struct Row {
    int app;
    char docType, viewerClass;
  };
  for (const Row& row : {Row{1, 'A', 'A'}, Row{2, 'P', 'P'}, Row{3, 'F', 'T'}, Row{4, 'U', 'N'}, Row{5, 'N', 'N'}}) {
    QvrOpenDoc* doc = open(h, row.app);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->docType, row.docType) << row.app;
    EXPECT_EQ(doc->viewerClass, row.viewerClass) << row.app;
    char* extension = QvrCs_GetDocFileExtension(doc);
    // Application 4 is the one row of type 'U', and its option text names the extension. The other
    // types return null.
    EXPECT_EQ(extension != nullptr, row.docType == 'U');
    if (extension != nullptr) {
      EXPECT_STREQ(extension, "csv");
    }
    // The returned extension belongs to the caller.
    std::free(extension);
  }
  // Without field layouts a text-search criterion still lets the viewer
  // match fields; page identifiers come from the preprocessor text.
  folder_.criteria[2].kind = QVR_CRIT_TEXT_SEARCH;
  QvrOpenDoc* pdf = open(h, 2, "2FAA");
  EXPECT_EQ(pdf->fieldLayoutCount, 0);
  EXPECT_EQ(pdf->fieldsMatched, 1);
  EXPECT_EQ(pdf->pageIds, 1);
  // The five documents of the loop were left open, and the PDF makes six. Closing by folder then
  // has to end them all.
  EXPECT_EQ(QvrCs_GetOpenDocCount(h), 6);
  QvrCs_CloseFolderDocs(h, &folder_);
  EXPECT_EQ(QvrCs_GetOpenDocCount(h), 0);
}

TEST_F(Views, ListingSelectingAndTheDefaultView) {
  QvrHandle* h = linkedHandle();
  handles_.push_back(h);
  // The view is chosen while the document is being opened, so the setting must be on before open()
  // is called.
  cs::library().selectDefaultView = 1;
  QvrOpenDoc* doc = open(h, 0);
  // The user's default names a view that is gone: no view, although the
  // application has a default of its own.
  EXPECT_STREQ(doc->view.name, "");
  EXPECT_EQ(doc->view.zoom, 100);

  // Two application views and one user view. The list call takes no array size, so the caller must
  // provide room for as many entries as this count says.
  ASSERT_EQ(QvrCs_GetViewCount(doc), 3);
  QvrViewEntry entries[3]{};
  QvrCs_ListViewNames(doc, entries);
  EXPECT_STREQ(entries[0].name, "Wide");
  EXPECT_EQ(entries[0].applicationView, 1);
  EXPECT_STREQ(entries[1].name, "Narrow");
  EXPECT_STREQ(entries[2].name, "Mine");
  EXPECT_EQ(entries[2].applicationView, 0);

  QvrViewSettings s{};
  // The last argument asks for the application's default, so the result is Narrow and not the
  // user's missing Gone.
  QvrCs_SelectDefaultView(doc, &s, 1);
  EXPECT_STREQ(s.name, "Narrow");
  EXPECT_EQ(s.applicationView, 1);
  EXPECT_EQ(s.zoom, 75);
  ASSERT_EQ(s.fieldOrderCount, 3) << "no order given: the layouts in their order";
  EXPECT_EQ(s.fieldOrder[2], 3);

  // View names match without regard to case, and the selected view carries the spelling of the
  // option text.
  const QvrViewEntry wide{"wide", 1};
  // With null settings the view goes into the document itself; with a settings pointer, as for
  // Mine below, the caller's structure is filled.
  ASSERT_TRUE(QvrCs_SelectView(doc, &wide, nullptr));
  EXPECT_STREQ(doc->view.name, "Wide");
  EXPECT_EQ(doc->view.zoom, 150);
  EXPECT_EQ(doc->view.backgroundColour, 'B');
  // Wide has no header colour key, so this is the default, the same 'D' that a cleared view shows.
  EXPECT_EQ(doc->view.headerColour, 'D');
  EXPECT_EQ(doc->view.grayscale, 'C');
  EXPECT_EQ(doc->view.imageIntensity, 'L');
  EXPECT_EQ(doc->view.textFidelity, '2');
  EXPECT_EQ(doc->view.overstrike, 'F');
  EXPECT_EQ(doc->view.lockedFields, 2);
  ASSERT_EQ(doc->view.fieldOrderCount, 2);
  EXPECT_EQ(doc->view.fieldOrder[0], 3);
  EXPECT_EQ(doc->view.fieldOrder[1], 1);

  const QvrViewEntry mine{"Mine", 0};
  ASSERT_TRUE(QvrCs_SelectView(doc, &mine, &s));
  EXPECT_EQ(s.zoom, 200);
  EXPECT_EQ(s.fieldOrderCount, -1) << "a negative first number: no order";
  // A user view asked for as an application view does not exist.
  const QvrViewEntry wrongKind{"Mine", 1};
  EXPECT_FALSE(QvrCs_SelectView(doc, &wrongKind, &s));
  EXPECT_EQ(s.zoom, 200) << "unchanged";

  QvrCs_ClearView(doc, &s);
  EXPECT_STREQ(s.name, "");
  EXPECT_EQ(s.grayscale, 'S');
  EXPECT_EQ(s.backgroundColour, 'W');
  EXPECT_EQ(s.headerColour, 'D');
  EXPECT_EQ(s.highlightColour, 'Y');
  EXPECT_EQ(s.imageColour, 'B');
  EXPECT_EQ(s.contrast, 128);
  EXPECT_EQ(s.copyGroup, 1);
  EXPECT_EQ(s.fieldOrderCount, -1);

  // Without field layouts, no locked fields and no order.
  QvrOpenDoc* pdf = open(h, 2, "2FAA");
  // The text is set after the document was opened and its view is still found, so views are looked
  // up at selection time and not remembered from the opening.
  apps_[2].options = strdup("[@_FIXED_@]\nVIEWS=Plain\n[Plain]\nLOCKEDFLDS=4\nFLDDISPORD=2,1\n");
  const QvrViewEntry plain{"Plain", 1};
  ASSERT_TRUE(QvrCs_SelectView(pdf, &plain, &s));
  EXPECT_EQ(s.lockedFields, 0);
  // Zero differs from the -1 above: an order was given here, but there are no layouts for it to
  // refer to.
  EXPECT_EQ(s.fieldOrderCount, 0);
  // An application without views has none.
  EXPECT_EQ(QvrCs_GetViewCount(open(h, 3, "3FAA")), 0);
}

// The user-view requests as the server received them.
struct ViewServer {
  std::vector<uint32_t> codes;
  std::vector<std::string> texts;
  int32_t failWith = 0;
  // The request is recorded before the status goes out, so its entry is already there when the
  // client's call returns. The text is copied, which lets a test look at it after the request is
  // gone.
  void handle(PeerConnection& c, QvrRequest& r) {
    codes.push_back(r.code);
    const QvrViewText* view = r.args.view.view;
    texts.push_back(view != nullptr && view->text != nullptr ? view->text : "");
    c.sendStatus(r.code, failWith);
  }
};

TEST_F(Views, SavingDeletingAndTheUsersDefault) {
  ViewServer views;
  ScriptedServer& srv = server([&](PeerConnection& c, QvrRequest& r) { views.handle(c, r); });
  QvrHandle* h = remoteHandle(srv.port());
  OSTRELL_NEED_PEER(h);
  std::free(apps_[0].userView.text);
  apps_[0].userView.text = nullptr;  // the user has no view record yet
  QvrOpenDoc* doc = open(h, 0);
  ASSERT_NE(doc->userViews, nullptr);
  // This marks a view record that exists only on the client. The first save must therefore send an
  // add request; it clears the mark, and later changes go out as updates.
  EXPECT_EQ(doc->userViews->createdEmpty, 1);

  // An application view, or no permission: refused.
  const QvrViewEntry wide{"Wide", 1};
  ASSERT_TRUE(QvrCs_SelectView(doc, &wide, nullptr));
  // Null settings mean the document's current view, which is the application view Wide.
  QvrResult r = QvrCs_SaveView(doc, nullptr);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_VIEW_NOT_ALLOWED);

  // The copy starts from Wide, which is why ZOOM=150 turns up in the saved text although the test
  // never sets it.
  QvrViewSettings s = doc->view;
  std::strcpy(s.name, "First");
  s.applicationView = 0;
  s.imageColour = 'M';
  ASSERT_EQ(QvrCs_SaveView(doc, &s).severity, QVR_SEV_OK);
  ASSERT_EQ(views.codes.size(), 1u);
  EXPECT_EQ(views.codes[0], static_cast<uint32_t>(QVR_REQ_ADD_USER_VIEW)) << "the first view record is added";
  EXPECT_TRUE(has(doc->userViews->viewText, "VIEWS=First"));
  EXPECT_TRUE(has(doc->userViews->viewText, "IMGCOLOR=MAGENTA"));
  EXPECT_TRUE(has(doc->userViews->viewText, "ZOOM=150"));
  EXPECT_EQ(doc->userViews->createdEmpty, 0);
  EXPECT_STREQ(apps_[0].userView.text, doc->userViews->viewText) << "the application record carries it too";
  EXPECT_EQ(QvrCs_GetViewCount(doc), 3);

  // The default: only a view of the user's.
  r = QvrCs_SetDefaultView(doc, 0, "Wide");
  EXPECT_EQ(r.reason, QVR_REASON_VIEW_NOT_ALLOWED);
  ASSERT_EQ(QvrCs_SetDefaultView(doc, 0, "first").severity, QVR_SEV_OK);
  EXPECT_EQ(views.codes.back(), static_cast<uint32_t>(QVR_REQ_UPDATE_USER_VIEW));
  EXPECT_TRUE(has(doc->userViews->viewText, "DEFVIEW=First"));
  // Saving over the default keeps it the default.
  s.zoom = 90;
  ASSERT_EQ(QvrCs_SaveView(doc, &s).severity, QVR_SEV_OK);
  EXPECT_TRUE(has(doc->userViews->viewText, "DEFVIEW=First"));
  EXPECT_TRUE(has(doc->userViews->viewText, "ZOOM=90"));

  // A server failure leaves the text as it was.
  const std::string before = doc->userViews->viewText;
  views.failWith = QVR_RC_FAILURE;
  s.zoom = 10;
  r = QvrCs_SaveView(doc, &s);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_VIEW_SAVE_FAILED);
  EXPECT_EQ(doc->userViews->viewText, before);
  views.failWith = 0;

  // Twenty views at most.
  for (int i = 2; i <= 20; ++i) {
    // First already exists, so the names View 2 to View 20 add nineteen and reach the limit of
    // twenty exactly.
    std::snprintf(s.name, sizeof s.name, "View %d", i);
    ASSERT_EQ(QvrCs_SaveView(doc, &s).severity, QVR_SEV_OK) << i;
  }
  std::strcpy(s.name, "One too many");
  r = QvrCs_SaveView(doc, &s);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_TOO_MANY_VIEWS);
  EXPECT_EQ(r.inserts[0].type, static_cast<uint32_t>(QVR_INSERT_NUMBER));
  EXPECT_EQ(r.inserts[0].value, 20u);
  std::strcpy(s.name, "View 7");
  EXPECT_EQ(QvrCs_SaveView(doc, &s).severity, QVR_SEV_OK) << "an existing view may still be saved";

  // Deleting the default succeeds with a notice naming it.
  const QvrViewEntry first{"First", 0};
  r = QvrCs_DeleteView(doc, &first);
  EXPECT_EQ(r.severity, QVR_SEV_NOTICE);
  EXPECT_EQ(r.reason, QVR_REASON_DEFAULT_VIEW_DELETED);
  // For a text insert the value field carries a pointer to the string, whereas the number insert
  // above holds the number itself.
  EXPECT_STREQ(reinterpret_cast<const char*>(r.inserts[0].value), "First");
  EXPECT_FALSE(has(doc->userViews->viewText, "DEFVIEW"));
  EXPECT_FALSE(has(doc->userViews->viewText, "[First]"));
  EXPECT_EQ(QvrCs_DeleteView(doc, &first).reason, QVR_REASON_VIEW_NOT_ALLOWED) << "gone";
  const QvrViewEntry seven{"View 7", 0};
  EXPECT_EQ(QvrCs_DeleteView(doc, &seven).severity, QVR_SEV_OK);

  // The permission is withdrawn while the document is open and the next calls are refused, so it
  // is checked at each request and not only at opening.
  group_.perm.idPerms = 0;
  EXPECT_EQ(QvrCs_SaveView(doc, &s).reason, QVR_REASON_VIEW_NOT_ALLOWED);
  EXPECT_EQ(QvrCs_SetDefaultView(doc, 1, nullptr).reason, QVR_REASON_VIEW_NOT_ALLOWED);
}

}  // namespace
}  // namespace ostrell::test
