/*
 * Fakes the launch-time services on a FakeWebServer. The operator, update and word-file routes
 * return whatever reply their member holds at request time, reading it through a member pointer
 * under mLock, so setters take effect while the server runs. The install and online-time routes
 * also log a parsed report under mLock. The online-time route checks an MD5 signature against the
 * salt and can hand each report to an observer. Md5Hex is the digest that the other fake services
 * reuse.
 */
#include "testbed/web/FakeLaunchServices.h"

#include <openssl/evp.h>

#include <utility>

namespace testbed {
namespace {

// How the statistics service reads the install report: the query split at
// "||" as the address carries it, then each field unescaped on its own.
std::vector<std::string> SplitInstallFields(std::string_view aQuery) {
  // Splitting happens on the escaped form before unescaping, so "a%7C%7Cb" gives {"a", "b"}.
  constexpr std::string_view kSeparator = "%7C%7C";
  std::vector<std::string> fields;
  while (true) {
    const std::size_t at = aQuery.find(kSeparator);
    fields.push_back(WebUnescape(aQuery.substr(0, at), false));
    // When no separator remains, the rest becomes the last field, so an empty query yields one
    // empty field.
    if (at == std::string_view::npos) return fields;
    aQuery.remove_prefix(at + kSeparator.size());
  }
}

}  // namespace

std::string CFakeLaunchServices::OnlineTimeReport::Value(std::string_view aKey) const {
  for (const auto& [key, value] : mFields) {
    if (key == aKey) return value;
  }
  return {};
}

CFakeLaunchServices::CFakeLaunchServices(FakeWebServer& aServer, std::string astrSalt)
    : mServer(aServer),
      mstrSalt(std::move(astrSalt)),
      mOperator(WebReply::Ok("isp_nu=1")),
      mUpdate(WebReply::Ok("")),
      mWordFile(WebReply::Status(404, "<html>not found</html>")),
      mInstall(WebReply::Ok("1")),
      mOnlineTime(WebReply::Ok("1")) {
  // Each of these routes copies its member's reply under mLock for every request.
  RouteReply(kOperatorPath, &CFakeLaunchServices::mOperator);
  RouteReply(kUpdatePath, &CFakeLaunchServices::mUpdate);
  RouteReply(kWordFilePath, &CFakeLaunchServices::mWordFile);

  mServer.Handle(kInstallPath, [this](const WebRequest& aRequest) {
    std::lock_guard<std::mutex> lock(mLock);
    mInstallReports.push_back({SplitInstallFields(aRequest.mstrQuery)});
    return mInstall;
  });
  mServer.Handle(kOnlineTimePath, [this](const WebRequest& aRequest) {
    OnlineTimeReport report{aRequest.QueryFields(), false};
    // The service digests the values as they read, in the order they came,
    // up to the signature itself.
    std::string strSigned;
    std::string strSignature;
    // The signed text is each pair before "m", rejoined with "&"; for example, "a=1&b=2&m=X" signs
    // "a=1&b=2" plus the salt. Pairs after "m" are not signed.
    for (const auto& [key, value] : report.mFields) {
      if (key == "m") {
        strSignature = value;
        break;
      }
      if (!strSigned.empty()) strSigned += '&';
      strSigned += key + "=" + value;
    }
    // With no "m", or an empty one, the signature is invalid whatever the digest is.
    report.mbSignatureValid = !strSignature.empty() && strSignature == Md5Hex(strSigned + mstrSalt);
    std::unique_lock<std::mutex> lock(mLock);
    mOnlineTimeReports.push_back(report);
    const WebReply reply = mOnlineTime;
    // Copies the observer so that a concurrent SetOnlineTimeObserver does not affect this call.
    const std::function<void(const OnlineTimeReport&)> observer = mOnlineTimeObserver;
    // Unlocks before calling the observer, because std::mutex is not recursive; an observer that
    // calls a setter or a reader, which all take mLock, would otherwise block forever.
    lock.unlock();
    if (observer) observer(report);
    return reply;
  });
}

CFakeLaunchServices::~CFakeLaunchServices() {
  // The server runs handlers under its lock, as it replaces them: none of
  // ours runs once this returns.
  for (const char* path : {kOperatorPath, kUpdatePath, kWordFilePath, kInstallPath, kOnlineTimePath}) {
    mServer.Route(path, WebReply::Status(404));
  }
}

// The lambda keeps only the member pointer, so the reply is looked up at each request and not when
// the route is installed.
void CFakeLaunchServices::RouteReply(const char* apPath, WebReply CFakeLaunchServices::*apReply) {
  mServer.Handle(apPath, [this, apReply](const WebRequest&) { return ReplyOf(apReply); });
}

void CFakeLaunchServices::SetReply(WebReply CFakeLaunchServices::*apReply, WebReply aReply) {
  std::lock_guard<std::mutex> lock(mLock);
  this->*apReply = std::move(aReply);
}

WebReply CFakeLaunchServices::ReplyOf(WebReply CFakeLaunchServices::*apReply) const {
  std::lock_guard<std::mutex> lock(mLock);
  return this->*apReply;
}

void CFakeLaunchServices::SetOperatorAnswer(WebReply aReply) { SetReply(&CFakeLaunchServices::mOperator, std::move(aReply)); }
void CFakeLaunchServices::SetUpdateAnswer(WebReply aReply) { SetReply(&CFakeLaunchServices::mUpdate, std::move(aReply)); }
void CFakeLaunchServices::SetWordFile(WebReply aReply) { SetReply(&CFakeLaunchServices::mWordFile, std::move(aReply)); }
void CFakeLaunchServices::SetInstallAnswer(WebReply aReply) { SetReply(&CFakeLaunchServices::mInstall, std::move(aReply)); }
void CFakeLaunchServices::SetOnlineTimeAnswer(WebReply aReply) {
  SetReply(&CFakeLaunchServices::mOnlineTime, std::move(aReply));
}

std::vector<CFakeLaunchServices::InstallReport> CFakeLaunchServices::InstallReports() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mInstallReports;
}

void CFakeLaunchServices::SetOnlineTimeObserver(std::function<void(const OnlineTimeReport&)> aObserver) {
  std::lock_guard<std::mutex> lock(mLock);
  mOnlineTimeObserver = std::move(aObserver);
}

std::vector<CFakeLaunchServices::OnlineTimeReport> CFakeLaunchServices::OnlineTimeReports() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mOnlineTimeReports;
}

// MD5 fills 16 of the EVP_MAX_MD_SIZE bytes, which gives 32 hex characters.
std::string CFakeLaunchServices::Md5Hex(std::string_view aText) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int uiLength = 0;
  EVP_Digest(aText.data(), aText.size(), digest, &uiLength, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string strHex;
  for (unsigned int i = 0; i < uiLength; ++i) {
    // The high nibble comes first; for example, byte 0xA5 becomes "a5".
    strHex.push_back(kHex[digest[i] >> 4]);
    strHex.push_back(kHex[digest[i] & 0x0F]);
  }
  return strHex;
}

}  // namespace testbed
