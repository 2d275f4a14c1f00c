// The small folder the table tests stage: two application groups (5, then
// 3), a string, a decimal, a 64-bit date, an alias and a 16-bit field, and
// three applications with and without option, indexer and preprocessor texts.
#pragma once

#include "tests/mastering/folder_model.h"

namespace ostrell::test {

// Fills an empty FolderModel with one fixed folder definition for tests to stage. Folder fields go
// in first, then each group with its fields, map and applications; the group-level calls act on
// the group added last, so their order matters. The caller still has to run finish() before using
// the record's pointers. The adds return references into growing arrays, so none is kept past its
// own block or statement.
inline constexpr uint16_t kNone = QVR_FIELD_NONE;

inline void buildClaimsFolder(FolderModel& m) {
  m.info.fid = 7;
  FolderModel::put(m.info.name, "Claims");
  FolderModel::put(m.info.description, "Insurance claims");

  {
    QvrFolderField& f = m.addField("Policy", 'S', 'B');
    f.queryOrder = f.dsplOrder = f.sortOrder = 1;
    f.sortType = 'A';
    f.ops = 1 | 64 | 256;
    f.defOp = 1;
    f.defValue1.s = m.keep("P-1");
    f.defValue2.s = m.keep("");
    f.range.stringWild = 1;
  }
  {
    QvrFolderField& f = m.addField("Amount", 'D', 'B');
    f.queryOrder = f.dsplOrder = f.sortOrder = 2;
    f.sortType = 'D';
    f.ops = 1 | 1024;
    f.defOp = 1024;
    f.range.d.min = 0;
    f.range.d.max = 99999.99;
    f.range.d.decimalPtPos = 2;
    f.defValue1.d = 1.5;
    f.defValue2.d = 0;
  }
  {
    QvrFolderField& f = m.addField("Claim date", 'B', 'C');
    f.queryOrder = f.dsplOrder = f.sortOrder = 3;
    f.sortType = 'A';
    f.mapType = 1;
    f.ops = 1 | 4 | 16 | 1024;
    f.defOp = 16;
    f.range.b.min = 0;
    // Above 2147483647, so a signed 32-bit date could not hold this bound.
    f.range.b.max = 4102444800LL;
    FolderModel::put(f.dateFmt, "%Y-%m-%d");
    FolderModel::put(f.dsplDateFmt, "%d.%m.%Y");
    f.dateDefType = 'T';
    f.dateDefArg = -30;
    f.defValue1.b = 1700000000;
    f.defValue2.b = 1800000000;
  }
  {
    QvrFolderField& f = m.addField("Status", 'S', 'B');
    // Status is 4th in query order and 5th in display order, Region the reverse, so code that
    // mixes up the two orders gives a different result.
    f.queryOrder = 4;
    f.dsplOrder = 5;
    f.sortOrder = 0;
    f.sortType = 'A';
    f.ops = 1;
    f.defOp = 1;
  }
  {
    QvrFolderField& f = m.addField("Region", 'N', 'B');
    f.queryOrder = 5;
    f.dsplOrder = 4;
    f.sortOrder = 5;
    f.sortType = 'A';
    f.usrMask = 0xFFFF;
    f.ops = 1 | 2;
    f.defOp = 2;
    // The cast gives 4294967291, the 32-bit pattern of -5; it reads as -5 only when taken as
    // signed.
    f.range.i.min = static_cast<uint32_t>(-5);
    f.range.i.max = 300;
    f.defValue1.n = 7;
    f.defValue2.n = -1;
  }

  m.addGroup(5, "Claims 2023");
  {
    QvrAppGroupField& f = m.addGroupField("policy", 'S', 'B');
    f.stringType = 'F';
    f.stringLen = 10;
    f.stringCase = 'U';
    f.mask = 0x01;
    FolderModel::put(f.strip, " ");
    FolderModel::put(f.leading, "0");
    FolderModel::put(f.trailing, " x");
  }
  m.addGroupField("amount", 'D', 'B').mask = 0x01;
  m.addGroupField("cdate", 'B', 'C').mask = 0x05;
  {
    QvrAppGroupField& f = m.addGroupField("status", 'S', 'B');
    f.stringType = 'F';
    f.stringLen = 1;
    f.stringCase = 'M';
    m.setAliases(f, {{"Open", "O"}, {"Closed", "C"}});
  }
  m.addGroupField("region", 'N', 'B').mask = 0x8001;
  // Pairs stand in folder field order and hold positions in this group's fields: Policy to Region
  // map straight to 0 to 4, with the second place unused.
  m.setMaps({{0, kNone}, {1, kNone}, {2, kNone}, {3, kNone}, {4, kNone}});
  {
    QvrAppInfo& a = m.addApp(12, "CLM23");
    a.alias = m.keep("CLM23");
    a.resCompType = 'D';
    a.options = m.keep("[@_FIXED_@]\nCC=ANSI\nCDPG=1252\n");
    a.indexer = m.keep("CC=YES\nFIELD1=0,1,10\n");
    a.preprocessor = m.keep("PREP=1\n");
  }
  {
    QvrAppInfo& a = m.addApp(10, "CLMOLD");
    a.docType = 'A';
    a.docCompType = 'D';
    a.idxType = 'P';
    a.compObjSize = 51200;
    a.options = m.keep("");
  }

  m.addGroup(3, "Claims 2022");
  {
    QvrAppGroupField& f = m.addGroupField("policy", 'S', 'B');
    f.stringType = 'F';
    f.stringLen = 10;
    f.stringCase = 'U';
  }
  m.addGroupField("cdate", 'B', 'C');
  // This group has only two fields: Policy is served by 0 and Claim date by 1, in both places.
  // Amount, Status and Region still need their pair of kNone to keep the later pairs in position.
  m.setMaps({{0, kNone}, {kNone, kNone}, {1, 1}, {kNone, kNone}, {kNone, kNone}});
  {
    QvrAppInfo& a = m.addApp(11, "CLM22");
    a.options = m.keep("[@_FIXED_@]\nCC=ANSI\nCDPG=37\n");
  }
}

}  // namespace ostrell::test
