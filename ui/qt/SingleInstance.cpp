#include "ui/qt/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "client/platform/Log.h"
#include "ui/core/InstanceMessage.h"

namespace qv::ui {

namespace {
// How long a later launch waits for the running one, and how long the running
// one gives a peer to say its line.
constexpr int kConnectMs = 1000;
constexpr int kWriteMs = 1000;
constexpr int kPeerMs = 2000;

// The folder must be ours and closed to everyone else: the socket in it
// accepts commands.
bool prepareFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
    Log("instance: cannot make %s: %s", path.constData(), std::strerror(errno));
    return false;
  }
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 0077) != 0) {
    Log("instance: %s is not a folder that only this user can enter; no second-launch hand-over",
        path.constData());
    return false;
  }
  return true;
}
}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
  mServer.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&mServer, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
    return runtime + QStringLiteral("/quaver/instance");
  }
  return QDir::tempPath() + QStringLiteral("/quaver-%1/instance").arg(::getuid());
}

SingleInstance::Role SingleInstance::start(const QString& socketPath) {
  if (!prepareFolder(QFileInfo(socketPath).absolutePath())) return Role::kUnreachable;

  QLocalSocket running;
  running.connectToServer(socketPath);
  if (running.waitForConnected(kConnectMs)) {
    const QByteArray line(instance_message::kReopen.data(), static_cast<qsizetype>(instance_message::kReopen.size()));
    running.write(line);
    if (running.waitForBytesWritten(kWriteMs)) {
      running.disconnectFromServer();
      return Role::kHandedOver;
    }
    Log("instance: the running instance did not take the reopen request; starting anyway");
  }
  // Nobody answers: a socket left by an instance that died goes.
  QLocalServer::removeServer(socketPath);
  if (!mServer.listen(socketPath)) {
    Log("instance: cannot listen on %s: %s", QFile::encodeName(socketPath).constData(),
        mServer.errorString().toLocal8Bit().constData());
    return Role::kUnreachable;
  }
  return Role::kFirst;
}

void SingleInstance::accept() {
  while (QLocalSocket* peer = mServer.nextPendingConnection()) {
    // What the peer has said so far, until its line is judged.
    auto received = std::make_shared<QByteArray>();
    auto judged = std::make_shared<bool>(false);
    auto readAndJudge = [this, peer, received, judged] {
      if (*judged) return;
      *received += peer->read(static_cast<qint64>(instance_message::kMaxBytes) + 1 - received->size());
      const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(received->constData()),
                                   static_cast<std::size_t>(received->size()));
      const instance_message::Verdict verdict = instance_message::judge(bytes);
      if (verdict == instance_message::Verdict::kIncomplete && peer->state() == QLocalSocket::ConnectedState) {
        return;
      }
      *judged = true;
      if (verdict == instance_message::Verdict::kReopen) {
        emit reopenRequested();
      } else {
        Log("instance: dropped a local peer that sent %lld bytes that are not a reopen request",
            static_cast<long long>(received->size()));
      }
      peer->abort();
    };
    connect(peer, &QLocalSocket::readyRead, this, readAndJudge);
    // A peer that writes its line and goes at once may be gone before the
    // line was read.
    connect(peer, &QLocalSocket::disconnected, this, [peer, readAndJudge] {
      readAndJudge();
      peer->deleteLater();
    });
    // A peer that connects and says nothing is let go.
    QTimer::singleShot(kPeerMs, peer, [peer] { peer->abort(); });
  }
}

}  // namespace qv::ui
