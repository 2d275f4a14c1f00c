// The permission readers: each answers its own bit of its own byte and
// nothing else.
#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_print.h"

namespace {

// Each row pairs one permission byte and bit with the reader expected to answer it, asked through
// a hit or an open document that point at the same zeroed group. A row is asked twice, with its
// bit alone set and then alone clear, so a reader looking at a wrong bit or byte fails the first
// question.
TEST(Permissions, EachReaderAnswersItsOwnBit) {
  enum Byte { Id, Doc, Ann };
  struct Case {
    const char* name;
    Byte byte;
    uint16_t bit;
    int (*hit)(const QvrHit*);
    int (*doc)(const QvrOpenDoc*);
  } cases[] = {
      {"view", Doc, 0x01, QvrCs_HitMayView, nullptr},
      {"delete", Doc, 0x04, QvrCs_HitMayDelete, nullptr},
      {"update", Doc, 0x08, QvrCs_HitMayUpdate, nullptr},
      {"print hit", Doc, 0x10, QvrCs_HitMayPrint, nullptr},
      {"print doc", Doc, 0x10, nullptr, QvrCs_DocMayPrint},
      {"copy", Doc, 0x40, nullptr, QvrCs_DocMayCopy},
      {"save views", Id, 0x08, nullptr, QvrCs_DocMaySaveViews},
      {"view notes", Ann, 0x01, nullptr, QvrCs_DocMayViewNotes},
      {"add note", Ann, 0x02, nullptr, QvrCs_DocMayAddNote},
      {"delete note", Ann, 0x04, nullptr, QvrCs_DocMayDeleteNote},
      {"update note", Ann, 0x08, nullptr, QvrCs_DocMayUpdateNote},
      {"note bit 6", Ann, 0x40, nullptr, QvrCs_DocNotePermBit6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvrAppGroupInfo group{};
    QvrHit hit{};
    hit.self = &hit;
    hit.group = &group;
    QvrOpenDoc doc{};
    doc.self = &doc;
    doc.group = &group;
    auto ask = [&] { return c.hit != nullptr ? c.hit(&hit) : c.doc(&doc); };
    // The pointer goes into this row's group, so both later writes through it reach what the
    // reader looks at.
    uint16_t* byte = c.byte == Id ? &group.perm.idPerms : c.byte == Doc ? &group.perm.docPerms : &group.perm.annPerms;
    *byte = c.bit;
    EXPECT_EQ(ask(), 1);
    // Every other bit of every byte set, this one clear.
    group.perm.idPerms = group.perm.docPerms = group.perm.annPerms = 0xFFFF;
    *byte = static_cast<uint16_t>(~c.bit);
    // For "print hit", docPerms is 0xFFEF here while idPerms and annPerms are 0xFFFF.
    EXPECT_EQ(ask(), 0);
  }
  EXPECT_EQ(QvrCs_HitMayView(nullptr), 0);
  EXPECT_EQ(QvrCs_DocMayPrint(nullptr), 0);
}

}  // namespace
