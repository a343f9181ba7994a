#pragma once

#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWindow>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "ui/core/chat/RestartBudget.h"

class QLabel;
class QNetworkAccessManager;

namespace qv::ui {

// What a chat log's page may load: the log itself (its document file, once
// set), the application's pictures under its base folder, and pictures from
// the given hosts ("host" or "host:port", over http or https). Everything
// else is blocked.
class ChatRequestFilter final : public QWebEngineUrlRequestInterceptor {
 public:
  ChatRequestFilter(QUrl base, QStringList hosts, QObject* parent = nullptr);
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
  bool allows(const QUrl& url) const;
  void setDocument(QUrl document) { mDocument = std::move(document); }

 private:
  const QUrl mBase;
  const QStringList mHosts;
  QUrl mDocument;
};

// The resting pictures of the logs' moving pictures, by address, made once
// for every log: a bundled picture is read from its file, one of the
// service's fetched once from its host (again after a while when that
// failed), and each is decoded away from the GUI thread (restingPicture).
// Each is a PNG file beside the logs' documents, which the logs' policy
// lets them show as it does the bundled pictures. At most a few hundred
// addresses are kept, the oldest made going first.
class PictureStills final : public QObject {
  Q_OBJECT

 public:
  static PictureStills& shared();
  ~PictureStills() override;
  // Starts making `address`'s resting picture unless it is known or on its
  // way. An address `filter` refuses has none. Whether it is known now.
  bool want(const QString& address, const ChatRequestFilter& filter);
  // The resting picture's address (empty when there is none), once known.
  std::optional<QString> still(const QString& address) const;
  // What turns a picture's bytes into its resting picture's
  // (restingPicture); tests give their own to see where it runs.
  void setDecoder(std::function<QByteArray(const QByteArray&)> decode);

 signals:
  // A resting picture that was on its way is known.
  void known(const QString& address);

 private:
  explicit PictureStills(QObject* parent);
  void fetch(const QString& address);
  // Decodes what `read` gives, on the stills' own thread, and then keeps
  // the resting picture made.
  void make(const QString& address, std::function<QByteArray()> read);
  // The address of a resting picture written as a file; empty for none.
  static QString write(const QByteArray& png);
  void keep(const QString& address, const QString& still);

  QNetworkAccessManager* mNetwork = nullptr;
  QHash<QString, QString> mStills;
  std::deque<QString> mMade;
  // Being fetched or made.
  QSet<QString> mOnTheirWay;
  // When a fetch failed, by address.
  QHash<QString, qint64> mFailedAt;
  std::function<QByteArray(const QByteArray&)> mDecode;
  QThreadPool mMaking;
};

// A chat log's page: page scripts off, and it never navigates. The only
// load it accepts is the log the window gives it; a clicked link, or one
// that asks for a new window, goes to the link handler instead.
//
// A log is loaded once, empty, and its lines are then added to the shown
// page from the application's script world: a new line never reloads the
// page, so the pictures already shown stay, and adding one costs the same
// however long the log is. A picture that cannot be loaded shows the default
// picture its line names (its alternative text) in its place, never that
// name as text.
class ChatWebPage final : public QWebEnginePage {
  Q_OBJECT

 public:
  ChatWebPage(QWebEngineProfile* profile, QUrl base, QStringList hosts, QObject* parent = nullptr);
  ~ChatWebPage() override;

  // Shows `emptyDocument` (a log's head and tail) with the base folder, then
  // `lines` after each other, oldest first.
  void showLog(const QString& emptyDocument, const QStringList& lines);
  // Adds `line` after the shown lines, the `cut` oldest removed first.
  void appendLine(const QString& line, int cut);
  // Makes the page follow its newest line: a line taller than the view
  // shows from its top, also after the view's height changed, and
  // `contentHeight` is told, whenever lines were added and again in the
  // seconds after while their pictures come, how tall the page's lines are
  // with the page's margins (CSS pixels): a view that tall shows them all
  // without a scroll bar.
  void followNewestLine(std::function<void(int)> contentHeight) {
    mFollowsNewest = true;
    mContentHeight = std::move(contentHeight);
  }
  void setLinkHandler(std::function<void(const QUrl&)> handler) { mLinkHandler = std::move(handler); }
  // Asked to show the log again (showLog with every line) once its page
  // process has ended and the page shows nothing: a crash, or the system
  // out of memory. A process that keeps ending is started again more
  // slowly: a few times a minute.
  void setShowAgainHandler(std::function<void()> handler) { mShowAgain = std::move(handler); }
  // Asks for the log to be shown again, after its page process ended, once
  // the restarts allow it. Runs by itself when that is due (a clock of the
  // tests' own does not move the timer: they call it).
  void showAgainWhenDue();
  // The clock (milliseconds) the pictures rest by; tests give their own.
  void setClock(std::function<qint64()> clock) { mClock = std::move(clock); }
  // Rests the moving pictures whose time has come. Runs by itself when the
  // next one is due.
  void restPictures();
  void openLink(const QUrl& url);
  const QUrl& base() const { return mBase; }

 signals:
  // The log went with its page process and waits to be shown again (true),
  // or shows again (false).
  void restoring(bool waiting);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  void documentLoaded();
  void processEnded(RenderProcessTerminationStatus status, int exitCode);
  // Applies the queued changes (each [cut, line]) to the shown log.
  void flush();
  void retryFailedPictures();
  // Takes in what a pass over the moving pictures found: the addresses whose
  // resting picture the page still needs, and when the next one is due.
  void tookRest(const QVariant& result);
  // Writes a log's document where the page can load it from; its address,
  // or empty (with a log line) when it cannot be written.
  QUrl writeDocument(const QString& html);
  void removeDocument();

  const QUrl mBase;
  ChatRequestFilter mFilter;
  std::function<void(const QUrl&)> mLinkHandler;
  std::function<void()> mShowAgain;
  RestartBudget mRestarts;
  // Its process ended, and the log is not shown again yet: lines wait in
  // the window's log, which the log shown again brings.
  bool mLeftEnded = false;
  QTimer mRestartTimer;
  bool mFollowsNewest = false;
  std::function<void(int)> mContentHeight;
  // The load the window asked for, until the engine has asked about it.
  bool mLoadPending = false;
  // This page's number among the logs' pages, naming its documents.
  quint64 mSerial = 0;
  // The file the shown log was loaded from; empty when it came from memory.
  QUrl mDocument;
  // Each log loaded carries its number, so that the end of an earlier load
  // is not taken for the current one.
  quint64 mGeneration = 0;
  // Whether the current log's empty page is there to add lines to.
  bool mReady = false;
  QJsonArray mQueued;
  QTimer mRetryTimer;
  int mRetryRound = 0;
  std::function<qint64()> mClock;
  QTimer mRestTimer;
  // The addresses of the moving pictures whose resting picture the page
  // has not been given yet.
  QStringList mWantedStills;
  // Cleared first thing on destruction: the engine may still answer a
  // script while the page goes.
  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

// A chat log's web view (publicChatWebView, privateChateWebView,
// loudspearkWebView): its page is a ChatWebPage, scrolled to the newest line
// whenever lines are added.
//
// The page counts as shown only while the user can see it: the view is
// visible, its window is not minimised and the window system shows the
// window. Otherwise the page is hidden, so that its animated pictures stop
// and it draws nothing; lines added meanwhile are there when it shows again.
//
// While the page's log waits to be shown again after its page process
// ended, the view says so over the page.
class ChatWebView final : public QWebEngineView {
  Q_OBJECT

 public:
  ChatWebView(const QString& objectName, QUrl base, QStringList hosts, QWidget* parent = nullptr);
  ChatWebPage* chatPage() const { return mPage; }
  // The view's height follows its lines, between `minimum` and `maximum`
  // pixels: all of them show, with no scroll bar, while they fit; past
  // that the view scrolls, its newest line whole while it fits. It grows
  // by at most what `room` tells, the pixels its neighbours can give up:
  // the window never grows past the screen for it.
  void fitLines(int minimum, int maximum, std::function<int()> room);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Follows the window the view is in now (it may be reparented).
  void watchWindow();
  void updatePageShown();

  ChatWebPage* mPage;
  QLabel* mRestoring;
  QPointer<QWidget> mWatchedWidget;
  QPointer<QWindow> mWatchedWindow;
};

// Removes the folders of the logs' documents that runs of the program left
// in `parent` (the temporary folder) when they were killed: those whose
// process is gone. A folder of a process still there stays.
void removeLeftChatLogFolders(const QString& parent);

}  // namespace qv::ui
