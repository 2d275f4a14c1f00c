// The viewer control linked into a container: the module's start and end,
// self-registration into a store of the test's own, controls made through
// the component layer, their window, events and first methods over a copy of
// the sample archive.
#include "tests/tav/ole/ole_test_fixture.h"

namespace {

using namespace ostrell::com;
using ostrell::ui::ScriptedAnswers;
using ole_test::EventLog;
using ole_test::kLocal;
using ole_test::Listening;
using ole_test::OleTest;
namespace archive = ostrell::test::archive;
namespace fs = std::filesystem;

// ---- Registration

TEST_F(OleTest, RegistrationMakesBothClassesAndTheLibraryAppearAndUnregistrationRemovesThem) {
  ScriptedAnswers boxes;
  // The module's entry points take no store as an argument, so the store to write to is passed as
  // the process's current one. It is set to null again right after each call, and the lookups
  // below go to store_ directly.
  ComponentRegistry::setCurrent(&store_);
  const ModuleEntries& entries = qvr_ole::OleModuleEntries();
  ASSERT_EQ(entries.registerServer(), kOk);
  ComponentRegistry::setCurrent(nullptr);

  const std::optional<Guid> control = store_.classOfProgId("QVR.QvrCtrl.1");
  const std::optional<Guid> page = store_.classOfProgId("QVR.QvrPropPage.1");
  ASSERT_TRUE(control && page);
  EXPECT_EQ(*control, qvr_ole::kControlClassId);
  const std::optional<ClassRegistration> c = store_.readClass(*control);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->miscStatus, 0x20191u);
  EXPECT_EQ(c->threading, "Apartment");
  EXPECT_TRUE(c->control);
  EXPECT_FALSE(c->insertable);
  EXPECT_EQ(c->typeLib, qvr_ole::kTypeLibId);
  EXPECT_EQ(c->typeName, "Ostrell Control");
  EXPECT_EQ(store_.readClass(*page)->typeName, "Ostrell Property Page");
  const std::optional<TypeLibRegistration> lib = store_.readTypeLib(qvr_ole::kTypeLibId, "1.0");
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->helpString, "qvrole OLE Control module");

  ComponentRegistry::setCurrent(&store_);
  // Unregistration needs the current store set again, since it was cleared after registration. All
  // three things registered above must be gone: both classes, looked up by program id, and the
  // library, looked up by its id and version.
  EXPECT_EQ(entries.unregisterServer(), kOk);
  ComponentRegistry::setCurrent(nullptr);
  EXPECT_FALSE(store_.classOfProgId("QVR.QvrCtrl.1"));
  EXPECT_FALSE(store_.classOfProgId("QVR.QvrPropPage.1"));
  EXPECT_FALSE(store_.readTypeLib(qvr_ole::kTypeLibId, "1.0"));
  EXPECT_TRUE(boxes.asked().empty()) << "registration shows nothing";
}

// Both cases write to the same store, so their order matters. The first expects neither class to
// be there, which shows that the library is registered before the classes. The second leaves the
// control's class behind; run first, it would make the first case's lookups fail. The two status
// codes tell a failed library from a failed class.
TEST_F(OleTest, ALibraryThatCannotBeRegisteredRegistersNoClassAndABadClassIsNamed) {
  const fs::path module = qvr_ole::OleModulePath();
  TypeLibRegistration badLib = qvr_ole::OleTypeLib(module);
  // Only the library's description is spoiled, by an empty version. The classes passed with it are
  // good, so their absence afterwards comes from the library's failure.
  badLib.version = "";
  const std::vector<ClassRegistration> classes = qvr_ole::OleClasses(module);
  EXPECT_EQ(qvr_ole::OleRegisterServer(store_, badLib, classes), hresult(0x80040200));
  EXPECT_FALSE(store_.classOfProgId("QVR.QvrCtrl.1"));
  EXPECT_FALSE(store_.classOfProgId("QVR.QvrPropPage.1"));

  std::vector<ClassRegistration> badPage = classes;
  // Element 1 is the property page and element 0 the control. The backslash makes the page's
  // program id unacceptable, so registration stops there after the control's class has already
  // been written.
  badPage[1].progId = "QVR\\Page";
  EXPECT_EQ(qvr_ole::OleRegisterServer(store_, qvr_ole::OleTypeLib(module), badPage), hresult(0x80040201));
  EXPECT_TRUE(store_.classOfProgId("QVR.QvrCtrl.1")) << "the classes before the bad one stay";
}

// ---- Start and end

TEST_F(OleTest, StartKeepsTheWorkingFolderAndReadsNoSwitchOfTheContainer) {
  // The working folder is set to a known place before the start, so that the comparison after
  // start() can tell whether the start moved it.
  fs::current_path(tmp_.path());
  static char name[] = "container", s[] = "/S", server[] = "Nowhere";
  static char* argv[] = {name, s, server, nullptr};
  GuiSetCommandLine(3, argv);
  // The line is copied before the start and compared after it, so a start that empties the line
  // for its own use must also restore it. Had the switch been read, ClientSwitches.server would
  // hold "Nowhere" instead of an empty text.
  const std::string containerLine = GuiEnv().commandLine;
  start();
  EXPECT_EQ(fs::current_path(), tmp_.path());
  EXPECT_STREQ(ClientSwitches.server, "");
  EXPECT_EQ(GuiEnv().commandLine, containerLine) << "the container's line is put back";
  EXPECT_TRUE(GuiEnv().libraryStarted);
  EXPECT_EQ(GuiGlobals().dataFolder.empty(), false);
  // The command line is state of the whole process, so it is emptied here and does not carry over
  // into a later test.
  GuiEnv().commandLine.clear();
}

TEST_F(OleTest, AStartWithoutItsInstallFolderFailsAfterTheMessageAndLeavesNothingStarted) {
  ASSERT_TRUE(ostrell::Registry(ostrell::Hive::Machine)
                  .writeString(GuiSettingsKey({"Common", "Paths"}), "QVR", (tmp_.path() / "gone").string())
                  .ok());
  fs::current_path(tmp_.path());
  ScriptedAnswers boxes;
  // The start is called directly, because here it has to fail and its result is what is tested.
  // The checks after it go through each thing a start sets up: the started flag, the library, the
  // resources, the loaded globals and the working folder. A partial start that left one of them
  // set would mislead the next attempt.
  EXPECT_FALSE(qvr_ole::OleModuleStart());
  EXPECT_EQ(boxes.asked().size(), 1u) << "the configuration's own message";
  EXPECT_FALSE(qvr_ole::OleModule().started);
  EXPECT_FALSE(GuiEnv().libraryStarted);
  EXPECT_EQ(GuiEnv().resources, nullptr);
  EXPECT_FALSE(GuiGlobals().loaded);
  EXPECT_EQ(fs::current_path(), tmp_.path());

  // With its install folder but without its language library, the same.
  ASSERT_TRUE(ostrell::Registry(ostrell::Hive::Machine)
                  .writeString(GuiSettingsKey({"Common", "Paths"}), "QVR", client_)
                  .ok());
  GuiWriteProfileEntry("Language", "DLL", (tmp_.path() / "none" / "qvrlgc32.so").c_str(), true);
  // A second recorder starts counting from zero, so the size of 1 below belongs to this start
  // alone and not to the message already shown by the first.
  ScriptedAnswers noLibrary;
  EXPECT_FALSE(qvr_ole::OleModuleStart());
  ASSERT_EQ(noLibrary.asked().size(), 1u);
  // The search minds case: the message has to name the library as QVRLGC32, although the path set
  // above spells it in small letters.
  EXPECT_NE(noLibrary.asked()[0].text.find("QVRLGC32"), std::string::npos) << noLibrary.asked()[0].text;
  EXPECT_FALSE(qvr_ole::OleModule().started);
  EXPECT_FALSE(GuiEnv().libraryStarted);
  EXPECT_EQ(GuiEnv().resources, nullptr);
  EXPECT_FALSE(GuiGlobals().loaded);
  EXPECT_EQ(fs::current_path(), tmp_.path());
  // The entry is emptied again so that the path to a library that does not exist does not stay
  // behind in the settings.
  GuiWriteProfileEntry("Language", "DLL", "", true);
}

// ---- The control object

TEST_F(OleTest, IdsAreTakenInOrderAndNeverGiveBack) {
  start();
  Component& first = place();
  Variant id1, id2, id3;
  call(first, "GetControlId", {Variant::reference(&id1)});
  EXPECT_EQ(id1.type(), VarType::I4);
  Component& second = place(260);
  call(second, "GetControlId", {Variant::reference(&id2)});
  EXPECT_EQ(*id2.toI4(), *id1.toI4() + 1);
  // This destroys the first control, so the reference `first` must not be used from here on. Its
  // number is not handed out again: if the first two ids were 5 and 6, the third control gets 7,
  // although only one control was alive when it was made.
  controls_.erase(controls_.begin());
  EXPECT_EQ(qvr_ole::ControlInstanceList().size(), 1u);
  Component& third = place();
  call(third, "GetControlId", {Variant::reference(&id3)});
  EXPECT_EQ(*id3.toI4(), *id1.toI4() + 2);
  EXPECT_EQ(qvr_ole::ControlInstanceList().size(), 2u);
}

TEST_F(OleTest, WithoutADocumentOnlyTheBackgroundIsPainted) {
  start();
  Component& control = place(20, 20, 200, 100);
  // The container has to be on screen before the capture, or there would be no painted picture of
  // the control to read.
  container_->Show();
  ostrell::test::pictureForDeveloper(container_, "ole_container.png");
  wxWindow* window = dynamic_cast<qvr_ole::CQvrCtrl&>(control).window();
  const wxImage picture = ostrell::test::captureWindow(window);
  ASSERT_TRUE(picture.IsOk());
  const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  // Counts sampled pixels that differ from the system's window colour. Every third column of every
  // third row is read, which is enough to notice text or a frame without walking the whole
  // picture. A single differing sample fails the test.
  int other = 0;
  for (int y = 0; y < picture.GetHeight(); y += 3)
    for (int x = 0; x < picture.GetWidth(); x += 3)
      if (picture.GetRed(x, y) != background.Red() || picture.GetGreen(x, y) != background.Green() ||
          picture.GetBlue(x, y) != background.Blue())
        ++other;
  EXPECT_EQ(other, 0);
}

TEST_F(OleTest, KeysTypedIntoTheControlReachTheContainersWindow) {
  start();
  Component& control = place();
  std::vector<int> heard;
  panel_->Bind(wxEVT_CHAR, [&](wxKeyEvent& e) { heard.push_back(e.GetKeyCode()); });
  // Key-down codes are stored negated, so one list shows both the kind and the order of what
  // arrived. Q pressed and then typed must give -81 followed by 113. The events are sent to the
  // control's window and heard on the panel, so they count only if the control passes them on.
  panel_->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& e) { heard.push_back(-e.GetKeyCode()); });
  wxWindow* window = dynamic_cast<qvr_ole::CQvrCtrl&>(control).window();
  wxKeyEvent down(wxEVT_KEY_DOWN);
  down.m_keyCode = 'Q';
  window->GetEventHandler()->ProcessEvent(down);
  wxKeyEvent ch(wxEVT_CHAR);
  ch.m_keyCode = 'q';
  window->GetEventHandler()->ProcessEvent(ch);
  EXPECT_EQ(heard, (std::vector<int>{-'Q', 'q'}));
}

TEST_F(OleTest, EventsReachTheContainerAndTheStateLockIsTakenAgainFromInsideAnEvent) {
  start();
  Component& control = place();
  auto& ctrl = dynamic_cast<qvr_ole::CQvrCtrl&>(control);
  const TypeInfo& events = control.events()->events();
  EXPECT_EQ(events.name(), "_DQvrOleEvents");
  const char* names[] = {"DocClosed", "FolderClosed", "DocOpened", "FolderSearchCompleted",
                         "AreaSelected", "AreaDeselected", "UserCommand"};
  // Event ids start at 1 while the array starts at 0: names[0] is id 1, DocClosed, and names[6] is
  // id 7, UserCommand. Containers bind to these numbers, so a changed order breaks them.
  for (int i = 0; i < 7; ++i) {
    ASSERT_NE(events.byId(i + 1), nullptr);
    EXPECT_EQ(events.byId(i + 1)->name, names[i]);
  }
  EventLog log;
  uint32_t cookie = 0;
  ASSERT_EQ(control.events()->advise(&log, &cookie), kOk);
  // The handler calls a method that takes the state while the firing method
  // still holds it: the same thread takes it again.
  Variant count;
  // The handler calls back only for the search event. The later UserCommand is logged without
  // touching `count`, so the value checked below was fetched from inside the first event.
  log.then = [&](DispId id, std::span<const Variant>) {
    if (id == qvr_ole::kEventFolderSearchCompleted) call(control, "GetNumServers", {Variant::reference(&count)});
  };
  // SwitchIn and SwitchOut stand for a method in progress that holds the state. GetNumServers
  // needs the same state on the same thread, so with a lock that cannot be taken twice the test
  // would hang here instead of failing.
  ctrl.SwitchIn();
  ctrl.FireFolderSearchCompleted();
  ctrl.SwitchOut();
  EXPECT_EQ(count, Variant(int16_t{1}));
  ctrl.FireUserCommand(33000);
  EXPECT_EQ(log.ids, (std::vector<DispId>{4, 7}));
  // The log lives on this test's stack, so it is taken off the event source before it goes out of
  // scope. The cookie from advise is what identifies it.
  control.events()->unadvise(cookie);
}

TEST_F(OleTest, TheFirstControlAliveDeletesTheControlsTemporaryFilesAndASecondDoesNot) {
  start();
  const std::string data = GuiGlobals().dataFolder, resources = GuiGlobals().resourceFolder;
  // These files exist before any control does. The two with the OLE ending lie in the data and the
  // resource folder and must both go; the one ending in Q32 must survive the same sweep.
  for (const std::string& f : {data + "D1-1.OLE", resources + "R1-1.OLE", data + "D1-1.Q32"}) std::ofstream(f) << "x";
  Component& first = place();
  EXPECT_TRUE(dynamic_cast<qvr_ole::CQvrCtrl&>(first).sweptTempFiles());
  EXPECT_FALSE(fs::exists(data + "D1-1.OLE"));
  EXPECT_FALSE(fs::exists(resources + "R1-1.OLE"));
  EXPECT_TRUE(fs::exists(data + "D1-1.Q32")) << "the client's files are not the control's";
  // A new file is written while the first control is alive. The second control must leave it
  // alone, since it could belong to the living one.
  std::ofstream(data + "D2-1.OLE") << "x";
  Component& second = place(260);
  EXPECT_FALSE(dynamic_cast<qvr_ole::CQvrCtrl&>(second).sweptTempFiles());
  EXPECT_TRUE(fs::exists(data + "D2-1.OLE"));

  // While a control lives its lock is held, and the client's is not: a
  // client started now still sweeps its own files.
  auto lockable = [](const std::string& path) {
    // Each call opens the file anew, so flock conflicts even with a lock this same process holds
    // through another descriptor. LOCK_NB makes it answer at once instead of waiting, and closing
    // the descriptor gives back a lock that was won, so asking leaves nothing locked. O_CREAT lets
    // a file that does not exist yet count as free.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return free;
  };
  EXPECT_FALSE(lockable(data + ".qvrole.lock"));
  EXPECT_TRUE(lockable(data + ".qvrgui32.lock"));
  controls_.clear();
  EXPECT_TRUE(lockable(data + ".qvrole.lock")) << "the last control lets go";

  // The files the control makes are the ones the next first control sweeps.
  const std::string made = GuiNextTempFile('D');
  std::ofstream(made) << "x";
  place();
  EXPECT_FALSE(fs::exists(made)) << made;
}

// ---- The dispatch interface

TEST_F(OleTest, TheDispatchTableHoldsEveryMethodOnce) {
  start();
  Component& control = place();
  const TypeInfo& type = control.typeInfo();
  EXPECT_EQ(type.name(), "_DQvrOle");
  // The 79 members are the ids 1 to 78 plus AboutBox under -552. The loop proves there is no gap
  // in the first 78, so together with the total there is no room for a member with any other id.
  EXPECT_EQ(type.members().size(), 79u);
  for (DispId id = 1; id <= 78; ++id) EXPECT_NE(type.byId(id), nullptr) << id;
  ASSERT_NE(type.byId(-552), nullptr);
  EXPECT_EQ(type.byId(-552)->name, "AboutBox");
  // The name is given in small letters, so the lookup has to find the method whatever the case.
  // The parameter count guards the longest call, whose arguments a container passes by position.
  EXPECT_EQ(type.byName("printdoc")->params.size(), 11u);
  EXPECT_EQ(type.byId(51)->name, "GetDocDisplayValue");
  EXPECT_EQ(type.byId(78)->name, "WasOperationCancelled");
  DispId id = 0;
  EXPECT_EQ(control.idOfName("ShowWaitCursorDuringCancelableOperation", &id), kOk);
  EXPECT_EQ(id, 77);
}

TEST_F(OleTest, MethodsWithoutASession) {
  start();
  Component& control = place();
  ScriptedAnswers boxes;
  Variant n, name, cancelled;
  EXPECT_EQ(call(control, "GetNumServers", {Variant::reference(&n)}), 0);
  EXPECT_EQ(n, Variant(int16_t{1}));
  // A container may pass no place for the answer. The call still succeeds and simply has nowhere
  // to write.
  EXPECT_EQ(call(control, "GetNumServers", {Variant::reference(nullptr)}), 0);
  // The buffer is one byte longer than what the method is told about: 300 bytes for three slots of
  // 100, and byte 300 as a guard. With one server only the first slot may be written, so byte 100,
  // the start of the second slot, must still be '#'.
  std::vector<char> names(301, '#');
  EXPECT_EQ(call(control, "GetServerNames", {Variant::buffer(std::span<char>(names.data(), 300)), Variant(int16_t{3})}), 0);
  EXPECT_STREQ(names.data(), kLocal);
  EXPECT_EQ(names[100], '#') << "one name, one slot";
  EXPECT_EQ(names[300], '#');
  // With one server the only valid index is 0, so -1 and 1 test both sides of the range. Both
  // answer 19, the status these tests see for an index out of range.
  EXPECT_EQ(call(control, "GetServerName", {Variant(int16_t{-1}), Variant::reference(&name)}), 19);
  EXPECT_EQ(call(control, "GetServerName", {Variant(int16_t{1}), Variant::reference(&name)}), 19);
  EXPECT_EQ(call(control, "GetServerName", {Variant(int16_t{0}), Variant::reference(&name)}), 0);
  EXPECT_EQ(name, Variant(kLocal));
  EXPECT_EQ(call(control, "SetUserMessageMode", {Variant(int16_t{3})}), 23);
  EXPECT_EQ(call(control, "SetUserMessageMode", {Variant(int16_t{1})}), 0);
  EXPECT_EQ(call(control, "WasOperationCancelled", {Variant::reference(&cancelled)}), 0);
  EXPECT_EQ(cancelled, Variant(int16_t{0}));
  // 13 and 0 lie just outside the range of text indexes; the table below uses 1 and 12, the two
  // ends inside it.
  EXPECT_EQ(call(control, "SetServerPrinterData", {Variant(int16_t{13}), Variant("x")}), 19);
  EXPECT_EQ(call(control, "SetServerPrinterData", {Variant(int16_t{0}), Variant("x")}), 19);
  // Each text is cut to its field's bytes, never inside a character.
  const struct {
    int16_t index;
    std::string given, kept;
  } printTexts[] = {{3, std::string(40, '5'), std::string(32, '5')},
                    {1, std::string(50, 'a'), std::string(50, 'a')},
                    {8, "Page-12\xc3\xa9", "Page-12"},
                    {12, "", ""}};
  auto& ctrl = dynamic_cast<qvr_ole::CQvrCtrl&>(control);
  // The first text loses 8 of its 40 bytes and the second fits whole. The third is 9 bytes long,
  // its last character taking two of them; a cut between those two would leave half a character,
  // so the whole character goes and 7 bytes remain. An empty text is accepted and kept empty.
  for (const auto& t : printTexts) {
    EXPECT_EQ(call(control, "SetServerPrinterData", {Variant(t.index), Variant(t.given)}), 0) << t.index;
    EXPECT_EQ(ctrl.serverPrintText(t.index), t.kept) << t.index;
  }
  // From here on the calls need a session, and 9 is the answer without one. None of them may show
  // a box, which the check after them confirms for the whole run so far.
  EXPECT_EQ(call(control, "GetNumFolders", {Variant::reference(&n)}), 9);
  EXPECT_EQ(call(control, "Logoff"), 9);
  EXPECT_EQ(call(control, "ChangePassword", {Variant("a"), Variant("b"), Variant("b")}), 9);
  EXPECT_TRUE(boxes.asked().empty());

  // The about box runs modally until it is closed, and answers nothing.
  ostrell::test::ExpectModal about([](wxDialog*) { return wxID_OK; });
  Variant none;
  // AboutBox is invoked by name with the raw result at hand, because it returns no status: the
  // call itself must be kOk and the result must stay empty.
  std::vector<Variant> noArgs;
  EXPECT_EQ(control.invokeByName("AboutBox", noArgs, &none), kOk);
  EXPECT_EQ(about.count(), 1);
  EXPECT_TRUE(none.isEmpty());
}

TEST_F(OleTest, LogonOnTheSampleArchiveKeepsEachInstancesOwnSession) {
  start();
  Component& a = place();
  Component& b = place(260);
  ScriptedAnswers boxes;
  EXPECT_EQ(call(a, "Logon", {Variant(kLocal), Variant("CLERK1"), Variant("clerk1")}), 0);
  // A second logon on a control that already has a session is refused with 8, even with the right
  // password, and the session goes on: the next call still lists its folders.
  EXPECT_EQ(call(a, "Logon", {Variant(kLocal), Variant("CLERK1"), Variant("clerk1")}), 8);
  Variant n, name;
  EXPECT_EQ(call(a, "GetNumFolders", {Variant::reference(&n)}), 0);
  ASSERT_GT(*n.toI2(), 0);
  // Room for eight names in slots of 100 bytes. Read as a C string, the buffer gives the first
  // slot alone, which must equal what GetFolderName answers for index 0.
  std::vector<char> names(100 * 8, '\0');
  EXPECT_EQ(call(a, "GetFolderNames", {Variant::buffer(names), Variant(int16_t{8})}), 0);
  EXPECT_EQ(call(a, "GetFolderName", {Variant(int16_t{0}), Variant::reference(&name)}), 0);
  EXPECT_EQ(name, Variant(names.data()));
  // The count itself is the first index past the end, so this checks the upper limit whatever
  // number of folders the archive grants.
  EXPECT_EQ(call(a, "GetFolderName", {Variant(*n.toI2()), Variant::reference(&name)}), 19);
  EXPECT_EQ(call(b, "GetNumFolders", {Variant::reference(&n)}), 9) << "the other control is not logged on";

  // Return on failure: an unknown server and a refused password end the
  // logon with the library's reason 28.
  EXPECT_EQ(call(b, "SetLogonReturnOnFailure", {Variant(int32_t{1})}), 0);
  EXPECT_EQ(call(b, "Logon", {Variant("Nowhere"), Variant("CLERK1"), Variant("clerk1")}), 47);
  EXPECT_EQ(call(b, "Logon", {Variant(kLocal), Variant("CLERK1"), Variant("wrong")}), 47) << "a refused logon";
  EXPECT_TRUE(boxes.asked().empty()) << "message mode 2 shows nothing";
  // The two refused attempts leave nothing behind on b that would block a good logon, neither the
  // 8 of a control already logged on nor a kept failure.
  EXPECT_EQ(call(b, "Logon", {Variant(kLocal), Variant("CLERK2"), Variant("clerk2")}), 0);

  // The sample archive defines no server printer.
  EXPECT_EQ(call(a, "GetNumServerPrinters", {Variant::reference(&n)}), 0);
  EXPECT_EQ(n, Variant(int16_t{0}));
  std::vector<char> printer(100, '#');
  Variant type;
  EXPECT_EQ(call(a, "GetServerPrinter", {Variant(int16_t{-1}), Variant::buffer(printer), Variant::reference(&type)}), 19);
  EXPECT_EQ(call(a, "GetServerPrinter", {Variant(int16_t{0}), Variant::buffer(printer), Variant::reference(&type)}), 19);
  EXPECT_EQ(call(a, "GetServerPrinterInfo", {Variant(int16_t{0}), Variant::reference(&name), Variant::reference(&type)}), 19);
  // Three refused calls were given `type` to fill. It is still empty, so a refused call does not
  // write to the caller's variable.
  EXPECT_TRUE(type.isEmpty());

  // After the logoff the printer count, which answered 0 before, answers 9, as does a second
  // Logoff. Only a is affected: b's session must still list folders.
  EXPECT_EQ(call(a, "Logoff"), 0);
  EXPECT_EQ(call(a, "Logoff"), 9);
  EXPECT_EQ(call(a, "GetNumServerPrinters", {Variant::reference(&n)}), 9);
  EXPECT_EQ(call(b, "GetNumFolders", {Variant::reference(&n)}), 0) << "b keeps its session";
}

}  // namespace

namespace {

// Finds a folder's frame by its title, compared exactly, and gives null when there is none. Two
// controls with the same folder open have frames with equal titles, and this returns whichever
// comes first in wx's list; a test that needs a certain control's window has to search by owner
// instead.
wxWindow* folderFrame(const char* title) {
  for (wxWindow* w : wxTopLevelWindows)
    if (w->GetLabel() == title) return w;
  return nullptr;
}

// The statuses show the order of the checks: 9 without a session, then 12 for a folder the user
// does not have, and 11 for calls that need a current folder when none is open. The arguments of
// the later calls are ordinary or zero, so it is the missing folder that is reported and not an
// index.
TEST_F(OleTest, FolderMethodsCheckTheirPreconditionsFirst) {
  start();
  Component& a = place();
  ScriptedAnswers boxes;
  Variant n, name;
  EXPECT_EQ(call(a, "OpenFolder", {Variant("Invoices")}), 9);
  ASSERT_EQ(call(a, "Logon", {Variant(kLocal), Variant("CLERK1"), Variant("clerk1")}), 0);
  EXPECT_EQ(call(a, "OpenFolder", {Variant("No such folder")}), 12);
  {
    // Several folders and no name: the folder list asks; nothing chosen is 3.
    ostrell::test::ExpectModal list([](wxDialog*) { return wxID_CANCEL; });
    EXPECT_EQ(call(a, "OpenFolder", {Variant("")}), 3);
    EXPECT_EQ(list.count(), 1);
  }
  EXPECT_EQ(call(a, "ActivateFolder", {Variant("Invoices")}), 11);
  EXPECT_EQ(call(a, "CloseFolder"), 11);
  EXPECT_EQ(call(a, "ShowFolder", {Variant(int32_t{1}), Variant(int16_t{-1}), Variant(int16_t{0}), Variant(int16_t{0}),
                                   Variant(int16_t{0})}),
            11);
  for (const char* method : {"GetNumFolderSearchFields", "GetNumFolderDisplayFields", "GetNumFolderFields",
                             "GetNumDocsInList"})
    EXPECT_EQ(call(a, method, {Variant::reference(&n)}), 11) << method;
  EXPECT_EQ(call(a, "GetFolderFieldName", {Variant(int16_t{0}), Variant::reference(&name)}), 11);
  EXPECT_EQ(call(a, "GetDocDisplayValue", {Variant(int32_t{0}), Variant(int16_t{0}), Variant::reference(&name)}), 11);
  // Closing all folders is no error when there are none, while CloseFolder above answers 11 in the
  // same situation.
  EXPECT_EQ(call(a, "CloseAllFolders"), 0);
  EXPECT_TRUE(boxes.asked().empty());
}

// A folder window made without a main frame, as the control makes them.
TEST_F(OleTest, FoldersOpenIntoHiddenWindowsAndCloseOnTheControlThatShowsThem) {
  start();
  Component& a = place();
  Component& b = place(260);
  ScriptedAnswers boxes;
  EventLog heardA, heardB;
  uint32_t ca = 0, cb = 0;
  a.events()->advise(&heardA, &ca);
  b.events()->advise(&heardB, &cb);
  EXPECT_EQ(call(a, "OpenFolder", {Variant("Invoices")}), 9);
  ASSERT_EQ(call(a, "Logon", {Variant(kLocal), Variant("CLERK1"), Variant("clerk1")}), 0);
  ASSERT_EQ(call(b, "Logon", {Variant(kLocal), Variant("CLERK2"), Variant("clerk2")}), 0);
  Variant n, name;
  EXPECT_EQ(call(a, "GetNumFolderSearchFields", {Variant::reference(&n)}), 11) << "no folder yet";
  EXPECT_EQ(call(a, "OpenFolder", {Variant("No such folder")}), 12);
  ASSERT_EQ(call(a, "OpenFolder", {Variant("invoices")}), 0) << "names compare without case";
  // Opened as "invoices", the folder still gets its frame under the name the archive gives it,
  // which is why the frame is looked up with a capital letter.
  wxWindow* frame = folderFrame("Invoices");
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->IsShown()) << "made hidden";

  EXPECT_EQ(call(a, "GetNumFolderSearchFields", {Variant::reference(&n)}), 0);
  ASSERT_GT(*n.toI2(), 0);
  std::vector<char> names(100 * 20, '\0');
  EXPECT_EQ(call(a, "GetFolderSearchFieldNames", {Variant::buffer(names), Variant(int16_t{20})}), 0);
  EXPECT_EQ(call(a, "GetFolderSearchFieldName", {Variant(int16_t{0}), Variant::reference(&name)}), 0);
  EXPECT_EQ(name, Variant(names.data()));
  EXPECT_EQ(call(a, "GetFolderSearchFieldName", {Variant(*n.toI2()), Variant::reference(&name)}), 19);
  EXPECT_EQ(call(a, "GetNumFolderDisplayFields", {Variant::reference(&n)}), 0);
  EXPECT_EQ(call(a, "GetNumFolderFields", {Variant::reference(&n)}), 0);
  EXPECT_EQ(call(a, "GetNumDocsInList", {Variant::reference(&n)}), 0);
  EXPECT_EQ(n, Variant(int32_t{0}));
  // A folder is open now but its list is empty, so row 0 is out of range and the answer is 19.
  // Before the folder was opened the same call would have answered 11.
  EXPECT_EQ(call(a, "GetDocDisplayValue", {Variant(int32_t{0}), Variant(int16_t{0}), Variant::reference(&name)}), 19);

  // The same folder again becomes current without a second window.
  const size_t windows = wxTopLevelWindows.size();
  EXPECT_EQ(call(a, "OpenFolder", {Variant("Invoices")}), 0);
  EXPECT_EQ(wxTopLevelWindows.size(), windows);
  EXPECT_EQ(call(a, "ActivateFolder", {Variant("invoices")}), 11) << "open folders compare exactly";
  EXPECT_EQ(call(a, "ActivateFolder", {Variant("Invoices")}), 0);

  EXPECT_EQ(call(a, "ShowFolder", {Variant(int32_t{1}), Variant(int16_t{40}), Variant(int16_t{40}), Variant(int16_t{760}),
                                   Variant(int16_t{560})}),
            0);
  EXPECT_TRUE(frame->IsShown());
  ostrell::test::pictureForDeveloper(frame, "ole_folder_window.png");

  // Both controls now have a folder of the same name open. Closing it on a must fire on a alone
  // and leave b's open; b's own Logoff then closes b's folder and fires the event on b, while a's
  // log stays at one entry.
  ASSERT_EQ(call(b, "OpenFolder", {Variant("Invoices")}), 0);
  EXPECT_EQ(call(a, "CloseFolder"), 0);
  EXPECT_EQ(heardA.ids, (std::vector<DispId>{qvr_ole::kEventFolderClosed}));
  EXPECT_TRUE(heardB.ids.empty()) << "b's folder is b's";
  EXPECT_EQ(call(a, "CloseFolder"), 11);
  EXPECT_EQ(call(b, "Logoff"), 0);
  EXPECT_EQ(heardB.ids, (std::vector<DispId>{qvr_ole::kEventFolderClosed}));
  EXPECT_EQ(heardA.ids.size(), 1u);
  EXPECT_TRUE(boxes.asked().empty());
}

}  // namespace

namespace {

TEST(OleStatus, PasswordAndLogonResultsMapToTheirStatuses) {
  struct Case {
    // The status depends on both numbers. With severity 6, reason 29 gives 44 and 32 gives 43;
    // with severity 9, reason 31 gives 45; other reasons tried with these two severities fall back
    // to 2. The remaining severities, all with reason 0, count as success.
    uint32_t severity, reason;
    int16_t status;
  } password[] = {{6, 29, 44}, {6, 32, 43}, {6, 1, 2}, {9, 31, 45}, {9, 28, 2}, {0, 0, 0},
                  {2, 0, 0},   {3, 0, 0},   {4, 0, 0}, {7, 0, 0}};
  for (const Case& c : password)
    EXPECT_EQ(qvr_ole::OcxPasswordStatus(c.severity, c.reason), c.status) << c.severity << "/" << c.reason;
  EXPECT_EQ(qvr_ole::OcxPrinterType('F'), 3);
  EXPECT_EQ(qvr_ole::OcxPrinterType('I'), 2);
  EXPECT_EQ(qvr_ole::OcxPrinterType('P'), 1);
  // A kind that is none of the known letters, here 0, is reported as type 1, the same as 'P'.
  EXPECT_EQ(qvr_ole::OcxPrinterType(0), 1);
  EXPECT_EQ(qvr_ole::OcxLogonStatus(false, 0, 0), 3) << "the user closed the dialog";
  // Logon maps the same numbers differently from a password change: severity 3 is 46 here but 0
  // there, and reason 28 with severity 9 is 47 here but 2 there. The first argument, false when
  // the dialog was closed, outweighs both numbers.
  EXPECT_EQ(qvr_ole::OcxLogonStatus(true, 3, 0), 46);
  EXPECT_EQ(qvr_ole::OcxLogonStatus(true, 9, 28), 47);
  EXPECT_EQ(qvr_ole::OcxLogonStatus(true, 9, 5), 2);
  // The operator numbers do not follow the order of the bits, so the bit cannot be had by
  // shifting: 7 is 1024 and 8 is 2048, while 9 goes back to 64. Numbers outside 1 to 12 give 0,
  // meaning no operator.
  const std::pair<int16_t, uint32_t> operators[] = {{0, 0},     {1, 1},   {2, 2},     {6, 32},  {7, 1024}, {8, 2048},
                                                    {9, 64},    {10, 128}, {11, 256}, {12, 512}, {13, 0},   {-1, 0}};
  for (auto [op, bit] : operators) EXPECT_EQ(qvr_ole::OcxOperatorBit(op), bit) << op;
}

// The waits of the shared code show the busy cursor unless the program
// turned it off, and a wait without one leaves an outer wait's cursor on.
TEST_F(OleTest, TheBusyCursorSwitchOfTheWaits) {
  start();
  GuiClientGlobals& g = GuiGlobals();
  // Starts as true, so that false afterwards proves two things: the worker really ran, and it ran
  // without the busy cursor.
  bool busy = true;
  g.busyCursor = false;
  GuiWaitForWorker([&] { busy = wxIsBusy(); });
  EXPECT_FALSE(busy);
  g.busyCursor = true;
  // The outer wait begins with the switch on and shows the cursor. The inner one begins and ends
  // with the switch off; if its end took down a cursor it had not put up, wxIsBusy would already
  // be false before the outer wait is over.
  GuiBeginWait(false, 0);
  g.busyCursor = false;
  GuiBeginBusy(0);
  GuiEndBusy();
  EXPECT_TRUE(wxIsBusy()) << "the inner wait showed no cursor and ends none";
  g.busyCursor = true;
  GuiEndWait();
  EXPECT_FALSE(wxIsBusy());
}

TEST_F(OleTest, KeysPendingAfterACancellableOperationAreDroppedAndOtherEventsHandled) {
  start();
  Component& control = place();
  int keys = 0, others = 0;
  panel_->Bind(wxEVT_CHAR, [&](wxKeyEvent&) { ++keys; });
  panel_->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++others; });
  wxKeyEvent* key = new wxKeyEvent(wxEVT_CHAR);
  key->m_keyCode = 'x';
  // QueueEvent takes over the event object, hence new without delete. The key is queued before the
  // button event, so dropPendingKeys has to get past the key to deliver the button: zero keys and
  // one other event show that the queue was emptied with only the keys discarded.
  panel_->GetEventHandler()->QueueEvent(key);
  panel_->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_BUTTON));
  dynamic_cast<qvr_ole::CQvrCtrl&>(control).dropPendingKeys();
  EXPECT_EQ(keys, 0);
  EXPECT_EQ(others, 1);
  // Sent directly after the drop has finished. It must arrive, or the filter on keys would still
  // be in force and the container would have lost its keyboard.
  wxKeyEvent after(wxEVT_CHAR);
  panel_->GetEventHandler()->ProcessEvent(after);
  EXPECT_EQ(keys, 1) << "keys after the operation arrive again";
}

}  // namespace

namespace {

// The folder dialog is a child of the frame that carries the title, so it takes two steps to reach
// it. Null means either no such frame or a frame without a folder dialog; the tests check for it
// before using the window.
CFolderDlg* folderWindowOf(const char* title) {
  wxWindow* frame = folderFrame(title);
  if (frame == nullptr) return nullptr;
  for (wxWindow* child : frame->GetChildren())
    if (auto* w = dynamic_cast<CFolderDlg*>(child)) return w;
  return nullptr;
}

// Looks a search row up by its field's name, with the case as the archive spells it. The row
// belongs to the window, so the pointer must not be used after the folder is closed.
GuiCriteriaRow* rowNamed(CFolderDlg& window, const char* name) {
  for (const auto& row : window.Rows())
    if (std::string(QvrCs_GetFieldName(window.Folder(), row->field)) == name) return row.get();
  return nullptr;
}

TEST_F(OleTest, SearchFieldsTakeTheOperatorsTheFieldAllowsAndTheSearchFiresOnItsControl) {
  start();
  ASSERT_EQ(archive::loadIndexRows(model_, root_), "");
  Component& a = place();
  Component& b = place(260);
  ScriptedAnswers boxes;
  // There is no session yet, and still these three answer 11 and not the 9 that OpenFolder gives:
  // what they report is the missing folder.
  EXPECT_EQ(call(a, "SearchFolder", {Variant(int32_t{0})}), 11);
  EXPECT_EQ(call(a, "SetFolderSearchFieldData", {Variant("Amount"), Variant(int16_t{1}), Variant("1"), Variant("")}), 11);
  EXPECT_EQ(call(a, "ClearFolderSearchFields"), 11);
  ASSERT_EQ(call(a, "Logon", {Variant(kLocal), Variant("CLERK1"), Variant("clerk1")}), 0);
  ASSERT_EQ(call(b, "Logon", {Variant(kLocal), Variant("CLERK2"), Variant("clerk2")}), 0);
  ASSERT_EQ(call(a, "OpenFolder", {Variant("Invoices")}), 0);
  CFolderDlg* window = folderWindowOf("Invoices");
  ASSERT_NE(window, nullptr);
  GuiCriteriaRow* account = rowNamed(*window, "Account");
  GuiCriteriaRow* amount = rowNamed(*window, "Amount");
  ASSERT_TRUE(account != nullptr && amount != nullptr);
  // The operators are remembered before the refused calls, so that the checks after them compare
  // with the real starting state and not with an assumed default.
  const uint32_t accountOp = account->op, amountOp = amount->op;

  // Account takes = to >=, between, in and like; Amount no text operator.
  struct Case {
    // Status 21 is for a name that matches no field exactly: empty, foreign, or "account" with a
    // small letter. Status 22 is for a known field with an operator it does not take. For Account,
    // 0 and 13 are no operators at all, while 8 and 12 exist but are not offered by this field;
    // Amount refuses 11, the pattern match.
    const char* field;
    int16_t op;
    int16_t status;
  } refused[] = {{"", 1, 21},        {"Customer", 1, 21}, {"account", 1, 21}, {"Account", 13, 22},
                 {"Account", 0, 22}, {"Account", 8, 22},  {"Account", 12, 22}, {"Amount", 11, 22}};
  for (const Case& c : refused)
    EXPECT_EQ(call(a, "SetFolderSearchFieldData", {Variant(c.field), Variant(c.op), Variant("A-1001"), Variant("x")}),
              c.status)
        << c.field << " " << c.op;
  EXPECT_EQ(account->op, accountOp) << "a refused call changes nothing";
  EXPECT_EQ(amount->op, amountOp);
  EXPECT_EQ(CFolderDlg::ValueText(account->first), "");

  // Between fills both values; equal takes the first and leaves the second.
  EXPECT_EQ(call(a, "SetFolderSearchFieldData", {Variant("Amount"), Variant(int16_t{7}), Variant("10"), Variant("100")}), 0);
  EXPECT_EQ(amount->op, 1024u);
  EXPECT_EQ(CFolderDlg::ValueText(amount->first), "10");
  EXPECT_EQ(CFolderDlg::ValueText(amount->second), "100");
  // The second value "A-9" is passed on purpose although equal needs one value. It must not reach
  // the row's second control, which stays empty.
  EXPECT_EQ(call(a, "SetFolderSearchFieldData", {Variant("Account"), Variant(int16_t{1}), Variant("A-1002"), Variant("A-9")}), 0);
  EXPECT_EQ(account->op, 1u);
  EXPECT_EQ(CFolderDlg::ValueText(account->first), "A-1002");
  EXPECT_EQ(CFolderDlg::ValueText(account->second), "");

  // A list of 255 characters or more is kept in the row's own buffer and
  // shown in the list control; back to equal, the text moves with it.
  std::string list = "A-1001";
  while (list.size() < 300) list += ",A-1001";
  // The loop starts with 6 characters and adds 7 at a time, so it stops after 42 additions at
  // exactly 300 characters, above the limit of 255 at which the row gets its own buffer.
  EXPECT_EQ(call(a, "SetFolderSearchFieldData", {Variant("Account"), Variant(int16_t{9}), Variant(list), Variant("")}), 0);
  ASSERT_TRUE(account->listBuffer != nullptr);
  EXPECT_EQ(*account->listBuffer, list);
  EXPECT_EQ(CFolderDlg::ValueText(account->list), list);
  // Operator 11 takes a single pattern, so the row lets go of its list buffer and the text goes to
  // the first value control. This pattern, together with 10 to 100 on Amount, is what the search
  // below runs with.
  EXPECT_EQ(call(a, "SetFolderSearchFieldData", {Variant("Account"), Variant(int16_t{11}), Variant("A-100%"), Variant("")}), 0);
  EXPECT_TRUE(account->listBuffer == nullptr);
  EXPECT_EQ(CFolderDlg::ValueText(account->first), "A-100%");

  // The search: FolderSearchCompleted on the control that searched, whose
  // handler may call the controls again; keys typed meanwhile are dropped.
  Listening heardA(a), heardB(b);
  int keys = 0;
  panel_->Bind(wxEVT_CHAR, [&](wxKeyEvent&) { ++keys; });
  Variant inHandler, servers;
  // Runs inside SearchFolder, while a is still busy with its search. It asks both controls
  // something, which needs the state to be given and taken again in the middle of an event, and
  // the hit count it reads shows that the list was filled before the event was fired.
  heardA.then = [&](DispId id, std::span<const Variant>) {
    if (id != qvr_ole::kEventFolderSearchCompleted) return;
    call(a, "GetNumDocsInList", {Variant::reference(&inHandler)});
    call(b, "GetNumServers", {Variant::reference(&servers)});
    // The key is queued while the search is still under way, so it is pending when the search ends
    // and has to be dropped with the others; `keys` must stay 0.
    auto* key = new wxKeyEvent(wxEVT_CHAR);
    key->m_keyCode = 'k';
    panel_->GetEventHandler()->QueueEvent(key);
  };
  EXPECT_EQ(call(a, "SearchFolder", {Variant(int32_t{0})}), 0);
  EXPECT_EQ(heardA.ids, (std::vector<DispId>{qvr_ole::kEventFolderSearchCompleted}));
  EXPECT_TRUE(heardB.ids.empty());
  EXPECT_EQ(inHandler, Variant(int32_t{2})) << "A-1001 and A-1002 between 10 and 100";
  EXPECT_EQ(servers, Variant(int16_t{1}));
  EXPECT_EQ(keys, 0);
  Variant n, value, cancelled;
  EXPECT_EQ(call(a, "GetNumDocsInList", {Variant::reference(&n)}), 0);
  ASSERT_EQ(n, Variant(int32_t{2}));
  std::vector<std::string> accounts;
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(call(a, "GetDocDisplayValue", {Variant(i), Variant(int16_t{0}), Variant::reference(&value)}), 0);
    // The library pads the text to the field's width.
    std::string account = value.toText().value_or("");
    // Cuts the blanks at the end. For a text of blanks only, find_last_not_of gives npos, and npos
    // + 1 wraps to 0, so the whole text is erased.
    account.erase(account.find_last_not_of(' ') + 1);
    accounts.push_back(account);
  }
  // Sorted because the order of the hits is not what is tested, only which accounts were found.
  std::sort(accounts.begin(), accounts.end());
  EXPECT_EQ(accounts, (std::vector<std::string>{"A-1001", "A-1002"}));
  // Two hits make row 2 the first one past the end, and field 2 is likewise past the fields the
  // list displays. Row and field are checked separately, each with the other one valid.
  EXPECT_EQ(call(a, "GetDocDisplayValue", {Variant(int32_t{2}), Variant(int16_t{0}), Variant::reference(&value)}), 19);
  EXPECT_EQ(call(a, "GetDocDisplayValue", {Variant(int32_t{0}), Variant(int16_t{2}), Variant::reference(&value)}), 19);
  EXPECT_EQ(call(a, "WasOperationCancelled", {Variant::reference(&cancelled)}), 0);
  EXPECT_EQ(cancelled, Variant(int16_t{0}));

  // Appending runs the same search again onto the list.
  EXPECT_EQ(call(a, "SearchFolder", {Variant(int32_t{1})}), 0);
  EXPECT_TRUE(window->AppendFlag());
  EXPECT_EQ(heardA.ids.size(), 2u);

  EXPECT_EQ(call(a, "ClearFolderSearchFields"), 0);
  EXPECT_EQ(CFolderDlg::ValueText(amount->first), "");
  Variant none;
  std::vector<Variant> noArgs;
  // This member has no status to return, so it is invoked by name and its empty result is checked
  // instead.
  EXPECT_EQ(a.invokeByName("OnSysColorChange", noArgs, &none), kOk);
  EXPECT_TRUE(none.isEmpty()) << "answers nothing";
  EXPECT_TRUE(boxes.asked().empty());
}

TEST_F(OleTest, InTheHitListOfAControlAClickPicksOneRowAndCancelClosesTheFolderAtOnce) {
  start();
  ASSERT_EQ(archive::loadIndexRows(model_, root_), "");
  Component& a = place();
  ScriptedAnswers boxes;
  ASSERT_EQ(call(a, "Logon", {Variant(kLocal), Variant("CLERK1"), Variant("clerk1")}), 0);
  ASSERT_EQ(call(a, "OpenFolder", {Variant("Invoices")}), 0);
  ASSERT_EQ(call(a, "SetFolderSearchFieldData", {Variant("Account"), Variant(int16_t{11}), Variant("A-%"), Variant("")}), 0);
  ASSERT_EQ(call(a, "SearchFolder", {Variant(int32_t{0})}), 0);
  container_->Move(0, 0);
  container_->Show();
  ASSERT_EQ(call(a, "ShowFolder", {Variant(int32_t{1}), Variant(int16_t{300}), Variant(int16_t{120}), Variant(int16_t{1020}),
                                   Variant(int16_t{640})}),
            0);
  CFolderDlg* window = folderWindowOf("Invoices");
  ASSERT_NE(window, nullptr);
  ostrell::test::processPending();
  ostrell::test::pictureForDeveloper(window->GetParent(), "ole_folder_hits.png");
  // For the developer: the container with its control beside the folder
  // window it shows, as the screen has them.
  if (const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR")) {
    ostrell::test::processPending();
    wxYield();
    const std::string command = "import -window root '" + (fs::path(dir) / "ole_screen.png").string() + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "no picture of the screen";
  }
  CDocList* list = window->DocList();
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->GetRowCount(), 2);
  // Sends a press and a release to the list itself, so no real pointer is needed. The height is
  // the middle of the row: with a header of 20 and rows of 16, row 1 is hit at 20 + 16 + 8 = 44.
  // The modifier keys are set on the press only.
  auto click = [&](int row, bool ctrl, bool shift) {
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.m_x = 20;
    down.m_y = list->HeaderHeight() + row * list->RowHeight() + list->RowHeight() / 2;
    down.SetControlDown(ctrl);
    down.SetShiftDown(shift);
    list->GetEventHandler()->ProcessEvent(down);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.m_x = down.m_x;
    up.m_y = down.m_y;
    list->GetEventHandler()->ProcessEvent(up);
  };
  // The plain click selects row 0 first, so that the Ctrl click on row 1 and the Shift click back
  // on row 0 each have an existing selection they could wrongly add to. In each case only the row
  // clicked last may remain.
  click(0, false, false);
  click(1, true, false);
  EXPECT_EQ(list->GetSelectedCount(), 1) << "Ctrl does not add a row";
  EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{1}));
  click(0, false, true);
  EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{0})) << "Shift does not extend";

  Listening heard(a);
  {
    // Any dialog that came up would be cancelled and counted instead of blocking the test, so a
    // count of zero proves that none came. The pending events are handled inside this block,
    // because the folder list could also appear a moment later.
    ostrell::test::ExpectModal none([](wxDialog*) { return wxID_CANCEL; });
    wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
    window->GetEventHandler()->ProcessEvent(cancel);
    ostrell::test::processPending();
    EXPECT_EQ(none.count(), 0) << "no folder list after it";
  }
  EXPECT_EQ(heard.ids, (std::vector<DispId>{qvr_ole::kEventFolderClosed}));
  EXPECT_EQ(call(a, "CloseFolder"), 11);
  EXPECT_TRUE(boxes.asked().empty());
}

}  // namespace

namespace {

CFolderDlg* oleFolderWindowOwnedBy(Component& control) {
  // The cast to CQvrCtrl comes before the conversion to void*. The window keeps the owner as a
  // bare address, and the address of the Component part of the same object need not be equal to
  // it.
  void* owner = dynamic_cast<qvr_ole::CQvrCtrl*>(&control);
  for (wxWindow* top : wxTopLevelWindows)
    for (wxWindow* child : top->GetChildren())
      if (auto* w = dynamic_cast<CFolderDlg*>(child); w != nullptr && w->OwnerWord() == owner) return w;
  return nullptr;
}

// Lets the X server's events in until done says so or a few seconds passed.
bool oleIdleUntil(const std::function<bool()>& done) {
  // 600 rounds with 5 milliseconds of sleep give at least 3 seconds before it gives up. The
  // condition is asked once more on return, so one that comes true in the last round still counts.
  for (int i = 0; i < 600 && !done(); ++i) {
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    wxMilliSleep(5);
  }
  return done();
}

// A real click of the left button in the middle of the window.
void oleClickOn(wxWindow* window) {
  const wxRect r = window->GetScreenRect();
  wxUIActionSimulator mouse;
  mouse.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
  // About 50 milliseconds of event handling between move and click, so that the window has seen
  // the pointer arrive before the button goes down. The click itself is not waited for; callers
  // follow with oleIdleUntil.
  for (int i = 0; i < 10; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  mouse.MouseClick();
}

// Two controls with a folder window shown each: what the user does in one
// runs in the session of the control that made it, whichever control ran a
// method last. Real clicks and keys through the X server.
TEST_F(OleTest, ClicksAndKeysInAShownFolderWindowRunInItsOwnControlsSession) {
  start();
  ASSERT_EQ(archive::loadIndexRows(model_, root_), "");
  Component& a = place();
  Component& b = place(260);
  ScriptedAnswers boxes;
  ASSERT_EQ(call(a, "Logon", {Variant(kLocal), Variant("CLERK1"), Variant("clerk1")}), 0);
  ASSERT_EQ(call(b, "Logon", {Variant(kLocal), Variant("CLERK2"), Variant("clerk2")}), 0);
  ASSERT_EQ(call(a, "OpenFolder", {Variant("Invoices")}), 0);
  ASSERT_EQ(call(b, "OpenFolder", {Variant("Invoices")}), 0);
  container_->Move(0, 0);
  container_->Show();
  // The right edge is the left one plus 620, so a's window spans 0 to 620 and b's 640 to 1260.
  // They stand side by side and start at 330, below the container in the corner; a real click
  // needs its target uncovered.
  auto show = [&](Component& c, int16_t left) {
    return call(c, "ShowFolder", {Variant(int32_t{1}), Variant(left), Variant(int16_t{330}), Variant(int16_t(left + 620)),
                                  Variant(int16_t{830})});
  };
  ASSERT_EQ(show(a, 0), 0);
  ASSERT_EQ(show(b, 640), 0);
  CFolderDlg* windowA = oleFolderWindowOwnedBy(a);
  CFolderDlg* windowB = oleFolderWindowOwnedBy(b);
  ASSERT_TRUE(windowA != nullptr && windowB != nullptr && windowA != windowB);
  ASSERT_EQ(call(a, "SetFolderSearchFieldData", {Variant("Account"), Variant(int16_t{11}), Variant("A-%"), Variant("")}), 0);
  wxWindow* searchA = windowA->FindWindow(ostrell::ui::windowId(gui_ids::kControlSearch));
  ASSERT_NE(searchA, nullptr);
  Listening heardA(a), heardB(b);
  // Asking for the count is itself a method call on a and so makes a the control that ran last. It
  // is therefore not used between b's call and the click below. A missing answer gives -1, which
  // no real count can equal.
  auto hits = [&] {
    Variant n;
    call(a, "GetNumDocsInList", {Variant::reference(&n)});
    return n.toI4().value_or(-1);
  };
  // Real clicks go to screen positions, so both windows have to be up before the first one;
  // ShowFolder returning 0 does not yet mean that the X server has mapped them.
  ASSERT_TRUE(oleIdleUntil([&] { return windowA->IsShownOnScreen() && windowB->IsShownOnScreen(); }));

  // b held the state last; a click on a's Search searches a's folder in a's
  // session and tells a.
  Variant servers;
  EXPECT_EQ(call(b, "GetNumServers", {Variant::reference(&servers)}), 0);
  oleClickOn(searchA);
  EXPECT_TRUE(oleIdleUntil([&] { return !heardA.ids.empty(); })) << "no search";
  EXPECT_EQ(heardA.ids, (std::vector<DispId>{qvr_ole::kEventFolderSearchCompleted}));
  EXPECT_TRUE(heardB.ids.empty());
  const int32_t found = hits();
  EXPECT_GE(found, 2);
  // For the developer: both controls' folder windows under the container.
  if (const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR")) {
    const std::string command = "import -window root '" + (fs::path(dir) / "ole_two_controls.png").string() + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "no picture of the screen";
  }

  // b's session is gone now; Enter in a's account field searches again in a's.
  EXPECT_EQ(call(b, "Logoff"), 0);
  // Both logs are emptied after b's Logoff, because closing b's folder fires an event of its own.
  // What is heard from here on comes from the Enter key alone.
  heardA.ids.clear();
  heardB.ids.clear();
  GuiCriteriaRow* account = rowNamed(*windowA, "Account");
  ASSERT_NE(account, nullptr);
  oleClickOn(account->first);
  // The key goes to whatever window has the focus, so the click must have taken effect first;
  // otherwise Enter could land elsewhere and the failure would look like a missing search.
  ASSERT_TRUE(oleIdleUntil([&] { return wxWindow::FindFocus() == account->first; }));
  wxUIActionSimulator().Char(WXK_RETURN);
  EXPECT_TRUE(oleIdleUntil([&] { return !heardA.ids.empty(); })) << "no search";
  EXPECT_EQ(heardA.ids, (std::vector<DispId>{qvr_ole::kEventFolderSearchCompleted}));
  EXPECT_EQ(hits(), found);
  EXPECT_TRUE(boxes.asked().empty()) << (boxes.asked().empty() ? "" : boxes.asked()[0].text);
}

}  // namespace

namespace {

// Defines a server of the client's list; the list names them in this order.
void oleDefineServer(const char* name, const std::string& directory, uint16_t port = 0) {
  // Without a port the server is an archive folder on this machine: protocol 1 and a directory.
  // With a port it is the protocol peer: protocol 0, the peer's host and the port, and the
  // directory argument is ignored. This writes the server's section only; the caller must also
  // name it in the SERVERS entry, and the tests do both before start().
  const std::string section = GuiServerSection(name);
  GuiWriteProfileEntry(section.c_str(), "HOST", port != 0 ? ostrell::peer::ArchivePeer::kHost : name, true);
  GuiWriteProfileEntry(section.c_str(), "PROTOCOL", port != 0 ? "0" : "1", true);
  if (port != 0) GuiWriteProfileEntry(section.c_str(), "PORT", std::to_string(port).c_str(), true);
  if (port == 0) GuiWriteProfileEntry(section.c_str(), "DIRECTORY", directory.c_str(), true);
  GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
}

// The text of the logon dialog's password field when the dialog comes up.
std::string olePasswordField(wxDialog* dialog) {
  // Must be called while the dialog is up. A missing field gives "<no field>", which cannot be
  // mistaken for a field that is there but empty.
  auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(ostrell::ui::windowId(gui_ids::kControlPassword)));
  return field != nullptr ? field->GetValue().utf8_string() : "<no field>";
}

// A password of one blank is an empty one; the refused logon shows the shared
// code's box in message mode 1 and none in mode 2, and the dialog asks again.
TEST_F(OleTest, ABlankPasswordIsEmptyAndTheMessageModeDecidesWhetherTheRefusalShows) {
  start();
  Component& a = place();
  const struct {
    int16_t mode;
    const char* password;
    const char* inField;
    size_t boxes;
  } cases[] = {{1, " ", "", 1}, {2, " ", "", 0}, {1, "  ", "  ", 1}, {2, "wrong", "wrong", 0}};
  // Each round refuses a logon, cancels the dialog that follows, and so ends with 3. Exactly one
  // blank becomes an empty password; two blanks arrive in the field unchanged. Box counts follow
  // the mode: one in mode 1, none in mode 2. The recorder is made anew in each round so the counts
  // do not add up.
  for (const auto& c : cases) {
    ASSERT_EQ(call(a, "SetUserMessageMode", {Variant(c.mode)}), 0);
    ScriptedAnswers boxes;
    // If the dialog never came up, this text stays and the comparison says so plainly, instead of
    // looking like an empty password field.
    std::string field = "<not asked>";
    ostrell::test::ExpectModal dialog([&](wxDialog* d) {
      field = olePasswordField(d);
      return wxID_CANCEL;
    });
    EXPECT_EQ(call(a, "Logon", {Variant(kLocal), Variant("CLERK1"), Variant(c.password)}), 3) << c.mode;
    EXPECT_EQ(dialog.count(), 1);
    EXPECT_EQ(field, c.inField) << "mode " << c.mode << " password '" << c.password << "'";
    EXPECT_EQ(boxes.asked().size(), c.boxes) << "mode " << c.mode;
  }
  // The refusal ended nothing: the right password logs on.
  EXPECT_EQ(call(a, "Logon", {Variant(kLocal), Variant("CLERK1"), Variant("clerk1")}), 0);
}

// An archive where VIEWER may open one folder and GUEST none.
std::string oleFewFoldersArchive(const fs::path& root) {
  archive::ArchiveModel m = archive::standardArchive();
  // Replaces the permissions of the first folder and leaves those of the other folders as they
  // are. GUEST, added below with uid 1004, gets no entry here. The folder's name is returned so
  // that the tests need not repeat it.
  m.folders[0].perms = {{80005, 1, 500}, {1, 0xEF, -1}};
  archive::UserDef guest;
  guest.name = "GUEST";
  guest.uid = 1004;
  guest.password = "guest";
  guest.description = "No folders";
  m.users.push_back(guest);
  archive::ArchiveBuilder builder(m);
  builder.write(root.string());
  return m.folders[0].name;
}

TEST_F(OleTest, OpenFolderWithoutANameOpensTheOnlyFolderAndAUserWithoutFoldersGets13) {
  // The archive and its server entry must exist before start(), as the client's server list is set
  // up from these settings. The list names the usual local archive too, so the logon has to pick
  // this server by name.
  const std::string only = oleFewFoldersArchive(tmp_.path() / "few");
  oleDefineServer("Few Folders", (tmp_.path() / "few").string());
  GuiWriteProfileEntry("Servers", "SERVERS", "Local Archive,Few Folders", true);
  start();
  Component& viewer = place();
  Component& guest = place(260);
  ScriptedAnswers boxes;
  // No dialog is expected, but one that came up would be cancelled rather than block the test, and
  // the count at the end would give it away.
  ostrell::test::ExpectModal noDialog([](wxDialog*) { return wxID_CANCEL; });
  Variant n;
  ASSERT_EQ(call(viewer, "Logon", {Variant("Few Folders"), Variant("VIEWER"), Variant("viewer")}), 0);
  ASSERT_EQ(call(viewer, "GetNumFolders", {Variant::reference(&n)}), 0);
  ASSERT_EQ(n, Variant(int16_t{1}));
  EXPECT_EQ(call(viewer, "OpenFolder", {Variant("")}), 0);
  EXPECT_NE(folderFrame(only.c_str()), nullptr);
  EXPECT_EQ(call(viewer, "GetNumFolderSearchFields", {Variant::reference(&n)}), 0);
  // The field count is copied because `n` is used again. An equal count after the failed
  // OpenFolder shows that the earlier folder is still the current one.
  const Variant fields = n;
  // A failing check leaves the folder current.
  EXPECT_EQ(call(viewer, "OpenFolder", {Variant("Invoices")}), 12);
  EXPECT_EQ(call(viewer, "GetNumFolderSearchFields", {Variant::reference(&n)}), 0);
  EXPECT_EQ(n, fields);

  ASSERT_EQ(call(guest, "Logon", {Variant("Few Folders"), Variant("GUEST"), Variant("guest")}), 0);
  EXPECT_EQ(call(guest, "GetNumFolders", {Variant::reference(&n)}), 0);
  EXPECT_EQ(n, Variant(int16_t{0}));
  // Both calls give 13, even the one naming a folder that exists on the server. A user without
  // folders is thus detected before the name is looked up, which would have given 12.
  EXPECT_EQ(call(guest, "OpenFolder", {Variant("")}), 13);
  EXPECT_EQ(call(guest, "OpenFolder", {Variant(only)}), 13);
  EXPECT_EQ(call(guest, "GetNumFolderSearchFields", {Variant::reference(&n)}), 11);
  EXPECT_EQ(noDialog.count(), 0) << "no folder list";
  EXPECT_TRUE(boxes.asked().empty());
}

// Over the protocol peer: a folder already open becomes current without a
// request to the server, in whatever case the container spells its name.
TEST_F(OleTest, OpeningAnOpenFolderAgainSendsNothingToTheServer) {
  // The peer has to run before the server is defined, because its port goes into the settings. It
  // is declared first and so also outlives everything else in this test.
  ostrell::peer::ArchivePeer peer(root_);
  oleDefineServer("Peer Archive", "", peer.port());
  GuiWriteProfileEntry("Servers", "SERVERS", "Local Archive,Peer Archive", true);
  start();
  Component& a = place();
  ScriptedAnswers boxes;
  ASSERT_EQ(call(a, "Logon", {Variant("Peer Archive"), Variant("CLERK1"), Variant("clerk1")}), 0);
  ASSERT_EQ(call(a, "OpenFolder", {Variant("Invoices")}), 0);
  // Opening a folder that is new must raise the number of requests. Without this step an unchanged
  // number later would prove nothing, as the peer might not be counting at all.
  size_t before = peer.requests().size();
  ASSERT_EQ(call(a, "OpenFolder", {Variant("Customer documents")}), 0);
  EXPECT_GT(peer.requests().size(), before) << "a new folder is asked for";
  before = peer.requests().size();
  const size_t windows = wxTopLevelWindows.size();
  Variant n;
  // The current folder is "Customer documents" when the loop starts, so each step is told by its
  // field count: Invoices has 2 search fields, Customer documents 4. The last step switches back,
  // and none of the three may reach the server or make a window.
  for (const char* name : {"Invoices", "invoices", "Customer documents"}) {
    EXPECT_EQ(call(a, "OpenFolder", {Variant(name)}), 0) << name;
    EXPECT_EQ(call(a, "GetNumFolderSearchFields", {Variant::reference(&n)}), 0);
    EXPECT_EQ(*n.toI2(), std::string(name) == "Customer documents" ? 4 : 2) << name << " is current";
  }
  EXPECT_EQ(peer.requests().size(), before);
  EXPECT_EQ(wxTopLevelWindows.size(), windows) << "no second window for a folder";
  EXPECT_EQ(call(a, "Logoff"), 0);
  EXPECT_TRUE(boxes.asked().empty()) << (boxes.asked().empty() ? "" : boxes.asked()[0].text);
}

// The server's printers in its order, each with the type of its kind; a
// name longer than the caller's buffer is cut to it.
TEST_F(OleTest, ServerPrintersReportTheTypesOfTheirKinds) {
  ostrell::peer::ArchivePeer peer(root_);
  // The order and the kinds are chosen so that the types come out as 1, 3, 2. Neither a fixed type
  // nor one counted up from the index would pass.
  const std::pair<const char*, char> printers[] = {{"Desk laser", 'P'}, {"Fax line", 'F'}, {"Mail room", 'I'}};
  for (auto [name, kind] : printers) {
    QvrPrinterInfo printer{};
    std::snprintf(printer.name, sizeof printer.name, "%s", name);
    std::snprintf(printer.destination, sizeof printer.destination, "%s", "LPT");
    printer.kind = kind;
    peer.addPrinter(printer);
  }
  oleDefineServer("Peer Archive", "", peer.port());
  GuiWriteProfileEntry("Servers", "SERVERS", "Local Archive,Peer Archive", true);
  start();
  Component& a = place();
  ScriptedAnswers boxes;
  ASSERT_EQ(call(a, "Logon", {Variant("Peer Archive"), Variant("CLERK1"), Variant("clerk1")}), 0);
  Variant n, name, type;
  ASSERT_EQ(call(a, "GetNumServerPrinters", {Variant::reference(&n)}), 0);
  ASSERT_EQ(n, Variant(int16_t{3}));
  const int16_t types[] = {1, 3, 2};
  for (int16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(call(a, "GetServerPrinterInfo", {Variant(i), Variant::reference(&name), Variant::reference(&type)}), 0);
    EXPECT_EQ(name, Variant(printers[i].first));
    EXPECT_EQ(type, Variant(types[i])) << printers[i].first;
  }
  // Six bytes hold five characters and the terminating null, so "Fax line" arrives as "Fax l". The
  // call still succeeds and the type is still filled in.
  std::vector<char> small(6, '#');
  EXPECT_EQ(call(a, "GetServerPrinter", {Variant(int16_t{1}), Variant::buffer(small), Variant::reference(&type)}), 0);
  EXPECT_STREQ(small.data(), "Fax l");
  EXPECT_EQ(type, Variant(int16_t{3}));
  EXPECT_EQ(call(a, "GetServerPrinterInfo", {Variant(int16_t{3}), Variant::reference(&name), Variant::reference(&type)}), 19);
  EXPECT_EQ(call(a, "Logoff"), 0);
  EXPECT_TRUE(boxes.asked().empty());
}

// What the process writes to its standard output and error and to wx's log
// while it lives.
class OleCapturedOutput {
 public:
  // Both streams are flushed first, or text printed before the capture but still buffered would
  // end up in it. Copies of descriptors 1 and 2 are kept to restore them later. The log level and
  // verbosity are raised to the utmost, so that even messages normally held back are examined.
  OleCapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_[0] = ::dup(1);
    saved_[1] = ::dup(2);
    ::dup2(::fileno(file_), 1);
    ::dup2(::fileno(file_), 2);
    level_ = wxLog::GetLogLevel();
    verbose_ = wxLog::GetVerbose();
    wxLog::SetLogLevel(wxLOG_Max);
    wxLog::SetVerbose(true);
    previous_ = wxLog::SetActiveTarget(&log_);
  }
  // Restores the output if a test left the scope without asking for the text. After an explicit
  // text() the file is already null and this does nothing.
  ~OleCapturedOutput() { text(); }
  // All of it; the capture ends.
  std::string text() {
    if (file_ == nullptr) return all_;
    // The order matters here: wx hands over what it still holds while the capturing target is
    // active, and the C streams are flushed while their descriptors still point at the file.
    // Restoring either one first would send the last lines to the real output and lose them from
    // the capture.
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous_);
    wxLog::SetLogLevel(level_);
    wxLog::SetVerbose(verbose_);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_[0], 1);
    ::dup2(saved_[1], 2);
    ::close(saved_[0]);
    ::close(saved_[1]);
    // The redirected descriptors share the file's position with this stream, so it stands at the
    // end of what was written and must go back to the start. The log's lines are appended
    // afterwards; the result does not keep the order in time between the log and the streams.
    std::rewind(file_);
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) all_.append(chunk, n);
    std::fclose(file_);
    file_ = nullptr;
    all_ += log_.lines;
    return all_;
  }

 private:
  struct Lines : wxLog {
    std::string lines;
    void DoLogTextAtLevel(wxLogLevel, const wxString& message) override { lines += message.utf8_string() + "\n"; }
  };
  std::FILE* file_ = nullptr;
  int saved_[2] = {-1, -1};
  Lines log_;
  wxLog* previous_ = nullptr;
  wxLogLevel level_ = wxLOG_Max;
  bool verbose_ = false;
  std::string all_;
};

// The files below a folder that hold the text, by path.
std::vector<std::string> oleFilesHolding(const fs::path& folder, const std::string& text) {
  // Errors go into `ec` instead of being thrown: a folder that is not there gives an empty list,
  // and an error on the way ends the walk with what was found so far. Files are read whole and as
  // bytes, so the text is also found inside binary files.
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.find(text) != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

TEST_F(OleTest, PasswordsGivenToLogonAndChangePasswordAreNeitherLoggedNorStored) {
  start();
  Component& a = place();
  // Mode 1 makes the refusals show their boxes, whose texts are searched too; in mode 2 there
  // would be nothing to search. With return on failure set, a refused logon ends with a status
  // instead of asking again in a dialog.
  ASSERT_EQ(call(a, "SetUserMessageMode", {Variant(int16_t{1})}), 0);
  ASSERT_EQ(call(a, "SetLogonReturnOnFailure", {Variant(int32_t{1})}), 0);
  ScriptedAnswers boxes;
  // These are all the passwords used below, right and wrong ones alike. The search minds case, so
  // the user name CLERK2 in a message is not taken for the password "clerk2".
  const char* passwords[] = {"clerk2", "Qz7tPass", "Wr0ngOld", "Xy8uPass", "Bad9Pass"};
  std::vector<int16_t> statuses;
  std::string output;
  {
    OleCapturedOutput captured;
    // The calls build on each other. The second makes Qz7tPass the password; the third gives a
    // wrong old one, and the fourth a repeat that does not match the new one. Bad9Pass is then
    // refused with 47 and Qz7tPass logs on, which shows that neither the third nor the fourth call
    // changed the password.
    statuses.push_back(call(a, "Logon", {Variant(kLocal), Variant("CLERK2"), Variant("clerk2")}));
    statuses.push_back(call(a, "ChangePassword", {Variant("clerk2"), Variant("Qz7tPass"), Variant("Qz7tPass")}));
    statuses.push_back(call(a, "ChangePassword", {Variant("Wr0ngOld"), Variant("Xy8uPass"), Variant("Xy8uPass")}));
    statuses.push_back(call(a, "ChangePassword", {Variant("Qz7tPass"), Variant("Xy8uPass"), Variant("Bad9Pass")}));
    statuses.push_back(call(a, "Logoff"));
    statuses.push_back(call(a, "Logon", {Variant(kLocal), Variant("CLERK2"), Variant("Bad9Pass")}));
    statuses.push_back(call(a, "Logon", {Variant(kLocal), Variant("CLERK2"), Variant("Qz7tPass")}));
    // The capture ends before the checks, so that a failing check prints to the real output and
    // not into the text under examination.
    output = captured.text();
  }
  EXPECT_EQ(statuses[0], 0);
  EXPECT_EQ(statuses[1], 0) << "the password changed";
  EXPECT_EQ(statuses[4], 0);
  EXPECT_EQ(statuses[5], 47) << "the old password is refused";
  EXPECT_EQ(statuses[6], 0) << "the new one logs on";
  std::string shown;
  for (const auto& box : boxes.asked()) shown += box.text + "\n";
  // Covers the places a run could write to: the test's own folder, the user's and the machine's
  // settings, the home folder, and the client's data and resource folders. The search comes after
  // the last logon, so anything stored by any of the calls is on disk to be found.
  const std::vector<fs::path> folders = {tmp_.path(), std::getenv("OSTRELL_USER_SETTINGS"),
                                         std::getenv("OSTRELL_MACHINE_SETTINGS"), std::getenv("HOME"),
                                         GuiGlobals().dataFolder, GuiGlobals().resourceFolder};
  for (const char* password : passwords) {
    EXPECT_EQ(output.find(password), std::string::npos) << password << " in:\n" << output;
    EXPECT_EQ(shown.find(password), std::string::npos) << password << " shown in:\n" << shown;
    for (const fs::path& folder : folders)
      EXPECT_EQ(oleFilesHolding(folder, password), std::vector<std::string>{}) << password;
  }
}

}  // namespace
