// Dispatch by id and by name over a static type table, and events that a
// component fires to the sinks its container advised, synchronously.
//
// A component describes each of its interfaces once, as a TypeInfo of its
// members: dispatch id, name, result type and parameter types. Invoke checks
// a call against that table before the component sees it: an unknown id, a
// wrong number of arguments, an argument that does not convert to its
// parameter's type, an output that is not a reference, all fail with the
// container's codes, so a method body only reads what it declared.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/value.h"

namespace ostrell::com {

using DispId = int32_t;

struct ParamInfo {
  std::string name;
  // I2, I4, R8, Bool, Bstr or Variant for a value; ByRef | (that) for an
  // output the method writes through a reference (which may be null);
  // Unknown for a caller's buffer; Array | (element) for an array.
  VarType type;
};

struct MemberInfo {
  DispId id;
  std::string name;
  VarType result;  // Empty: the member answers nothing
  std::vector<ParamInfo> params;
};

class TypeInfo {
 public:
  TypeInfo(std::string name, Guid iid, std::vector<MemberInfo> members);
  const std::string& name() const { return name_; }
  const Guid& iid() const { return iid_; }
  const std::vector<MemberInfo>& members() const { return members_; }
  // Every call looks its member up: the small ids inline.
  const MemberInfo* byId(DispId id) const {
    if (id >= 0 && static_cast<size_t>(id) < dense_.size()) {
      const uint32_t at = dense_[static_cast<size_t>(id)];
      return at != 0 ? &members_[at - 1] : nullptr;
    }
    return bySortedId(id);
  }
  // Names compare without regard to case.
  const MemberInfo* byName(std::string_view name) const;

 private:
  std::string name_;
  Guid iid_;
  std::vector<MemberInfo> members_;
  const MemberInfo* bySortedId(DispId id) const;
  // (id, index into members_) sorted by id, for the ids dense_ does not hold.
  std::vector<std::pair<DispId, size_t>> byId_;
  // The small ids an interface numbers its members with, straight to their
  // member (index + 1; 0 for none); other ids search byId_.
  static constexpr DispId kDenseIds = 1024;
  std::vector<uint32_t> dense_;
};

class Dispatch {
 public:
  virtual ~Dispatch() = default;
  virtual const TypeInfo& typeInfo() const = 0;

  // kUnknownName when the interface has no member of that name.
  HResult idOfName(std::string_view name, DispId* id) const;
  // Calls a member: args in the declared order (values converted in place to
  // their declared types). kMemberNotFound, kBadParamCount, or kTypeMismatch /
  // kOverflow with *argError the index of the argument at fault.
  HResult invoke(DispId id, std::span<Variant> args, Variant* result, unsigned* argError = nullptr);
  HResult invokeByName(std::string_view name, std::span<Variant> args, Variant* result, unsigned* argError = nullptr);

 protected:
  // The member's own work, on checked arguments.
  virtual HResult invokeChecked(const MemberInfo& member, std::span<Variant> args, Variant* result) = 0;
};

// Where a container hears a component's events.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void onEvent(DispId id, std::span<const Variant> args) = 0;
};

// The component's side of its event interface.
class ConnectionPoint {
 public:
  explicit ConnectionPoint(const TypeInfo& events) : events_(events) {}
  const TypeInfo& events() const { return events_; }
  // A sink is called for every event from now on; *cookie names it for unadvise.
  HResult advise(EventSink* sink, uint32_t* cookie);
  HResult unadvise(uint32_t cookie);
  // Calls the advised sinks in the order they came, on this thread, before it
  // returns. A sink that unadvises another from inside an event spares it that
  // event; one advised from inside hears only later events. False for an id
  // the event interface does not declare (no sink is called).
  bool fire(DispId id, std::span<const Variant> args = {});
  size_t sinkCount() const;

 private:
  struct Entry {
    uint32_t cookie;
    EventSink* sink;
  };
  const TypeInfo& events_;
  std::vector<Entry> sinks_;
  uint32_t nextCookie_ = 1;
};

}  // namespace ostrell::com
