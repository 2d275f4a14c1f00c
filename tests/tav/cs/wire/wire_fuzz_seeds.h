// Seed inputs for the wire fuzz target: a valid encoding of every reply and
// request code and of every record kind, each behind the three choice bytes
// of wire_fuzz_entry.h that decode it as it was written.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/tav/cs/wire/wire_fuzz_entry.h"
#include "tests/tav/cs/wire/wire_payload_samples.h"

namespace wirefuzz {

using Seed = std::vector<uint8_t>;

// The level byte of wire_fuzz_entry.h for every level bit set.
inline constexpr uint8_t kAllLevels = 0xF;

// Encodes one record in memory and appends it to out behind its three choice bytes. The target is
// an index into kTargets, and codec must be the entry at that index, or the fuzz target would
// decode the bytes as another type. A failed encoding adds nothing.
inline bool encodeSeed(UconvServices* services, uint8_t target, uint8_t mode, QvrXdrCodec codec, void* record,
                       const QvrAppGroupInfo* group, std::vector<Seed>* out) {
  QvrXdrStream s{};
  // The same two code pages that fuzzOne uses, so texts are read back with matching converters.
  if (!QvrXdr_Create(&s, services, 1208, 13488)) return false;
  QvrXdrMemory m;
  QvrXdr_AttachWriter(s, m);
  // These four options are what fuzzOne derives from kAllLevels: 0x1, 0x2, 0x4 and 0x8 add up to
  // 0xF. A bit changed here has to change there too, since the level decides the layout.
  QvrXdr_SetLevel(&s, QVR_OPT_LEVEL_842 | QVR_OPT_LEVEL_8A0, QVR_OPT2_LONG_LOGON_REPLY | QVR_OPT2_INT64);
  s.group = group;
  const bool ok = codec(&s, record);
  // The writer is finished before its output is read, and both clean-up calls come before the
  // early return so that a failed encoding releases its resources as well.
  QvrXdr_FinishWriter(s, m);
  QvrXdr_CloseConverters(&s, 1);
  if (!ok) return false;
  Seed seed = {target, kAllLevels, mode};
  seed.insert(seed.end(), m.out.begin(), m.out.end());
  out->push_back(std::move(seed));
  return true;
}

inline std::vector<Seed> seeds(UconvServices* services) {
  using namespace wiretest;
  std::vector<Seed> out;
  // Shared by the requests, the replies and the document records below, so it is freed last.
  QvrAppGroupInfo* sample = makeAppGroup();
  auto session = makeSession(QVR_OPT_LEVEL_842 | QVR_OPT_LEVEL_8A0, QVR_OPT2_INT64 | QVR_OPT2_LONG_LOGON_REPLY);
  for (uint32_t code = 0; code <= QVR_REQ_LAST; ++code) {
    if (!QvrXdr_IsCodableCode(code)) continue;
    for (int variant = 0; variant < variantsOf(code); ++variant) {
      QvrRequest r{};
      r.session = session.get();
      r.code = code;
      r.currentGroup = sample;
      fillRequest(code, variant, r.args);
      encodeSeed(services, 1, 0x1, QvrXdr_Request, &r, nullptr, &out);
      // The session belongs to the smart pointer above and serves the next variant too, so it is
      // detached before the request is freed.
      r.session = nullptr;
      QvrXdr_Free(QvrXdr_Request, &r);
    }
    for (int variant = 0; variant < 2; ++variant) {
      QvrReply reply{};
      reply.code = code;
      reply.queryGroup = sample;
      fillReply(code, variant, reply.args);
      // Mode 0x1 tells the reader how many bytes are left; 0x9 adds 0x8, which makes fuzzOne
      // supply a packed hit template to the reply.
      encodeSeed(services, 0, variant == 0 ? 0x1 : 0x9, QvrXdr_Reply, &reply, nullptr, &out);
      QvrXdr_Free(QvrXdr_Reply, &reply);
    }
  }
  // Records; documents are typed by the fuzz target's own group.
  QvrUserInfo user{};
  fillUser(&user, 1);
  encodeSeed(services, 2, 0, QvrXdr_UserInfo, &user, nullptr, &out);
  QvrFolderInfo* folder = makeFolder();
  encodeSeed(services, 3, 0, QvrXdr_FolderInfoFull, folder, nullptr, &out);
  QvrXdr_Free(QvrXdr_FolderInfoFull, folder);
  std::free(folder);
  for (char type : {'N', 'I', 'B', 'D', 'S'}) {
    QvrFolderField f = makeFolderField("F", type, type == 'I' ? 'D' : 'X');
    encodeSeed(services, 4, 0, QvrXdr_FolderField, &f, nullptr, &out);
    QvrXdr_Free(QvrXdr_FolderField, &f);
  }
  encodeSeed(services, 5, 0, QvrXdr_AppGroupInfo, sample, nullptr, &out);
  encodeSeed(services, 6, 0, QvrXdr_AppGroupField, &sample->fields[4], nullptr, &out);
  QvrStorageSetInfo* set = makeSet();
  encodeSeed(services, 7, 0, QvrXdr_StorageSetInfo, set, nullptr, &out);
  QvrXdr_Free(QvrXdr_StorageSetInfo, set);
  std::free(set);
  QvrServerNote* note = makeNote();
  encodeSeed(services, 8, 0, QvrXdr_ServerNote, note, nullptr, &out);
  QvrXdr_Free(QvrXdr_ServerNote, note);
  std::free(note);
  QvrDocChain* chain = makeChain(3);
  encodeSeed(services, 9, 0, QvrXdr_DocRecord, &chain->doc, sample, &out);
  encodeSeed(services, 10, 0, QvrXdr_DocChain, chain, sample, &out);
  // The chain is freed through a stream of its own because the cells of a document don't say what
  // they hold: the group's field types are needed to find the texts among them.
  QvrXdrStream f{};
  f.op = QVR_XDR_FREE;
  f.group = sample;
  QvrXdr_OptDocChain(&f, &chain);
  QvrTextSearchTerm* terms = makeTerms();
  encodeSeed(services, 12, 0, QvrXdr_TextSearchTerm, terms, nullptr, &out);
  QvrXdr_Free(QvrXdr_TextSearchTerm, terms);
  std::free(terms);
  QvrAppGroupChain* groups = makeGroupChain();
  encodeSeed(services, 13, 0, QvrXdr_AppGroupChain, groups, nullptr, &out);
  QvrXdr_Free(QvrXdr_AppGroupChain, groups);
  std::free(groups);
  QvrXdr_Free(QvrXdr_AppGroupInfo, sample);
  std::free(sample);
  return out;
}

}  // namespace wirefuzz
