#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace qv::ui {

// One running application per user: the first launch listens on a local
// socket in a folder only the user can enter; a later launch finds it there,
// says "reopen" and ends, and the running one answers as a reopen. Bytes from
// the socket are checked (instance_message::judge) before anything is done.
class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    kFirst,        // listening: this process is the application
    kHandedOver,   // the running instance was told; this process ends
    kUnreachable,  // no socket could be used: run on, without the hand-over
  };

  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // $XDG_RUNTIME_DIR/quaver/instance, else quaver-<uid>/instance in the
  // temporary folder.
  static QString defaultSocketPath();

  // Makes the socket's folder (owner only) when missing and refuses one that
  // others could enter; then hands over to a running instance or listens.
  Role start(const QString& socketPath);

 signals:
  // A later launch asked for the application's windows.
  void reopenRequested();

 private:
  void accept();

  QLocalServer mServer;
};

}  // namespace qv::ui
