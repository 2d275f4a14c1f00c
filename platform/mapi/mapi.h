// Mail for the programs: a session and a send of one message with its text
// and file attachments, answered with the simple-mail result codes the
// client shows by name.
//
// The send hands the message to the desktop's mail composer, `xdg-email`,
// started without a shell with one argument per item. The user completes the
// message (recipients, subject) and sends it there. An attachment's file is
// linked (or copied when it cannot be linked) under the name the recipient
// should see into a private folder of the session (mode 0700, one subfolder
// per attachment so equal names do not meet); the folders stay while the
// session is open, because the composer may read the files after xdg-email
// has returned, and go when the session ends. A program killed before its
// session ended leaves its folders behind: the user's next logon removes
// those whose program is gone.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ostrell::mapi {

// Result codes of the simple mail interface.
enum Result : int {
  kSuccess = 0,
  kUserAbort = 1,
  kFailure = 2,
  kLoginFailure = 3,
  kInsufficientMemory = 5,
  kTooManyFiles = 9,
  kTooManyRecipients = 10,
  kAttachmentNotFound = 11,
  kAttachmentOpenFailure = 12,
  kUnknownRecipient = 14,
  kBadRecipType = 15,
  kTextTooLarge = 18,
  kAmbiguousRecipient = 21,
  kInvalidRecips = 25,
};

// The name the client shows for a result: "MAPI_E_UNKNOWN_RECIPIENT" for 14,
// "MAPI_E_FAILURE" for any code without a name of its own (0 and 1 included,
// which callers do not report).
const char* resultName(int result);

// The program the send starts; its presence is what "the machine offers mail" means.
inline constexpr const char* kMailProgram = "xdg-email";
// True when the mail program is found along PATH.
bool mailProgramInstalled();

struct FileAttachment {
  std::filesystem::path path;  // the file to send
  std::string name;            // what the recipient sees; empty: the file's own name
};

struct Message {
  std::string subject;
  std::string text;  // the message text; empty for none
  std::vector<FileAttachment> files;
};

// A mail session: made by logon, ended by its destructor (the logoff).
class Session {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens a session; kLoginFailure when the mail program is not installed.
  static int logon(std::unique_ptr<Session>& out);

  // Hands the message to the composer and waits until it took it. Answers
  // kSuccess, kAttachmentNotFound / kAttachmentOpenFailure for a file that is
  // missing or unreadable, kTextTooLarge for a text the program cannot be
  // given in one argument, kFailure when the program cannot be started or
  // failed.
  int sendMail(const Message& message);

  // The private folders made so far (tests look into them).
  const std::vector<std::filesystem::path>& folders() const { return folders_; }

 private:
  Session() = default;
  std::vector<std::filesystem::path> folders_;
};

// The shown name made safe for one file name: separators and control
// characters become '_', and a name that is empty, "." or ".." is "attachment".
std::string safeFileName(const std::string& name);

}  // namespace ostrell::mapi
