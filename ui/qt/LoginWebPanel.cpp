#include "ui/qt/LoginWebPanel.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "client/platform/Log.h"
#include "ui/core/LoginPagePolicy.h"

namespace qv::ui {

namespace {

// The name the bridge carries on the page's channel.
constexpr char kBridgeName[] = "loginInfo";

// Put into every page before its own scripts: window.external.SetLoginInfo,
// whose calls wait until the channel to the window is up and then go in
// order. Only texts cross.
constexpr char kShimSource[] = R"js(
(function () {
  var waiting = [];
  var bridge = null;
  function send(call) { bridge.SetLoginInfo(call[0], call[1]); }
  window.external.SetLoginInfo = function (name, password) {
    var call = [String(name), String(password)];
    if (bridge) { send(call); } else { waiting.push(call); }
  };
  if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.loginInfo;
    if (!bridge) return;
    waiting.splice(0).forEach(send);
  });
})();
)js";

QString shimScript() {
  // The channel's own client script, from the channel library's resources.
  QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!client.open(QIODevice::ReadOnly)) {
    Log("web login: the web channel's script is missing: login pages cannot hand over an account");
    return QString::fromUtf8(kShimSource);
  }
  return QString::fromUtf8(client.readAll()) + QString::fromUtf8(kShimSource);
}

// What a log line may show of an address: queries can carry tokens.
QString loggable(const QUrl& url) { return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo); }

}  // namespace

// The panel's page: every navigation and new window goes by the login page
// rules.
class LoginWebPage final : public QWebEnginePage {
 public:
  LoginWebPage(const LoginPagePolicy& policy, std::function<void(const std::string&)> openInBrowser,
               QWebEngineProfile* profile)
      : QWebEnginePage(profile), mPolicy(policy), mOpenInBrowser(std::move(openInBrowser)) {
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
      // Never opened here: the request is left unanswered.
      follow(mPolicy.newWindow(address(request.requestedUrl())), request.requestedUrl());
    });
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
      Log("web login: %s refused: %s", qPrintable(loggable(error.url())), qPrintable(error.description()));
    });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    return follow(mPolicy.navigation(address(url), isMainFrame, type == NavigationTypeTyped), url);
  }
  QWebEnginePage* createWindow(WebWindowType /*type*/) override { return nullptr; }

 private:
  static std::string address(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

  // Whether the panel goes on to `url`.
  bool follow(LoginPagePolicy::Decision decision, const QUrl& url) {
    switch (decision) {
      case LoginPagePolicy::Decision::kAllow:
        return true;
      case LoginPagePolicy::Decision::kOpenInBrowser:
        Log("web login: %s opens in the browser", qPrintable(loggable(url)));
        if (mOpenInBrowser) mOpenInBrowser(address(url));
        return false;
      case LoginPagePolicy::Decision::kRefuse:
        Log("web login: %s refused", qPrintable(loggable(url)));
        return false;
    }
    return false;
  }

  const LoginPagePolicy& mPolicy;
  const std::function<void(const std::string&)> mOpenInBrowser;
};

LoginInfoBridge::LoginInfoBridge(Handler handler, QObject* parent) : QObject(parent), mHandler(std::move(handler)) {}

void LoginInfoBridge::SetLoginInfo(const QString& name, const QString& password) {
  if (mHandler) mHandler(name, password);
}

LoginWebPanel::LoginWebPanel(const LoginPagePolicy& policy, Hooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window), mAdapter(this), mHooks(std::move(hooks)) {
  setObjectName(QStringLiteral("loginPanel"));
  setWindowTitle(QStringLiteral("Quaver 登录"));
  setFixedSize(kWidth, kHeight);

  // In memory only: nothing of another service's login outlives the process.
  mProfile = std::make_unique<QWebEngineProfile>();
  mProfile->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  QWebEngineScript shim;
  shim.setName(QStringLiteral("loginInfoShim"));
  shim.setSourceCode(shimScript());
  shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
  shim.setWorldId(QWebEngineScript::MainWorld);
  shim.setRunsOnSubFrames(false);
  mProfile->scripts()->insert(shim);

  mPage = std::make_unique<LoginWebPage>(policy, mHooks.openInBrowser, mProfile.get());
  mBridge = new LoginInfoBridge(
      [this](const QString& name, const QString& password) {
        // The page that called is the one shown now: the channel lives in
        // the main frame only.
        const std::string page = mPage->url().toString(QUrl::FullyEncoded).toStdString();
        const bool taken = mHooks.loginInfo && mHooks.loginInfo(page, name.toStdString(), password.toStdString());
        emit loginInfoHandled(taken);
      },
      this);
  mChannel = new QWebChannel(this);
  mChannel->registerObject(QString::fromLatin1(kBridgeName), mBridge);
  mPage->setWebChannel(mChannel, QWebEngineScript::MainWorld);

  mView = new QWebEngineView(this);
  mView->setObjectName(QStringLiteral("webView"));
  mView->setPage(mPage.get());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(mView);
  connect(mPage.get(), &QWebEnginePage::loadFinished, this, [this] {
    if (isVisible()) centre();
  });
}

LoginWebPanel::~LoginWebPanel() {
  // The view goes before its page, the page before its profile.
  delete mView;
  mView = nullptr;
  mPage.reset();
  mProfile.reset();
}

void LoginWebPanel::open(const std::string& address) {
  mPage->load(QUrl(QString::fromStdString(address), QUrl::StrictMode));
  centre();
  mAdapter.makeKeyAndOrderFront(false);
  mAdapter.setAlphaValue(0.5, false);
  mAdapter.setAlphaValue(1.0, true);
}

void LoginWebPanel::closePanel() {
  mAdapter.close();
  mPage->triggerAction(QWebEnginePage::Stop);
  mPage->load(QUrl(QStringLiteral("about:blank")));
}

void LoginWebPanel::closeEvent(QCloseEvent* event) {
  // The user closed it: the same as the window closing it.
  event->ignore();
  closePanel();
}

void LoginWebPanel::centre() {
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect place = frameGeometry();
  place.moveCenter(screen->availableGeometry().center());
  move(place.topLeft());
}

}  // namespace qv::ui
