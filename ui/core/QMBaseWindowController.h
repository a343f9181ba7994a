#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/services/QVWebClientManager.h"
#include "ui/core/AlertSheet.h"

namespace qv {
class IMainLoop;
class QVUserDefaults;
}  // namespace qv

namespace qv::ui {

class QMViewUitily;

// What every base window controller works with. The application passes the
// process's pieces; tests pass their own.
struct BaseWindowServices {
  IMainLoop* loop = nullptr;            // clocks and the main thread; must outlive the controller
  QVUserDefaults* defaults = nullptr;   // "showUpgradeAlert"; must outlive the controller
  QMViewUitily* viewUitily = nullptr;   // opens the upgrade address; must outlive the controller
  // The web-service manager's upgrade address at the time of asking.
  std::function<std::string()> upgradeAddress;
  // Ends the application (its quit duties run).
  std::function<void()> terminate;
};

// The window controller most windows derive from: a tip, a yes/no
// confirmation and a one-line input, each a sheet on the controller's
// window, and the prompts that answer the web-service manager's update
// notice. Subclasses hear how their confirmation and input sheets ended.
// Main thread only.
class QMBaseWindowController : public QVWebClientDelegate {
 public:
  static constexpr char kNoBrowserText[] = "无法打开浏览器，请复制下面的地址，在浏览器中打开：\n";

  // Below this age the optional prompt's stored date stays.
  static constexpr std::chrono::seconds kUpgradeAlertInterval{10800};
  // The update notice's kinds of prompt.
  static constexpr int kOptionalUpgrade = 3;
  static constexpr int kForcedUpgrade = 4;

  // `window` must outlive the controller.
  QMBaseWindowController(ISheetWindow& window, BaseWindowServices services);
  ~QMBaseWindowController() override;
  QMBaseWindowController(const QMBaseWindowController&) = delete;
  QMBaseWindowController& operator=(const QMBaseWindowController&) = delete;

  virtual void addTipView(const std::string& text);
  void addTipSwitchView(const std::string& text);
  void input(const std::string& text, const std::optional<std::string>& defaultValue);
  // The input sheet with a field that hides what is typed.
  void secureInput(const std::string& text);
  void showUpgradeAlertView(const std::string& text);
  void showForcedUpgradeAlert(const std::string& text);
  // The optional upgrade prompt, later on the main thread. With
  // `needCheckDate` nothing shows while "showUpgradeAlertTime" is younger
  // than kUpgradeAlertInterval.
  void showUpgradeAlert(const std::string& text, bool needCheckDate);

  // Type 3: the optional prompt on every notice, "showUpgradeAlert" stamped
  // when it is missing or older than kUpgradeAlertInterval. Type 4: the
  // forced prompt, later on the main thread. Other types: nothing. The
  // address is not used: the prompts open the manager's upgrade address.
  void OnVersionUpdate(const std::string& content, const std::string& address, int type) override;

  bool shouldTipForcedUpgrade() const { return mShouldTipForcedUpgrade; }

  // Opens the web page `address` in the user's browser. When no browser
  // could be opened, a tip gives the address for the user to copy; an
  // address that is not a web page's is only refused (and logged).
  void openWebPage(const std::string& address);

 protected:
  // The end of a tip or an upgrade prompt: "强制升级" opens the upgrade
  // address with its default button, and quits with either; "升级提示" opens
  // it with its default button.
  virtual void alertDidEnd(const Alert& alert, int returnCode);
  // Nothing here; subclasses act on their confirmations.
  virtual void switchAlertDidEnd(const Alert& /*alert*/, int /*returnCode*/) {}
  // Nothing here; `text` is what the field held.
  virtual void inputAlertDidEnd(const Alert& /*alert*/, int /*returnCode*/, const std::string& /*text*/) {}

  const BaseWindowServices& services() const { return mServices; }
  // Runs `call` on the main loop later, if this controller still lives then.
  void later(std::function<void(QMBaseWindowController&)> call);

 private:
  void show(const Alert& alert);

  ISheetWindow& mWindow;
  const BaseWindowServices mServices;
  bool mShouldTipForcedUpgrade = false;
  std::shared_ptr<QMBaseWindowController*> mAlive;
};

}  // namespace qv::ui
