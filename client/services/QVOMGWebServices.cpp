// The account web services of the account manager: logins through other
// accounts, registration, password change, recharge by card, purchase
// records, feedback, the push token and the photo upload.
#include <any>
#include <utility>

#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVParseChirrupAmountItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "client/services/QVAccountReplies.h"
#include "client/services/QVHTTPClient.h"
#include "client/services/QVOMGRoomPeer.h"
#include "client/services/QVOMGWebClientDelegate.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebAddress.h"
#include "client/services/QVWebClientManager.h"

namespace qv {
namespace {

// The product id as decimal text, sent as the "pid" field of the register, purchase-record and
// push-token requests.
const std::string kProductIDText = std::to_string(QVOMGWebClientManager::kProductID);
constexpr char kFeedbackSource[] = " [来自iphone手机]";
constexpr char kPasswordEntry[] = "quaver";
constexpr char kCardPayment[] = "card";
constexpr char kPhotoContentType[] = "Content-Type:application/x-www-form-urlencoded";
// OnChangePassword treats only this answer code as a changed password: the stored user and the
// room peer are updated only then.
constexpr std::int32_t kPasswordChanged = 2;
// Texts handed to the answer handlers when a request got no answer at all, so the windows can tell
// it apart from an empty, unusable answer.
constexpr char kHTTPFailed[] = "-2";
constexpr char kRegisterFailed[] = "8";
// Where sendSigned puts the fields.
constexpr bool kInQuery = false;
constexpr bool kAsForm = true;

// True only when `part` is non-empty and occurs in `name`. An empty part, such as a host that was
// never set, matches no name, so it cannot claim every answer in receiveData or receiveErro.
bool contains(const std::string& name, const std::string& part) {
  return !part.empty() && name.find(part) != std::string::npos;
}

}  // namespace

// Every request goes through here. The manager sets itself as the engine's HTTP delegate before
// each call, not once, so this request's answer comes back to its receiveData or receiveErro.
void QVOMGWebClientManager::send(const std::string& address, std::optional<QVFormFields> form) {
  mEngine.setHttpDelegate(this);
  mEngine.NEWAPI(address, std::move(form));
}

// `fields` gets the signature and returns the request's fields, which go as a form body or, with
// kInQuery, as a query on `base`. Without a signature nothing is sent and failLater reports a
// failure under `base`, so the caller's result handler still runs. `fields` is called before
// sendSigned returns, so the callers' by-reference captures are still alive when it runs.
void QVOMGWebClientManager::sendSigned(const std::string& base, const std::optional<std::string>& signature,
                                       bool asForm,
                                       const std::function<QVFormFields(const std::string&)>& fields) {
  if (!signature) {
    failLater(base);
  } else if (asForm) {
    send(base, fields(*signature));
  } else {
    send(webAddressWithQuery(base, fields(*signature)));
  }
}

// Posts a connection failure named `address` plus the error suffix, so receiveErro matches it by
// address like any failed request. Its kind is not kBadAnswer, so handlers treat it as no answer;
// OnChangePassword, for example, gets kHTTPFailed.
void QVOMGWebClientManager::failLater(const std::string& address) {
  QVHTTPError error;
  error.kind = QVHTTPFailure::kConnectionFailed;
  error.localizedDescription = kHTTPConnectionFailedText;
  error.detail = "not sent: a service key is missing";
  post([name = address + kWebRequestErrorSuffix, error](QVOMGWebClientManager& manager) {
    manager.receiveErro(Notification{name, error});
  });
}

// MD5 of `before`, the key named `keyName` and `after`, joined as text. The purchase record, for
// example, signs id + key + nickname. A missing key gives no signature.
std::optional<std::string> QVOMGWebClientManager::signature(std::string_view keyName, std::string_view before,
                                                            std::string_view after) const {
  const std::optional<std::string> key = mKeys.keyNamed(keyName);
  if (!key) return std::nullopt;
  return QVStringCategory::MD5(std::string(before) + *key + std::string(after));
}

std::string QVOMGWebClientManager::idText() const { return std::to_string(mSession.currentUserID()); }

// Requests.

std::int32_t QVOMGWebClientManager::userRegisterWithName(const std::string& name, const std::string& password,
                                                         const std::string& nickName) {
  // Returns a status code at once; the server's answer arrives later in registerResult. A nickname
  // with a forbidden word is refused before anything is sent.
  if (networkIsDown()) return kNoNetwork;
  if (holdsForbiddenWord(nickName)) return kForbiddenWord;
  send(webAddressWithQuery(mPassportHost + kRegisterPath, {{"account", name},
                                                           {"nick_nm", nickName},
                                                           {"password", password},
                                                           {"pid", kProductIDText}}));
  return kRequestSent;
}

// Name and password are kept on the manager before sending. The "chk" field is MD5 of name +
// password + account salt, sent in the query, and the answer goes to getChirrupInfoResult.
std::int32_t QVOMGWebClientManager::logInWithChirrupUserName(const std::string& name, const std::string& password) {
  if (networkIsDown()) return kNoNetwork;
  mCurrentChirrupUserName = name;
  mCurrentChirrupPassword = password;
  mUserLoginType = 1;
  sendSigned(mPassportHost + kChirrupLoginPath, signature(servicekeys::kAccountSalt, name + password, ""),
             kInQuery, [&](const std::string& chk) {
               return QVFormFields{{"username", name}, {"password", password}, {"chk", chk}};
             });
  return kLoginSent;
}

std::int32_t QVOMGWebClientManager::submitHaldenchirrupLogin(const std::string& userID,
                                                             const std::string& accessToken) {
  if (networkIsDown()) return kNoNetwork;
  mUserLoginType = 1;
  // Signed with the chirrup salt over user id + token; the answer goes to getChirrupSSOInfoResult.
  sendSigned(mPassportHost + kChirrupTokenLoginPath, signature(servicekeys::kChirrupSalt, userID + accessToken, ""),
             kInQuery, [&](const std::string& chk) {
               return QVFormFields{{"halden_uid", userID}, {"halden_token", accessToken}, {"chk", chk}};
             });
  return kLoginSent;
}

std::int32_t QVOMGWebClientManager::logInWithQQOpenID(const std::string& openID, const std::string& accessToken) {
  if (networkIsDown()) return kNoNetwork;
  mUserLoginType = 1;
  // Both the key id and the QQ salt are needed. Without the key id no signature is made, so
  // sendSigned fails the request and the lambda that dereferences keyID never runs.
  const std::optional<std::string> keyID = mKeys.keyNamed(servicekeys::kQQKeyID);
  sendSigned(mPassportHost + kQQLoginPath,
             keyID ? signature(servicekeys::kQQSalt, openID + accessToken, "") : std::nullopt, kInQuery,
             [&](const std::string& sign) {
               return QVFormFields{{"openid", openID}, {"access_token", accessToken}, {"sign", sign}, {"keyid", *keyID}};
             });
  return kLoginSent;
}

std::int32_t QVOMGWebClientManager::submitQRLogin(const std::string& url) {
  if (networkIsDown()) return kNoNetwork;
  // The user's password goes to the account service only, and only over a
  // verified connection: an address read from a picture could name any host.
  if (!isAddressOnHosts(url, {mPassportHost, mLoginHost, mAccountCentreHost, mClientHost})) {
    Log("QR-code login: refused an address that is no https address of an account host; nothing sent");
    return kRefusedAddress;
  }
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  // Without a current user the password field is sent empty.
  const std::string password = user ? user->password() : std::string();
  const std::string address = percentEscapeAddress(url) + (url.find('?') == std::string::npos ? "?" : "&") +
                              "user_id=" + idText() + "&password=" + percentEscapeQueryValue(password);
  // Kept so the answer can be recognised by its full address; a later QR login replaces it.
  mQRLoginUrl = address;
  send(address);
  return kRequestSent;
}

void QVOMGWebClientManager::changePassword(const std::string& newPassword, const std::string& oldPassword) {
  // With no network or no current user the call returns silently, and the delegate hears nothing.
  if (networkIsDown()) return;
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  if (!user) return;
  // The new password is stored on the user item before sending; on answer code 2, OnChangePassword
  // confirms it with changePasswordSuc.
  user->setNnewPassword(newPassword);
  const std::string id = idText();
  // Signed with the password key over id + old password + the user's host IP, sent as "m" in a
  // form body.
  sendSigned(mLoginHost + kChangePasswordPath,
             signature(servicekeys::kPasswordKey, id + oldPassword + user->hostIP(), ""), kAsForm,
             [&](const std::string& m) {
               return QVFormFields{{"user", id},
                                   {"pw", oldPassword},
                                   {"npw", newPassword},
                                   {"entry", kPasswordEntry},
                                   {"m", m},
                                   {"umd", "1"},
                                   {"pcp", "1"},
                                   {"ip", user->hostIP()}};
             });
}

void QVOMGWebClientManager::rechargeCardNum(const std::string& cardNumber, const std::string& cardPassword,
                                            const std::string& amount) {
  if (networkIsDown()) return;
  // An unsigned form post: "u" carries the amount converted by exchangeRMBToZ next to the amount
  // as given. With no query in the address, receiveData matches the answer by exact address.
  send(mAccountCentreHost + kRechargePath, QVFormFields{{"userid", idText()},
                                                        {"u", QVStringCategory::exchangeRMBToZ(amount)},
                                                        {"paymoney", amount},
                                                        {"paytype", kCardPayment},
                                                        {"cardnum", cardNumber},
                                                        {"cardpwd", cardPassword}});
}

// Fetches one page of records: restart empties the user's list first, and the month and pay_time
// held on the user item go with each request. Returns false only when no network or no user
// stopped it; a missing key still returns true and fails later.
bool QVOMGWebClientManager::getPurchaseRecordList(bool restart) {
  if (networkIsDown()) return false;
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  if (!user) return false;
  if (restart) user->clearPurchaseList();
  const std::string id = idText();
  const std::string nickName = user->name();
  sendSigned(mAccountCentreHost + kPurchaseRecordPath, signature(servicekeys::kRecordSalt, id, nickName), kAsForm,
             [&](const std::string& sign) {
               return QVFormFields{{"username", nickName},
                                   {"userid", id},
                                   {"sign", sign},
                                   {"pid", kProductIDText},
                                   {"month", user->rechargeListMonth()},
                                   {"pay_time", user->rechargePay_time()}};
             });
  return true;
}

bool QVOMGWebClientManager::sendFeedBackContent(const std::string& content) {
  if (networkIsDown()) return false;
  send(webAddressWithQuery(mClientHost + kFeedbackPath, {{"uid", idText()},
                                                         {"content", content + kFeedbackSource},
                                                         {"ver", mWeb.currentVersion()},
                                                         {"ac", "response"}}));
  return true;
}

bool QVOMGWebClientManager::submitPushDeviceToken() {
  if (networkIsDown()) return false;
  const std::optional<std::string> token = mWeb.getDeviceToken();
  // Nothing is sent for a guest, or when the platform gives no token or an empty one.
  if (!token || token->empty() || mIsGuest) return false;
  send(webAddressWithQuery(mClientHost + kPushTokenPath,
                           {{"ac", "token"}, {"user_id", idText()}, {"pid", kProductIDText}, {"token", *token}}));
  return true;
}

// Blocks the calling thread until the upload ends or times out, since it uses startSynchronous.
// The file name is "id_N.png", with N from nextUploadPhotoNumber. Without a user or the account
// salt nothing is sent, and the delegate gets the default result.
void QVOMGWebClientManager::uploadPhotoImageWithData(const std::string& image) {
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  const std::string id = idText();
  const std::string size = std::to_string(image.size());
  const std::string name =
      user ? id + "_" + std::to_string(nextUploadPhotoNumber(user->phoneNum())) + ".png" : std::string();
  const std::optional<std::string> code =
      user ? signature(servicekeys::kAccountSalt, id + size + name, "") : std::nullopt;
  QVPhotoUploadResult result;
  if (code) {
    QVFormRequest request(webAddressWithQuery(mClientHost + kPhotoUploadPath,
                                              {{"uid", id}, {"size", size}, {"name", name}, {"code", *code}}));
    request.setRequestMethod("POST");
    request.addRequestHeader("Content-Type", kPhotoContentType);
    request.setPostBody(image);
    request.setTimeOut(mPhotoUploadTimeOut);
    mHttp.startSynchronous(request);
    // A transport or status error leaves the default result.
    if (!request.error()) result = photoUploadResult(request.responseData());
  }
  // The photo number the service returns is stored on the user, where nextUploadPhotoNumber reads
  // it for the next name.
  if (result.photoNumber) user->setPhoneNum(*result.photoNumber);
  if (mDelegate != nullptr) mDelegate->OnChgUserPhoto(result.result);
}

// Answers.

void QVOMGWebClientManager::receiveData(const Notification& notification) {
  const auto* request = std::any_cast<std::shared_ptr<QVFormRequest>>(&notification.object);
  // Only notifications carrying a form request are handled; anything else returns without removing
  // a request.
  if (request == nullptr || !*request) return;
  const QVFormRequest& answer = **request;
  const std::string& name = notification.name;
  const std::string text = QVUitilyText::exchangeString(answer.responseData());
  // Form posts (recharge, password change) are matched by exact address. Query requests are
  // matched by containment, since their name includes the query, and register and QQ also require
  // the start of their own query.
  if (name == mAccountCentreHost + kRechargePath) {
    OnRecharge(text);
  } else if (name == mLoginHost + kChangePasswordPath) {
    OnChangePassword(text);
  } else if (contains(name, mClientHost + kFeedbackPath)) {
    feedBackResult(text, true);
  } else if (contains(name, mAccountCentreHost + kPurchaseRecordPath)) {
    OnGetPurchaseList(text);
  } else if (contains(name, mPassportHost + kRegisterPath + "?account=")) {
    registerResult(text);
  } else if (contains(name, mPassportHost + kChirrupLoginPath)) {
    // The chirrup login parser takes the raw answer bytes rather than the converted text.
    getChirrupInfoResult(answer.responseData());
  } else if (contains(name, mPassportHost + kChirrupTokenLoginPath)) {
    getChirrupSSOInfoResult(text);
  } else if (contains(name, mPassportHost + kQQLoginPath + "?openid=")) {
    getQQLoginInfoResult(text);
  } else if (mQRLoginUrl && contains(name, *mQRLoginUrl)) {
    OnSubmitQRLoginResult(text);
  }
  // The request leaves the engine whichever branch ran, including none.
  mEngine.removeRequest(answer);
}

void QVOMGWebClientManager::receiveErro(const Notification& notification) {
  const std::string& name = notification.name;
  // A server that answered with an error status gave no usable answer: the
  // windows know the code of an unusable answer, not a transport failure's.
  const auto* error = std::any_cast<QVHTTPError>(&notification.object);
  // Every branch matches by containment because the name carries the error suffix.
  const bool answered = error != nullptr && error->kind == QVHTTPFailure::kBadAnswer;
  if (contains(name, mLoginHost + kChangePasswordPath)) {
    OnChangePassword(answered ? std::string() : kHTTPFailed);
  } else if (contains(name, mAccountCentreHost + kRechargePath)) {
    OnRecharge(answered ? std::string() : kHTTPFailed);
  } else if (contains(name, mPassportHost + kChirrupLoginPath)) {
    // A failed name login has no answer to parse, so the failure code goes straight to
    // reportLogin.
    reportLogin(kChirrupLoginFailed, 0, "");
  } else if (contains(name, mPassportHost + kChirrupTokenLoginPath)) {
    getChirrupSSOInfoResult(std::nullopt);
  } else if (contains(name, mPassportHost + kQQLoginPath)) {
    getQQLoginInfoResult(std::nullopt);
  } else if (mQRLoginUrl && contains(name, *mQRLoginUrl)) {
    // The QR handler gets the error's description as its text, or an empty text without one.
    OnSubmitQRLoginResult(error != nullptr ? error->localizedDescription : std::string());
  } else if (contains(name, mClientHost + kFeedbackPath)) {
    feedBackResult(std::nullopt, false);
  } else if (contains(name, mAccountCentreHost + kPurchaseRecordPath)) {
    OnGetPurchaseList(std::nullopt);
  } else if (contains(name, mPassportHost + kRegisterPath)) {
    registerResult(answered ? std::string() : kRegisterFailed);
  }
}

void QVOMGWebClientManager::OnRecharge(const std::string& text) {
  if (mDelegate != nullptr) mDelegate->OnRecharge(QVStringCategory::intValue(text));
}

void QVOMGWebClientManager::OnChangePassword(const std::string& text) {
  // The delegate gets the parsed code in every case; only code 2 updates the stored user and the
  // room.
  const std::int32_t result = QVStringCategory::intValue(text);
  if (result == kPasswordChanged) {
    if (const std::shared_ptr<QVCurrentUserItem> user = currentUser()) user->changePasswordSuc();
    if (mRoom != nullptr) mRoom->setUserInfo();
  }
  if (mDelegate != nullptr) mDelegate->OnChangePassword(result);
}

void QVOMGWebClientManager::feedBackResult(const std::optional<std::string>& text, bool isSuc) {
  // Accepted only when the request succeeded and feedbackAccepted approves the text.
  const bool accepted = isSuc && text && feedbackAccepted(*text);
  if (mDelegate != nullptr) mDelegate->OnFeedBackResult(accepted);
}

void QVOMGWebClientManager::OnGetPurchaseList(const std::optional<std::string>& text) {
  // A failed request or unparsable text gives no page. Rows are added and the list archived only
  // for a non-empty page with a user.
  const std::optional<std::vector<nlohmann::json>> page = text ? purchaseRecordPage(*text) : std::nullopt;
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  if (page && !page->empty() && user) {
    user->addPurchaseValueWithList(nlohmann::json(*page));
    mSession.uitily().recodeListAtApplicationResource(user->purchaseList(), archives::kRechargeList);
  }
  // True when a page came back shorter than kPurchaseRecordPage. With a page size of 20, for
  // example, 7 rows give true and 20 give false; no page gives false.
  if (mDelegate != nullptr) mDelegate->OnGetPurchaseList(page && page->size() < kPurchaseRecordPage);
}

void QVOMGWebClientManager::registerResult(const std::string& text) {
  if (mDelegate != nullptr) mDelegate->OnRegisterResult(QVStringCategory::longLongValue(text));
}

void QVOMGWebClientManager::getChirrupInfoResult(const std::string& bytes) {
  const std::shared_ptr<QVParseChirrupAmountItem> account = QVParseChirrupAmountItem::answerWithData(bytes);
  // A missing answer or missing fields give an empty name and password, which go to
  // loginWithUserName as they are.
  const std::string name = account ? account->userName().value_or("") : std::string();
  const std::string password = account ? account->password().value_or("") : std::string();
  reportLogin(loginWithUserName(name, password, 1), 0, "");
}

void QVOMGWebClientManager::getChirrupSSOInfoResult(const std::optional<std::string>& text) {
  if (!text) {
    reportLogin(kChirrupTokenLoginFailed, 0, "");
    return;
  }
  // A refused answer passes its own code and reason. An accepted one logs in with the returned
  // name and password and reports that name, read as a number, as the id.
  const QVOtherLoginAnswer answer = chirrupTokenLoginAnswer(*text);
  if (!answer.accepted) {
    reportLogin(answer.code, 0, answer.reason);
    return;
  }
  const std::int32_t result = loginWithUserName(answer.userName, answer.password, 1);
  reportLogin(result, QVStringCategory::longLongValue(answer.userName), "");
}

void QVOMGWebClientManager::getQQLoginInfoResult(const std::optional<std::string>& text) {
  if (!text) {
    reportLogin(kQQLoginFailed, 0, "");
    return;
  }
  // Handled as the token login, except that the id reported is always 0.
  const QVOtherLoginAnswer answer = qqLoginAnswer(*text);
  if (!answer.accepted) {
    reportLogin(answer.code, 0, answer.reason);
    return;
  }
  reportLogin(loginWithUserName(answer.userName, answer.password, 1), 0, "");
}

void QVOMGWebClientManager::OnSubmitQRLoginResult(const std::string& text) {
  if (mDelegate != nullptr) mDelegate->OnSubmitQRLoginResult(qrLoginAnswer(text));
}

}  // namespace qv
