// Failure reports of the object store and the in-process storage manager.
//
// Every report names a catalogue message by its index, its typed inserts and
// the source position ("Qvrcssm" and a line), as the typed message front end
// (QvrReq_LogMessage) takes them. All reports pass through report(), the one
// place that hands them on to message reporting (QvrMsg_Report).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tav/cs/wire/qvrsession.h"

namespace ostrell::sm {

// Catalogue indexes of the messages reported here.
enum Msg : int {
  kMsgStoreNoCache = 6,       // "Unable to store data to cache because there is no cache defined"
  kMsgNotInCache = 7,         // "Object >%1$s< in Application Group >%2$s< not found in cache, ..."
  kMsgCacheOnly = 10,         // "... this server is cache only and does not support the Storage Management Subsystem"
  kMsgPopenFailed = 86,       // "popen failed for command >%1$s<.  errno=%2$s"
  kMsgPcloseFailed = 87,      // "pclose failed for command >%1$s<.  errno=%2$s"
  kMsgUnlinkFailed = 88,      // "Unlink failed for file >%1$s<.  errno=%2$s"
  kMsgOpenFailed = 96,        // "Unable to open file >%1$s<.  errno=%2$s"
  kMsgSeekFailed = 97,        // "Unable to seek within file >%1$s< from %2$s to %3$s.  errno=%4$s"
  kMsgStatFailed = 98,        // "Unable to stat file >%1$s<.  errno=%2$s"
  kMsgRangeTooLarge = 99,     // "Offset %1$s and length %2$s is larger than the size of the file >%3$s< of %4$s bytes"
  kMsgReadFailed = 100,       // "Unable to read from file >%1$s<.  errno=%2$s"
  kMsgWriteFailed = 101,      // "Unable to write to file >%1$s<.  errno=%2$s"
  kMsgCloseFailed = 103,      // "Unable to close the file >%1$s<.  errno=%2$s"
  kMsgNoPlaceToStore = 111,   // "No logical place to store object >%1$s<"
  kMsgNoPlaceToRetrieve = 112,  // "No logical place to retrieve object >%1$s<"
  kMsgNoMemory = 130,         // "Unable to allocate enough memory.  File=%1$s, Line=%2$s"
  kMsgLoadModule = 140,       // "Unable to load module >%1$s<.  rc=%2$s"
};

// The source-file name every report of the storage manager carries.
inline constexpr const char* kSourceFile = "Qvrcssm";

// One typed insert: 'S' text, 'I' 32-bit, 'B' 64-bit, 'D' double.
struct Insert {
  Insert(const char* s) : type('S'), text(s != nullptr ? s : "") {}                          // NOLINT: implicit on purpose
  Insert(const std::string& s) : type('S'), text(s) {}                                       // NOLINT
  Insert(int32_t v) : type('I'), value(v) {}                                                 // NOLINT
  Insert(uint32_t v) : type('B'), value(v) {}                                                // NOLINT
  Insert(int64_t v) : type('B'), value(v) {}                                                 // NOLINT
  Insert(uint64_t v) : type('B'), value(static_cast<int64_t>(std::min<uint64_t>(v, INT64_MAX))) {}  // NOLINT
  char type;
  std::string text;   // 'S'
  int64_t value = 0;  // 'I', 'B'
};

// Reports message `index` with its inserts, then the source file and line.
void report(QvrSession* session, int index, std::initializer_list<Insert> inserts, int line,
            const char* sourceFile = kSourceFile);

// A report as it was made: the index and the inserts as texts, the source
// file and line last.
struct Report {
  int index;
  std::vector<std::string> inserts;
};
// Tests watch the reports: a hook set here receives each one instead of
// message reporting. An empty hook restores the default.
void setReportHook(std::function<void(QvrSession*, const Report&)> hook);

}  // namespace ostrell::sm
