// Tabbed property sheets and wizards whose pages are numbered templates.
//
// A page's template is a panel ("dialog_<n>" of class wxPanel). The sheet asks
// the page it leaves (OnKillActive, which may refuse) before every change of
// page and before OK, Apply or Finish, tells the page it enters
// (OnSetActive), and on OK or Apply calls OnApply of every page that was
// shown. In wizard mode the pages have no tabs and the buttons are Back,
// Next, Finish and Cancel.
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>

#include <string>
#include <vector>

class wxBookCtrlBase;
class wxBookCtrlEvent;
class wxButton;

namespace ostrell::ui {

class PropertySheet;

class PropertyPage : public wxPanel {
 public:
  PropertyPage(int templateId, std::string title);

  int templateId() const { return templateId_; }
  const std::string& title() const { return title_; }
  PropertySheet* sheet() const { return sheet_; }
  bool created() const { return created_; }

  // Page-level accessors by control number (see Dialog for the rules).
  wxWindow* item(int id) const;
  std::string getText(int id) const;
  void setText(int id, std::string_view text);
  bool getCheck(int id) const;
  void setCheck(int id, bool on);
  void enable(int id, bool on);

  virtual bool OnInitPage() { return true; }
  // Answering false keeps the page current (and refuses OK, Apply and Finish).
  virtual bool OnKillActive() { return true; }
  virtual bool OnSetActive() { return true; }
  virtual bool OnApply() { return true; }
  virtual void OnCancel() {}
  // Wizard: answer the page index to go to, -1 to stay, or kDefaultPage for the next/previous.
  static constexpr int kDefaultPage = -2;
  virtual int OnWizardNext() { return kDefaultPage; }
  virtual int OnWizardBack() { return kDefaultPage; }
  virtual bool OnWizardFinish() { return true; }

 private:
  friend class PropertySheet;
  bool build(PropertySheet* sheet, wxWindow* parent);

  int templateId_;
  std::string title_;
  PropertySheet* sheet_ = nullptr;
  bool created_ = false;
  bool shown_ = false;
};

class PropertySheet : public wxDialog {
 public:
  enum WizardButton { kBack = 1, kNext = 2, kFinish = 4 };

  PropertySheet(std::string caption, wxWindow* parent);

  // Pages are owned by the sheet's window once create() ran; add them before.
  void addPage(PropertyPage* page);
  void setWizardMode() { wizard_ = true; }
  bool isWizard() const { return wizard_; }

  // Makes the window and every page; false when a page's template is missing.
  bool create();
  int doModal();

  int pageCount() const { return static_cast<int>(pages_.size()); }
  PropertyPage* page(int index) const;
  int activeIndex() const { return active_; }
  // Leaves the current page (it may refuse) and enters the other; false when refused.
  bool setActivePage(int index);
  // Wizard: which of Back, Next and Finish are shown enabled.
  void setWizardButtons(int buttons);
  // Presses OK (or Finish): every page applies and the sheet ends with kIdOk.
  bool pressOk();
  bool pressApply();
  void pressCancel();
  bool pressNext();
  bool pressBack();

  // The pages: on a screen too small for them each page scrolls, the
  // buttons below them staying in reach.
  wxWindow* GetContentWindow() const override;
  bool DoLayoutAdaptation() override;

 private:
  void onButton(wxCommandEvent& event);
  void onPageChanging(wxBookCtrlEvent& event);
  bool applyAll();
  void end(int code);
  void focusActivePage();

  std::string caption_;
  wxWindow* parent_;
  std::vector<PropertyPage*> pages_;
  bool wizard_ = false;
  bool created_ = false;
  int active_ = -1;
  bool switching_ = false;
  wxBookCtrlBase* book_ = nullptr;
  wxButton* back_ = nullptr;
  wxButton* next_ = nullptr;
  wxButton* finish_ = nullptr;
};

}  // namespace ostrell::ui
