#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/web/FakeWebServer.h"

namespace testbed {

// The account web services, as routes of a FakeWebServer: the passport
// (registration, microblog and QQ logins), login (password change),
// account-centre (recharge, purchase records) and client (feedback, push
// token, photo upload) hosts, all on the one server. Each route records what
// it got, read with the server's own decoding, checks the request's
// signature with OpenSSL's MD5 under the salts it was given, and answers in
// turn with the replies the test scripted (the last one stays).
class CFakeAccountServices {
 public:
  static constexpr char kRegisterPath[] = "/ios_reg_2.php";
  static constexpr char kChirrupLoginPath[] = "/chirrup/clientsso.php";
  static constexpr char kChirrupTokenLoginPath[] = "/chirrup/IosApi.php";
  static constexpr char kQQLoginPath[] = "/qqApp/mInterface.php";
  static constexpr char kChangePasswordPath[] = "/api/chkpwd.php";
  static constexpr char kRechargePath[] = "/phonepay.php";
  static constexpr char kPurchaseRecordPath[] = "/wireRegList.php";
  static constexpr char kFeedbackPath[] = "/show/response.api.php";
  static constexpr char kPushTokenPath[] = "/sendzpoint/www/interface/token.api.php";
  static constexpr char kPhotoUploadPath[] = "/FlashImageCropper/upload.php";

  // The service's secrets, as the client's setting should hold them.
  struct Salts {
    std::string mstrAccountSalt;   // microblog account login, photo upload
    std::string mstrChirrupSalt;   // microblog token login
    std::string mstrQQSalt;
    std::string mstrQQKeyID;
    std::string mstrPasswordKey;   // password change
    std::string mstrRecordSalt;    // purchase records
  };

  // One request to one of the routes.
  struct Call {
    std::string mstrMethod;
    WebFields mFields;  // the query's (GET, photo upload) or the form's (POST)
    std::string mstrBody;
    std::optional<std::string> mContentType;
    // For the signed services: whether the signature is the one the salts
    // give (for the photo upload, also whether "size" is the body's).
    std::optional<bool> mSignatureValid;

    // The first value under `aKey`; "" when there is none.
    std::string Value(std::string_view aKey) const;
    // The keys in the order they came.
    std::vector<std::string> Keys() const;
  };

  // Routes the ten paths on `aServer`, which must outlive this object. Each
  // answers "" until the test scripts it.
  CFakeAccountServices(FakeWebServer& aServer, Salts aSalts);
  // The paths answer 404 afterwards.
  ~CFakeAccountServices();
  CFakeAccountServices(const CFakeAccountServices&) = delete;
  CFakeAccountServices& operator=(const CFakeAccountServices&) = delete;

  // Requests to `apPath` get the replies in turn; the last one then stays.
  void Answer(const char* apPath, std::vector<WebReply> aReplies);
  std::vector<Call> Calls(const char* apPath) const;

 private:
  // Whether the request at `apPath` carries the signature the salts give;
  // nothing for a service that signs nothing.
  std::optional<bool> CheckSignature(std::string_view apPath, const Call& aCall) const;

  FakeWebServer& mServer;
  const Salts mSalts;
  mutable std::mutex mLock;
  std::map<std::string, std::deque<WebReply>, std::less<>> mReplies;  // guarded by mLock
  std::map<std::string, std::vector<Call>, std::less<>> mCalls;       // guarded by mLock
};

}  // namespace testbed
