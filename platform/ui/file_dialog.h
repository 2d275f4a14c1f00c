// File and folder dialogs, and the answerer that stands in for the user in
// tests, as message boxes have theirs.
//
// Every file or folder dialog of a program goes through showFileDialog.
// While an answerer is installed no dialog is shown: the answerer records
// the request and answers the chosen paths (none: the user cancelled).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

class wxWindow;

namespace ostrell::ui {

enum class FileDialogKind { Open, Save, Folder };

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  std::string title;
  std::string folder;    // where the dialog starts
  std::string file;      // the file name it offers
  std::string filter;    // "description|pattern|description|pattern..."
  bool multiple = false;         // Open: several files may be chosen
  bool overwritePrompt = false;  // Save: ask before replacing a file
  wxWindow* owner = nullptr;     // nullptr: the active top window
  // Not 0: a Help button, and F1 anywhere in the dialog, open helpBook at
  // this context while the dialog stays up (Open and Save dialogs).
  int helpContext = 0;
  std::string helpBook;
};

// The chosen paths, whole; empty when the user cancelled.
// The filter as the toolkit takes it: the language libraries' filters end
// with the separator, as the other platform's dialogs wanted them, and the
// toolkit stops on the empty pair that leaves.
std::string fileDialogFilter(const std::string& filter);
std::vector<std::string> showFileDialog(const FileDialogRequest& request);
// The one chosen path, nothing when the user cancelled.
std::optional<std::string> chooseFile(const FileDialogRequest& request);

class FileDialogAnswerer {
 public:
  virtual ~FileDialogAnswerer() = default;
  // The chosen paths; empty for Cancel.
  virtual std::vector<std::string> answer(const FileDialogRequest& request) = 0;
};

// Installs an answerer (nullptr: real dialogs again); answers the previous one.
FileDialogAnswerer* setFileDialogAnswerer(FileDialogAnswerer* answerer);

// Answers the scripted choices in order and records every request. When the
// script runs out the request goes to the answerer installed before this one
// (the window tests' own fails the test), or is cancelled when there is none,
// and counts as unexpected. Installs itself for its lifetime.
class ScriptedFileAnswers : public FileDialogAnswerer {
 public:
  ScriptedFileAnswers();
  ~ScriptedFileAnswers() override;
  ScriptedFileAnswers(const ScriptedFileAnswers&) = delete;
  ScriptedFileAnswers& operator=(const ScriptedFileAnswers&) = delete;

  void push(std::string path) { script_.push_back({std::move(path)}); }
  void pushPaths(std::vector<std::string> paths) { script_.push_back(std::move(paths)); }
  void pushCancel() { script_.push_back({}); }
  std::vector<std::string> answer(const FileDialogRequest& request) override;

  const std::vector<FileDialogRequest>& asked() const { return asked_; }
  int unexpected() const { return unexpected_; }

 private:
  std::deque<std::vector<std::string>> script_;
  std::vector<FileDialogRequest> asked_;
  int unexpected_ = 0;
  FileDialogAnswerer* previous_;
};

}  // namespace ostrell::ui
