/*
 * Forwards each launch and quit duty of the web-service manager to the process-wide manager that
 * handles it: purchase, account, room or media, each reached through its own default accessor. The
 * peers hold no state of their own.
 */
#include "client/services/QVProcessPeers.h"

#include "client/services/QVOMGWebClientManager.h"
#include "client/services/media/QVMediaWebclientManger.h"
#include "client/services/purchase/QVInAppPurchaseManager.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace qv {

// One instance per process, built on first use.
QVProcessPeers& QVProcessPeers::defaultPeers() {
  static QVProcessPeers peers;
  return peers;
}

void QVProcessPeers::addTransactionObserver() { QVInAppPurchaseManager::defaultManager().addTransactionObserver(); }

void QVProcessPeers::logOut() { QVOMGWebClientManager::defaultWebClient().logOut(); }

void QVProcessPeers::enterRoom() { QVRoomWebClientManager::defaultWebClient().enterRoom(); }

void QVProcessPeers::onGetRoomLoginInfoFailed(const std::string& reason) {
  QVRoomWebClientManager::defaultWebClient().onGetRoomLoginInfoFailed(reason);
}

void QVProcessPeers::openPlayer() { QVMediaWebclientManger::defaultWebClient().openPlayer(); }

void QVProcessPeers::closePlayer() { QVMediaWebclientManger::defaultWebClient().closePlayer(); }

void QVProcessPeers::finishEngineWork() { QVMediaWebclientManger::defaultWebClient().finishEngineWork(); }

void QVProcessPeers::OnCheckNetWorkType(int type) { QVMediaWebclientManger::defaultWebClient().OnCheckNetWorkType(type); }

}  // namespace qv
