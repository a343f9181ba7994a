/*
 * Fakes the account web services on a shared FakeWebServer by installing one handler for each path
 * in kPaths. Each handler decodes its request into a Call and marks whether the MD5 signature
 * matches the salts, doing that before it takes mLock. Under the lock it appends the Call to that
 * path's log and takes the next scripted reply. Answer fills a per-path queue of replies, and
 * Calls copies the log out under the same lock. A path with no script answers an empty Ok reply.
 */
#include "testbed/web/FakeAccountServices.h"

#include <utility>

#include "testbed/web/FakeLaunchServices.h"

namespace testbed {
namespace {

// The constructor installs a handler for every entry and the destructor sends every entry to 404,
// so a path added here gets both.
constexpr const char* kPaths[] = {
    CFakeAccountServices::kRegisterPath,       CFakeAccountServices::kChirrupLoginPath,
    CFakeAccountServices::kChirrupTokenLoginPath, CFakeAccountServices::kQQLoginPath,
    CFakeAccountServices::kChangePasswordPath, CFakeAccountServices::kRechargePath,
    CFakeAccountServices::kPurchaseRecordPath, CFakeAccountServices::kFeedbackPath,
    CFakeAccountServices::kPushTokenPath,      CFakeAccountServices::kPhotoUploadPath,
};

std::string Md5(const std::string& aText) { return CFakeLaunchServices::Md5Hex(aText); }

}  // namespace

// Scans in arrival order and returns the first match, so a key sent twice reports its first value;
// a missing key and an empty value both give "".
std::string CFakeAccountServices::Call::Value(std::string_view aKey) const {
  for (const auto& [key, value] : mFields) {
    if (key == aKey) return value;
  }
  return {};
}

std::vector<std::string> CFakeAccountServices::Call::Keys() const {
  std::vector<std::string> keys;
  for (const auto& field : mFields) keys.push_back(field.first);
  return keys;
}

CFakeAccountServices::CFakeAccountServices(FakeWebServer& aServer, Salts aSalts)
    : mServer(aServer), mSalts(std::move(aSalts)) {
  for (const char* path : kPaths) {
    mServer.Handle(path, [this, path](const WebRequest& aRequest) {
      Call call;
      call.mstrMethod = aRequest.mstrMethod;
      call.mstrBody = aRequest.mstrBody;
      call.mContentType = aRequest.Header("Content-Type");
      // Forms come in the body; the photo upload's body is the picture.
      const bool isForm = aRequest.mstrMethod == "POST" && std::string_view(path) != kPhotoUploadPath;
      // For example, a GET login reads the query, and a POST photo upload also reads the query
      // because its body is the picture.
      call.mFields = isForm ? aRequest.FormFields() : aRequest.QueryFields();
      // This runs before the lock because CheckSignature reads only the const salts and this local
      // Call.
      call.mSignatureValid = CheckSignature(path, call);
      std::lock_guard<std::mutex> lock(mLock);
      mCalls[path].push_back(std::move(call));
      std::deque<WebReply>& replies = mReplies[path];
      if (replies.empty()) return WebReply::Ok("");
      WebReply reply = replies.front();
      // The front is popped only while more remain; for example, with a script {A, B} the requests
      // get A, B, B, B and so on.
      if (replies.size() > 1) replies.pop_front();
      return reply;
    });
  }
}

CFakeAccountServices::~CFakeAccountServices() {
  // The server runs handlers under its lock, as it replaces them: none of
  // ours runs once this returns.
  for (const char* path : kPaths) mServer.Route(path, WebReply::Status(404));
}

void CFakeAccountServices::Answer(const char* apPath, std::vector<WebReply> aReplies) {
  std::lock_guard<std::mutex> lock(mLock);
  // Replaces any unread queue, so a new script starts from its first reply; an empty vector brings
  // back the empty Ok reply.
  mReplies[apPath] = std::deque<WebReply>(aReplies.begin(), aReplies.end());
}

std::vector<CFakeAccountServices::Call> CFakeAccountServices::Calls(const char* apPath) const {
  std::lock_guard<std::mutex> lock(mLock);
  const auto found = mCalls.find(apPath);
  return found == mCalls.end() ? std::vector<Call>() : found->second;
}

std::optional<bool> CFakeAccountServices::CheckSignature(std::string_view apPath, const Call& aCall) const {
  const auto v = [&](std::string_view aKey) { return aCall.Value(aKey); };
  if (apPath == kChirrupLoginPath) {
    // The fields are joined with no separator; for example, username "a", password "b" and salt
    // "s" need chk == Md5("abs"). An absent field counts as "".
    return v("chk") == Md5(v("username") + v("password") + mSalts.mstrAccountSalt);
  }
  if (apPath == kChirrupTokenLoginPath) {
    return v("chk") == Md5(v("halden_uid") + v("halden_token") + mSalts.mstrChirrupSalt);
  }
  if (apPath == kQQLoginPath) {
    return v("sign") == Md5(v("openid") + v("access_token") + mSalts.mstrQQSalt) &&
           v("keyid") == mSalts.mstrQQKeyID;
  }
  if (apPath == kChangePasswordPath) {
    return v("m") == Md5(v("user") + v("pw") + v("ip") + mSalts.mstrPasswordKey);
  }
  if (apPath == kPurchaseRecordPath) {
    return v("sign") == Md5(v("userid") + mSalts.mstrRecordSalt + v("username"));
  }
  if (apPath == kPhotoUploadPath) {
    return v("code") == Md5(v("uid") + v("size") + v("name") + mSalts.mstrAccountSalt) &&
           v("size") == std::to_string(aCall.mstrBody.size());
  }
  // The register, recharge, feedback and push-token paths reach here, so their Calls hold no
  // verdict.
  return std::nullopt;
}

}  // namespace testbed
