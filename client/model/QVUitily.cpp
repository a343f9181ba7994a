#include "client/model/QVUitily.h"

#include <cassert>

#include "client/platform/InterfaceLister.h"
#include "client/platform/MainLoop.h"
#include "client/platform/SecretStore.h"

namespace qv {

detail::QVUitilyCore::QVUitilyCore(const QVUitilyEnvironment& environment)
    : mShared(environment),
      mSharedDefaults(environment.paths.settingsFile(), *environment.secretStore) {
  assert(environment.loop != nullptr && environment.secretStore != nullptr &&
         environment.interfaces != nullptr);
}

QVUitily::QVUitily(const QVUitilyEnvironment& environment)
    : QVUitilyCore(environment),
      QVUitilySettings(mSharedDefaults, *mShared.secretStore, mShared.paths),
      QVUitilyFiles(mShared.paths, mSharedDefaults, *mShared.secretStore, *mShared.loop),
      QVUitilyText(*mShared.loop, *mShared.interfaces, mShared.paths) {}

QVUitily& QVUitily::defaultUitily() {
  static QVUitily uitily(QVUitilyEnvironment{defaultPaths(), &defaultMainLoop(), &defaultSecretStore(),
                                             &systemInterfaceLister()});
  return uitily;
}

void QVUitily::setDelegate(QVUitilyDelegate* delegate) {
  QVUitilySettings::setDelegate(delegate);
  QVUitilyFiles::setDelegate(delegate);
  QVUitilyText::setDelegate(delegate);
}

}  // namespace qv
