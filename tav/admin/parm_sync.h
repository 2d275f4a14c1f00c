// Keeping an application's indexer parameter text in step with what its
// sheet says about the input data (carriage control, code page, record
// format, ...) and about large objects. Both rewrites work on the text line
// by line; lines they do not concern pass unchanged, comments included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The view information of the edited application that the text must follow.
struct AdmSyncViewInfo {
  bool carriageControl = false;
  int ccCode = 0;        // 0 none, 1 ANSI, 2 machine
  bool trc = false;
  int recordFormat = 2;  // 0 fixed, 1 variable, 2 stream
  int32_t codePage = 850;
  int32_t lineCount = 0;      // 0: not set
  std::string lineCountText;  // as typed
  int shiftMode = 0;          // 0 to 3; another value leaves PRMODE alone
  std::string optionText;     // the committed option text: LRECL and RECDELIM
  int32_t recordLength = 0;   // taken again from LRECL by the rewrite
};

// Rewrites text for a line-data (true) or AFP (false) application.
void AdmSyncIndexerParms(bool lineData, AdmSyncViewInfo& view, std::string& text);
// INDEXOBJ=ALL for an application that stores large objects; a missing text
// stays missing.
void AdmSetIndexObjAll(bool largeObjects, std::optional<std::string>& text);
