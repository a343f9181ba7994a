/*
 * Adapts the two managers to the hall's account services and implements the hall's account actions
 * over an injected environment. The header is filled from the current user, menus are rebuilt on
 * each request with closures that capture this, and web pages go through the hall's openWebPage.
 * Child windows are made lazily from factories and then kept, and both logouts end with the app
 * delegate reopening the login window. The account manager's results update the child windows, the
 * header and the room header hook.
 */
#include "ui/core/QMHallAccountController.h"

#include <cassert>
#include <utility>

#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUserDefaults.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/QVWebHosts.h"
#include "ui/core/QMAppDelegate.h"
#include "ui/core/QMBaseWindowController.h"
#include "ui/core/QMUserInfoWindowController.h"
#include "ui/core/QMViewUitily.h"

namespace qv::ui {

std::shared_ptr<QVCurrentUserItem> ManagerHallAccountServices::currentUser() const { return mWeb.currentUserItem(); }

std::int32_t ManagerHallAccountServices::changeUserInfoWithType(std::int32_t type, const std::string& value) {
  return mAccount.changeUserInfoWithType(type, value);
}

void ManagerHallAccountServices::logOut() { mAccount.logOut(); }

void ManagerHallAccountServices::removeSaveUserItemPassword(const std::string& loginName) {
  mWeb.removeSaveUserItemPassword(loginName);
}

bool ManagerHallAccountServices::hasNewVersion() const { return mWeb.hasNewVersion(); }

// A manager with no update content gives an empty string.
std::string ManagerHallAccountServices::updateContent() const { return mWeb.updateContent().value_or(""); }

// Each host is read once, when process() is called; later changes to the setting are not seen.
HallWebHosts HallWebHosts::process() {
  HallWebHosts hosts;
  hosts.product = webHostAddress(QVWebHost::kProduct);
  hosts.passport = webHostAddress(QVWebHost::kPassport);
  hosts.vip = webHostAddress(QVWebHost::kVip);
  hosts.problemReport = webHostAddress(QVWebHost::kProblemReport);
  hosts.customerService = webHostAddress(QVWebHost::kCustomerService);
  hosts.report = webHostAddress(QVWebHost::kReport);
  return hosts;
}

// Example: a sender at x 10, y 200 with height 30 and rise 150 gives the point {10, 80}.
MenuPoint menuPoint(const WindowFrame& sender, int rise) { return {sender.x, sender.y + sender.height - rise}; }

QMHallAccountController::QMHallAccountController(QMBaseWindowController& hall, IHallHeaderView& header,
                                                 HallAccountEnvironment environment)
    : mHall(hall), mHeader(header), mEnvironment(std::move(environment)), mServices(*mEnvironment.services) {
  assert(mEnvironment.services && mEnvironment.defaults && mEnvironment.viewUitily &&
         "the hall's account actions need their managers, settings and view utility");
}

QMHallAccountController::~QMHallAccountController() = default;

void QMHallAccountController::run(const std::function<void()>& hook) {
  // Unset hooks are skipped, so every optional environment callback may be left empty.
  if (hook) hook();
}

void QMHallAccountController::tip(const std::string& text) { mHall.addTipView(text); }

bool QMHallAccountController::isGuest() const {
  const std::shared_ptr<QVCurrentUserItem> user = mServices.currentUser();
  // No signed-in user counts as a guest.
  return !user || user->isGuest();
}

void QMHallAccountController::updateUserContent() {
  const std::shared_ptr<QVCurrentUserItem> user = mServices.currentUser();
  const std::optional<std::string> level =
      user ? QMViewUitily::userLevelImageName(user->peerLevel(), user->vipLevel()) : std::nullopt;
  mHeader.setLevelImage(level);
  // The default photo goes first; loadPhoto keeps it shown until the user's picture arrives.
  mHeader.showDefaultPhoto();
  if (user) {
    const std::int32_t photoNum = user->storedPhoneNum();
    mHeader.loadPhoto(user->photoUrl(), QMViewUitily::photoSaveType(photoNum));
  }
  mHeader.setName(user ? user->name() : std::string());
  // Without a level icon the name takes the icon's place.
  mHeader.setNameX(level ? kNameXBesideIcon : mHeader.levelIconX());
  mHeader.setMood(user ? user->moodContent() : std::string());
}

void QMHallAccountController::moodDidChange(const std::string& text) {
  // The header is rewritten only when cutText returns a value.
  if (const std::optional<std::string> cut = QMUserInfoWindowController::cutText(text, QMUserInfoWindowController::kMoodLimit)) {
    mHeader.setMood(*cut);
  }
}

bool QMHallAccountController::moodShouldEndEditing(const std::string& text) {
  bool sent = false;
  if (isGuest()) {
    tip(kGuestMoodText);
  } else {
    // Any code besides the three handled ones falls to default without a tip, leaving sent false,
    // so the user's stored mood comes back.
    switch (mServices.changeUserInfoWithType(kMoodType, text)) {
      case QVOMGWebClientManager::kRequestSent:
        sent = true;
        break;
      case QVOMGWebClientManager::kNoNetwork:
        tip(kNoNetworkText);
        break;
      case QVOMGWebClientManager::kForbiddenWord:
        tip(kForbiddenMoodText);
        break;
      default:
        break;
    }
  }
  // A mood on its way stays as typed until the account manager reports
  // what was kept (updateUserContent); one that was not sent gives way to
  // the mood the user has. An emptied field would look like a lost mood.
  if (!sent) {
    const std::shared_ptr<QVCurrentUserItem> user = mServices.currentUser();
    mHeader.setMood(user ? user->moodContent() : std::string());
  }
  // Returning true lets editing end even after a failed send.
  return true;
}

void QMHallAccountController::backgroundClicked() { mHeader.clearFirstResponder(); }

HallMenu QMHallAccountController::moreInfoMenu() {
  // Each call builds fresh items whose closures capture this, so a menu must not be run after the
  // controller is gone; the rise feeds menuPoint.
  HallMenu menu{kMenuTitle, {}, kInfoMenuRise};
  menu.items = {
      {"联系客服", "connectKeFu", [this] { connectKeFu(); }},
      {"加盟代理", "joiningAgent", [this] { joiningAgent(); }},
      {"我要举报", "report", [this] { report(); }},
      {"房间保修", "roomWarranty", [this] { roomWarranty(); }},
      {"免责申明", "disclaimerAction", [this] { disclaimerAction(); }},
      {"关于", "aboutAction", [this] { aboutAction(); }},
  };
  return menu;
}

HallMenu QMHallAccountController::moreMenu() {
  HallMenu menu{kMenuTitle, {}, kAccountMenuRise};
  menu.items = {
      {"个人设置", "showUserInfoDetailView", [this] { showUserInfoDetailView(); }},
      {"意见反馈", "feedBack", [this] { feedBack(); }},
      {"检测升级", "upgradeAction", [this] { upgradeAction(); }},
      {"退出账号", "logOutQuaver", [this] { logOutQuaver(); }},
  };
  return menu;
}

void QMHallAccountController::openPage(const std::string& host, const char* path) {
  // Only an http or https address reaches the browser.
  mHall.openWebPage(host + path);
}

// The host and path are joined with nothing added; every path starts with a slash, so a host
// written without a trailing slash joins cleanly.
void QMHallAccountController::officialWebsiteAction() { openPage(mEnvironment.hosts.product, kOfficialWebsitePath); }
void QMHallAccountController::showHallList() { openPage(mEnvironment.hosts.product, kHallListPath); }
void QMHallAccountController::changePassword() { openPage(mEnvironment.hosts.passport, kChangePasswordPath); }
void QMHallAccountController::joiningAgent() { openPage(mEnvironment.hosts.vip, kJoiningAgentPath); }
void QMHallAccountController::roomWarranty() { openPage(mEnvironment.hosts.problemReport, kRoomWarrantyPath); }
void QMHallAccountController::connectKeFu() { openPage(mEnvironment.hosts.customerService, kCustomerServicePath); }
void QMHallAccountController::report() { openPage(mEnvironment.hosts.report, kReportPath); }

void QMHallAccountController::showUserInfoDetailView() {
  if (isGuest()) {
    tip(kGuestProfileText);
    return;
  }
  // The factory runs only while no profile window is held; a missing factory or a null result
  // shows nothing, and the next click tries again.
  if (!mProfile && mEnvironment.windows.profile) mProfile = mEnvironment.windows.profile();
  if (mProfile) fadeIn(mProfile->window());
}

void QMHallAccountController::feedBack() {
  if (!mFeedback && mEnvironment.windows.feedback) mFeedback = mEnvironment.windows.feedback();
  if (mFeedback) fadeIn(mFeedback->window());
}

void QMHallAccountController::showRechargeView() { showRechargeWindow(mRecharge, mEnvironment.windows.recharge); }

void QMHallAccountController::disclaimerAction() {
  if (mEnvironment.disclaimerPanel) fadeIn(mEnvironment.disclaimerPanel());
}

void QMHallAccountController::aboutAction() {
  // The program's own about window, as the application menu opens it.
  if (mEnvironment.appDelegate != nullptr) mEnvironment.appDelegate->showAbout();
}

void QMHallAccountController::upgradeAction() {
  // Uses the last check's answer; no new check is made here.
  if (!mServices.hasNewVersion()) {
    tip(kLatestVersionText);
    return;
  }
  mHall.showUpgradeAlert(mServices.updateContent(), false);
}

void QMHallAccountController::launchHaldenZell() {
  // A missing defaults object, an empty or missing setting, no runner, or a runner that returns
  // false all lead to the same tip.
  const std::string command =
      mEnvironment.defaults != nullptr ? mEnvironment.defaults->stringForKey(keys::kChatClientCommand).value_or("") : "";
  if (command.empty() || !mEnvironment.runCommand || !mEnvironment.runCommand(command)) tip(kNoChatClientText);
}

void QMHallAccountController::logOutQuaver() {
  // The defaults pointer is dereferenced unchecked; the saved account's password is removed under
  // the value stored at the UDID key, and the settings are synchronized before the login ends.
  QVUserDefaults& defaults = *mEnvironment.defaults;
  defaults.removeObjectForKey(keys::kPassword);
  mServices.removeSaveUserItemPassword(defaults.stringForKey(keys::kUDID).value_or(""));
  defaults.synchronize();
  endLogin(std::nullopt);
}

// Unlike logOutQuaver, this keeps the stored password and passes a tip to the login window.
void QMHallAccountController::logOutQuaverWithSequeeze() { endLogin(std::string(kSqueezedOutText)); }

void QMHallAccountController::endLogin(const std::optional<std::string>& tipText) {
  // The order is the account manager, then the room view, then the delegate.
  mServices.logOut();
  run(mEnvironment.closeRoomView);
  // The delegate drops the hall, and with it this controller: nothing may
  // follow this call.
  if (mEnvironment.appDelegate != nullptr) mEnvironment.appDelegate->reopenLoginWindow(tipText);
}

void QMHallAccountController::windowDidDeminiaturize() { run(mEnvironment.clearBadge); }

void QMHallAccountController::OnUserSequeezeLogOut(std::int64_t userID) {
  const std::shared_ptr<QVCurrentUserItem> user = mServices.currentUser();
  // A squeeze for any other ID, or one that arrives with no user signed in, is ignored.
  if (user && user->ID() == userID) logOutQuaverWithSequeeze();
}

void QMHallAccountController::OnFeedBackResult(bool success) {
  // The result is dropped when the feedback window was never made.
  if (mFeedback) mFeedback->feedBackResult(success);
}

void QMHallAccountController::OnChgUserInfo(bool success, const std::string& reason, std::int32_t type) {
  if (mProfile) mProfile->chgUserInfo(success, reason, type);
  // The header reloads after the profile window has heard the result, then the room header is
  // refreshed.
  updateUserContent();
  run(mEnvironment.refreshRoomHeader);
}

void QMHallAccountController::OnChgUserPhoto(std::int32_t result) {
  if (mProfile) mProfile->chgUserPhoto(result);
  // Here the room header is refreshed before the hall header.
  run(mEnvironment.refreshRoomHeader);
  updateUserContent();
}

// The own user's info may come after a room window was filled (a room entered
// right after signing in): that window's header would keep showing nothing.
void QMHallAccountController::OnUserInfo(std::int64_t userID) {
  // The hall header reloads for any user ID; the room header only for the signed-in user's own.
  updateUserContent();
  const std::shared_ptr<QVCurrentUserItem> user = mServices.currentUser();
  if (user && user->ID() == userID) run(mEnvironment.refreshRoomHeader);
}

void QMHallAccountController::OnUserBalance() { run(mEnvironment.refreshRoomHeader); }

}  // namespace qv::ui
