// The print utility's start and end, its one window (an icon), and its
// commands: open and print, form definition, print, printer set-up, help
// and about.
#pragma once

#include <string>
#include <vector>

class wxFrame;
class wxMenu;
struct WinvwPrintNewFile;

// Start-up up to the message loop: false when the program is to end (exit
// code 0). A document named on the command line is printed before this
// returns. The tests run it in-process and drive the window it made.
bool PressoStartUp(const std::vector<std::string>& arguments);
// Shut-down after the loop; the exit code.
int PressoShutDown();
// The program's entry: start-up, message loop, shut-down.
int PressoWinMain(const std::vector<std::string>& arguments);

// The icon window; null once the program ended.
wxFrame* PressoMainWindow();
// The window's system menu (the commands 501, 502, 412 and 707 that /H:
// leaves in).
wxMenu* PressoSystemMenu();
// Whether the program has ended (its window destroyed).
bool PressoEnded();
// Ends the program: the main window goes, then the message loop.
void PressoEndProgram();

// The viewer's open and close with the print utility's title.
int PressoOpenDocument();
int PressoCloseDocument();
// A command sent to the window: in help mode (F1 on a menu item) it shows
// its help context instead and help mode ends; otherwise PressoOnCommand.
void PressoWindowCommand(int command);
// Commands as the window receives them, and system-menu commands.
void PressoOnCommand(int command);
void PressoOnSysCommand(int command);
// OPEN (501): the user picks a document, which is then printed.
void PressoOpenFile();
// The letters C (close), F (form definition) and O (open), either case, bar
// (enable false) or free their commands: 1, or 0 for no letters or 256 or more.
int PressoEnableItems(const std::string& letters, bool enable);
// Enables or greys a system-menu item unless its command is held.
void PressoEnableMenuItem(int item, bool enable);
// Documents dropped on the icon: the first is printed.
void PressoDropFiles(const std::vector<std::string>& paths);
// A document the print conversation hands over.
void PressoPrintNewFile(const WinvwPrintNewFile& file);
// The frame title: string 2300, then the title text or a short file name.
std::string PressoDocumentTitle(bool withDocument);
