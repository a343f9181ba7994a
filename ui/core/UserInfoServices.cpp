/*
 * Passes the profile window's calls on: the current user comes from the web-service manager, and
 * profile changes and photo uploads go to the account manager, whose result code returns
 * unchanged.
 */
#include "ui/core/UserInfoServices.h"

#include "client/model/QVCurrentUserItem.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebClientManager.h"

namespace qv::ui {

std::shared_ptr<QVCurrentUserItem> ManagerUserInfoServices::currentUser() const { return mWeb.currentUserItem(); }

std::int32_t ManagerUserInfoServices::changeUserInfoWithType(std::int32_t type, const std::string& value) {
  return mAccount.changeUserInfoWithType(type, value);
}

void ManagerUserInfoServices::uploadPhotoImageWithData(const std::string& png) {
  mAccount.uploadPhotoImageWithData(png);
}

}  // namespace qv::ui
