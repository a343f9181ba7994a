#include "ui/qt/ChatWebView.h"

#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include "client/platform/Log.h"
#include "ui/core/room/QMRoomWindowController.h"

namespace qv::ui {

namespace {

bool isWeb(const QUrl& url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// The length of the data address the web engine makes of `bytes`: every
// byte but the unreserved ones is written as three characters.
qsizetype dataAddressLength(const QByteArray& bytes) {
  qsizetype length = 64;
  for (const char c : bytes) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    length += unreserved ? 1 : 3;
  }
  return length;
}

// A page that exists only to catch the address a new window was asked for.
class NewWindowCatcher final : public QWebEnginePage {
 public:
  NewWindowCatcher(QWebEngineProfile* profile, ChatWebPage* opener) : QWebEnginePage(profile, opener), mOpener(opener) {
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (mOpener != nullptr) mOpener->openLink(url);
    mOpener = nullptr;
    deleteLater();
    return false;
  }

 private:
  ChatWebPage* mOpener;
};

// The room links' scheme is the logs' own: their pages decide on every
// click and never load one, so a request that gets this far is refused.
class RoomLinkRefuser final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

void handleRoomLinks(QWebEngineProfile* profile) {
  static const QByteArray kScheme = QByteArrayLiteral("enterroom");
  if (profile->urlSchemeHandler(kScheme) == nullptr) {
    profile->installUrlSchemeHandler(kScheme, new RoomLinkRefuser(profile));
  }
}

}  // namespace

ChatRequestFilter::ChatRequestFilter(QUrl base, QStringList hosts, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), mBase(std::move(base)), mHosts(std::move(hosts)) {}

bool ChatRequestFilter::allows(const QUrl& url) const {
  if (url.scheme() == QLatin1String("data")) return true;
  if (url.isLocalFile()) {
    if (!mDocumentFile.isEmpty() && url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) == mDocumentFile) return true;
    // Bundled pictures: files right in the base folder, no deeper, no higher.
    const QString path = url.adjusted(QUrl::NormalizePathSegments).toLocalFile();
    const QString folder = mBase.toLocalFile();
    return path.startsWith(folder) && !path.mid(folder.size()).contains(QLatin1Char('/')) &&
           !url.path().contains(QLatin1String(".."));
  }
  if (!isWeb(url)) return false;
  const QString host = url.host().toLower();
  const QString hostAndPort = url.port() == -1 ? host : host + QLatin1Char(':') + QString::number(url.port());
  return mHosts.contains(host) || mHosts.contains(hostAndPort);
}

void ChatRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (!allows(info.requestUrl())) info.block(true);
}

ChatWebPage::ChatWebPage(QWebEngineProfile* profile, QUrl base, QStringList hosts, QObject* parent)
    : QWebEnginePage(profile, parent), mBase(base), mFilter(base, std::move(hosts), this) {
  settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  // The logs are local documents that show faces and pictures from the
  // service's hosts; the request filter and the head's policy keep what they
  // may load to those pictures.
  settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  // Nothing a log holds reaches the desktop's handlers of other schemes.
  settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
  setUrlRequestInterceptor(&mFilter);
}

void ChatWebPage::loadDocument(const QString& html) {
  QByteArray bytes = html.toUtf8();
  mLoadPending = true;
  if (dataAddressLength(bytes) <= kMaxDocumentAddress) {
    mPendingFile.clear();
    setHtml(html, mBase);
    return;
  }
  // The file keeps the base by a base element of its own.
  if (!mLargeDocuments) mLargeDocuments = std::make_unique<QTemporaryDir>();
  if (!mLargeDocuments->isValid()) {
    Log("chat log: no private folder for a long log; it is not shown");
    mLoadPending = false;
    return;
  }
  const qsizetype head = bytes.indexOf("<head>");
  const QByteArray baseElement = "<base href=\"" + mBase.toEncoded().replace('"', "%22") + "\">";
  if (head >= 0) {
    bytes.insert(head + 6, baseElement);
  } else {
    bytes.prepend(baseElement);
  }
  QFile file(mLargeDocuments->filePath(QStringLiteral("log.html")));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size()) {
    Log("chat log: a long log could not be written to its private file; it is not shown");
    mLoadPending = false;
    return;
  }
  file.close();
  mPendingFile = QUrl::fromLocalFile(file.fileName());
  mFilter.setDocumentFile(mPendingFile);
  load(mPendingFile);
}

void ChatWebPage::openLink(const QUrl& url) {
  if (mLinkHandler) mLinkHandler(url);
}

bool ChatWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (isMainFrame && mLoadPending && type != NavigationTypeLinkClicked && type != NavigationTypeFormSubmitted) {
    const bool ours = mPendingFile.isEmpty() ? url.scheme() == QLatin1String("data") || url == mBase : url == mPendingFile;
    if (ours) {
      mLoadPending = false;
      return true;
    }
  }
  if (type == NavigationTypeLinkClicked && isMainFrame) openLink(url);
  return false;
}

QWebEnginePage* ChatWebPage::createWindow(WebWindowType) { return new NewWindowCatcher(profile(), this); }

ChatWebView::ChatWebView(const QString& objectName, QUrl base, QStringList hosts, QWidget* parent)
    : QWebEngineView(parent) {
  setObjectName(objectName);
  handleRoomLinks(QWebEngineProfile::defaultProfile());
  mPage = new ChatWebPage(QWebEngineProfile::defaultProfile(), std::move(base), std::move(hosts), this);
  setPage(mPage);
  setContextMenuPolicy(Qt::NoContextMenu);
  connect(this, &QWebEngineView::loadFinished, this, [this](bool) {
    page()->runJavaScript(QString::fromLatin1(QMRoomWindowController::kScrollScript),
                          QWebEngineScript::ApplicationWorld);
  });
}

}  // namespace qv::ui
