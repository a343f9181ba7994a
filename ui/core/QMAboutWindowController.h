#pragma once

#include <string>
#include <string_view>

namespace qv::ui {

// The about window's text as its controller writes it.
class IAboutView {
 public:
  virtual ~IAboutView() = default;
  virtual void setVersionText(const std::string& text) = 0;
};

// The about window: the running version. Main thread only.
class QMAboutWindowController final {
 public:
  // `view` must outlive the controller.
  explicit QMAboutWindowController(IAboutView& view) : mView(view) {}

  // "版本 <version>".
  static std::string versionText(std::string_view version) { return "版本 " + std::string(version); }
  // When the window has loaded: `currentVersion` is the web-service
  // manager's.
  void windowDidLoad(std::string_view currentVersion) { mView.setVersionText(versionText(currentVersion)); }

 private:
  IAboutView& mView;
};

}  // namespace qv::ui
