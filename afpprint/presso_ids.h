// The numbers and names the print utility asks the viewer's resource library
// (KVXRES2) for, and its command ids. The build checks the library against
// this header.
#pragma once

#include "platform/ui/resource_ids.h"

namespace presso {

using ostrell::ui::BitmapName;
using ostrell::ui::CommandId;
using ostrell::ui::ControlId;
using ostrell::ui::DialogName;
using ostrell::ui::IconName;
using ostrell::ui::TextId;

inline constexpr TextId kTextTitle{2300};
inline constexpr TextId kTextOpenItem{10501};
inline constexpr TextId kTextFormItem{10502};
inline constexpr TextId kTextHelpItem{10412};
inline constexpr TextId kTextAboutItem{707};
inline constexpr TextId kTextAboutCaption{5032};
inline constexpr TextId kTextNoDefaultPrinter{2129};
inline constexpr TextId kTextAbout5021{5021};
inline constexpr TextId kTextAboutVersion{5023};
inline constexpr TextId kTextAbout5025{5025};
inline constexpr TextId kTextAbout5026{5026};
inline constexpr TextId kTextAbout5027{5027};
inline constexpr TextId kTextAbout5028{5028};
inline constexpr TextId kTextAbout5029{5029};
inline constexpr TextId kTextPrint{5250};
inline constexpr TextId kTextHelpButton{20000};

inline constexpr DialogName kPrintDialog{"WPRTDB"};
inline constexpr DialogName kAboutBox{"ABOUTPRESSO"};
inline constexpr IconName kIcon{"ZEKView"};
inline constexpr BitmapName kSwitch{"Switch"};

// The system menu's commands and the main window's commands.
inline constexpr CommandId kCmdOpen{501};
inline constexpr CommandId kCmdFormDefinition{502};
inline constexpr CommandId kCmdPrint{507};
inline constexpr CommandId kCmdPrinterSetup{508};
inline constexpr CommandId kCmdHelpContents{412};
inline constexpr CommandId kCmdAbout{707};

inline constexpr ControlId kAboutLogo{5024};
inline constexpr ControlId kHelpButton{20000};

// The print dialog's help context.
inline constexpr int kHelpPrintDialog = 30090;
// The open dialog's help context.
inline constexpr int kHelpOpenDialog = 30010;

// The help contexts of the commands, shown in help mode; 0: none.
constexpr int helpContextOf(int command) {
  switch (command) {
    case 501: return 20020;
    case 502: return 20030;
    case 507: return 20070;
    case 508: case 412: return 20080;
    default: return 0;
  }
}

}  // namespace presso
