#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "ui/qt/QtWindow.h"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace qv::ui {

class LoginPagePolicy;
class LoginWebPage;

// The object a login page reaches as window.external: its one method hands
// the window an account name and a password. Whatever else QObject offers
// to the page's channel does nothing to it.
class LoginInfoBridge final : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(const QString& name, const QString& password)>;
  explicit LoginInfoBridge(Handler handler, QObject* parent = nullptr);

 public slots:
  void SetLoginInfo(const QString& name, const QString& password);

 private:
  const Handler mHandler;
};

// The web login panel ("loginPanel", 760 x 380): a web view ("webView") of
// the login pages of other account services, on a page and profile of its
// own (in memory only, scripts on). A script put into every page before the
// page's own defines window.external.SetLoginInfo(name, password); calls made
// before the page's channel to the window is ready wait and follow in order.
// The window hears each call with the address of the page that made it and
// decides; navigation and new windows follow the login page rules
// (LoginPagePolicy.h), and pages sent to the browser go through
// `openInBrowser`. Closing the panel drops its page, so nothing of it runs on
// hidden. GUI thread only.
class LoginWebPanel final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 760;
  static constexpr int kHeight = 380;

  struct Hooks {
    // A page called SetLoginInfo; true when the window took it.
    std::function<bool(const std::string& pageAddress, const std::string& name, const std::string& password)>
        loginInfo;
    // Opens an address in the user's browser.
    std::function<void(const std::string& address)> openInBrowser;
  };

  // `policy` must outlive the panel. With a `parent`, the panel is a window
  // of its own that goes with the parent.
  LoginWebPanel(const LoginPagePolicy& policy, Hooks hooks, QWidget* parent = nullptr);
  ~LoginWebPanel() override;

  // Loads `address` and fades the panel in, centred on its screen.
  void open(const std::string& address);
  // Hides the panel and drops its page.
  void closePanel();

  QWebEngineView* webView() const { return mView; }

 signals:
  // A page's SetLoginInfo call was heard: taken by the window or refused.
  void loginInfoHandled(bool taken);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void centre();

  // The page before the profile: a page must go before its profile does.
  std::unique_ptr<QWebEngineProfile> mProfile;
  std::unique_ptr<LoginWebPage> mPage;
  QWebEngineView* mView = nullptr;
  QWebChannel* mChannel = nullptr;
  LoginInfoBridge* mBridge = nullptr;
  QtWindow mAdapter;
  const Hooks mHooks;
};

}  // namespace qv::ui
