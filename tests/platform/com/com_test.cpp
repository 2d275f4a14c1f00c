// The component layer: value conversions, dispatch checks, events, the class
// registry in a settings store of the test's own, and creation by program id
// from a module loaded from disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/build_tree.h"
#include "platform/com/component.h"
#include "platform/com/dispatch.h"
#include "platform/com/value.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks values first, then calls on a component, then events, and last the way from a program id
// to a living object. A call goes through invoke, which checks and converts the arguments by the
// component's type table before invokeChecked runs. Creation looks up the program id in the
// registry, finds the class's module, loads it and asks its factory for the object. The registry
// tests share a fixture with a store in a temporary folder, and the creation tests add a class
// registration to it. Loaded modules belong to the whole process, so those tests free them at the
// end.
const std::string kComTestModule = ostrell::test::inBuildTree(OSTRELL_COM_TEST_MODULE_IN_BUILD).string();

using namespace ostrell::com;

// The text must be a well-formed identifier, because the parsed result is dereferenced without a
// check.
Guid guid(const char* text) { return *Guid::parse(text); }

TEST(ComValues, ConversionsFollowTheContainersRules) {
  struct Case {
    const char* what;
    Variant from;
    VarType to;
    HResult hr;
    Variant want;
  } cases[] = {
      {"empty is zero", Variant(), VarType::I2, kOk, Variant(int16_t{0})},
      {"empty is an empty text", Variant(), VarType::Bstr, kOk, Variant("")},
      {"null converts to nothing", Variant::null(), VarType::I4, kTypeMismatch, Variant()},
      {"a long that fits a short", Variant(int32_t{-32768}), VarType::I2, kOk, Variant(int16_t{-32768})},
      {"a long too big for a short", Variant(int32_t{40000}), VarType::I2, kOverflow, Variant()},
      {"half rounds to even, down", Variant(2.5), VarType::I2, kOk, Variant(int16_t{2})},
      {"half rounds to even, up", Variant(3.5), VarType::I4, kOk, Variant(int32_t{4})},
      {"a whole number with blanks", Variant(" 42 "), VarType::I4, kOk, Variant(int32_t{42})},
      {"blanks inside are not a number", Variant("4 2"), VarType::I4, kTypeMismatch, Variant()},
      {"true is all bits", Variant(true), VarType::I2, kOk, Variant(int16_t{-1})},
      {"a number as text", Variant(int16_t{7}), VarType::Bstr, kOk, Variant("7")},
      {"a byte out of range", Variant(int32_t{256}), VarType::UI1, kOverflow, Variant()},
  };
  // The limits are those of the target type: a short ends at 32767, so 40000 overflows, and a byte
  // ends at 255, so 256 does. Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4. The output
  // is compared only after a success.
  for (const Case& c : cases) {
    Variant out;
    EXPECT_EQ(c.from.convert(c.to, &out), c.hr) << c.what;
    if (c.hr == kOk) {
      EXPECT_EQ(out, c.want) << c.what;
    }
  }
}

TEST(ComValues, IdentifiersAndSlots) {
  const char* text = "{5C0F1E2A-7B3D-4E21-9A6C-0D1E2F3A4B5C}";
  ASSERT_TRUE(Guid::parse(text));
  EXPECT_EQ(Guid::parse(text)->text(), text);
  // Small letters are accepted, but the text written back is in capitals, so one identifier has
  // one spelling.
  EXPECT_EQ(Guid::parse("{5c0f1e2a-7b3d-4e21-9a6c-0d1e2f3a4b5c}")->text(), text) << "either case reads";
  // Each text breaks one rule: nothing at all, no braces, a letter beyond F, a plus in place of a
  // hyphen, and a character after the closing brace.
  for (const char* bad : {"", "5C0F1E2A-7B3D-4E21-9A6C-0D1E2F3A4B5C", "{5C0F1E2A-7B3D-4E21-9A6C-0D1E2F3A4B5G}",
                          "{5C0F1E2A+7B3D-4E21-9A6C-0D1E2F3A4B5C}", "{5C0F1E2A-7B3D-4E21-9A6C-0D1E2F3A4B5C}x"})
    EXPECT_FALSE(Guid::parse(bad)) << bad;

  // Two slots of 100 bytes: a long name is cut with its zero in the slot, a
  // third slot is refused and nothing is written past the buffer.
  std::vector<char> buffer(201, '#');
  const std::string longName(150, 'n');
  // The span leaves out the last of the 201 bytes, which stays '#' as a guard against writing too
  // far.
  std::span<char> two(buffer.data(), 200);
  EXPECT_TRUE(writeSlot(two, 100, 0, "first"));
  EXPECT_TRUE(writeSlot(two, 100, 1, longName));
  EXPECT_FALSE(writeSlot(two, 100, 2, "third"));
  EXPECT_FALSE(writeSlot({}, 100, 0, "none"));
  EXPECT_STREQ(buffer.data(), "first");
  // Of 150 letters, 99 are kept, and the closing zero takes the hundredth byte of the slot.
  EXPECT_EQ(std::strlen(buffer.data() + 100), 99u);
  EXPECT_EQ(buffer[200], '#');
}

// An array of one dimension is read by index within its bounds; one of two
// keeps its shape (for a method to refuse) and is read by no single index.
TEST(ComValues, ArraysKeepTheirBoundsAndDimensions) {
  const SafeArray line(VarType::Bstr, 1, {Variant("a"), Variant("b")});
  EXPECT_EQ(line.dimensions(), 1u);
  EXPECT_EQ(line.lowerBound(), 1);
  EXPECT_EQ(line.upperBound(), 2);
  // at() takes an index in the array's own bounds, not an offset: with a lower bound of 1 and two
  // elements, 1 and 2 are valid, and 0 and 3 answer null.
  EXPECT_EQ(line.at(0), nullptr);
  EXPECT_EQ(*line.at(2), Variant("b"));
  EXPECT_EQ(line.at(3), nullptr);
  const SafeArray empty(VarType::Variant, 0, {});
  // The upper bound is lower + count - 1, so an empty array from 0 ends at -1 and a loop over its
  // bounds runs no turn.
  EXPECT_EQ(empty.upperBound(), -1);

  const SafeArray grid(VarType::Bstr, {ArrayBound{0, 2}, ArrayBound{0, 3}}, {Variant("x")});
  EXPECT_EQ(grid.dimensions(), 2u);
  // Two by three asks for six elements though one was given; the rest are filled in.
  EXPECT_EQ(grid.size(), 6u) << "missing elements are empty";
  EXPECT_EQ(grid.bound(1).count, 3u);
  // Without a dimension named, the bound is that of the first: 0 + 2 - 1 = 1.
  EXPECT_EQ(grid.upperBound(), 1);
  EXPECT_EQ(grid.at(0), nullptr);
  EXPECT_EQ(Variant(grid).type(), VarType::Array | VarType::Bstr);
  EXPECT_FALSE(Variant(grid) == Variant(SafeArray(VarType::Bstr, 0, std::vector<Variant>(6, Variant("x")))));
}

// A component of two methods: Add(short, short, out sum) and Names(buffer, short max).
class Adder : public Component {
 public:
  const TypeInfo& typeInfo() const override {
    // One static table serves all instances, so the reference handed out stays valid after an
    // Adder is gone.
    static const TypeInfo type(
        "_DAdder", guid("{00000000-0000-0000-0000-000000000001}"),
        {{1, "Add", VarType::I2, {{"a", VarType::I2}, {"b", VarType::I2}, {"sum", VarType::ByRef | VarType::Variant}}},
         {2, "GetNames", VarType::I2, {{"names", VarType::Unknown}, {"max", VarType::I2}}}});
    return type;
  }
  // Counts the calls that passed the checks, so a test can tell a refused call from one that ran.
  int calls = 0;

 protected:
  // The arguments come here already counted and converted to the declared types, which is why
  // toI2() is dereferenced without a test.
  HResult invokeChecked(const MemberInfo& member, std::span<Variant> args, Variant* result) override {
    ++calls;
    if (member.id == 1) {
      // Two shorts are added as int and stored as a long, so 32767 + 32767 = 65534 is kept whole.
      args[2].setTarget(Variant(static_cast<int32_t>(*args[0].toI2() + *args[1].toI2())));
    } else {
      const std::span<char> buffer = args[0].bytes();
      const int16_t max = *args[1].toI2();
      // The caller's max may ask for more slots than the buffer has; writeSlot refuses those, and
      // its answer is not needed here.
      for (int16_t i = 0; i < max; ++i) writeSlot(buffer, 100, static_cast<size_t>(i), "name" + std::to_string(i));
    }
    *result = int16_t{0};
    return kOk;
  }
};

TEST(ComDispatch, CallsAreCheckedAgainstTheTypeTableBeforeTheMethodRuns) {
  Adder adder;
  Variant sum, result;
  // Neither number is a short: a long 2 and the text "40" are converted before the method adds
  // them. The reference carries the sum back into the caller's variable.
  std::vector<Variant> args{Variant(int32_t{2}), Variant("40"), Variant::reference(&sum)};
  EXPECT_EQ(adder.invoke(1, args, &result), kOk);
  EXPECT_EQ(sum, Variant(int32_t{42}));
  EXPECT_EQ(result, Variant(int16_t{0}));

  DispId id = 0;
  EXPECT_EQ(adder.idOfName("gEtNaMeS", &id), kOk);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(adder.idOfName("Subtract", &id), kUnknownName);

  // A missing output is a null reference: the method runs and writes nothing.
  std::vector<Variant> noOut{Variant(int16_t{1}), Variant(int16_t{1}), Variant()};
  EXPECT_EQ(adder.invokeByName("Add", noOut, nullptr), kOk);

  // Taken before the refused calls, so the comparison at the end shows that none of them ran the
  // method.
  const int before = adder.calls;
  unsigned argError = 99;
  std::vector<Variant> tooMany{Variant(int16_t{1}), Variant(int16_t{1}), Variant(), Variant()};
  EXPECT_EQ(adder.invoke(1, tooMany, &result), kBadParamCount);
  std::vector<Variant> badSecond{Variant(int16_t{1}), Variant("one"), Variant()};
  EXPECT_EQ(adder.invoke(1, badSecond, &result, &argError), kTypeMismatch);
  // Argument positions count from 0, so 1 means the second, "one", which is no number.
  EXPECT_EQ(argError, 1u);
  std::vector<Variant> tooBig{Variant(int32_t{70000}), Variant(int16_t{1}), Variant()};
  EXPECT_EQ(adder.invoke(1, tooBig, &result, &argError), kOverflow);
  // 70000 is beyond a short's 32767. The position changes from 1 to 0, so it was written anew by
  // this call.
  EXPECT_EQ(argError, 0u);
  std::vector<Variant> outByValue{Variant(int16_t{1}), Variant(int16_t{1}), Variant(int16_t{0})};
  // An output may be left empty, but a plain value in its place is refused, since the result could
  // not reach the caller.
  EXPECT_EQ(adder.invoke(1, outByValue, &result, &argError), kTypeMismatch);
  EXPECT_EQ(adder.invoke(77, args, &result), kMemberNotFound);
  EXPECT_EQ(adder.calls, before) << "no refused call reaches the method";

  std::vector<char> names(300, '#');
  std::vector<Variant> list{Variant::buffer(names), Variant(int16_t{3})};
  EXPECT_EQ(adder.invoke(2, list, &result), kOk);
  // Slots are 100 bytes apart, so the third name starts at byte 200.
  EXPECT_STREQ(names.data() + 200, "name2");
  std::vector<Variant> nullBuffer{Variant(), Variant(int16_t{3})};
  EXPECT_EQ(adder.invoke(2, nullBuffer, &result), kOk) << "a null address writes nothing";
}

class Recorder : public EventSink {
 public:
  // The log is held by reference and must outlive the sink; sharing one log between sinks records
  // the order among them.
  explicit Recorder(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  void onEvent(DispId id, std::span<const Variant> args) override {
    log_.push_back(name_ + ":" + std::to_string(id) + (args.empty() ? "" : "(" + *args[0].toText() + ")"));
    // Runs after the event is logged and while the firing is still going on, so a test can change
    // the connections in the middle of it.
    if (then) then();
  }
  std::function<void()> then;

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

TEST(ComEvents, SinksHearEventsInOrderAndAnUnadvisedOneHearsNoMore) {
  const TypeInfo events("_DEvents", guid("{00000000-0000-0000-0000-000000000002}"),
                        {{1, "DocClosed", VarType::Empty, {}}, {7, "UserCommand", VarType::Empty, {{"id", VarType::I4}}}});
  ConnectionPoint point(events);
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b");
  uint32_t ca = 0, cb = 0;
  ASSERT_EQ(point.advise(&a, &ca), kOk);
  ASSERT_EQ(point.advise(&b, &cb), kOk);
  // The cookies must differ, because unadvise has nothing else to tell the two connections apart.
  EXPECT_NE(ca, cb);
  const Variant id(int32_t{33000});
  EXPECT_TRUE(point.fire(7, std::span<const Variant>(&id, 1)));
  // a takes b off during the next event: b does not hear it.
  a.then = [&] { point.unadvise(cb); };
  EXPECT_TRUE(point.fire(1));
  EXPECT_FALSE(point.fire(99)) << "an event the interface does not declare";
  // Both hear the command, in the order they were advised. The second event stops at a, and the
  // undeclared 99 reaches nobody.
  EXPECT_EQ(log, (std::vector<std::string>{"a:7(33000)", "b:7(33000)", "a:1"}));
  // The cookie was spent when a took b off, so using it again finds no connection.
  EXPECT_EQ(point.unadvise(cb), kNoConnection);
  EXPECT_EQ(point.advise(nullptr, &ca), kNullPointer);
}

class ComRegistryTest : public ::testing::Test {
 protected:
  ostrell::test::TempDir dir_;
  // The store lies in dir_, which is declared first so that the folder exists before the registry
  // is built and goes away after it.
  ComponentRegistry registry_{ostrell::Registry(dir_.path(), 0600)};
};

TEST_F(ComRegistryTest, AClassAndItsTypeLibraryComeAndGo) {
  const Guid lib = guid("{11111111-2222-3333-4444-555555555555}");
  const Guid cls = guid("{66666666-7777-8888-9999-AAAAAAAAAAAA}");
  ASSERT_EQ(registry_.registerTypeLib({lib, "1.0", "qvrole OLE Control module", "/opt/x/qvrole.so"}), kOk);
  ClassRegistration c;
  c.clsid = cls;
  c.progId = "QVR.Sample.1";
  c.typeName = "Sample Control";
  c.module = "/opt/x/qvrole.so";
  c.miscStatus = 0x20191;
  c.control = true;
  c.typeLib = lib;
  c.typeLibVersion = "1.0";
  ASSERT_EQ(registry_.registerClass(c), kOk);

  EXPECT_EQ(registry_.classOfProgId("QVR.Sample.1"), cls);
  std::optional<ClassRegistration> read = registry_.readClass(cls);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->miscStatus, 0x20191u);
  // The registration above never sets the threading model; this is what an unset one reads back
  // as. The insertable mark is likewise left alone and reads as false.
  EXPECT_EQ(read->threading, "Apartment");
  EXPECT_TRUE(read->control);
  EXPECT_FALSE(read->insertable);
  EXPECT_EQ(read->typeLib, lib);
  EXPECT_EQ(read->module, "/opt/x/qvrole.so");
  ASSERT_TRUE(registry_.readTypeLib(lib, "1.0"));
  EXPECT_EQ(registry_.readTypeLib(lib, "1.0")->helpString, "qvrole OLE Control module");

  EXPECT_EQ(registry_.unregisterClass(cls), kOk);
  EXPECT_EQ(registry_.unregisterTypeLib(lib, "1.0"), kOk);
  // Removing the class must also take away its program id, or the name would lead to a class that
  // can no longer be read.
  EXPECT_FALSE(registry_.classOfProgId("QVR.Sample.1"));
  EXPECT_FALSE(registry_.readClass(cls));
  EXPECT_FALSE(registry_.readTypeLib(lib, "1.0"));
  // Names that would be paths in the store are refused.
  c.progId = "..\\Other";
  // Only the program id has changed since the registration that succeeded, so the refusal is due
  // to the backslash path in it.
  EXPECT_EQ(registry_.registerClass(c), kInvalidArgument);
  EXPECT_FALSE(registry_.classOfProgId("..\\Other\\CLSID"));
}

class ComCreationTest : public ComRegistryTest {
 protected:
  // Must equal the class id that the test module answers to, or its factory lookup would refuse
  // the class.
  const Guid counter_ = guid("{5C0F1E2A-7B3D-4E21-9A6C-0D1E2F3A4B5C}");
  // Called twice in one test, it registers the same class again with another module, and the later
  // path is the one that counts.
  void registerCounter(const std::string& module) {
    ClassRegistration c;
    c.clsid = counter_;
    c.progId = "Ostrell.TestCounter.1";
    c.typeName = "Test counter";
    c.module = module;
    ASSERT_EQ(registry_.registerClass(c), kOk);
  }
  void TearDown() override {
    // The variable belongs to the process, so left set it would make the module's start fail in
    // later tests too.
    unsetenv("OSTRELL_COM_TEST_START_FAILS");
    freeUnusedModules();
  }
};

TEST_F(ComCreationTest, ByProgIdFromTheModuleOnDisk) {
  registerCounter(kComTestModule);
  std::shared_ptr<Component> object;
  ASSERT_EQ(createByProgId(registry_, "Ostrell.TestCounter.1", &object), kOk);
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(moduleLoaded(kComTestModule));
  Variant sum;
  std::vector<Variant> args{Variant(int16_t{20}), Variant(int16_t{22}), Variant::reference(&sum)};
  // The caller may pass no place for the method's own result; the sum still arrives through the
  // reference.
  EXPECT_EQ(object->invokeByName("Add", args, nullptr), kOk);
  EXPECT_EQ(sum, Variant(int32_t{42}));
  // The module stays while one of its objects lives.
  freeUnusedModules();
  EXPECT_TRUE(moduleLoaded(kComTestModule));
  // Drops the last reference, so the module has no living object and the next freeUnusedModules
  // can unload it.
  object.reset();
  freeUnusedModules();
  EXPECT_FALSE(moduleLoaded(kComTestModule));
}

TEST_F(ComCreationTest, FailuresNameTheirCauseAndLeaveNothingLoaded) {
  std::shared_ptr<Component> object;
  EXPECT_EQ(createByProgId(registry_, "Ostrell.Nothing.1", &object), kInvalidProgId);

  // No file of this name is made in the temporary folder, so creation gets as far as the module
  // and fails there, unlike the unknown program id before it.
  registerCounter((dir_.path() / "missing.so").string());
  EXPECT_EQ(createByProgId(registry_, "Ostrell.TestCounter.1", &object), kModuleNotFound);

  registerCounter(kComTestModule);
  setenv("OSTRELL_COM_TEST_START_FAILS", "1", 1);
  EXPECT_EQ(createByProgId(registry_, "Ostrell.TestCounter.1", &object), kModuleStartFailed);
  EXPECT_FALSE(moduleLoaded(kComTestModule)) << "a module that cannot start is unloaded";
  EXPECT_EQ(object, nullptr);
}

TEST_F(ComCreationTest, AnInProcessFactoryStandsInForTheModule) {
  // The factory lives on the test's stack, and the component layer is given only its address.
  struct Make : ClassFactory {
    HResult createInstance(std::shared_ptr<Component>* out) override {
      *out = std::make_shared<Adder>();
      return kOk;
    }
  } make;
  registerCounter("");
  std::shared_ptr<Component> object;
  EXPECT_EQ(createByProgId(registry_, "Ostrell.TestCounter.1", &object), kClassNotRegistered);
  // With the factory in place the same registration that was refused a moment ago gives an object.
  setInProcessFactory(counter_, &make);
  EXPECT_EQ(createByProgId(registry_, "Ostrell.TestCounter.1", &object), kOk);
  EXPECT_EQ(object->typeInfo().name(), "_DAdder");
  // Must come before the test returns, because the address would otherwise point to a factory that
  // no longer exists.
  setInProcessFactory(counter_, nullptr);
}

}  // namespace
