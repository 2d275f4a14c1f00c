// The end of the session (SIGTERM, SIGINT, SIGHUP) closes the main frame as
// the administrator's own close would, so the window settings and the find
// history are written. The handler only wakes a watcher thread through a
// pipe; the watcher hands the close to the GUI thread, which runs it.
#pragma once

// Installs the handlers and starts the watcher (once); false when the pipe
// or the thread could not be made (the signals then end the program as
// before).
bool AdmInstallEndSignals();
// Stops the watcher and gives the signals their default action back.
void AdmRemoveEndSignals();
// On the GUI thread: ends what a command holds on its stack (message boxes,
// modal dialogs, a cancelable wait) and closes the main frame once they are
// gone, or ends the loop when there is no window.
void AdmOnEndRequested();
