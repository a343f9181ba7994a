#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv {

// One form field of a request.
struct QVFormField {
  std::string key;
  std::string value;
  bool operator==(const QVFormField&) const = default;
};
// In the order the caller gave them.
using QVFormFields = std::vector<QVFormField>;

// Why a request ended without an answer.
enum class QVHTTPFailure {
  kTimedOut,          // no answer within the request's time-out
  kConnectionFailed,  // no connection, or it broke before the answer was whole
  kBadAnswer,         // an answer, but not a 2xx one, or too large to take
};

// The failure as the client shows it: `localizedDescription` is the text for
// the user; `detail` says more for the log (never a secret).
struct QVHTTPError {
  QVHTTPFailure kind = QVHTTPFailure::kConnectionFailed;
  long statusCode = 0;  // the HTTP status of a bad answer, else 0
  std::string localizedDescription;
  std::string detail;
};

// "Not modified": an answer outside 2xx that is no failure; the server has
// nothing newer than what the client keeps.
inline constexpr long kHttpNotModified = 304;

// Texts the user sees for each failure.
inline constexpr char kHTTPTimedOutText[] = "请求超时，请稍后重试！";
inline constexpr char kHTTPConnectionFailedText[] = "网络连接失败，请检查网络！";
inline constexpr char kHTTPBadAnswerText[] = "服务器繁忙，请稍后重试！";

// A form request: its address (as it goes on the wire), method, form fields
// or a body of its own, headers and time-out; after it ended, its answer or
// its error. Set up on one thread before it starts; the answer is filled in
// on the thread that hears of its end (the main thread for an asynchronous
// start), so nothing of it is shared while it runs.
class QVFormRequest {
 public:
  // The HTTP client's own time-out, for requests that set none.
  static constexpr std::chrono::milliseconds kDefaultTimeOut{10'000};

  explicit QVFormRequest(std::string url) : mUrl(std::move(url)) {}

  const std::string& url() const { return mUrl; }

  void setRequestMethod(std::string method) { mMethod = std::move(method); }
  const std::string& requestMethod() const { return mMethod; }

  // Form fields go into a URL-encoded body. nullopt: the request has none
  // (which is not the same as an empty list).
  void setPostData(std::optional<QVFormFields> fields) { mPostData = std::move(fields); }
  void addPostValue(std::string key, std::string value);
  const std::optional<QVFormFields>& postData() const { return mPostData; }
  bool hasFormFields() const { return mPostData && !mPostData->empty(); }

  // A body of its own (form fields, when given, take its place).
  void setPostBody(std::string body) { mPostBody = std::move(body); }
  const std::string& postBody() const { return mPostBody; }

  void addRequestHeader(std::string name, std::string value);
  const std::vector<std::pair<std::string, std::string>>& requestHeaders() const {
    return mHeaders;
  }

  void setTimeOut(std::chrono::milliseconds timeOut) { mTimeOut = timeOut; }
  std::chrono::milliseconds timeOut() const { return mTimeOut; }

  // A tighter bound on the answer's size than the HTTP client's own (which
  // always holds); nullopt for the client's.
  void setMaxResponseBytes(std::optional<std::size_t> bytes) { mMaxResponseBytes = bytes; }
  std::optional<std::size_t> maxResponseBytes() const { return mMaxResponseBytes; }

  // Whether the server may send the answer compressed (it comes back
  // uncompressed all the same).
  void setAllowCompressedResponse(bool allow) { mAllowCompressed = allow; }
  bool allowCompressedResponse() const { return mAllowCompressed; }

  // After the end.
  long responseStatusCode() const { return mStatusCode; }
  const std::string& responseData() const { return mResponseData; }
  const std::optional<QVHTTPError>& error() const { return mError; }

  // The HTTP client's: records the end.
  void finish(long statusCode, std::string responseData, std::optional<QVHTTPError> error);

 private:
  std::string mUrl;
  std::string mMethod = "GET";
  std::optional<QVFormFields> mPostData;
  std::string mPostBody;
  std::vector<std::pair<std::string, std::string>> mHeaders;
  std::chrono::milliseconds mTimeOut = kDefaultTimeOut;
  std::optional<std::size_t> mMaxResponseBytes;
  bool mAllowCompressed = true;

  long mStatusCode = 0;
  std::string mResponseData;
  std::optional<QVHTTPError> mError;
};

}  // namespace qv
