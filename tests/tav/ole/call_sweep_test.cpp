// Every method of the control called as a careless calling program might:
// each argument in turn at the edges of its kind while the others stay
// ordinary, in each state a control passes through (no session, logged on, a
// folder searched, a document shown). Whatever the call, the control answers
// and stays whole (the sanitizers watch every byte), and afterwards its own
// session still answers.
#include "tests/tav/ole/ole_test_fixture.h"

#include <climits>
#include <cmath>
#include <limits>

#include "tav/cs/api/qvrcs_hits.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/pdf/text_pdf.h"

namespace {

using namespace ostrell::com;
using ostrell::ui::ScriptedAnswers;
using ole_test::kLocal;
using ole_test::OleTest;
namespace archive = ostrell::test::archive;
namespace fs = std::filesystem;

// The calls that end the state a sweep stands in: made last, once the rest
// has been called.
bool endsTheState(const std::string& name) {
  for (const char* n : {"Logoff", "CloseFolder", "CloseAllFolders", "CloseDoc", "DeleteDoc"})
    if (name == n) return true;
  return false;
}

// The values a parameter of each kind is tried with; the first is the
// ordinary one the other parameters keep.
std::vector<Variant> edgesOf(VarType type, Variant* out, std::vector<char>& buffer) {
  const auto kind = static_cast<VarType>(static_cast<uint32_t>(type) & ~static_cast<uint32_t>(VarType::ByRef));
  if ((static_cast<uint32_t>(type) & static_cast<uint32_t>(VarType::ByRef)) != 0 && kind != VarType::Unknown)
    return {Variant::reference(out), Variant::reference(nullptr), Variant(int16_t{1})};
  switch (kind) {
    case VarType::I2:
      return {Variant(int16_t{0}), Variant(int16_t{1}), Variant(int16_t{-1}), Variant(int16_t{2}),
              Variant(int16_t{999}), Variant(int16_t{SHRT_MAX}), Variant(int16_t{SHRT_MIN}), Variant("seven")};
    case VarType::I4:
      return {Variant(int32_t{0}), Variant(int32_t{1}), Variant(int32_t{-1}), Variant(int32_t{2}),
              Variant(int32_t{100000}), Variant(int32_t{INT_MAX}), Variant(int32_t{INT_MIN}), Variant("seven")};
    case VarType::R8:
      return {Variant(0.0), Variant(-1.0), Variant(1e300), Variant(std::numeric_limits<double>::quiet_NaN()),
              Variant(std::numeric_limits<double>::infinity())};
    case VarType::Bstr:
      return {Variant(""), Variant("x"), Variant("Customer documents"), Variant(std::string(5000, 'W')),
              Variant(std::string("\xc3(\xff\xfe", 4)), Variant(std::string("a\0b", 3)), Variant("%s%n%x%99999d"),
              Variant(int32_t{5})};
    case VarType::Unknown:
      return {Variant::buffer(buffer), Variant::buffer({}), Variant::buffer(std::span<char>(buffer.data(), 1)),
              Variant("not a buffer")};
    default:
      return {Variant()};
  }
}

class OleCallSweepTest : public OleTest {
 protected:
  void SetUp() override {
    OleTest::SetUp();
    // Paths the methods are given are made beside the test, never elsewhere.
    fs::create_directories(tmp_.path() / "work");
    fs::current_path(tmp_.path() / "work");
    archive::ArchiveModel model = archive::standardArchive();
    for (auto& group : model.appGroups) group.fields[0].mask |= 0x1;
    // The folder shows the statements and the scans too: a hit of every kind.
    model.folders[0].apps[5002] = {6003, 6004};
    model.folders[0].apps[5003] = {6005, 6006};
    archive::ArchiveBuilder builder(model);
    root_ = (tmp_.path() / "archive_all").string();
    builder.write(root_);
    model_ = builder.model();
    GuiWriteProfileEntry(GuiServerSection(kLocal).c_str(), "DIRECTORY", root_.c_str(), true);
  }

  // Calls every method of the control with each argument at its edges; the
  // calls that end the state come last when `ending` is set.
  void sweep(Component& c, bool ending, const std::string& state) {
    for (const MemberInfo& member : c.typeInfo().members()) {
      if (member.name == "AboutBox" || endsTheState(member.name) != ending) continue;
      for (size_t p = 0; p <= member.params.size(); ++p) {
        // p == size: every argument ordinary.
        std::vector<std::vector<Variant>> edges;
        std::vector<Variant> outs(member.params.size());
        std::vector<std::vector<char>> buffers(member.params.size(), std::vector<char>(8192, '#'));
        for (size_t i = 0; i < member.params.size(); ++i)
          edges.push_back(edgesOf(member.params[i].type, &outs[i], buffers[i]));
        const size_t tries = p < member.params.size() ? edges[p].size() : 1;
        for (size_t t = p < member.params.size() ? 1 : 0; t < tries; ++t) {
          std::vector<Variant> args;
          for (size_t i = 0; i < member.params.size(); ++i) args.push_back(i == p ? edges[i][t] : edges[i][0]);
          Variant result;
          const HResult hr = c.invokeByName(member.name, args, &result);
          ++calls_;
          if (hr == kOk) {
            EXPECT_TRUE(member.result == VarType::Empty || result.toI2().has_value())
                << state << ": " << member.name << " answered no status";
          }
          // The buffers the caller gave keep their last byte: nothing ran past a slot.
          for (size_t i = 0; i < buffers.size(); ++i)
            EXPECT_EQ(buffers[i].back(), '#') << state << ": " << member.name << " wrote past argument " << i;
        }
        if (member.params.empty()) break;
      }
      ostrell::test::processPending();
    }
  }

  // The session of the control still answers after the sweep.
  static void stillAnswers(Component& c, const std::string& state) {
    Variant n;
    EXPECT_EQ(call(c, "GetNumServers", {Variant::reference(&n)}), 0) << state;
    EXPECT_EQ(n, Variant(int16_t{1})) << state;
  }

  // The row of the hit list whose document is of that application.
  static int32_t rowOfApp(Component& c, int32_t aid) {
    void* owner = &dynamic_cast<qvr_ole::CQvrCtrl&>(c);
    for (wxWindow* top : wxTopLevelWindows)
      for (wxWindow* child : top->GetChildren())
        if (auto* w = dynamic_cast<CFolderDlg*>(child); w != nullptr && w->OwnerWord() == owner) {
          CDocList* list = w->DocList();
          for (int row = 0; row < list->GetRowCount(); ++row) {
            int32_t agid = 0, app = 0;
            QvrCs_GetHitAppIds(list->GetRowHit(row), &agid, &app);
            if (app == aid) return row;
          }
        }
    ADD_FAILURE() << "no hit of application " << aid;
    return 0;
  }

  static void write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  static void logon(Component& c) {
    ASSERT_EQ(call(c, "Logon", {Variant(kLocal), Variant(archive::kAdminUser), Variant(archive::kAdminPassword)}), 0);
  }
  static void searched(Component& c) {
    logon(c);
    ASSERT_EQ(call(c, "OpenFolder", {Variant("Customer documents")}), 0);
    ASSERT_EQ(call(c, "SetFolderSearchFieldData", {Variant("Account"), Variant(int16_t{11}), Variant("A-%"), Variant("")}),
              0);
    ASSERT_EQ(call(c, "SearchFolder", {Variant(int32_t{0})}), 0);
    Variant n;
    ASSERT_EQ(call(c, "GetNumDocsInList", {Variant::reference(&n)}), 0);
    ASSERT_GT(n.toI4().value_or(0), 1);
  }

  int calls_ = 0;
};

TEST_F(OleCallSweepTest, EveryMethodAtTheEdgesOfItsArgumentsInEveryStateAnswersAndHarmsNothing) {
  start();
  ASSERT_EQ(archive::loadIndexRows(model_, root_), "");
  ScriptedAnswers boxes;
  ostrell::test::ExpectModal dialogs([](wxDialog*) { return wxID_CANCEL; });
  // A document of each kind the real engines show, in the place of the hit's own.
  const std::string pdf = (tmp_.path() / "invoice.pdf").string();
  ostrell::test::writeTextPdf(pdf, {{{72, 100, "Invoice 1001 for Ada"}, {72, 140, "Amount 12.50"}},
                                    {{72, 100, "Second page"}}});
  const std::string afp = (tmp_.path() / "statement.afp").string();
  write(afp, ostrell::test::afp::richDocument());
  const std::string tif = (tmp_.path() / "scan.tif").string();
  write(tif, ostrell::test::afp::encodeTiffRgb(300, 200, 40, 120, 200, 100));
  const auto shown = [&](int32_t app, std::string path) {
    return [this, app, path](Component& c) {
      searched(c);
      ASSERT_EQ(call(c, "OpenDoc", {Variant(rowOfApp(c, app)), Variant(path), Variant(int32_t{0})}), 0);
    };
  };

  struct State {
    const char* name;
    std::function<void(Component&)> reach;
  } states[] = {
      {"no session", [](Component&) {}},
      {"logged on", [](Component& c) { logon(c); }},
      {"folder searched", [](Component& c) { searched(c); }},
      {"line data shown", shown(6001, "")},
      {"PDF shown", shown(6002, pdf)},
      {"AFP shown", shown(6003, afp)},
      {"image shown", shown(6005, tif)},
  };
  for (const State& s : states) {
    SCOPED_TRACE(s.name);
    Component& c = place(10, 10, 300, 200);
    s.reach(c);
    if (HasFatalFailure()) return;
    // The messages show too, as boxes a user would answer.
    ASSERT_EQ(call(c, "SetUserMessageMode", {Variant(int16_t{1})}), 0);
    sweep(c, false, s.name);
    stillAnswers(c, s.name);
    sweep(c, true, s.name);
    stillAnswers(c, s.name);
  }
  EXPECT_GT(calls_, 1000);
}

}  // namespace
