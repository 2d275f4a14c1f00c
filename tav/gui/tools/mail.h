// Mail from the main frame (command 32782): the options dialog (145), the
// documents written into the data folder and attached under readable names,
// and the hand-over to the mail layer (platform/mapi), which opens the
// desktop's composer for the user to complete and send. Also the question
// asked before a volume is burnt and the minimising of the main window, which
// the CD-ROM mastering uses, and the installation of the frame's small
// services (long value, clipboard copies, mail).
#pragma once

#include <functional>
#include <string>

#include "platform/mapi/mapi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"

class wxWindow;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogMailOptions{145};
inline constexpr ostrell::ui::ControlId kControlMailAttachDocument{466};
inline constexpr ostrell::ui::ControlId kControlMailAttachEach{464};
inline constexpr ostrell::ui::ControlId kControlMailAttachAll{465};
inline constexpr ostrell::ui::ControlId kControlMailDocumentText{410};
inline constexpr ostrell::ui::ControlId kControlMailSelectionText{277};
inline constexpr ostrell::ui::ControlId kControlMailOwnFormat{380};
inline constexpr ostrell::ui::ControlId kControlMailTextFormat{381};
inline constexpr ostrell::ui::CommandId kCommandSendMail{32782};
inline constexpr ostrell::ui::TextId kTextMailFileNotOpened{10031};
inline constexpr ostrell::ui::TextId kTextMailLibraryNotLoaded{10043};
inline constexpr ostrell::ui::TextId kTextMailEntryMissing{10064};
inline constexpr ostrell::ui::TextId kTextKeepVolumeOpen{10088};
inline constexpr ostrell::ui::TextId kTextAbandonVolume{10089};
inline constexpr ostrell::ui::TextId kTextBurnVolumeNow{10090};
inline constexpr ostrell::ui::TextId kTextMailNotSent{10106};
inline constexpr ostrell::ui::TextId kTextMailDocumentLeftOut{10107};
}  // namespace gui_ids

// The six choices of the options dialog.
struct GuiMailChoices {
  bool attachDocument = false;  // 466: the document as an attachment
  bool attachEach = false;      // 464: each selected document its own attachment
  bool attachAll = false;       // 465: all selected documents in one attachment
  bool documentText = false;    // 410: the document as the message text
  bool selectionText = false;   // 277: the selected text as the message text
  bool ownFormat = false;       // 380 (else 381, text)
};

class CMailOptionsDlg : public ostrell::ui::Dialog {
 public:
  // The choices are read at the start and written back only on OK.
  CMailOptionsDlg(bool folderContext, bool oneType, bool textAllowed, GuiMailChoices& choices, wxWindow* parent);

  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void OnRadio(int id);
  bool folderContext_, oneType_, textAllowed_;
  GuiMailChoices& choices_;
};

// The name a mailed document is attached under: the text with every
// white-space character replaced by '_', then the extension of its type
// letter in its own format ('B' .BMP, 'F' .JPG, 'G' .GIF, 'P' .PDF,
// 'T' .TIF, 'X' .PCX, 'U' "." and the given file extension, or nothing
// when that is empty, any other .AFP), or .TXT in text.
std::string GuiMailAttachmentName(const std::string& text, char type, bool ownFormat,
                                  const std::string& userExtension = {});

// Command 32782: mails the selected hits of the shown folder window or the
// current document.
void GuiSendMail(wxWindow* frame);

// Ends the mail session (the client's end).
void GuiEndMailSession();

// The question before a volume is burnt (10090 with the text): 0 to burn it
// now, 1 not now. Cancel, or No then No then Yes, abandons the volume (the
// mastering's new-log flag set, its volume-open flag cleared); No then Yes
// keeps the volume open for more folders; No, No, No asks again.
int GuiConfirmNextVolume(const std::string& text);

// Shows the main window minimised.
void GuiMinimizeMainWindow();

struct GuiMailHooksTable {
  // Sends the message; unset: the mail session's send. Answers a mapi result.
  std::function<int(const ostrell::mapi::Message&)> send;
  // The mastering's flags, which it connects: abandon sets the new-log flag
  // and clears the volume-open flag; keepOpen sets the volume-open flag.
  std::function<void()> abandonVolume;
  std::function<void()> keepVolumeOpen;
};
GuiMailHooksTable& GuiMailHooks();

// Routes 32805, 32802, 32804 and 32782 from the main frame here (other
// commands go on to the hook that was set before), tells the frame's state
// rules which field the user worked in last, and makes "the machine offers
// mail" mean that the mail program is installed.
void GuiInstallFrameServices();
