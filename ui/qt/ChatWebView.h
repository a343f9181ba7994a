#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <functional>
#include <memory>

namespace qv::ui {

// What a chat log's page may load: the log itself, the application's
// pictures under its base folder, and pictures from the given hosts
// ("host" or "host:port", over http or https). Everything else is blocked.
class ChatRequestFilter final : public QWebEngineUrlRequestInterceptor {
 public:
  ChatRequestFilter(QUrl base, QStringList hosts, QObject* parent = nullptr);
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
  // The file a log too large for an address is loaded from.
  void setDocumentFile(const QUrl& file) { mDocumentFile = file; }
  bool allows(const QUrl& url) const;

 private:
  const QUrl mBase;
  const QStringList mHosts;
  QUrl mDocumentFile;
};

// A chat log's page: page scripts off, and it never navigates. The only
// load it accepts is the log the window gives it; a clicked link, or one
// that asks for a new window, goes to the link handler instead.
class ChatWebPage final : public QWebEnginePage {
  Q_OBJECT

 public:
  ChatWebPage(QWebEngineProfile* profile, QUrl base, QStringList hosts, QObject* parent = nullptr);

  // Shows `html` with the base folder. A log too long for the address the
  // web engine loads documents through is written to a private temporary
  // file and loaded from there, with the same base.
  void loadDocument(const QString& html);
  void setLinkHandler(std::function<void(const QUrl&)> handler) { mLinkHandler = std::move(handler); }
  void openLink(const QUrl& url);
  const QUrl& base() const { return mBase; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  const QUrl mBase;
  ChatRequestFilter mFilter;
  std::function<void(const QUrl&)> mLinkHandler;
  // The load the window asked for, until the engine has asked about it.
  bool mLoadPending = false;
  QUrl mPendingFile;
  std::unique_ptr<QTemporaryDir> mLargeDocuments;
};

// A chat log's web view (publicChatWebView, privateChateWebView,
// loudspearkWebView): its page is a ChatWebPage, and every finished load
// ends scrolled to the newest line, by a script in the application's world.
class ChatWebView final : public QWebEngineView {
  Q_OBJECT

 public:
  ChatWebView(const QString& objectName, QUrl base, QStringList hosts, QWidget* parent = nullptr);
  ChatWebPage* chatPage() const { return mPage; }

 private:
  ChatWebPage* mPage;
};

// Where the sum of a log's bytes, written into a data address, stops being
// shown by the web engine.
inline constexpr qsizetype kMaxDocumentAddress = 2 * 1024 * 1024;

}  // namespace qv::ui
