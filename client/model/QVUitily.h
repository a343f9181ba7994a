#pragma once

#include "client/model/QVUitilyFiles.h"
#include "client/model/QVUitilyReachability.h"
#include "client/model/QVUitilySettings.h"
#include "client/model/QVUitilyText.h"
#include "client/model/QVUserDefaults.h"
#include "client/platform/Paths.h"

namespace qv {

class IInterfaceLister;
class IMainLoop;
class INetworkMonitor;
class ISecretStore;
class NotificationCenter;

// What the settings object works with. Tests pass fakes; the process's object
// takes the real ones (see defaultUitily()).
struct QVUitilyEnvironment {
  Paths paths;
  IMainLoop* loop = nullptr;           // clocks; must outlive the object
  ISecretStore* secretStore = nullptr;  // must outlive the object
  IInterfaceLister* interfaces = nullptr;  // must outlive the object
  INetworkMonitor* networkMonitor = nullptr;  // must outlive the object
  NotificationCenter* notifications = nullptr;  // must outlive the object
};

namespace detail {
// Holds what the parts share, so that it is built before them.
class QVUitilyCore {
 protected:
  explicit QVUitilyCore(const QVUitilyEnvironment& environment);

  QVUitilyEnvironment mShared;
  QVUserDefaults mSharedDefaults;
};
}  // namespace detail

// The process-wide settings-and-helpers object. Each part lives in its own
// class and is reached through this one: settings (QVUitilySettings), the
// Resource tree and archives (QVUitilyFiles), text conversion, device and
// name helpers (QVUitilyText), the network watch (QVUitilyReachability).
class QVUitily : private detail::QVUitilyCore,
                 public QVUitilySettings,
                 public QVUitilyFiles,
                 public QVUitilyText,
                 public QVUitilyReachability {
 public:
  explicit QVUitily(const QVUitilyEnvironment& environment);
  QVUitily(const QVUitily&) = delete;
  QVUitily& operator=(const QVUitily&) = delete;

  // The process's object, made on first use with the default paths, main
  // loop, keyring, network interfaces, network monitor and notification
  // centre.
  static QVUitily& defaultUitily();

  // Not owned; the web-service manager sets it, null while no one is signed in.
  void setDelegate(QVUitilyDelegate* delegate);
};

}  // namespace qv
