#include "client/services/QVProcessPeers.h"

#include "client/services/QVOMGWebClientManager.h"
#include "client/services/purchase/QVInAppPurchaseManager.h"

namespace qv {

QVProcessPeers& QVProcessPeers::defaultPeers() {
  static QVProcessPeers peers;
  return peers;
}

void QVProcessPeers::addTransactionObserver() { QVInAppPurchaseManager::defaultManager().addTransactionObserver(); }

void QVProcessPeers::logOut() { QVOMGWebClientManager::defaultWebClient().logOut(); }

}  // namespace qv
