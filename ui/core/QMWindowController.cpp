/*
 * Drives the login window: fills the name, password and photo from saved settings, keeps the
 * save-password and auto-login boxes in step with the keyring, sends logins to the account service
 * and explains its answers with tips. windowDidLoad makes the controller both the account and the
 * web delegate before any automatic login, and answerHere repeats the account role for logins that
 * start earlier. The destructor clears each role only if it still points here. Keyring passwords
 * can arrive later through the secrets notification; secretsChanged then fills untouched fields
 * and starts an automatic login that was waiting for them. A successful login closes the window
 * through the application delegate on a later turn.
 */
#include "ui/core/QMWindowController.h"

#include <cassert>
#include <map>
#include <utility>

#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUitily.h"
#include "client/model/QVUserItem.h"
#include "client/platform/Log.h"
#include "client/platform/SecretStore.h"
#include "client/services/QVOMGWebClientManager.h"
#include "ui/core/ImageCache.h"
#include "ui/core/LoginItems.h"
#include "ui/core/LoginServices.h"
#include "ui/core/QMAppDelegate.h"
#include "ui/core/QMViewUitily.h"
#include "ui/core/WebAddress.h"

namespace qv::ui {

namespace {

using Account = QVOMGWebClientManager;

// Login answers that the window explains.
constexpr std::int32_t kWrongPassword = 2;
// For these two codes the server's own reason text is shown; each code in kFailures gets the
// generic failure tip.
constexpr std::int32_t kServerReason = 5;
constexpr std::int32_t kServerReasonToo = -97;
constexpr std::int32_t kFailures[] = {105, -99, -98, -96, -1};

}  // namespace

QMWindowController::QMWindowController(ISheetWindow& window, BaseWindowServices services, ILoginWindowView& view,
                                       LoginWindowEnvironment environment)
    : QMBaseWindowController(window, std::move(services)),
      mView(view),
      mEnvironment(std::move(environment)),
      mServices(*mEnvironment.services),
      mSwitches(mEnvironment.uitily->userDefaults()),
      mPagePolicy(mEnvironment.passportHost) {
  // The assert only runs in debug builds, and the initializers above have already dereferenced
  // both pointers.
  assert(mEnvironment.services && mEnvironment.uitily && "the login window needs its managers and settings");
}

QMWindowController::~QMWindowController() {
  // Each role is cleared only while it still points at this controller, so a role another object
  // has taken over is left alone. The casts pick the matching base so the pointer comparison is
  // between like types.
  if (mServices.accountDelegate() == static_cast<QVOMGWebClientDelegate*>(this)) mServices.setAccountDelegate(nullptr);
  if (mServices.webDelegate() == static_cast<QVWebClientDelegate*>(this)) mServices.setWebDelegate(nullptr);
}

bool QMWindowController::rememberAvailable() const { return mEnvironment.uitily->canRememberPassword(); }

void QMWindowController::awakeFromNib() { updateUserInfo(); }

void QMWindowController::showPhoto(std::int32_t photoNum, std::int64_t userID) {
  // The address and the save type follow the view utility's rules: a stock photo is cached for
  // good, an uploaded one as temporary.
  mView.loadPhoto(services().viewUitily->photoImageURL(photoNum, userID), QMViewUitily::photoSaveType(photoNum));
}

void QMWindowController::updateUserInfo() {
  const QVUserDefaults& defaults = mEnvironment.uitily->userDefaults();
  // The default photo goes up first so an earlier account's photo never lingers when no photo
  // number is saved.
  mView.showDefaultPhoto();
  // Before any login there is no photo to fetch: the default stays.
  if (const std::optional<std::int64_t> photoNum = defaults.integerForKey(keys::kPhotoNum)) {
    // A missing user ID becomes 0. For a stock photo the ID plays no part, so photo 7 loads
    // "7.png".
    showPhoto(static_cast<std::int32_t>(*photoNum), defaults.integerForKey(keys::kUserID).value_or(0));
  }
  mView.setNameText(defaults.stringForKey(keys::kUDID).value_or(""));
  mView.setPasswordText(defaults.stringForKey(keys::kPassword).value_or(""));
  updateSaveInfo();
}

void QMWindowController::updateSaveInfo() {
  const bool available = rememberAvailable();
  const LoginSwitchState state = mSwitches.state();
  mView.setRememberAvailable(available);
  // Without a keyring both boxes show unchecked, whatever the stored switches say.
  mView.setSaveChecked(available && state.savePassword);
  mView.setAutoLoginChecked(available && state.autoLogin);
}

void QMWindowController::windowDidLoad() {
  // A remembered account leaves only the password to type: keys typed into
  // the name box would join the name.
  if (mView.nameText().empty()) {
    mView.focusName();
  } else {
    mView.focusPassword();
  }
  // The program starts with this window, where the login switches take
  // effect (an automatic login below).
  LoginItems loginItems(LoginItems::folderOf(mEnvironment.uitily->paths()), LoginItems::runningProgram());
  // agreeAutoLaunchAtStart is handed the login items of the running program's folder, and
  // loginItems lives to the end of this method.
  LoginSwitches(mEnvironment.uitily->userDefaults(), &loginItems).agreeAutoLaunchAtStart();
  // Both roles first: the answer to an automatic login must find the window.
  mServices.setAccountDelegate(this);
  mServices.setWebDelegate(this);
  // The version check and the illegal-word fetch are skipped when the network is unreachable; the
  // automatic login below is still tried.
  if (mEnvironment.uitily->examineNetWorkStatus() != kNetworkNotReachable) {
    mServices.getQuaverVersionIsCheckNetWork(false);
    mServices.getIllegalWordZLW();
  }
  updateSaveInfo();
  // The keyring answers in the background: the window takes events
  // meanwhile, and shows the passwords when they come.
  mSecretsObserver = services().viewUitily->notifications().addObserver(
      kSecretsChangedNotification, [this](const Notification&) { secretsChanged(); });
  // Without a keyring no password was kept, so an automatic login could
  // only be refused.
  if (rememberAvailable() && mSwitches.state().autoLogin) {
    // An empty password means the keyring has not answered yet, so the login is left for
    // secretsChanged.
    if (mView.passwordText().empty()) {
      mAutoLoginWaiting = true;
    } else {
      loginAction();
    }
  }
  reloadAccountList();
  mView.setNameText(mEnvironment.uitily->userDefaults().stringForKey(keys::kUDID).value_or(""));
}

void QMWindowController::secretsChanged() {
  updateSaveInfo();
  // Accounts are matched by UDID; an account missing from the saved map keeps the password it
  // already had.
  const std::map<std::string, QVSavedAccount> saved = mEnvironment.uitily->savedAccounts().accounts();
  for (QVSavedAccount& account : mAccounts) {
    if (const auto found = saved.find(account.UDID); found != saved.end()) account.Password = found->second.Password;
  }
  const QVUserDefaults& defaults = mEnvironment.uitily->userDefaults();
  // Only a field the user has not touched: the name still the saved one and
  // no password typed.
  if (mView.passwordText().empty() && mView.nameText() == defaults.stringForKey(keys::kUDID).value_or("")) {
    mView.setPasswordText(defaults.stringForKey(keys::kPassword).value_or(""));
  }
  if (mAutoLoginWaiting && !mView.passwordText().empty()) {
    // The flag is cleared first so a later notification cannot start a second login. The switch is
    // checked again because the user may have turned auto login off while waiting.
    mAutoLoginWaiting = false;
    if (rememberAvailable() && mSwitches.state().autoLogin) loginAction();
  }
}

bool QMWindowController::windowShouldClose() {
  services().terminate();
  // Returning false keeps the window open; quitting is left to terminate.
  return false;
}

void QMWindowController::loginAction() { loginWithName(mView.nameText(), mView.passwordText()); }

// Returns true only when a tip was shown, so callers stop there.
bool QMWindowController::tipForImmediateAnswer(std::int32_t code) {
  if (code == Account::kEmptyField) {
    addTipView(kEmptyFieldsText);
  } else if (code == Account::kNoNetwork) {
    addTipView(kNoNetworkText);
  } else {
    return false;
  }
  return true;
}

void QMWindowController::answerHere() {
  // A login may start before the window's load made it the delegate (a
  // click in its first moment): its answer must still come here, or the
  // window would wait for ever.
  if (mServices.accountDelegate() != static_cast<QVOMGWebClientDelegate*>(this)) mServices.setAccountDelegate(this);
}

void QMWindowController::loginWithName(const std::string& name, const std::string& password) {
  answerHere();
  const std::int32_t code = mServices.loginWithUserName(name, password);
  // Any other code that is not kLoginSent ends silently. Only a sent login clears the focus and
  // starts the running animation, which OnLoginWithType stops.
  if (tipForImmediateAnswer(code) || code != Account::kLoginSent) return;
  mView.clearFirstResponder();
  mView.animate(kLoginRunning);
}

void QMWindowController::loginWithGuestAction() {
  answerHere();
  const std::int32_t code = mServices.loginWithGuest();
  if (tipForImmediateAnswer(code) || code != Account::kLoginSent) return;
  // Unlike loginWithName, a guest login starts no running animation.
  mView.clearFirstResponder();
}

void QMWindowController::chirrupLoginAction() {
  mView.closeLoginPanel();
  mView.openLoginPanel(mPagePolicy.pageAddress(LoginPagePolicy::kChirrupLoginPath));
}

void QMWindowController::qqLoginAction() {
  mView.closeLoginPanel();
  mView.openLoginPanel(mPagePolicy.pageAddress(LoginPagePolicy::kQQLoginPath));
}

bool QMWindowController::SetLoginInfo(const std::string& pageAddress, const std::string& name,
                                      const std::string& password) {
  // Only a page the policy trusts may hand over an account. A refusal logs the page's origin
  // alone, never the name or the password.
  if (!mPagePolicy.isTrustedPage(pageAddress)) {
    Log("web login: an account handed over by %s refused: not the passport host's page",
        webOrigin(pageAddress).value_or("a page of no web origin").c_str());
    return false;
  }
  mView.closeLoginPanel();
  loginWithName(name, password);
  return true;
}

void QMWindowController::swicthSavePasswordAction(bool on) {
  // The switch returns the state of both boxes, since changing one can change the other, and the
  // view shows that state rather than `on`.
  const LoginSwitchState state = mSwitches.switchSavePassword(on);
  // Turning saving off also removes the saved password of the name now in the box; turning it on
  // saves nothing here.
  if (!on) mServices.removeSaveUserItemPassword(mView.nameText());
  mView.setSaveChecked(state.savePassword);
  mView.setAutoLoginChecked(state.autoLogin);
}

void QMWindowController::swicthAutoLoginAction(bool on) {
  const LoginSwitchState state = mSwitches.switchAutoLogin(on);
  mView.setSaveChecked(state.savePassword);
  mView.setAutoLoginChecked(state.autoLogin);
}

void QMWindowController::swicthLoginType(bool on) {
  mView.setNamePlaceholder(on ? kChirrupPlaceholder : kQuaverPlaceholder);
  // Changing the login type refills the fields and the photo from settings.
  updateUserInfo();
}

void QMWindowController::openPage(const char* path) {
  openWebPage(mPagePolicy.pageAddress(path));
}

void QMWindowController::registerAction() { openPage(LoginPagePolicy::kRegisterPath); }

void QMWindowController::forgetPassword() { openPage("/"); }

void QMWindowController::qqguanjia() { openWebPage(mEnvironment.securityToolHost + kSecurityToolPath); }

void QMWindowController::logOutApp() { services().terminate(); }

void QMWindowController::enterHallWindowController() {
  QMViewUitily* viewUitily = services().viewUitily;
  // The close runs on a later turn, so the controller is not torn down while OnLoginWithType is
  // still running. If the application delegate is not set yet, nothing closes.
  later([viewUitily](QMBaseWindowController& /*self*/) {
    if (QMAppDelegate* delegate = viewUitily->appDelegate()) delegate->closeLoginWindowController();
  });
}

int QMWindowController::numberOfVisibleItems(std::size_t count) {
  // Counts up to kMaxVisibleAccounts are shown whole; larger ones are capped. The comparison is
  // made in size_t, so a huge count cannot overflow the int.
  return count <= static_cast<std::size_t>(kMaxVisibleAccounts) ? static_cast<int>(count) : kMaxVisibleAccounts;
}

void QMWindowController::reloadAccountList() {
  mAccounts.clear();
  std::vector<std::string> names;
  // Names and mAccounts are filled in the same order, so a combo box index maps straight to its
  // account.
  for (auto& [name, account] : mEnvironment.uitily->savedAccounts().accounts()) {
    names.push_back(name);
    mAccounts.push_back(std::move(account));
  }
  mView.setAccountList(names, numberOfVisibleItems(names.size()), !names.empty());
}

void QMWindowController::comboBoxSelectionDidChange(int index) {
  // A negative index, as for no selection, or one past the list is ignored.
  if (index < 0 || static_cast<std::size_t>(index) >= mAccounts.size()) return;
  const QVSavedAccount& account = mAccounts[static_cast<std::size_t>(index)];
  mView.setNameText(account.UDID);
  mView.setPasswordText(account.Password);
  showPhoto(account.photoNum, account.UserID);
}

// Every change reported here empties the password box.
void QMWindowController::controlTextDidChange() { mView.setPasswordText(""); }

void QMWindowController::OnLoginWithType(std::int32_t result, std::int64_t /*userID*/,
                                         const std::string& failReason) {
  // The animation stops for every answer, including codes that get no tip.
  mView.animate(kLoginIdle);
  if (result == Account::kLoginSucceeded) {
    enterHallWindowController();
  } else if (result == kWrongPassword) {
    addTipView(kWrongPasswordText);
  } else if (result == kServerReason || result == kServerReasonToo) {
    // A server that gives no reason still gets the failure explained.
    addTipView(failReason.empty() ? kLoginFailedText : failReason);
  } else if (std::ranges::find(kFailures, result) != std::end(kFailures)) {
    addTipView(kLoginFailedText);
  } else if (result == Account::kLoginTimedOut) {
    addTipView(kLoginTimedOutText);
  }
}

}  // namespace qv::ui
