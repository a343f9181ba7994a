/*
 * Builds the process's settings object from its parts. The private core base is built first and
 * holds the environment and the shared defaults, and each part then takes references into it.
 * Delegate changes are passed on to the parts that use a delegate.
 */
#include "client/model/QVUitily.h"

#include <cassert>

#include "client/platform/InterfaceLister.h"
#include "client/platform/MainLoop.h"
#include "client/platform/NetworkMonitor.h"
#include "client/platform/NotificationCenter.h"
#include "client/platform/SecretStore.h"

namespace qv {

// The defaults are opened on the settings file with the secret store. The asserts check every
// environment pointer that the parts later dereference.
detail::QVUitilyCore::QVUitilyCore(const QVUitilyEnvironment& environment)
    : mShared(environment),
      mSharedDefaults(environment.paths.settingsFile(), *environment.secretStore) {
  assert(environment.loop != nullptr && environment.secretStore != nullptr &&
         environment.interfaces != nullptr);
  assert(environment.networkMonitor != nullptr && environment.notifications != nullptr);
}

QVUitily::QVUitily(const QVUitilyEnvironment& environment)
    : QVUitilyCore(environment),
      QVUitilySettings(mSharedDefaults, *mShared.secretStore, mShared.paths),
      QVUitilyFiles(mShared.paths, mSharedDefaults, *mShared.secretStore, *mShared.loop),
      QVUitilyText(*mShared.loop, *mShared.interfaces, mShared.paths),
      QVUitilyReachability(*mShared.networkMonitor, *mShared.loop, *mShared.notifications) {}

QVUitily& QVUitily::defaultUitily() {
  // A function-local static: it is built once, on the first call, with thread-safe initialization,
  // and destroyed at process exit.
  static QVUitily uitily(QVUitilyEnvironment{defaultPaths(), &defaultMainLoop(),
                                             &defaultSecretStore(), &systemInterfaceLister(),
                                             &defaultNetworkMonitor(),
                                             &defaultNotificationCenter()});
  return uitily;
}

// Reachability takes no user delegate, so only three of the four parts are told.
void QVUitily::setDelegate(QVUitilyDelegate* delegate) {
  QVUitilySettings::setDelegate(delegate);
  QVUitilyFiles::setDelegate(delegate);
  QVUitilyText::setDelegate(delegate);
}

}  // namespace qv
