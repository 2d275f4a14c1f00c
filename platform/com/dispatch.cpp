#include "platform/com/dispatch.h"

#include <algorithm>
#include <cctype>

namespace ostrell::com {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Checks one argument against its parameter and converts a value in place.
HResult checkArgument(const ParamInfo& param, Variant& arg) {
  const VarType want = param.type;
  const VarType have = arg.type();
  // The usual case: the container gave the declared type.
  if (have == want && !isArray(want)) return kOk;
  if (isByRef(want)) {
    // An output: a reference to the caller's variant, or a null one. A
    // missing argument counts as a null reference.
    if (arg.isEmpty()) {
      arg = Variant::reference(nullptr);
      return kOk;
    }
    return have == (VarType::ByRef | VarType::Variant) ? kOk : kTypeMismatch;
  }
  if (want == VarType::Unknown) {
    // A caller's buffer; none given is a null address.
    if (arg.isEmpty()) {
      arg = Variant::buffer({});
      return kOk;
    }
    return have == VarType::Unknown ? kOk : kTypeMismatch;
  }
  if (isArray(want)) {
    const SafeArray* array = arg.array();
    if (array == nullptr) return kTypeMismatch;
    return withoutFlags(want) == VarType::Variant || array->elementType() == withoutFlags(want) ? kOk : kTypeMismatch;
  }
  if (have == VarType::Unknown || isByRef(have) || isArray(have)) return kTypeMismatch;
  Variant converted;
  const HResult hr = arg.convert(want, &converted);
  if (succeeded(hr)) arg = std::move(converted);
  return hr;
}

}  // namespace

TypeInfo::TypeInfo(std::string name, Guid iid, std::vector<MemberInfo> members)
    : name_(std::move(name)), iid_(iid), members_(std::move(members)) {
  byId_.reserve(members_.size());
  for (size_t i = 0; i < members_.size(); ++i) byId_.emplace_back(members_[i].id, i);
  // A table that names an id twice answers its first member, as a walk would.
  std::stable_sort(byId_.begin(), byId_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = members_.size(); i-- > 0;) {
    const DispId id = members_[i].id;
    if (id < 0 || id >= kDenseIds) continue;
    if (static_cast<size_t>(id) >= dense_.size()) dense_.resize(static_cast<size_t>(id) + 1, 0);
    dense_[static_cast<size_t>(id)] = static_cast<uint32_t>(i + 1);
  }
}

const MemberInfo* TypeInfo::bySortedId(DispId id) const {
  const auto it = std::lower_bound(byId_.begin(), byId_.end(), id, [](const auto& e, DispId v) { return e.first < v; });
  return it != byId_.end() && it->first == id ? &members_[it->second] : nullptr;
}

const MemberInfo* TypeInfo::byName(std::string_view name) const {
  for (const MemberInfo& m : members_)
    if (sameName(m.name, name)) return &m;
  return nullptr;
}

HResult Dispatch::idOfName(std::string_view name, DispId* id) const {
  const MemberInfo* m = typeInfo().byName(name);
  if (m == nullptr) return kUnknownName;
  if (id != nullptr) *id = m->id;
  return kOk;
}

HResult Dispatch::invoke(DispId id, std::span<Variant> args, Variant* result, unsigned* argError) {
  const MemberInfo* member = typeInfo().byId(id);
  if (member == nullptr) return kMemberNotFound;
  if (args.size() != member->params.size()) return kBadParamCount;
  for (size_t i = 0; i < args.size(); ++i) {
    const HResult hr = checkArgument(member->params[i], args[i]);
    if (!succeeded(hr)) {
      if (argError != nullptr) *argError = static_cast<unsigned>(i);
      return hr;
    }
  }
  if (result != nullptr) return invokeChecked(*member, args, result);
  Variant ignored;
  return invokeChecked(*member, args, &ignored);
}

HResult Dispatch::invokeByName(std::string_view name, std::span<Variant> args, Variant* result, unsigned* argError) {
  DispId id = 0;
  const HResult hr = idOfName(name, &id);
  return succeeded(hr) ? invoke(id, args, result, argError) : hr;
}

HResult ConnectionPoint::advise(EventSink* sink, uint32_t* cookie) {
  if (sink == nullptr || cookie == nullptr) return kNullPointer;
  *cookie = nextCookie_++;
  sinks_.push_back({*cookie, sink});
  return kOk;
}

HResult ConnectionPoint::unadvise(uint32_t cookie) {
  auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const Entry& e) { return e.cookie == cookie; });
  if (it == sinks_.end()) return kNoConnection;
  sinks_.erase(it);
  return kOk;
}

bool ConnectionPoint::fire(DispId id, std::span<const Variant> args) {
  if (events_.byId(id) == nullptr) return false;
  // The list as it stands when the event starts; each sink is looked up again
  // before its call, so one unadvised meanwhile is skipped.
  const std::vector<Entry> now = sinks_;
  for (const Entry& e : now) {
    const bool still = std::any_of(sinks_.begin(), sinks_.end(), [&](const Entry& s) { return s.cookie == e.cookie; });
    if (still) e.sink->onEvent(id, args);
  }
  return true;
}

size_t ConnectionPoint::sinkCount() const { return sinks_.size(); }

}  // namespace ostrell::com
