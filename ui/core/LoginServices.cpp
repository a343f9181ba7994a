/*
 * Forwards each login-window request unchanged to one of two managers held by reference.
 * Account-delegate access and the two logins go to the account manager. The web delegate, update
 * check, word file and saved-password removal go to the web-service manager. Each return value,
 * such as a login's immediate code, is the manager's own.
 */
#include "ui/core/LoginServices.h"

#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebClientManager.h"

namespace qv::ui {

void ManagerLoginServices::setAccountDelegate(QVOMGWebClientDelegate* delegate) { mAccount.setDelegate(delegate); }
QVOMGWebClientDelegate* ManagerLoginServices::accountDelegate() const { return mAccount.delegate(); }

std::int32_t ManagerLoginServices::loginWithUserName(const std::string& name, const std::string& password) {
  return mAccount.loginWithUserName(name, password);
}

std::int32_t ManagerLoginServices::loginWithGuest() { return mAccount.loginWithGuest(); }

void ManagerLoginServices::setWebDelegate(QVWebClientDelegate* delegate) { mWeb.setDelegate(delegate); }
QVWebClientDelegate* ManagerLoginServices::webDelegate() const { return mWeb.delegate(); }

void ManagerLoginServices::getQuaverVersionIsCheckNetWork(bool checkNetwork) {
  mWeb.getQuaverVersionIsCheckNetWork(checkNetwork);
}

void ManagerLoginServices::getIllegalWordZLW() { mWeb.getIllegalWordZLW(); }

void ManagerLoginServices::removeSaveUserItemPassword(std::string_view loginName) {
  mWeb.removeSaveUserItemPassword(loginName);
}

}  // namespace qv::ui
