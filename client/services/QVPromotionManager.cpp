/*
 * Sends two statistics reports. Install report: setup stores the install date in the settings, and
 * sendSetuptime sends the report on each launch while a date is stored; an answer of 1 removes the
 * stored date. Online time: a new account's room time runs from start to stop and adds up in
 * mValidTime. sendPromotion moves that sum into mOwed under the current user, saves mOwed, and
 * sends one signed report per owed user. A report is settled, and its seconds taken off mOwed,
 * once any answer comes back. Asynchronous reports wait in mInFlight, keyed by address, until
 * receiveData or receiveErro matches them.
 */
#include "client/services/QVPromotionManager.h"

#include <algorithm>
#include <any>
#include <charconv>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVDateCategory.h"
#include "client/model/QVSession.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "client/services/QVHTTPClient.h"
#include "client/services/QVServiceKeys.h"
#include "client/services/QVWebAddress.h"
#include "client/services/QVWebClientManager.h"

namespace qv {
namespace {

constexpr char kProductWord[] = "Quaver";
constexpr char kInstallWord[] = "install";
// The install report's fields are one text after the "?", joined by "||",
// which an address carries escaped.
constexpr char kInstallFieldSeparator[] = "%7C%7C";

// Seconds as the report writes them: whole, rounded as printf's "%.f" does.
std::string wholeSeconds(double seconds) {
  // The "%.f" format has precision zero, so 12.4 gives "12" and 12.6 gives "13"; 32 bytes leave
  // room for any realistic count of seconds.
  char text[32];
  std::snprintf(text, sizeof(text), "%.f", seconds);
  return text;
}

}  // namespace

// The install date is read here, so a report still owed from an earlier run is sent at the next
// sendSetuptime without calling setup again.
QVPromotionManager::QVPromotionManager(const Environment& environment)
    : mSession(*environment.session),
      mEngine(*environment.engine),
      mHttp(*environment.http),
      mKeys(*environment.keys),
      mStatisticsHost(environment.statisticsHost),
      mCurrentVersion(environment.currentVersion),
      mQuitReportBudget(environment.quitReportBudget),
      mSetupDate(mSession.uitily().userDefaults().dateForKey(keys::kPromotionSetupDate)) {
  loadOwed();
}

QVPromotionManager::~QVPromotionManager() { mEngine.forgetClient(this); }

QVPromotionManager& QVPromotionManager::defaultManager() {
  return QVWebClientManager::defaultWebClient().promotionManager();
}

void QVPromotionManager::setup() {
  // Wall-clock time, because the date is stored and sent as text. Room time uses the monotonic
  // clock instead.
  mSetupDate = mSession.loop().wallNow();
  QVUserDefaults& defaults = mSession.uitily().userDefaults();
  defaults.setDate(keys::kPromotionSetupDate, *mSetupDate);
  defaults.synchronize();
}

std::string QVPromotionManager::setupDateString() const {
  return mSetupDate ? QVDateCategory::dateString(*mSetupDate) : std::string();
}

void QVPromotionManager::sendSetuptime() {
  // Without a stored or newly set date there is nothing to report.
  if (!mSetupDate) return;
  QVUitily& uitily = mSession.uitily();
  const std::string fields[] = {kProductWord,
                                "0",
                                mCurrentVersion,
                                kInstallWord,
                                uitily.getQuaverFatherChannelID().value_or(""),
                                uitily.getQuaverSonChannelID().value_or(""),
                                uitily.uniqueGlobalDeviceIdentifier().value_or(""),
                                setupDateString(),
                                kInstallReportID};
  // The fields are escaped one by one and joined by the escaped separator. The separator goes
  // before every field but the first (found by address, not by value), so the nine fields carry
  // eight separators.
  std::string address = mStatisticsHost + kInstallReportPath + "?";
  for (const std::string& field : fields) {
    if (&field != &fields[0]) address += kInstallFieldSeparator;
    address += percentEscapeQueryValue(field);
  }
  mEngine.setHttpDelegate(this);
  mEngine.NEWAPI(address, std::nullopt);
}

bool QVPromotionManager::isNewAccount() const {
  const std::shared_ptr<QVCurrentUserItem> user = mSession.currentUserItem();
  return user && user->isNew();
}

void QVPromotionManager::start() {
  // Only a new account's time is counted; for any other user mStartDate stays empty and stop does
  // nothing.
  if (isNewAccount()) mStartDate = mSession.loop().monotonicNow();
}

void QVPromotionManager::stop() {
  if (!mStartDate) return;
  // A stay ends here even when it is not counted, so that it never runs on
  // into the next user's.
  if (isNewAccount()) {
    // Seconds since start, on the monotonic clock, added to what earlier stays in this run
    // counted.
    mValidTime += std::chrono::duration<double>(mSession.loop().monotonicNow() - *mStartDate).count();
  }
  mStartDate.reset();
}

double QVPromotionManager::owedOnlineTime(std::int64_t userID) const {
  const auto found = mOwed.find(userID);
  return found == mOwed.end() ? 0 : found->second;
}

void QVPromotionManager::sendPromotion(bool synchronous) {
  // The current stay is closed first, so time in a room that is still open goes into this report.
  stop();
  if (mValidTime > 0) {
    // The counted time belongs to whoever is logged in now and is saved at once, so it survives a
    // quit before any answer comes.
    mOwed[mSession.currentUserID()] += mValidTime;
    storeOwed();
  }
  mValidTime = 0;
  if (mOwed.empty()) return;
  // With no network every user's time stays in mOwed, already saved.
  if (mSession.uitily().examineNetWorkStatus() == kNetworkNotReachable) {
    Log("statistics: no network; online time kept for the next report");
    return;
  }

  // One deadline for the whole loop: a slow first user leaves less time for the rest.
  const auto deadline = std::chrono::steady_clock::now() + mQuitReportBudget;
  // A copy is iterated because settle erases entries from mOwed during the loop.
  const std::map<std::int64_t, double> owed = mOwed;
  for (const auto& [userID, seconds] : owed) {
    const bool inFlight = std::ranges::any_of(
        mInFlight, [userID = userID](const auto& entry) { return entry.second.userID == userID; });
    if (inFlight) continue;  // its answer settles it; what was added since goes next time
    const std::optional<std::string> address = onlineTimeAddress(userID, seconds);
    // Without the statistics salt no report can be signed, so every user stays owed.
    if (!address) return;
    if (!synchronous) {
      sendAsynchronously(*address, userID, seconds);
    } else if (sendSynchronously(*address, deadline)) {
      settle(userID, seconds);
    } else {
      Log("statistics: online-time report of user %lld not answered; kept for the next report",
          static_cast<long long>(userID));
    }
  }
}

std::optional<std::string> QVPromotionManager::onlineTimeAddress(std::int64_t userID, double seconds) {
  // Without the salt no address is built.
  const std::optional<std::string> salt = mKeys.keyNamed(servicekeys::kStatisticsSalt);
  if (!salt) return std::nullopt;
  QVUitily& uitily = mSession.uitily();
  QVFormFields fields = {
      {"userid", std::to_string(userID)},
      {"mac", uitily.uniqueGlobalDeviceIdentifier().value_or("")},
      // The service reads the hardware address under this key too.
      {"ip", uitily.uniqueGlobalDeviceIdentifier().value_or("")},
      {"ontime", wholeSeconds(seconds)},
      {"product", std::to_string(QVUitilyText::quaverProductID())},
      {"qid1", uitily.getQuaverFatherChannelID().value_or("")},
      {"qid2", uitily.getQuaverSonChannelID().value_or("")},
      {"version", mCurrentVersion},
  };
  std::string signedText;
  // The digest covers the fields as plain "key=value" pairs joined by "&", in this order and
  // unescaped, followed by the salt. Only then is "m" added, so the digest never signs itself.
  for (const QVFormField& field : fields) {
    if (!signedText.empty()) signedText += '&';
    signedText += field.key + "=" + field.value;
  }
  fields.push_back({"m", QVStringCategory::MD5(signedText + *salt)});
  return webAddressWithQuery(mStatisticsHost + kOnlineTimePath, fields);
}

void QVPromotionManager::sendAsynchronously(const std::string& address, std::int64_t userID,
                                            double seconds) {
  mEngine.setHttpDelegate(this);
  mEngine.NEWAPI(address, std::nullopt);
  // Listed means it went out; otherwise the time stays owed as it is.
  if (mEngine.isRequestingWithRequest(QVFormRequest(address))) {
    // The address is the key receiveData and receiveErro use to find this report's user and
    // seconds.
    mInFlight.insert_or_assign(address, InFlight{userID, seconds});
  }
}

bool QVPromotionManager::sendSynchronously(const std::string& address,
                                           std::chrono::steady_clock::time_point deadline) {
  // At most kQuitReportAttempts tries, each cut short by the time left before the deadline.
  for (int attempt = 0; attempt < kQuitReportAttempts; ++attempt) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) return false;
    QVFormRequest request(address);
    // Each attempt's timeout is the smaller of the default and the time left. With 2.5 s left, for
    // example, an attempt waits 2.5 s at most whenever the default is longer.
    request.setTimeOut(std::min(QVFormRequest::kDefaultTimeOut, left));
    mHttp.startSynchronous(request);
    if (!request.error()) return true;
    // Any status answer counts as delivered: the report is settled and not retried.
    if (request.error()->kind == QVHTTPFailure::kBadAnswer) {
      Log("statistics: online-time report answered %ld; not sent again", request.error()->statusCode);
      return true;
    }
  }
  return false;
}

void QVPromotionManager::settle(std::int64_t userID, double seconds) {
  const auto found = mOwed.find(userID);
  if (found == mOwed.end()) return;
  // Only the seconds this report carried are subtracted. If 100 s were owed, 60 were reported and
  // 30 came in meanwhile, 70 s stay owed.
  found->second -= seconds;
  if (found->second <= 0) mOwed.erase(found);
  storeOwed();
}

void QVPromotionManager::receiveData(const Notification& notification) {
  const auto* request = std::any_cast<std::shared_ptr<QVFormRequest>>(&notification.object);
  if (request == nullptr || !*request) return;
  const std::string& name = notification.name;
  // The install report is matched by its path anywhere in the name, since its address ends in the
  // joined fields.
  if (name.find(kInstallReportPath) != std::string::npos) {
    const std::string text = QVUitilyText::exchangeString((*request)->responseData());
    // Any other answer keeps the date, so the report goes again at the next launch.
    if (QVStringCategory::intValue(text) == 1) {
      QVUserDefaults& defaults = mSession.uitily().userDefaults();
      defaults.removeObjectForKey(keys::kPromotionSetupDate);
      defaults.synchronize();
    }
  } else if (const auto found = mInFlight.find(name); found != mInFlight.end()) {
    // Any answered online-time report is settled, whatever its text says.
    settle(found->second.userID, found->second.seconds);
    mInFlight.erase(found);
  }
  // The request is removed whichever branch ran, including none.
  mEngine.removeRequest(**request);
}

void QVPromotionManager::receiveErro(const Notification& notification) {
  std::string_view name = notification.name;
  // Failure names carry the error suffix; stripping it gives the address mInFlight is keyed by.
  if (name.ends_with(kWebRequestErrorSuffix)) name.remove_suffix(std::string_view(kWebRequestErrorSuffix).size());
  const auto found = mInFlight.find(name);
  if (found == mInFlight.end()) return;
  const auto* error = std::any_cast<QVHTTPError>(&notification.object);
  // A status answer means the service got the report, so it is settled. A transport failure leaves
  // the seconds owed for the next report.
  if (error != nullptr && error->kind == QVHTTPFailure::kBadAnswer) {
    Log("statistics: online-time report of user %lld answered %ld; not sent again",
        static_cast<long long>(found->second.userID), error->statusCode);
    settle(found->second.userID, found->second.seconds);
  } else {
    Log("statistics: online-time report of user %lld not answered; kept for the next report",
        static_cast<long long>(found->second.userID));
  }
  mInFlight.erase(found);
}

void QVPromotionManager::loadOwed() {
  const std::optional<nlohmann::json> stored =
      mSession.uitily().userDefaults().objectForKey(keys::kPromotionOnlineTime);
  if (!stored || !stored->is_object()) return;
  for (const auto& [key, value] : stored->items()) {
    std::int64_t userID = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), userID);
    // Keys must be decimal text from end to end: "42" is read, while "42abc" is skipped. Values
    // must be numbers.
    if (error != std::errc() || end != key.data() + key.size() || !value.is_number()) continue;
    // Entries of zero or fewer seconds are dropped, as settle drops them.
    if (const double seconds = value.get<double>(); seconds > 0) mOwed[userID] = seconds;
  }
}

void QVPromotionManager::storeOwed() {
  nlohmann::json stored = nlohmann::json::object();
  for (const auto& [userID, seconds] : mOwed) stored[std::to_string(userID)] = seconds;
  QVUserDefaults& defaults = mSession.uitily().userDefaults();
  // An empty map removes the setting rather than storing an empty object, so loadOwed reads
  // nothing on the next run.
  if (mOwed.empty()) {
    defaults.removeObjectForKey(keys::kPromotionOnlineTime);
  } else {
    defaults.setObject(keys::kPromotionOnlineTime, stored);
  }
}

}  // namespace qv
