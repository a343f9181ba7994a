#include "ui/qt/ChatWebView.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

#include "client/platform/Log.h"
#include "ui/qt/RestingPicture.h"

namespace qv::ui {

namespace {

bool isWeb(const QUrl& url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Run in the application's script world on a shown log, with the queued
// changes ([cut, line] pairs) and whether the view follows its newest line
// after it: each change removes the `cut` oldest lines and adds its line
// after the rest. A line is parsed on its own, in an inert template, so that
// a tag it leaves open cannot take in the lines after it, and the nodes it
// made are kept together so that cutting it removes exactly them.
//
// The first run sets the page up: a picture that fails to load shows the
// default picture its line names (its alternative text, a bundled picture's
// name) and that text is cleared, so it never shows; a picture of the
// service's is asked for again a few times, further apart each time, and
// takes its place once it comes (a server that was away for a moment, a
// connection lost while the room reconnects); and while the reader
// has not scrolled away, the log stays at its newest line when pictures
// arriving late, or a new size of the view, change the layout.
//
// Each picture added is moving until its line has been there `restAfter`
// (milliseconds by the application's clock, whose `now` each run is given):
// then a pass of rest() puts its resting picture, which the application
// hands over by address, in its place. A picture whose own address failed
// keeps the default picture in its place, and rests when it comes back late.
//
// Each run ends at the newest line: at the log's end or, in a view that
// follows its newest line, at the top of a line taller than the view. The
// result's `height` is the height the page's lines take, margins included,
// whatever the view's; its `rest` that of a pass of rest().
constexpr char kApplyScriptHead[] = R"js(((changes, follow, now, restAfter) => {
  const kRetries = 5;
  const chat = globalThis.qvChat || (globalThis.qvChat = (() => {
    const state = {log: [], atNewest: true, position: 0};
    state.newestTop = () => {
      for (let i = state.log.length - 1; i >= 0; --i) {
        const first = state.log[i].find((node) => node.nodeType === Node.ELEMENT_NODE);
        if (first) return first.getBoundingClientRect().top + window.scrollY;
      }
      return null;
    };
    state.showNewest = () => {
      const top = state.newestTop();
      if (follow && top !== null && document.scrollingElement.scrollHeight - top > window.innerHeight) {
        window.scrollTo(0, top);
      } else {
        window.scrollTo(document.body.scrollWidth, document.body.scrollHeight);
      }
      state.atNewest = true;
      state.position = window.scrollY;
    };
    // What the lines take, in CSS pixels: the root's box holds the body
    // with its margins, and unlike the scrolling height it does not grow
    // to the view's.
    state.contentHeight = () => Math.ceil(document.documentElement.getBoundingClientRect().height);
    // The newest lines' pictures still on their way.
    state.loading = () => state.log.slice(-2).flat().filter((node) => node.nodeType === Node.ELEMENT_NODE)
        .flatMap((node) => node.tagName === 'IMG' ? [node] : [...node.querySelectorAll('img')])
        .filter((picture) => !picture.complete).length;
    const keep = () => { if (state.atNewest) state.showNewest(); };
    state.failed = [];
    // Asks again for each picture of the service that failed, one request
    // at a time, and puts it in place once it comes; the count of those
    // still missing is the result.
    state.retryFailed = () => {
      state.failed = state.failed.filter((entry) => entry.picture.isConnected && entry.attempts < kRetries);
      for (const entry of state.failed) {
        if (entry.asking) continue;
        entry.asking = true;
        ++entry.attempts;
        const probe = new Image();
        probe.addEventListener('load', () => {
          entry.picture.setAttribute('src', entry.picture.qvStill || entry.address);
          state.failed = state.failed.filter((other) => other !== entry);
        });
        probe.addEventListener('error', () => { entry.asking = false; });
        probe.src = entry.address;
      }
      return state.failed.length;
    };
    // Each moving picture: {picture, address, added}.
    state.moving = [];
    // The resting pictures given for the moving ones, by address; null for
    // a picture that has none.
    state.stills = {};
    // Puts their resting picture in place of those whose time has come;
    // the result tells the addresses whose resting picture is still to be
    // given and when the next one is due (-1: none waits).
    state.rest = (now, restAfter, stills) => {
      Object.assign(state.stills, stills);
      const wanted = new Set();
      let next = -1;
      state.moving = state.moving.filter((entry) => {
        if (!entry.picture.isConnected) return false;
        const still = state.stills[entry.address];
        if (still === null) return false;
        if (still === undefined) {
          wanted.add(entry.address);
          return true;
        }
        const due = entry.added + restAfter;
        if (now < due) {
          next = next < 0 ? due : Math.min(next, due);
          return true;
        }
        entry.picture.qvStill = still;
        if (entry.picture.src === entry.address) entry.picture.setAttribute('src', still);
        return false;
      });
      const shown = new Set(state.moving.map((entry) => entry.address));
      for (const address of Object.keys(state.stills)) if (!shown.has(address)) delete state.stills[address];
      return {next, wanted: [...wanted]};
    };
    document.addEventListener('error', (event) => {
      const picture = event.target;
      if (!picture || picture.tagName !== 'IMG') return;
      if (picture.dataset.qvDefault === undefined) {
        picture.dataset.qvDefault = picture.getAttribute('alt') || '';
        picture.setAttribute('alt', '');
      }
      const fallback = picture.dataset.qvDefault;
      const failed = picture.getAttribute('src') || '';
      if (!/^[A-Za-z0-9_]+[.](png|gif)$/.test(fallback) || failed === fallback) return;
      picture.setAttribute('src', fallback);
      if (/^https?:/i.test(failed)) state.failed.push({picture, address: failed, attempts: 0, asking: false});
    }, true);
    window.addEventListener('scroll', () => {
      if (Math.abs(window.scrollY - state.position) > 1) state.atNewest = false;
    });
    window.addEventListener('resize', keep);
    new ResizeObserver(keep).observe(document.body);
    return state;
  })());
  for (const [cut, html] of changes) {
    for (let n = 0; n < cut && chat.log.length > 0; ++n) for (const node of chat.log.shift()) node.remove();
    const template = document.createElement('template');
    template.innerHTML = html;
    const nodes = Array.from(template.content.childNodes);
    document.body.append(...nodes);
    chat.log.push(nodes);
    for (const node of nodes) {
      if (node.nodeType !== Node.ELEMENT_NODE) continue;
      for (const picture of node.tagName === 'IMG' ? [node] : node.querySelectorAll('img')) {
        if (/^(https?|file):/i.test(picture.src)) chat.moving.push({picture, address: picture.src, added: now});
      }
    }
  }
  chat.showNewest();
  return {height: chat.contentHeight(), rest: chat.rest(now, restAfter, {})};
})()js";

// Asks the shown log again for the service's pictures that failed; tells
// how many are still missing, how many of the newest lines' pictures are
// still on their way, and the height the lines take, which a picture that
// came since may have changed.
constexpr char kRetryScript[] =
    "globalThis.qvChat ? {missing: globalThis.qvChat.retryFailed(), loading: globalThis.qvChat.loading(), "
    "height: globalThis.qvChat.contentHeight()} : null";
// Failed pictures are asked for again after one second, then after two,
// four, eight and sixteen (the page's own timers do not run while its
// scripts are off).
constexpr int kFirstRetryDelayMs = 1000;
constexpr int kRetryRounds = 5;
// Rounds run after new lines even while nothing has failed or is on its
// way.
constexpr int kRoundsAfterNewLines = 2;

// A pass over the shown log's moving pictures: rest(now, restAfter, stills).
constexpr char kRestScriptHead[] = "globalThis.qvChat ? globalThis.qvChat.rest(";
constexpr char kRestScriptTail[] = ") : null";
// A moving picture rests once its line has been there six seconds: three
// loops of the service's faces.
constexpr qint64 kRestAfterMs = 6000;
// A picture larger than these is none a log shows as a face, badge or gift:
// it is not fetched or decoded for a resting picture, and keeps moving.
constexpr qint64 kMaxPictureBytes = 1 << 20;
constexpr int kStillFetchTimeoutMs = 15'000;
// A picture that could not be fetched is asked for again no sooner than
// this, however many lines show it meanwhile.
constexpr qint64 kStillFetchRetryMs = 30'000;
// A log's page process that ends is started again (with the log) at most
// this often: one that keeps ending waits for the window to roll.
constexpr std::size_t kMaxPageRestarts = 3;
constexpr qint64 kPageRestartWindowMs = 60'000;
// The resting pictures kept: far more than the faces, badges and gifts a
// room shows, so only a sender of ever new addresses makes them go.
constexpr std::size_t kMaxStills = 256;

qint64 steadyMilliseconds() {
  static QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock.elapsed();
}

// The page's mark of the log it shows.
constexpr char kLogMarkerScript[] =
    "(document.querySelector('meta[name=\"qv-log\"]') || {content: ''}).content";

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

// Where the logs' documents are written for their pages to load: a folder
// only the user can read, removed when the program ends, and named after
// its process so that a later run can tell when a kill left it behind
// (removeLeftChatLogFolders). A log loaded from a file is of the same site
// as every other log (unlike a document handed over as a data address, each
// of which is a site of its own), so all the logs share one page process.
// Empty when the folder cannot be made.
QString documentFolder() {
  static QTemporaryDir folder(QDir::tempPath() +
                              QStringLiteral("/quaver-logs-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
  return folder.isValid() ? folder.path() : QString();
}

// Where the resting pictures of the logs' moving pictures are written, in
// the documents' folder. Empty when it cannot be made.
QString stillsFolder() {
  static const QString folder = [] {
    const QString documents = documentFolder();
    if (documents.isEmpty() || !QDir(documents).mkpath(QStringLiteral("stills"))) return QString();
    return documents + QStringLiteral("/stills");
  }();
  return folder;
}

// Whether `url` is a file right in `folder`, no deeper, no higher.
bool isFileIn(const QUrl& url, const QString& folder) {
  const QString path = url.adjusted(QUrl::NormalizePathSegments).toLocalFile();
  return path.startsWith(folder) && !path.mid(folder.size()).contains(QLatin1Char('/')) &&
         !url.path().contains(QLatin1String(".."));
}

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

void removeLeftChatLogFolders(const QString& parent) {
  // Folders named before they carried their process are left: whose they
  // are cannot be told.
  static const QRegularExpression kName(QStringLiteral("^quaver-logs-([1-9][0-9]{0,9})-[A-Za-z0-9]{6}$"));
  for (const QString& name : QDir(parent).entryList({QStringLiteral("quaver-logs-*")}, QDir::Dirs | QDir::Hidden)) {
    const QRegularExpressionMatch match = kName.match(name);
    if (!match.hasMatch()) continue;
    const qint64 pid = match.captured(1).toLongLong();
    // A process that is there, this user's or another's, may be its run.
    if (pid > std::numeric_limits<pid_t>::max() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
      continue;
    }
    const QByteArray path = QFile::encodeName(parent + QLatin1Char('/') + name);
    // This user's own folder only, never where a link points.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) continue;
    std::error_code error;
    std::filesystem::remove_all(path.constData(), error);
    if (error) {
      Log("chat logs: cannot remove %s, left by a run that ended: %s", path.constData(), error.message().c_str());
    } else {
      Log("chat logs: removed %s, left by a run that ended", path.constData());
    }
  }
}

PictureStills::PictureStills(QObject* parent) : QObject(parent), mDecode(restingPicture) {
  // One picture at a time: they are small, and each may take up to the
  // decoder's allocation limit.
  mMaking.setMaxThreadCount(1);
}

PictureStills::~PictureStills() {
  // A picture still being made would tell a stills object that is gone.
  mMaking.clear();
  mMaking.waitForDone();
}

PictureStills& PictureStills::shared() {
  // The application's: it goes with it, before the network it uses.
  static QPointer<PictureStills> stills;
  if (stills == nullptr) stills = new PictureStills(QCoreApplication::instance());
  return *stills;
}

void PictureStills::setDecoder(std::function<QByteArray(const QByteArray&)> decode) { mDecode = std::move(decode); }

std::optional<QString> PictureStills::still(const QString& address) const {
  const auto found = mStills.constFind(address);
  if (found == mStills.constEnd()) return std::nullopt;
  return *found;
}

bool PictureStills::want(const QString& address, const ChatRequestFilter& filter) {
  if (mStills.contains(address)) return true;
  if (mOnTheirWay.contains(address)) return false;
  const auto failed = mFailedAt.constFind(address);
  if (failed != mFailedAt.constEnd() && steadyMilliseconds() - *failed < kStillFetchRetryMs) return false;
  const QUrl url(address);
  if (!url.isLocalFile() && !isWeb(url)) {
    keep(address, {});
    return true;
  }
  if (!filter.allows(url)) {
    Log("chat log: no resting picture for %s (not one of the service's or the application's pictures); it keeps "
        "moving",
        qPrintable(address));
    keep(address, {});
    return true;
  }
  if (isWeb(url)) {
    fetch(address);
    return false;
  }
  const QString path = url.toLocalFile();
  make(address, [address, path]() -> QByteArray {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureBytes) {
      Log("chat log: no resting picture for %s (%s); it keeps moving", qPrintable(address),
          file.isOpen() ? "too large" : qPrintable(file.errorString()));
      return {};
    }
    return file.readAll();
  });
  return false;
}

void PictureStills::make(const QString& address, std::function<QByteArray()> read) {
  mOnTheirWay.insert(address);
  mMaking.start([this, address, read = std::move(read), decode = mDecode] {
    const QByteArray bytes = read();
    const QString still = bytes.isEmpty() ? QString() : write(decode(bytes));
    // The destructor waits for this task, so the stills object is there to
    // take the event.
    QMetaObject::invokeMethod(
        this,
        [this, address, still] {
          mOnTheirWay.remove(address);
          keep(address, still);
          emit known(address);
        },
        Qt::QueuedConnection);
  });
}

void PictureStills::fetch(const QString& address) {
  if (mNetwork == nullptr) mNetwork = new QNetworkAccessManager(this);
  mOnTheirWay.insert(address);
  QNetworkRequest request{QUrl(address)};
  // The page's filter passed this address only: a redirect is not followed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(kStillFetchTimeoutMs);
  QNetworkReply* reply = mNetwork->get(request);
  auto tooLarge = std::make_shared<bool>(false);
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64 total) {
    if (received <= kMaxPictureBytes && total <= kMaxPictureBytes) return;
    *tooLarge = true;
    reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, address, tooLarge] {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (*tooLarge) {
      Log("chat log: no resting picture for %s (larger than %lld bytes); it keeps moving", qPrintable(address),
          static_cast<long long>(kMaxPictureBytes));
    } else if (reply->error() != QNetworkReply::NoError || status != 200) {
      // Perhaps for a moment: a later pass asks again, after a while.
      Log("chat log: no resting picture for %s yet (%s, status %d); it keeps moving", qPrintable(address),
          qPrintable(reply->errorString()), status);
      mOnTheirWay.remove(address);
      if (mFailedAt.size() >= static_cast<qsizetype>(kMaxStills)) mFailedAt.clear();
      mFailedAt.insert(address, steadyMilliseconds());
      return;
    }
    make(address, [bytes = *tooLarge ? QByteArray() : reply->readAll()] { return bytes; });
  });
}

QString PictureStills::write(const QByteArray& png) {
  if (png.isEmpty()) return {};
  const QString folder = stillsFolder();
  if (folder.isEmpty()) return {};
  // Named by their content: the same picture under two addresses is one file.
  const QString path = QStringLiteral("%1/%2.png")
                           .arg(folder, QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex()));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(png) < 0 || !file.commit()) {
    Log("chat log: cannot write %s (%s); the picture keeps moving", qPrintable(path), qPrintable(file.errorString()));
    return {};
  }
  return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

void PictureStills::keep(const QString& address, const QString& still) {
  mFailedAt.remove(address);
  if (mStills.size() >= static_cast<qsizetype>(kMaxStills) && !mMade.empty()) {
    // Its file stays: a line that shows it may still need it, and the same
    // picture, made again, is the same file.
    mStills.remove(mMade.front());
    mMade.pop_front();
  }
  mStills.insert(address, still);
  mMade.push_back(address);
}

ChatRequestFilter::ChatRequestFilter(QUrl base, QStringList hosts, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), mBase(std::move(base)), mHosts(std::move(hosts)) {}

bool ChatRequestFilter::allows(const QUrl& url) const {
  if (url.scheme() == QLatin1String("data")) return true;
  if (!mDocument.isEmpty() && url.adjusted(QUrl::RemoveFragment) == mDocument) return true;
  if (url.isLocalFile()) {
    // Bundled pictures, right in the base folder, and the moving pictures'
    // resting ones.
    const QString stills = stillsFolder();
    return isFileIn(url, mBase.toLocalFile()) || (!stills.isEmpty() && isFileIn(url, stills + QLatin1Char('/')));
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
    : QWebEnginePage(profile, parent),
      mBase(base),
      mFilter(base, std::move(hosts), this),
      mRestarts(kMaxPageRestarts, kPageRestartWindowMs) {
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
  mRetryTimer.setSingleShot(true);
  connect(&mRetryTimer, &QTimer::timeout, this, &ChatWebPage::retryFailedPictures);
  mClock = steadyMilliseconds;
  mRestTimer.setSingleShot(true);
  // Not early: a pass before the due time would only set the timer again.
  mRestTimer.setTimerType(Qt::PreciseTimer);
  connect(&mRestTimer, &QTimer::timeout, this, &ChatWebPage::restPictures);
  mRestartTimer.setSingleShot(true);
  // Not early: a restart before the window rolls would be refused.
  mRestartTimer.setTimerType(Qt::PreciseTimer);
  connect(&mRestartTimer, &QTimer::timeout, this, &ChatWebPage::showAgainWhenDue);
  connect(&PictureStills::shared(), &PictureStills::known, this, [this](const QString& address) {
    if (mWantedStills.contains(address)) restPictures();
  });
  // Also when a load ends early: the log's mark tells whether it is the one
  // shown now.
  connect(this, &QWebEnginePage::loadFinished, this, [this](bool) { documentLoaded(); });
  connect(this, &QWebEnginePage::renderProcessTerminated, this, &ChatWebPage::processEnded);
}

ChatWebPage::~ChatWebPage() {
  *mAlive = false;
  removeDocument();
}

void ChatWebPage::removeDocument() {
  if (mDocument.isEmpty()) return;
  QFile::remove(mDocument.toLocalFile());
  mDocument.clear();
  mFilter.setDocument({});
}

QUrl ChatWebPage::writeDocument(const QString& html) {
  static std::atomic<quint64> pages{0};
  if (mSerial == 0) mSerial = ++pages;
  const QString folder = documentFolder();
  if (folder.isEmpty()) return {};
  const QString path = QStringLiteral("%1/log-%2-%3.html").arg(folder).arg(mSerial).arg(mGeneration);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(html.toUtf8()) < 0 || !file.commit()) {
    Log("chat log: cannot write %s (%s); the log shows from memory", qPrintable(path), qPrintable(file.errorString()));
    return {};
  }
  return QUrl::fromLocalFile(path);
}

void ChatWebPage::showLog(const QString& emptyDocument, const QStringList& lines) {
  // Whoever asked, the log is shown now and takes lines again.
  mLeftEnded = false;
  mRestartTimer.stop();
  ++mGeneration;
  mReady = false;
  mQueued = QJsonArray();
  mWantedStills.clear();
  mRestTimer.stop();
  for (const QString& line : lines) mQueued.append(QJsonArray{0, line});
  QString html = emptyDocument;
  // The log's names of pictures are relative to the base folder, wherever
  // the document itself is.
  // The file is written in UTF-8 and says so: a page without a declared
  // encoding is decoded by guessing, which also has the web engine open
  // every character converter it knows (3-4 MB in the page process).
  const QString marker = QStringLiteral("<meta charset=\"utf-8\"><base href=\"%1\"><meta name=\"qv-log\" content=\"%2\">")
                             .arg(mBase.toString(QUrl::FullyEncoded).toHtmlEscaped())
                             .arg(mGeneration);
  const qsizetype head = html.indexOf(QLatin1String("<head>"), 0, Qt::CaseInsensitive);
  if (head >= 0) {
    html.insert(head + 6, marker);
  } else {
    html.prepend(marker);
  }
  mLoadPending = true;
  removeDocument();
  mDocument = writeDocument(html);
  if (mDocument.isEmpty()) {
    setHtml(html, mBase);
    return;
  }
  mFilter.setDocument(mDocument);
  setUrl(mDocument);
}

void ChatWebPage::documentLoaded() {
  const quint64 generation = mGeneration;
  runJavaScript(QString::fromLatin1(kLogMarkerScript), QWebEngineScript::ApplicationWorld,
                [this, alive = mAlive, generation](const QVariant& shown) {
                  if (!*alive || mReady || generation != mGeneration) return;
                  // An earlier log that finished loading late: the current
                  // one's end is still to come.
                  if (shown.toString() != QString::number(generation)) return;
                  mReady = true;
                  emit restoring(false);
                  flush();
                });
}

void ChatWebPage::processEnded(RenderProcessTerminationStatus status, int exitCode) {
  // Whatever the page showed went with its process; lines that come now
  // wait for the log to be shown again, with them.
  mReady = false;
  mQueued = QJsonArray();
  mLeftEnded = true;
  emit restoring(true);
  const char* how = status == NormalTerminationStatus    ? "exited"
                    : status == AbnormalTerminationStatus ? "failed"
                    : status == CrashedTerminationStatus  ? "crashed"
                                                          : "was killed";
  Log("chat log %s: its page process %s (status %d)", qPrintable(objectName()), how, exitCode);
  // Not from within the engine's report of the end.
  mRestartTimer.start(0);
}

void ChatWebPage::showAgainWhenDue() {
  if (!mLeftEnded) return;
  const qint64 now = mClock();
  if (!mRestarts.take(now)) {
    const qint64 waitMs = mRestarts.nextAt(now) - now;
    Log("chat log %s: its page process ended more than %zu times within %lld s; showing the log again in %lld s",
        qPrintable(objectName()), kMaxPageRestarts, static_cast<long long>(kPageRestartWindowMs / 1000),
        static_cast<long long>((waitMs + 999) / 1000));
    mRestartTimer.start(static_cast<int>(std::clamp<qint64>(waitMs, 0, kPageRestartWindowMs)));
    return;
  }
  Log("chat log %s: showing the log again", qPrintable(objectName()));
  if (mShowAgain) mShowAgain();
}

void ChatWebPage::appendLine(const QString& line, int cut) {
  // No page takes them now; the log shown again brings them.
  if (mLeftEnded) return;
  mQueued.append(QJsonArray{cut, line});
  if (mReady) flush();
}

void ChatWebPage::retryFailedPictures() {
  runJavaScript(QString::fromLatin1(kRetryScript), QWebEngineScript::ApplicationWorld,
                [this, alive = mAlive](const QVariant& result) {
                  if (!*alive) return;
                  const QVariantMap pass = result.toMap();
                  // The page cannot tell when a picture comes: a line that
                  // grew with it is measured again on each round.
                  if (mContentHeight && pass.contains(QStringLiteral("height"))) {
                    mContentHeight(pass.value(QStringLiteral("height")).toInt());
                  }
                  // A picture may still fail, or still come, after the first
                  // look.
                  if (++mRetryRound >= kRetryRounds) return;
                  const bool waiting = pass.value(QStringLiteral("missing")).toInt() > 0 ||
                                       pass.value(QStringLiteral("loading")).toInt() > 0;
                  if (!waiting && mRetryRound > kRoundsAfterNewLines) return;
                  mRetryTimer.start(kFirstRetryDelayMs << mRetryRound);
                });
}

void ChatWebPage::flush() {
  // Pictures of the new lines that fail are asked for again from here on.
  mRetryRound = 0;
  mRetryTimer.start(kFirstRetryDelayMs);
  const QString changes = QString::fromUtf8(QJsonDocument(mQueued).toJson(QJsonDocument::Compact));
  mQueued = QJsonArray();
  runJavaScript(QLatin1String(kApplyScriptHead) + changes +
                    (mFollowsNewest ? QLatin1String(", true") : QLatin1String(", false")) +
                    QStringLiteral(", %1, %2)").arg(mClock()).arg(kRestAfterMs),
                QWebEngineScript::ApplicationWorld, [this, alive = mAlive](const QVariant& result) {
                  if (!*alive) return;
                  const QVariantMap applied = result.toMap();
                  if (mContentHeight && applied.contains(QStringLiteral("height"))) {
                    mContentHeight(applied.value(QStringLiteral("height")).toInt());
                  }
                  tookRest(applied.value(QStringLiteral("rest")));
                });
}

void ChatWebPage::restPictures() {
  if (!mReady) return;
  QJsonObject stills;
  for (const QString& address : std::as_const(mWantedStills)) {
    if (const auto still = PictureStills::shared().still(address)) {
      stills.insert(address, still->isEmpty() ? QJsonValue() : QJsonValue(*still));
    }
  }
  runJavaScript(QLatin1String(kRestScriptHead) + QStringLiteral("%1, %2, ").arg(mClock()).arg(kRestAfterMs) +
                    QString::fromUtf8(QJsonDocument(stills).toJson(QJsonDocument::Compact)) +
                    QLatin1String(kRestScriptTail),
                QWebEngineScript::ApplicationWorld, [this, alive = mAlive](const QVariant& result) {
                  if (*alive) tookRest(result);
                });
}

void ChatWebPage::tookRest(const QVariant& result) {
  const QVariantMap rest = result.toMap();
  if (rest.isEmpty()) return;
  mWantedStills = rest.value(QStringLiteral("wanted")).toStringList();
  bool known = false;
  for (const QString& address : std::as_const(mWantedStills)) {
    if (PictureStills::shared().want(address, mFilter)) known = true;
  }
  // Those known now are handed over at once; the pass that takes them
  // tells when the next is due.
  if (known) {
    restPictures();
    return;
  }
  const qint64 next = rest.value(QStringLiteral("next")).toLongLong();
  if (next < 0) {
    mRestTimer.stop();
  } else {
    mRestTimer.start(static_cast<int>(std::clamp<qint64>(next - mClock(), 0, kRestAfterMs)));
  }
}

void ChatWebPage::openLink(const QUrl& url) {
  if (mLinkHandler) mLinkHandler(url);
}

bool ChatWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (isMainFrame && mLoadPending && type != NavigationTypeLinkClicked && type != NavigationTypeFormSubmitted) {
    if (url.scheme() == QLatin1String("data") || url == mBase || (!mDocument.isEmpty() && url == mDocument)) {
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
  // Named in what the page writes to the log.
  mPage->setObjectName(objectName);
  setPage(mPage);
  setContextMenuPolicy(Qt::NoContextMenu);
  // Over the page, not in the view's layout, which shows one widget at a
  // time: the page's own.
  mRestoring = new QLabel(QStringLiteral("聊天记录正在恢复，请稍候！"), this);
  mRestoring->setObjectName(QStringLiteral("chatLogRestoring"));
  mRestoring->setAlignment(Qt::AlignCenter);
  mRestoring->setWordWrap(true);
  mRestoring->setAutoFillBackground(true);
  mRestoring->setBackgroundRole(QPalette::Base);
  mRestoring->hide();
  connect(mPage, &ChatWebPage::restoring, mRestoring, [label = mRestoring](bool waiting) {
    label->setGeometry(label->parentWidget()->rect());
    label->setVisible(waiting);
  });
}

bool ChatWebView::event(QEvent* event) {
  // The base view shows the page on every show; this view then decides.
  const bool handled = QWebEngineView::event(event);
  if (event->type() == QEvent::Resize) mRestoring->setGeometry(rect());
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::WindowStateChange:
      watchWindow();
      updatePageShown();
      break;
    default:
      break;
  }
  return handled;
}

bool ChatWebView::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == mWatchedWidget && event->type() == QEvent::WindowStateChange) ||
      (watched == mWatchedWindow && event->type() == QEvent::Expose)) {
    // After the window has taken the change in.
    QMetaObject::invokeMethod(this, &ChatWebView::updatePageShown, Qt::QueuedConnection);
  }
  return QWebEngineView::eventFilter(watched, event);
}

void ChatWebView::watchWindow() {
  QWidget* top = window();
  if (top != mWatchedWidget) {
    if (mWatchedWidget) mWatchedWidget->removeEventFilter(this);
    mWatchedWidget = top;
    if (top != this) top->installEventFilter(this);
  }
  QWindow* handle = top->windowHandle();
  if (handle != mWatchedWindow) {
    if (mWatchedWindow) mWatchedWindow->removeEventFilter(this);
    mWatchedWindow = handle;
    if (handle) handle->installEventFilter(this);
  }
}

void ChatWebView::updatePageShown() {
  const bool shown = isVisible() && !window()->isMinimized() && mWatchedWindow && mWatchedWindow->isExposed();
  if (mPage->isVisible() != shown) mPage->setVisible(shown);
}

void ChatWebView::fitLines(int minimum, int maximum, std::function<int()> room) {
  setFixedHeight(minimum);
  mPage->followNewestLine([this, minimum, maximum, room = std::move(room)](int content) {
    const int most = std::max(minimum, std::min(maximum, height() + std::max(0, room())));
    const int fitted = std::clamp(content, minimum, most);
    if (fitted != height()) setFixedHeight(fitted);
  });
}

}  // namespace qv::ui
