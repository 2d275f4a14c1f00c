// The resource numbers the client environment and its messages ask of the
// language resource library (the build checks each against the library).
#pragma once

#include "platform/ui/resource_ids.h"

namespace gui_ids {

using ostrell::ui::TextId;
using ostrell::ui::TextRange;

// Regional texts handed to the client-services library.
inline constexpr TextRange kTextRegionalCodes{18900, 18904};
inline constexpr TextRange kTextMonthNames{18910, 18921};
inline constexpr TextRange kTextShortMonthNames{18922, 18933};
inline constexpr TextRange kTextDayNames{18934, 18940};
inline constexpr TextRange kTextShortDayNames{18941, 18947};
inline constexpr TextId kTextNoteHeader{18948};

// Start-up failures. 19200 and 19201 are also built into the program, which
// shows them before any library is loaded.
inline constexpr TextId kTextNoInstallFolder{19200};
inline constexpr TextId kTextNoResourceLibrary{19201};
inline constexpr TextId kTextLibraryNotStarted{19203};

// Shared client state: the idle status text, an unusable folder, the end of a busy text.
inline constexpr TextId kTextReady{9200};
inline constexpr TextId kTextFolderUnusable{10003};
inline constexpr TextId kTextBusyDone{19012};

// Client-services results.
inline constexpr TextId kTextUnknownReason{19104};
inline constexpr TextRange kTextReasons{20000, 20081};
inline constexpr TextId kTextConfirmVolume{20200};
inline constexpr TextId kTextConfirmOther{20201};

}  // namespace gui_ids
