#include "client/services/QVHTTPClient.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/platform/Log.h"
#include "client/platform/MainLoop.h"
#include "client/services/QVWebAddress.h"

namespace qv {

void QVFormRequest::addPostValue(std::string key, std::string value) {
  if (!mPostData) mPostData.emplace();
  mPostData->push_back({std::move(key), std::move(value)});
}

void QVFormRequest::addRequestHeader(std::string name, std::string value) {
  mHeaders.emplace_back(std::move(name), std::move(value));
}

void QVFormRequest::finish(long statusCode, std::string responseData,
                           std::optional<QVHTTPError> error) {
  mStatusCode = statusCode;
  mResponseData = std::move(responseData);
  mError = std::move(error);
}

namespace {

constexpr long kMaxRedirects = 5;
constexpr char kProtocols[] = "http,https";
// The worker also wakes this often with nothing to do, so a lost wake-up
// costs at most this much.
constexpr int kIdlePollMs = 1000;

// The descriptors open now, each with what it is open on ("socket:[123]"),
// in order. What it is tells a number another thread closed and got again
// meanwhile (a listing of this folder's own, a socket curl made) from the
// descriptor seen before under that number.
using OpenDescriptor = std::pair<int, std::string>;
std::vector<OpenDescriptor> openDescriptors() {
  std::vector<OpenDescriptor> open;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return open;
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == ::dirfd(folder)) continue;
    std::array<char, 256> target{};
    const ssize_t length = ::readlinkat(::dirfd(folder), entry->d_name, target.data(), target.size());
    if (length < 0) continue;  // closed meanwhile
    open.emplace_back(static_cast<int>(fd), std::string(target.data(), static_cast<std::size_t>(length)));
  }
  ::closedir(folder);
  std::ranges::sort(open);
  return open;
}

// curl makes descriptors of its own beyond our reach, none close-on-exec:
// the socket pair that wakes a multi handle (curl_multi_init) and one per
// name lookup (while a transfer runs). A program this process starts (a
// browser for a link) would hold them. What `call` opened is marked
// close-on-exec as soon as it returns.
template <typename Call>
auto closeOnExecAfter(Call&& call) {
  const std::vector<OpenDescriptor> before = openDescriptors();
  auto result = call();
  for (const OpenDescriptor& descriptor : openDescriptors()) {
    if (std::ranges::binary_search(before, descriptor)) continue;
    const int fd = descriptor.first;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  return result;
}

// curl's own connection sockets lack close-on-exec too; these have it from
// the start.
curl_socket_t openSocket(void* /*unused*/, curlsocktype /*purpose*/, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// What curl_easy_perform does, in a multi handle of our own, so that the
// descriptors curl makes on the way can be marked close-on-exec.
CURLcode performAlone(CURL* easy) {
  CURLM* multi = closeOnExecAfter([] { return curl_multi_init(); });
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_FAILED_INIT;
  }
  CURLcode result = CURLE_FAILED_INIT;
  for (bool done = false; !done;) {
    int active = 0;
    if (closeOnExecAfter([&] { return curl_multi_perform(multi, &active); }) != CURLM_OK) break;
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      result = message->data.result;
      done = true;
    }
    // Nothing running and no end told: nothing more will come.
    if (active == 0) break;
    if (!done) curl_multi_poll(multi, nullptr, 0, kIdlePollMs, nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  return result;
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The address without its query and fragment: what a log line may show
// (queries carry passwords and tokens).
std::string loggableAddress(const std::string& url) {
  return url.substr(0, url.find_first_of("?#"));
}

// The parts of an address that decide where it goes.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<Origin> origin;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin = Origin{scheme, host, port};
      for (char& c : origin->scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (char& c : origin->host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(parsed);
  return origin;
}

// Whether the query names a password, a card secret or a token: such a
// request must not be handed to anyone but the host it was meant for.
bool queryCarriesCredentials(const std::string& url) {
  const std::size_t start = url.find('?');
  if (start == std::string::npos) return false;
  const std::string query = url.substr(start + 1, url.find('#', start) - start - 1);
  static constexpr std::array<std::string_view, 5> kMarks = {"pass", "pwd", "token", "secret",
                                                             "card"};
  std::size_t at = 0;
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    std::string key = query.substr(at, std::min(query.find('=', at), end) - at);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view mark : kMarks) {
      if (key.find(mark) != std::string::npos) return true;
    }
    at = end + 1;
  }
  return false;
}

// Why the redirect from `from` to `to` is not followed; nullopt when it may be.
std::optional<std::string> redirectRefusal(const std::string& from, const std::string& to,
                                           bool carriesSecrets) {
  const std::optional<Origin> source = originOf(from);
  const std::optional<Origin> target = originOf(to);
  if (!source || !target) return "a redirect to an address that cannot be read";
  if (target->scheme != "http" && target->scheme != "https") {
    return "a redirect to " + target->scheme + " is not followed";
  }
  if (source->scheme == "https" && target->scheme != "https") {
    return "a redirect from https to " + target->scheme + " is not followed";
  }
  if (carriesSecrets && !(*source == *target)) {
    return "a request with a body or credentials is not redirected to another origin";
  }
  return std::nullopt;
}

}  // namespace

// One request on its way: what curl needs of it, copied when it starts so
// that the worker never touches the request itself.
struct QVHTTPClient::Transfer {
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headers != nullptr) curl_slist_free_all(headers);
    if (bareHeaders != nullptr) curl_slist_free_all(bareHeaders);
  }

  // False (with `error` set) when curl could not take the request at all.
  bool prepare(const QVFormRequest& request, const std::string& trustedCertificatesPem);
  // After curl is done with one hop: true when the answer is a redirect that
  // may be followed, and the handle now points at its target. A redirect
  // that may not be followed leaves `refusal` set; one that comes when the
  // request's time is up, `timedOut`.
  bool followRedirect(CURLcode code);
  // The end, once curl is done with it.
  std::optional<QVHTTPError> outcome(CURLcode code, long* statusCode) const;

  static std::size_t write(char* data, std::size_t size, std::size_t count, void* self);

  std::shared_ptr<QVFormRequest> request;  // asynchronous only; not read on the worker
  Completion done;
  std::string url;
  std::string method;
  std::string body;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;      // the request's own, with ours
  curl_slist* bareHeaders = nullptr;  // ours only: for another origin
  std::optional<Origin> origin;       // of the request as made
  bool headersDropped = false;
  // One time-out for the whole request, redirects included.
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds timeOut{0};
  bool timedOut = false;
  char errorText[CURL_ERROR_SIZE] = {};
  std::size_t maxBytes = kMaxResponseBytes;
  std::string response;
  bool tooLarge = false;
  bool carriesSecrets = false;  // a body or credentials in the query, from the start
  long redirects = 0;
  std::optional<std::string> refusal;
};

std::size_t QVHTTPClient::Transfer::write(char* data, std::size_t size, std::size_t count,
                                          void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const std::size_t bytes = size * count;
  if (bytes > transfer->maxBytes - transfer->response.size()) {
    transfer->tooLarge = true;
    return 0;  // curl ends the transfer with a write error
  }
  transfer->response.append(data, bytes);
  return bytes;
}

bool QVHTTPClient::Transfer::prepare(const QVFormRequest& request,
                                     const std::string& trustedCertificatesPem) {
  url = request.url();
  method = request.requestMethod();
  body = request.postData() ? formEncode(*request.postData()) : request.postBody();
  maxBytes = std::min(request.maxResponseBytes().value_or(kMaxResponseBytes), kMaxResponseBytes);
  const bool hasBody = request.postData().has_value() || !request.postBody().empty();
  carriesSecrets = hasBody || queryCarriesCredentials(url);
  origin = originOf(url);
  timeOut = request.timeOut();
  deadline = std::chrono::steady_clock::now() + timeOut;

  easy = curl_easy_init();
  if (easy == nullptr) return false;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // The address goes out as the client built it ("/../" included).
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
  // Redirects are followed here, hop by hop (followRedirect), so that each
  // target is weighed before anything is sent to it.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeOut().count()));
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(maxBytes));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  if (!trustedCertificatesPem.empty()) {
    curl_blob trusted{const_cast<char*>(trustedCertificatesPem.data()),
                      trustedCertificatesPem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &trusted);
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  if (request.allowCompressedResponse()) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");

  if (method == "GET" && !hasBody) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (method == "POST" || hasBody) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    }
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // No waiting for "100 Continue": the services answer a body at once.
  headers = curl_slist_append(headers, "Expect:");
  bareHeaders = curl_slist_append(bareHeaders, "Expect:");
  for (const auto& [name, value] : request.requestHeaders()) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  return true;
}

bool QVHTTPClient::Transfer::followRedirect(CURLcode code) {
  if (code != CURLE_OK || easy == nullptr || tooLarge) return false;
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
    return false;
  }
  char* target = nullptr;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target);
  if (target == nullptr) return false;  // no Location: the 3xx is the answer
  if (redirects >= kMaxRedirects) {
    refusal = "more than " + std::to_string(kMaxRedirects) + " redirects";
    return false;
  }
  const std::string next = target;
  refusal = redirectRefusal(url, next, carriesSecrets);
  if (refusal) return false;
  // The next hop gets what is left of the request's time, not a time of
  // its own.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    timedOut = true;
    return false;
  }
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  // A header the caller added (an authorisation, a cookie) was meant for
  // the origin it asked; another origin hears none of them, for the rest
  // of the chain.
  if (!headersDropped && originOf(next) != origin) {
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, bareHeaders);
    headersDropped = true;
  }
  ++redirects;
  url = next;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // As browsers do: 303 always, and 301 or 302 after a POST, go on as a GET
  // without the body; 307 and 308 repeat the request as it was.
  if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
    method = "GET";
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  response.clear();
  errorText[0] = '\0';
  return true;
}

std::optional<QVHTTPError> QVHTTPClient::Transfer::outcome(CURLcode code, long* statusCode) const {
  *statusCode = 0;
  if (easy != nullptr) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, statusCode);
  const std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
  std::optional<QVHTTPError> error;
  if (refusal) {
    error = QVHTTPError{QVHTTPFailure::kBadAnswer, *statusCode, kHTTPBadAnswerText, *refusal};
  } else if (easy == nullptr) {
    error = QVHTTPError{QVHTTPFailure::kConnectionFailed, 0, kHTTPConnectionFailedText,
                        "the request could not be made"};
  } else if (tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    error = QVHTTPError{QVHTTPFailure::kBadAnswer, *statusCode, kHTTPBadAnswerText,
                        "answer larger than " + std::to_string(maxBytes) + " bytes"};
  } else if (timedOut) {
    error = QVHTTPError{QVHTTPFailure::kTimedOut, 0, kHTTPTimedOutText,
                        "no answer within " + std::to_string(timeOut.count()) + " ms, redirects included"};
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    error = QVHTTPError{QVHTTPFailure::kTimedOut, 0, kHTTPTimedOutText, detail};
  } else if (code != CURLE_OK) {
    error = QVHTTPError{QVHTTPFailure::kConnectionFailed, 0, kHTTPConnectionFailedText, detail};
  } else if (*statusCode < 200 || *statusCode > 299) {
    error = QVHTTPError{QVHTTPFailure::kBadAnswer, *statusCode, kHTTPBadAnswerText,
                        "answered " + std::to_string(*statusCode)};
  }
  if (error && error->statusCode == kHttpNotModified) {
    // The server has nothing newer than what the client keeps.
    Log("http: %s %s: not changed (%ld)", method.c_str(), loggableAddress(url).c_str(), *statusCode);
  } else if (error) {
    Log("http: %s %s failed: %s", method.c_str(), loggableAddress(url).c_str(),
        error->detail.c_str());
  }
  return error;
}

QVHTTPClient::QVHTTPClient(IMainLoop& loop, std::string trustedCertificatesPem)
    : mLoop(loop), mTrustedCertificatesPem(std::move(trustedCertificatesPem)) {
  initCurlOnce();
  mMulti = closeOnExecAfter([] { return curl_multi_init(); });
  mThread = std::thread([this] { run(); });
}

QVHTTPClient::~QVHTTPClient() {
  {
    std::lock_guard guard(mLock);
    mStopping = true;
  }
  curl_multi_wakeup(static_cast<CURLM*>(mMulti));
  mThread.join();
  curl_multi_cleanup(static_cast<CURLM*>(mMulti));
}

void QVHTTPClient::startAsynchronous(std::shared_ptr<QVFormRequest> request, Completion done) {
  auto transfer = std::make_unique<Transfer>();
  transfer->done = std::move(done);
  const bool prepared = transfer->prepare(*request, mTrustedCertificatesPem);
  transfer->request = std::move(request);
  if (!prepared) {
    finishTransfer(std::move(transfer), CURLE_FAILED_INIT);
    return;
  }
  {
    std::lock_guard guard(mLock);
    mStarting.push_back(std::move(transfer));
  }
  curl_multi_wakeup(static_cast<CURLM*>(mMulti));
}

void QVHTTPClient::startSynchronous(QVFormRequest& request) {
  Transfer transfer;
  CURLcode code = transfer.prepare(request, mTrustedCertificatesPem) ? performAlone(transfer.easy) : CURLE_FAILED_INIT;
  while (transfer.followRedirect(code)) code = performAlone(transfer.easy);
  long statusCode = 0;
  std::optional<QVHTTPError> error = transfer.outcome(code, &statusCode);
  request.finish(statusCode, error ? std::string() : std::move(transfer.response),
                 std::move(error));
}

void QVHTTPClient::finishTransfer(std::unique_ptr<Transfer> transfer, int code) {
  long statusCode = 0;
  std::optional<QVHTTPError> error =
      transfer->outcome(static_cast<CURLcode>(code), &statusCode);
  std::string response = error ? std::string() : std::move(transfer->response);
  // Only what the main thread needs travels; curl's handle ends here.
  mLoop.post([request = std::move(transfer->request), done = std::move(transfer->done),
              statusCode, response = std::move(response), error = std::move(error)]() mutable {
    request->finish(statusCode, std::move(response), std::move(error));
    if (done) done(request);
  });
}

void QVHTTPClient::run() {
  ::pthread_setname_np(::pthread_self(), "qv-http");
  auto* multi = static_cast<CURLM*>(mMulti);
  std::map<CURL*, std::unique_ptr<Transfer>> running;
  for (;;) {
    std::deque<std::unique_ptr<Transfer>> starting;
    {
      std::lock_guard guard(mLock);
      if (mStopping) break;
      starting.swap(mStarting);
    }
    for (std::unique_ptr<Transfer>& transfer : starting) {
      if (curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
        finishTransfer(std::move(transfer), CURLE_FAILED_INIT);
        continue;
      }
      running.emplace(transfer->easy, std::move(transfer));
    }
    int active = 0;
    closeOnExecAfter([&] { return curl_multi_perform(multi, &active); });
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto found = running.find(message->easy_handle);
      if (found == running.end()) continue;
      CURL* easy = message->easy_handle;
      const CURLcode result = message->data.result;
      curl_multi_remove_handle(multi, easy);
      if (found->second->followRedirect(result) && curl_multi_add_handle(multi, easy) == CURLM_OK) {
        continue;
      }
      std::unique_ptr<Transfer> transfer = std::move(found->second);
      running.erase(found);
      finishTransfer(std::move(transfer), result);
    }
    curl_multi_poll(multi, nullptr, 0, kIdlePollMs, nullptr);
  }
  for (auto& [easy, transfer] : running) curl_multi_remove_handle(multi, easy);
}

}  // namespace qv
