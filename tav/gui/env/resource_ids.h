// The resource numbers the client environment and its messages ask of the
// language resource library (the build checks each against the library).
#pragma once

#include "platform/ui/resource_ids.h"

namespace gui_ids {

using ostrell::ui::BitmapId;
using ostrell::ui::ControlId;
using ostrell::ui::DialogId;
using ostrell::ui::TextId;
using ostrell::ui::TextRange;

// Branding: the About boxes, the splash, the built-in logo and the program titles.
inline constexpr DialogId kDialogAbout{18100};
inline constexpr DialogId kDialogAboutText{18101};
inline constexpr DialogId kDialogSplash{18109};
inline constexpr ControlId kControlAboutFirstLine{18201};
inline constexpr ControlId kControlAboutTitle{18202};
inline constexpr ControlId kControlAboutVersion{18203};
inline constexpr ControlId kControlAboutLogo{18209};
inline constexpr ControlId kControlSplash{18245};
inline constexpr BitmapId kBitmapLogo{18250};
inline constexpr TextId kTextTitleClient{19090};
inline constexpr TextId kTextTitleAdmin{19091};
inline constexpr TextId kTextTitleOther{19092};
inline constexpr TextId kTextTitleNetwork{19098};
inline constexpr TextId kTextBuiltInTitle{57344};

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
// The settings store no longer keeps what the program writes: %1 why.
inline constexpr TextId kTextSettingsNotSaved{10015};
inline constexpr TextId kTextBusyDone{19012};

// Client-services results.
inline constexpr TextId kTextUnknownReason{19104};
inline constexpr TextRange kTextReasons{20000, 20081};
inline constexpr TextId kTextConfirmVolume{20200};
inline constexpr TextId kTextConfirmOther{20201};

}  // namespace gui_ids
