// A folder definition as the client holds it, built from plain values: the
// model owns every array and text that the QvrFolderInfo points into.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "tav/cs/wire/server_records.h"

namespace ostrell::test {

// Collects folder fields, groups, applications and texts in containers of its own, then links them
// into one record of plain pointers and counts. Group-level adds go to the group added last, so
// addGroup must come before them. Until finish() runs, the counts and array pointers in the record
// are not set; any later add can move an array, so finish() has to run again.
class FolderModel {
 public:
  QvrFolderInfo info{};

  // Copies the text into storage the model keeps.
  char* keep(const std::string& text) {
    texts_.emplace_back(text.begin(), text.end());
    // The terminator goes in before data() is taken, because this push can move the vector's
    // buffer.
    texts_.back().push_back('\0');
    return texts_.back().data();
  }
  template <std::size_t N>
  static void put(char (&field)[N], const std::string& text) {
    // Clearing the whole field first leaves no tail of a longer earlier value; at most N - 1 bytes
    // are then copied, so a NUL always remains. With N = 8, "Claims 2023" is cut to its first 7
    // characters.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
  }

  QvrFolderField& addField(const std::string& name, char type, char qual) {
    QvrFolderField f{};
    put(f.name, name);
    put(f.description, name + " of the claim");
    f.type = type;
    f.qual = qual;
    fields_.push_back(f);
    // The reference holds only until the next addField, which may reallocate the vector.
    return fields_.back();
  }

  QvrAppGroupInfo& addGroup(uint32_t agid, const std::string& name) {
    groups_.emplace_back();
    QvrAppGroupInfo& g = groups_.back().info;
    g.agid = agid;
    put(g.name, name);
    return g;
  }

  QvrAppGroupField& addGroupField(const std::string& name, char type, char qual) {
    QvrAppGroupField f{};
    put(f.name, name);
    f.type = type;
    f.qual = qual;
    groups_.back().fields.push_back(f);
    return groups_.back().fields.back();
  }

  void setAliases(QvrAppGroupField& f, const std::vector<std::pair<std::string, std::string>>& shownStored) {
    auto& g = groups_.back();
    g.aliasArrays.emplace_back();
    std::vector<char*>& shown = g.aliasArrays.back();
    // Adding the second array leaves the reference to the first one valid, because aliasArrays is
    // a deque.
    g.aliasArrays.emplace_back();
    std::vector<char*>& stored = g.aliasArrays.back();
    for (const auto& [s, i] : shownStored) {
      shown.push_back(keep(s));
      stored.push_back(keep(i));
    }
    f.externalValues = shown.data();
    f.internalValues = stored.data();
    f.aliasNum = static_cast<uint16_t>(shownStored.size());
  }

  QvrAppInfo& addApp(uint32_t aid, const std::string& name) {
    QvrAppInfo a{};
    a.aid = aid;
    put(a.name, name);
    put(a.description, name + " documents");
    a.docType = 'L';
    a.docCompType = 'O';
    a.resCompType = 'N';
    a.idxType = 'G';
    a.compObjSize = 102400;
    groups_.back().apps.push_back(a);
    return groups_.back().apps.back();
  }

  // The group fields that serve each folder field in the last group: one pair per folder field.
  void setMaps(std::vector<QvrFolderFieldMap> maps) { groups_.back().maps = std::move(maps); }

  // Points the record at the model's arrays; call after the last change.
  QvrFolderInfo* finish() {
    info.fieldCount = static_cast<uint16_t>(fields_.size());
    info.fields = fields_.data();
    // Starting from empty lists lets finish() be called repeatedly without doubling the groups.
    groupInfos_.clear();
    groupMaps_.clear();
    for (Group& g : groups_) {
      g.info.fieldCount = static_cast<uint16_t>(g.fields.size());
      g.info.fields = g.fields.data();
      g.info.appCount = static_cast<uint16_t>(g.apps.size());
      g.info.apps = g.apps.data();
      // The copy is shallow, so the group's counts and pointers must be set before it is taken.
      groupInfos_.push_back(g.info);
      groupMaps_.push_back(QvrFolderGroupMaps{static_cast<uint16_t>(g.maps.size()), g.maps.data()});
    }
    info.groupCount = static_cast<uint16_t>(groupInfos_.size());
    info.groups = groupInfos_.data();
    info.maps = groupMaps_.data();
    return &info;
  }

  // These edit elements in place, so a change made after finish() is seen through the record's
  // pointers too.
  QvrFolderField& field(size_t i) { return fields_[i]; }
  QvrAppInfo& app(size_t group, size_t i) { return groups_[group].apps[i]; }
  QvrAppGroupField& groupField(size_t group, size_t i) { return groups_[group].fields[i]; }

 private:
  struct Group {
    QvrAppGroupInfo info{};
    std::vector<QvrAppGroupField> fields;
    std::vector<QvrAppInfo> apps;
    std::vector<QvrFolderFieldMap> maps;
    std::deque<std::vector<char*>> aliasArrays;
  };
  // A deque keeps earlier texts in place as more are added, so pointers from keep() last as long
  // as the model. A copied model's records would still point at the source model's texts.
  std::deque<std::vector<char>> texts_;
  std::vector<QvrFolderField> fields_;
  std::deque<Group> groups_;
  std::vector<QvrAppGroupInfo> groupInfos_;
  std::vector<QvrFolderGroupMaps> groupMaps_;
};

}  // namespace ostrell::test
