/*
 * Forwards each application duty to a process-wide singleton: the gift-show limit to the settings
 * object, launch and termination to the web-service manager, the player to the media manager, and
 * the sign-in question to the account manager.
 */
#include "ClientAppServices.h"

#include "client/model/QVUitily.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/media/QVMediaWebclientManger.h"

namespace qv::ui {

void ClientAppServices::setLimitGiftShow(bool on) { QVUitily::defaultUitily().setLimitGiftShow(on); }

void ClientAppServices::didFinishLaunching() { QVWebClientManager::defaultWebClient().didFinishLaunching(); }

void ClientAppServices::openPlayer() { QVMediaWebclientManger::defaultWebClient().openPlayer(); }

bool ClientAppServices::isLogin() const { return QVOMGWebClientManager::defaultWebClient().isLogin(); }

void ClientAppServices::applicationWillTerminate() {
  QVWebClientManager::defaultWebClient().applicationWillTerminate();
}

}  // namespace qv::ui
