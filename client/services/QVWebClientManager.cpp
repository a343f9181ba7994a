/*
 * Hosts the client's web requests and launch and quit chores as the one manager reached through
 * `defaultWebClient`. Construction resolves service hosts, keys and the word-file cipher, builds
 * the engine and promotion manager, and restores stored state. Each request it starts names the
 * manager as the engine's client. `receiveData` and `receiveErro` then route by substrings of the
 * request address: update check, word file, hall data or operator query. Results go to the
 * delegate directly or through `postLater`, whose weak reference keeps a posted call from reaching
 * a destroyed manager.
 */
#include "client/services/QVWebClientManager.h"

#include <any>
#include <cassert>
#include <cstdlib>
#include <map>

#include "RoomKernel/base/Endpoints.h"
#include "RoomKernel/base/KernelConfig.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVFlowNumItem.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "client/platform/MainLoop.h"
#include "client/services/QVHTTPClient.h"
#include "client/services/QVProcessPeers.h"
#include "client/services/QVWebAddress.h"
#include "client/services/QVWebClientPeers.h"
#include "client/services/QVWebHosts.h"
#include "illegalword/WordFileFormat.h"
#include "illegalword/WordFileReader.h"

namespace qv {
namespace {

// The operator code is the single character that follows this mark in the answer.
constexpr char kOperatorMark[] = "isp_nu=";
constexpr std::string_view kWordFileResource = "Word_410";
constexpr std::string_view kWordFileType = "zlw";
constexpr long kHttpOk = 200;

// The operator codes of the "联通" network; every other code is "电信".
bool isUnicomCode(int code) { return code == 4 || code == 5; }

// Views the same bytes without copying, so the text must outlive the span.
std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::optional<QVVersionAnswer> versionAnswerFromText(std::string_view text) {
  const std::map<std::string, std::string> values = QVStringCategory::keyValues(text);
  const auto version = values.find("update_ver");
  // A version is what makes an answer: without one nothing is compared, so
  // an odd page never prompts an upgrade.
  if (version == values.end()) return std::nullopt;
  // A missing key gives an empty string, so only "update_ver" is required.
  const auto value = [&](const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
  };
  return QVVersionAnswer{version->second, value("wnd_detail"), value("file_path"),
                         QVStringCategory::intValue(value("update_type"))};
}

std::optional<int> operatorCodeFromAnswer(std::string_view text) {
  const std::size_t mark = text.find(kOperatorMark);
  if (mark == std::string_view::npos) return std::nullopt;
  // For "a&isp_nu=4&b", `at` points at "4" and the code is 4. A mark at the very end gives
  // nullopt, and "isp_nu=12" reads only "1".
  const std::size_t at = mark + std::string_view(kOperatorMark).size();
  if (at >= text.size()) return std::nullopt;
  return QVStringCategory::intValue(text.substr(at, 1));
}

QVWebClientManager::QVWebClientManager(Environment environment)
    : mSession(*environment.session),
      mCurrentVersion(std::move(environment.currentVersion)),
      mOperatorHost(webHostAddress(QVWebHost::kOperator, *environment.endpoints)),
      mUpdateHost(webHostAddress(QVWebHost::kUpdate, *environment.endpoints)),
      mChatHost(webHostAddress(QVWebHost::kChat, *environment.endpoints)),
      mListHost(webHostAddress(QVWebHost::kList, *environment.endpoints)),
      mMobileListHost(webHostAddress(QVWebHost::kMobileList, *environment.endpoints)),
      mHallInfoHost(webHostAddress(QVWebHost::kHallInfo, *environment.endpoints)),
      mProductHost(webHostAddress(QVWebHost::kProduct, *environment.endpoints)),
      mKeys(std::move(environment.keys)),
      mWordFileCipher(roomkernel::kRoomFrameKey, roomkernel::kRoomFrameKeyLength),
      mEngine(mSession.loop(), *environment.http, mSession.uitily(), environment.requestTimeOut),
      mPromotion(QVPromotionManager::Environment{
          &mSession, &mEngine, environment.http, &mKeys,
          webHostAddress(QVWebHost::kStatistics, *environment.endpoints), mCurrentVersion,
          environment.quitReportBudget}),
      mNewVersion(mCurrentVersion),
      mAlive(std::make_shared<QVWebClientManager*>(this)) {
  // `isNewVersionWithLocal` stores the running version as it checks, so this is true only on the
  // first construction after a version change.
  mIsFirstLaunch = isNewVersionWithLocal();
  mActivityList = mSession.uitily().localListWithFileName(archives::kActivityList);
  // Starts as a copy of the loaded list.
  mPeriousActivityList = mActivityList;
  // An archived flow item is restored and its counts refreshed; without one a fresh item is made.
  if (const std::optional<nlohmann::json> archived = mSession.uitily().localFlowNumItem()) {
    mFlowNumItem = QVFlowNumItem::initWithCoder(*archived, mSession);
    mFlowNumItem->refreshAllNum();
  } else {
    mFlowNumItem = std::make_shared<QVFlowNumItem>(mSession);
  }
  // The destructor resets this to null, so the utility never calls a destroyed manager.
  mSession.uitily().setDelegate(this);
  // Known before the network watch starts at launch: on a network without
  // a default route, a route to one of them still counts.
  mSession.uitily().setServerHosts(
      serviceHosts(*environment.endpoints, [](const char* name) -> const char* { return std::getenv(name); }));
}

QVWebClientManager::~QVWebClientManager() {
  // Delayed calls capture a raw `this` (see `postLaterDelayed`), so they must be cancelled before
  // the manager goes.
  mSession.loop().cancelAllDelayed(this);
  mSession.uitily().setDelegate(nullptr);
  if (mDelegate != nullptr) setDelegate(nullptr);
  // Answers still in flight to this manager are dropped rather than delivered to a destroyed
  // object.
  mEngine.forgetClient(this);
}

QVWebClientManager& QVWebClientManager::defaultWebClient() {
  // The HTTP client ends with the process, its thread joined; the manager is
  // never destroyed: the managers built on it may be reached until the
  // process ends, whatever the order of static destructors.
  static QVHTTPClient http(defaultMainLoop());
  // Function-local statics are initialised once, even when first reached from several threads.
  static QVWebClientManager* manager = [] {
    Environment environment;
    environment.session = &QVSession::defaultSession();
    environment.http = &http;
    environment.endpoints = &ProcessEndpoints();
    environment.keys = QVServiceKeys::load(defaultPaths().bundleResource("serviceKeys", "json"));
    auto* made = new QVWebClientManager(std::move(environment));
    made->setPeers(&QVProcessPeers::defaultPeers());
    return made;
  }();
  return *manager;
}

// One delegate receives the manager's, the network status and the hall callbacks; passing null
// detaches all three.
void QVWebClientManager::setDelegate(QVWebClientDelegate* delegate) {
  mDelegate = delegate;
  mSession.uitily().setNetworkStatusDelegate(delegate);
  mSession.setHallDelegate(delegate);
}

std::shared_ptr<QVCurrentUserItem> QVWebClientManager::currentUserItem() const {
  return mSession.currentUserItem();
}

void QVWebClientManager::setCurrentUserItem(std::shared_ptr<QVCurrentUserItem> user) {
  mSession.setCurrentUserItem(std::move(user));
}

void QVWebClientManager::didFinishLaunching() {
  Log("mac os model版本号：1.0.0.1033");
  QVUitily& uitily = mSession.uitily();
  // Promotion setup and placing the bundled word file run only when the first-launch defaults are
  // applied.
  if (uitily.applyFirstLaunchDefaults()) {
    mPromotion.setup();
    moveIllegalWordZlw();
  }
  uitily.detectionReachabilityChanged();
  uitily.applyEveryLaunchSettings(mCurrentVersion);
  uitily.userDefaults().synchronize();
  mPromotion.sendSetuptime();
  if (mPeers != nullptr) mPeers->addTransactionObserver();
  uitily.deleteFileAtTemporary();
  uitily.createFileAtApplicationResource();
  // Runs last, after settings and network watching are in place.
  getNetWorkType();
}

void QVWebClientManager::applicationWillTerminate() {
  mPromotion.sendPromotion(true);
  logOutQuaver();
  if (mPeers != nullptr) mPeers->closePlayer();
  // The process may end once this returns: not with the engine half-open
  // on another thread.
  if (mPeers != nullptr) mPeers->finishEngineWork();
  QVUitily& uitily = mSession.uitily();
  uitily.deleteFileAtTemporary();
  // The settings and archives are written behind their changes; the process
  // may end without running destructors once this returns. Every file goes
  // before the keyring is waited for (the settings' flush does that last,
  // within the keyring's limit): a quit ended by force while the keyring
  // says nothing must find the files written.
  const bool accounts = uitily.savedAccounts().flush();
  // Each flush runs whatever the others return, and the results are reported together below.
  const bool archives = uitily.flushArchives();
  const bool settings = uitily.userDefaults().flush();
  std::string lost;
  // Failed flushes are named in this order. For example, settings and archives failing gives "the
  // settings, the stored lists".
  for (const auto& [written, what] : {std::pair{settings, "the settings"}, std::pair{accounts, "the saved accounts"},
                                      std::pair{archives, "the stored lists"}}) {
    if (!written) lost += std::string(lost.empty() ? "" : ", ") + what;
  }
  if (!lost.empty()) Log("quit: the last changes to %s could not be saved (the lines above say why)", lost.c_str());
}

void QVWebClientManager::logOutQuaver() {
  if (mPeers != nullptr) mPeers->logOut();
  setCurrentUserItem(nullptr);
}

void QVWebClientManager::send(const std::string& address) {
  // Set right before sending, so the engine records this manager as the client. The address is
  // passed unescaped, so it must already be escaped: a host plus a constant path, or
  // `webAddressWithQuery` output.
  mEngine.setHttpDelegate(this);
  mEngine.NEWAPI(address, std::nullopt);
}

bool QVWebClientManager::getNetWorkType() {
  // Once an operator answer has been taken in, no further query is sent; the result is false then.
  if (mNetworkTypeDate) return false;
  send(mOperatorHost + kOperatorQueryPath);
  return true;
}

void QVWebClientManager::getQuaverVersionIsCheckNetWork(bool /*checkNetwork*/) {
  // `p_id` and `ver` are escaped one by one by `webAddressWithQuery`.
  send(webAddressWithQuery(
      mUpdateHost + kUpdatePath,
      {{"p_id", std::to_string(QVUitilyText::quaverProductID())}, {"ver", mCurrentVersion}}));
}

void QVWebClientManager::getIllegalWordZLW() { send(mChatHost + kWordFilePath); }

bool QVWebClientManager::moveIllegalWordZlw() {
  QVUitily& uitily = mSession.uitily();
  return uitily.moveFileToApplicationResourceWithPath(
      uitily.pathWithName(kWordFileResource, kWordFileType), illegalword::kWordFileName);
}

bool QVWebClientManager::isNewVersionWithLocal() {
  QVUserDefaults& defaults = mSession.uitily().userDefaults();
  // An absent stored version also differs, so a fresh install counts as new.
  if (defaults.stringForKey(keys::kLocalVersion) == mCurrentVersion) return false;
  defaults.setString(keys::kLocalVersion, mCurrentVersion);
  defaults.synchronize();
  return true;
}

std::string QVWebClientManager::networkTypeString() const {
  // Codes 4 and 5 give the first text; any other value, including one never set by an answer,
  // gives the second.
  return isUnicomCode(mNetworkType) ? "联通" : "电信";
}

std::optional<std::string> QVWebClientManager::getDeviceToken() {
  QVUserDefaults& defaults = mSession.uitily().userDefaults();
  // Synchronised first so the read sees the latest stored value.
  defaults.synchronize();
  return defaults.stringForKey(keys::kToken);
}

void QVWebClientManager::saveDeviceToken(const std::optional<std::string>& token) {
  // Nullopt leaves the stored token as it was.
  if (token) mSession.uitily().userDefaults().setString(keys::kToken, *token);
}

void QVWebClientManager::removeSaveUserItemPassword(std::string_view loginName) {
  mSession.uitily().savedAccounts().blankPassword(loginName);
}

void QVWebClientManager::logOutCurrentUser() {
  QVUitily& uitily = mSession.uitily();
  QVUserDefaults& defaults = uitily.userDefaults();
  defaults.setBool(keys::kIsLogOut, true);
  defaults.removeObjectForKey(keys::kPassword);
  if (const std::optional<std::string> name = defaults.stringForKey(keys::kUDID)) {
    if (const std::optional<QVSavedAccount> account = uitily.savedAccounts().account(*name)) {
      uitily.savedAccounts().removeAccount(*name);
      // Only a microblog account also blanks the stored UDID.
      if (account->chirrup) defaults.setString(keys::kUDID, "");
    }
  }
  defaults.synchronize();
  if (mPeers != nullptr) mPeers->logOut();
  setCurrentUserItem(nullptr);
}

void QVWebClientManager::OnStoreRoomListRefresh() {
  postToDelegate(&QVWebClientDelegate::OnStoreRoomListRefresh);
}

void QVWebClientManager::OnRecentRoomListRefresh() {
  postToDelegate(&QVWebClientDelegate::OnRecentRoomListRefresh);
}

void QVWebClientManager::postToDelegate(void (QVWebClientDelegate::*method)()) {
  postLater([method](QVWebClientManager& manager) {
    // The delegate is checked when the call runs, not when it is posted, so a delegate cleared in
    // between receives nothing.
    if (manager.mDelegate != nullptr) (manager.mDelegate->*method)();
  });
}

void QVWebClientManager::postLater(std::function<void(QVWebClientManager&)> call) {
  std::weak_ptr<QVWebClientManager*> alive = mAlive;
  mSession.loop().post([alive, call = std::move(call)] {
    // A destroyed manager makes `lock()` fail, and the call is skipped.
    if (const std::shared_ptr<QVWebClientManager*> manager = alive.lock()) call(**manager);
  });
}

void QVWebClientManager::postLaterDelayed(const char* key, Duration delay,
                                          std::function<void(QVWebClientManager&)> call) {
  // Cancelled by the destructor, so it never outlives the manager.
  mSession.loop().cancelDelayed(this, key);
  // The earlier call under the same key is cancelled, so at most one call per key waits.
  mSession.loop().postDelayed(this, key, delay, [this, call = std::move(call)] { call(*this); });
}

void QVWebClientManager::clearData() {
  setCurrentUserItem(nullptr);
  // Later requests sent without setting a client have none; requests already in flight keep the
  // client they recorded.
  mEngine.setHttpDelegate(nullptr);
}

std::string QVWebClientManager::getChannelId() {
  QVUitily& uitily = mSession.uitily();
  // A parent ID "12" and no child ID give "12,".
  return uitily.getQuaverFatherChannelID().value_or("") + "," +
         uitily.getQuaverSonChannelID().value_or("");
}

void QVWebClientManager::receiveData(const Notification& notification) {
  // The pointer form of `any_cast` gives null on a type mismatch instead of throwing.
  const auto* request = std::any_cast<std::shared_ptr<QVFormRequest>>(&notification.object);
  if (request == nullptr || !*request) return;
  const std::shared_ptr<QVFormRequest> answer = *request;
  // Removed first: a handler may ask for the same address again at once.
  mEngine.removeRequest(*answer);
  const std::string& name = notification.name;
  // The update check always carries a query, hence the "?". Hall data is tried before the operator
  // query, so an address the hall handler claims never reaches it.
  if (name.find(std::string(kUpdatePath) + "?") != std::string::npos) {
    OnVersionUpdate(QVUitilyText::exchangeString(answer->responseData()));
  } else if (name.find(kWordFilePath) != std::string::npos) {
    storeWordFile(*answer);
  } else if (receiveHallData(name, *answer)) {
    return;
  } else if (name.find(kOperatorQueryPath) != std::string::npos) {
    OnNetworkOperator(QVUitilyText::exchangeString(answer->responseData()));
  }
}

void QVWebClientManager::receiveErro(const Notification& notification) {
  std::string_view name = notification.name;
  // Strips "Error" so the hall handler sees the address as it was sent.
  if (name.ends_with(kWebRequestErrorSuffix)) name.remove_suffix(std::string_view(kWebRequestErrorSuffix).size());
  if (receiveHallErro(std::string(name))) return;
  // The operator query goes again at its next call: its date stays unset.
  // The update check and the word file wait for the next login window.
  if (notification.name.find(kWordFilePath) != std::string::npos) {
    const auto* error = std::any_cast<QVHTTPError>(&notification.object);
    // A not-modified answer is logged apart from other failures; either way the file in place is
    // kept.
    if (error != nullptr && error->statusCode == kHttpNotModified) {
      Log("word file: not changed on the server; the word file in place stays");
    } else {
      Log("word file: download failed (%s); the word file in place stays",
          error != nullptr ? error->detail.c_str() : "no answer");
    }
  }
}

void QVWebClientManager::OnVersionUpdate(std::string_view text) {
  const std::optional<QVVersionAnswer> answer = versionAnswerFromText(text);
  if (!answer) return;
  mNewVersion = answer->version;
  // An empty description falls back to the built-in text.
  mUpdateContent = answer->content.empty() ? std::string(kNewVersionText) : answer->content;
  mUpgradeAddress = answer->address;
  // The answered version is stored either way, but the delegate hears only of a different version.
  if (mNewVersion != mCurrentVersion && mDelegate != nullptr) {
    mDelegate->OnVersionUpdate(*mUpdateContent, answer->address, answer->type);
  }
}

void QVWebClientManager::storeWordFile(const QVFormRequest& answer) {
  // Only a whole, well-formed file may replace the one in place: an error
  // page or a cut answer would leave the filter with no file list at all.
  if (answer.responseStatusCode() != kHttpOk) {
    Log("word file: answer %ld is no file; the word file in place stays", answer.responseStatusCode());
    return;
  }
  std::string why;
  // The whole body must parse with the word-file cipher before anything is written; `why` receives
  // the reason for a rejection.
  if (!illegalword::ParseWordFile(asBytes(answer.responseData()), mWordFileCipher, &why)) {
    Log("word file: download dropped, %s; the word file in place stays", why.c_str());
    return;
  }
  if (!mSession.uitily().saveFileAtApplicationResource(answer.responseData(), illegalword::kWordFileName)) {
    Log("word file: the download could not be stored");
  }
}

void QVWebClientManager::OnNetworkOperator(std::string_view text) {
  // The date is set even when no code is found, so queries stop and `mNetworkType` keeps its
  // earlier value.
  mNetworkTypeDate = mSession.loop().wallNow();
  if (const std::optional<int> code = operatorCodeFromAnswer(text)) mNetworkType = *code;
  if (mPeers != nullptr) mPeers->OnCheckNetWorkType(mNetworkType);
}

void QVWebClientManager::saveCurrentUserLogIn() {
  // Without a signed-in user nothing is saved.
  if (const std::shared_ptr<QVCurrentUserItem> user = currentUserItem()) user->saveCurrentUserLogIn();
}

std::int64_t QVWebClientManager::currentUserID() const { return mSession.currentUserID(); }

}  // namespace qv
