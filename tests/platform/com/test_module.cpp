// A module of one class for the component tests: "Ostrell.TestCounter.1",
// whose Add(a, b, out sum) answers a + b. Its start fails while the
// environment says so, and it counts the objects it has alive.
#include <atomic>
#include <cstdlib>
#include <memory>

#include "platform/com/component.h"

namespace {

using namespace ostrell::com;

// Hands the host a table of entry points, through which it starts the module, asks for the factory
// of a class id and learns whether the module may be unloaded. The factory makes Counter objects,
// whose constructor and destructor keep the shared count that canUnloadNow reads. The class id
// here must match the one the tests register.
const Guid kCounterClass = *Guid::parse("{5C0F1E2A-7B3D-4E21-9A6C-0D1E2F3A4B5C}");
std::atomic<int> alive{0};

const TypeInfo& counterType() {
  static const TypeInfo type("_DTestCounter", *Guid::parse("{5C0F1E2A-7B3D-4E21-9A6C-0D1E2F3A4B5D}"),
                             {{1, "Add", VarType::I2, {{"a", VarType::I2}, {"b", VarType::I2}, {"sum", VarType::ByRef | VarType::Variant}}}});
  return type;
}

class Counter : public Component {
 public:
  Counter() { ++alive; }
  ~Counter() override { --alive; }
  const TypeInfo& typeInfo() const override { return counterType(); }

 protected:
  HResult invokeChecked(const MemberInfo&, std::span<Variant> args, Variant* result) override {
    args[2].setTarget(Variant(static_cast<int32_t>(*args[0].toI2() + *args[1].toI2())));
    *result = static_cast<int16_t>(0);
    return kOk;
  }
};

class Factory : public ClassFactory {
 public:
  HResult createInstance(std::shared_ptr<Component>* out) override {
    *out = std::make_shared<Counter>();
    return kOk;
  }
};

bool start() { return std::getenv("OSTRELL_COM_TEST_START_FAILS") == nullptr; }
void stop() {}
HResult getClassObject(const Guid& clsid, ClassFactory** factory) {
  // Static, so the pointer given out stays valid for as long as the module is loaded.
  static Factory f;
  if (!(clsid == kCounterClass)) return kClassNotAvailable;
  *factory = &f;
  return kOk;
}
// kFalse is a refusal, not an error: unloading now would remove code that living objects still
// need.
HResult canUnloadNow() { return alive == 0 ? kOk : kFalse; }
HResult notImplemented() { return kNotImplemented; }

const ModuleEntries kEntries{&start, &stop, &getClassObject, &canUnloadNow, &notImplemented, &notImplemented};

}  // namespace

// C linkage keeps the symbol's name plain, so the host can look it up by that name.
extern "C" __attribute__((visibility("default"))) const ModuleEntries* ostrell_com_module() { return &kEntries; }
