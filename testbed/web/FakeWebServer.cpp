/*
 * Runs a small HTTP/1 server on a loopback TCP server for tests. OnReceived buffers each
 * connection's bytes, Parse reads one request per connection, and Answer calls the handler
 * registered for its exact path and logs the request. Replies go into mScheduled, and the mReplier
 * thread sends each one when it is due. mStateLock guards routes, the log, the schedule and hung
 * connections, which test threads, the replier and the receiving thread share. Every final reply
 * closes its connection, and a hanging reply waits in mHungConnections until ReleaseHung.
 */
#include "testbed/web/FakeWebServer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

namespace testbed {
namespace {

// Far beyond any request of the client; a larger head is refused.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// A Content-Length above 32 MiB is refused with 400.
constexpr std::size_t kMaxBodyBytes = 32 * 1024 * 1024;
constexpr std::string_view kHeadEnd = "\r\n\r\n";

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view aText) {
  while (!aText.empty() && (aText.front() == ' ' || aText.front() == '\t')) aText.remove_prefix(1);
  while (!aText.empty() && (aText.back() == ' ' || aText.back() == '\t')) aText.remove_suffix(1);
  return aText;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

WebFields SplitFields(std::string_view aText, bool abPlusIsSpace) {
  WebFields fields;
  while (!aText.empty()) {
    const std::size_t end = aText.find('&');
    const std::string_view pair = aText.substr(0, end);
    aText = end == std::string_view::npos ? std::string_view{} : aText.substr(end + 1);
    // Empty pieces from "&&" or a trailing "&" are skipped, and a piece without '=' gets an empty
    // value. For example, "a=1&&b" gives {a,1} and {b,""}.
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    fields.emplace_back(WebUnescape(pair.substr(0, equals), abPlusIsSpace),
                        equals == std::string_view::npos
                            ? std::string()
                            : WebUnescape(pair.substr(equals + 1), abPlusIsSpace));
  }
  return fields;
}

const char* Reason(int aiStatus) {
  switch (aiStatus) {
    case 100: return "Continue";
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    // Statuses not listed get the generic phrase "Status".
    default: return "Status";
  }
}

std::span<const std::uint8_t> AsBytes(std::string_view aText) {
  return {reinterpret_cast<const std::uint8_t*>(aText.data()), aText.size()};
}

}  // namespace

// Single quotes are not escaped, so the result fits text and double-quoted attributes.
std::string MarkupEscape(std::string_view aText) {
  std::string out;
  for (const char c : aText) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string WebUnescape(std::string_view aText, bool abPlusIsSpace) {
  std::string out;
  out.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    // A '%' not followed by two hex digits is copied as it is; for example, "%4g" stays "%4g".
    if (c == '%' && i + 2 < aText.size() && HexValue(aText[i + 1]) >= 0 &&
        HexValue(aText[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(aText[i + 1]) * 16 + HexValue(aText[i + 2])));
      i += 2;
    } else if (c == '+' && abPlusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Names are compared without regard to case, and the first header with the name wins.
std::optional<std::string> WebRequest::Header(std::string_view aName) const {
  for (const auto& [name, value] : mHeaders) {
    if (EqualNoCase(name, aName)) return value;
  }
  return std::nullopt;
}

WebFields WebRequest::QueryFields() const { return SplitFields(mstrQuery, false); }

WebFields WebRequest::FormFields() const { return SplitFields(mstrBody, true); }

FakeWebServer::FakeWebServer(const char* apAddress)
    : CLoopbackTcpServer("FakeWebServer", apAddress, 0) {
  // The replier thread starts before accepting begins, so replies scheduled by the first requests
  // have a sender.
  mReplier = std::thread([this] { RunReplies(); });
  Start();
}

FakeWebServer::~FakeWebServer() {
  // Stop comes first so that no receive callback can schedule more. The flag and the notify then
  // wake the replier from any wait. Replies still scheduled at that point are never sent.
  Stop();
  {
    std::lock_guard<std::mutex> lock(mStateLock);
    mbStopping = true;
  }
  mStateChanged.notify_all();
  mReplier.join();
}

std::string FakeWebServer::BaseUrl() const {
  return "http://" + Address() + ":" + std::to_string(Port());
}

void FakeWebServer::Route(std::string astrPath, WebReply aReply) {
  // The reply is captured by value, so each request gets its own copy.
  Handle(std::move(astrPath), [aReply](const WebRequest&) { return aReply; });
}

void FakeWebServer::Script(std::string astrPath, std::vector<WebReply> aReplies) {
  if (aReplies.empty()) return;
  auto script = std::make_shared<std::vector<WebReply>>(std::move(aReplies));
  auto next = std::make_shared<std::size_t>(0);
  // Runs on the server's thread only, so the counter needs no lock of its own.
  Handle(std::move(astrPath), [script, next](const WebRequest&) {
    // After the last reply, the last one repeats; replies A, B answer A, B, B, and so on.
    const WebReply& reply = (*script)[std::min(*next, script->size() - 1)];
    ++*next;
    return reply;
  });
}

void FakeWebServer::Handle(std::string astrPath, Handler aHandler) {
  std::lock_guard<std::mutex> lock(mStateLock);
  // Answer calls handlers under this same lock. Once Handle returns, the old handler is therefore
  // neither running nor called again.
  mRoutes.insert_or_assign(std::move(astrPath), std::move(aHandler));
}

void FakeWebServer::SetAnswerObserver(std::function<void(const WebRequest&)> aObserver) {
  std::lock_guard<std::mutex> lock(mStateLock);
  mAnswerObserver = std::move(aObserver);
}

std::vector<WebRequest> FakeWebServer::Requests() const {
  std::lock_guard<std::mutex> lock(mStateLock);
  return mRequests;
}

std::vector<WebRequest> FakeWebServer::RequestsTo(std::string_view astrPath) const {
  std::vector<WebRequest> matching;
  // Filters a snapshot, so the lock is not held while filtering.
  for (WebRequest& request : Requests()) {
    if (request.mstrPath == astrPath) matching.push_back(std::move(request));
  }
  return matching;
}

bool FakeWebServer::WaitForRequests(std::size_t auiCount, std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mStateLock);
  // The count covers every request logged since the server started, not only new ones.
  return mStateChanged.wait_for(lock, aTimeout, [&] { return mRequests.size() >= auiCount; });
}

bool FakeWebServer::ReleaseHung(std::size_t auiRequest, WebReply aReply) {
  {
    std::lock_guard<std::mutex> lock(mStateLock);
    const auto hung = mHungConnections.find(auiRequest);
    if (hung == mHungConnections.end()) return false;
    // auiRequest is the log index that Answer used as the key. Hang and delay are cleared so the
    // reply goes out at once, and the status is logged unless the reply closes without sending, as
    // in Answer.
    aReply.mbHang = false;
    aReply.mDelay = std::chrono::milliseconds(0);
    if (!aReply.mbClose) mRequests[auiRequest].miStatus = aReply.miStatus;
    mScheduled.push_back({hung->second, std::chrono::steady_clock::now(), std::move(aReply)});
    mHungConnections.erase(hung);
  }
  mStateChanged.notify_all();
  return true;
}

void FakeWebServer::OnAccepted() {}

void FakeWebServer::OnReceived(std::size_t auiConnection, std::span<const std::uint8_t> aBytes) {
  // operator[] creates the connection's state on its first bytes. A connection that already has a
  // request ignores further bytes.
  Connection& connection = mConnections[auiConnection];
  if (connection.mbDone) return;
  connection.mstrPending.append(reinterpret_cast<const char*>(aBytes.data()), aBytes.size());
  Parse(auiConnection, connection);
}

void FakeWebServer::Parse(std::size_t auiConnection, Connection& aConnection) {
  const std::string& pending = aConnection.mstrPending;
  const std::size_t headEnd = pending.find(kHeadEnd);
  if (headEnd == std::string::npos) {
    // While the head is incomplete, the server waits for more bytes, unless more than 64 KiB have
    // arrived, which gets 431.
    if (pending.size() > kMaxHeadBytes) Reject(auiConnection, 431);
    return;
  }
  WebRequest request;
  std::string_view head(pending.data(), headEnd);
  const std::size_t lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  head = lineEnd == std::string_view::npos ? std::string_view{} : head.substr(lineEnd + 2);

  const std::size_t firstSpace = requestLine.find(' ');
  const std::size_t lastSpace = requestLine.rfind(' ');
  // The request line needs two separate spaces and a version starting "HTTP/1.". The target is
  // everything between the first space and the last one.
  if (firstSpace == std::string_view::npos || lastSpace == firstSpace ||
      !requestLine.substr(lastSpace + 1).starts_with("HTTP/1.")) {
    Reject(auiConnection, 400);
    return;
  }
  request.mstrMethod = std::string(requestLine.substr(0, firstSpace));
  request.mstrTarget = std::string(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
  const std::size_t question = request.mstrTarget.find('?');
  request.mstrPath = request.mstrTarget.substr(0, question);
  // The path excludes the query, is not unescaped, and is matched exactly against routes.
  if (question != std::string::npos) request.mstrQuery = request.mstrTarget.substr(question + 1);

  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 2);
    const std::size_t colon = line.find(':');
    // A header line without a colon gets 400, so folded continuation lines are refused.
    if (colon == std::string_view::npos) {
      Reject(auiConnection, 400);
      return;
    }
    request.mHeaders.emplace_back(std::string(Trim(line.substr(0, colon))),
                                  std::string(Trim(line.substr(colon + 1))));
  }

  if (request.Header("Transfer-Encoding")) {
    // Any Transfer-Encoding, chunked included, gets 501 because only Content-Length bodies are
    // read.
    Reject(auiConnection, 501);
    return;
  }
  std::size_t bodyBytes = 0;
  if (const auto length = request.Header("Content-Length")) {
    const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(),
                                              bodyBytes);
    // The length must be unsigned digits only, with nothing after them.
    if (error != std::errc() || end != length->data() + length->size() ||
        bodyBytes > kMaxBodyBytes) {
      Reject(auiConnection, 400);
      return;
    }
  }
  const std::size_t bodyStart = headEnd + kHeadEnd.size();
  // While the body is incomplete, the server waits. Expect: 100-continue gets one interim 100,
  // scheduled at once; mbContinued stops a second 100 when more partial data arrives.
  if (pending.size() - bodyStart < bodyBytes) {
    const auto expect = request.Header("Expect");
    if (expect && EqualNoCase(*expect, "100-continue") && !aConnection.mbContinued) {
      aConnection.mbContinued = true;
      std::lock_guard<std::mutex> lock(mStateLock);
      mScheduled.push_back(
          {auiConnection, std::chrono::steady_clock::now(), WebReply::Status(100), true});
      mStateChanged.notify_all();
    }
    return;
  }
  // Bytes past Content-Length are dropped along with the pending buffer.
  request.mstrBody = pending.substr(bodyStart, bodyBytes);
  request.mArrival = std::chrono::steady_clock::now();
  aConnection.mbDone = true;
  aConnection.mstrPending.clear();
  Answer(auiConnection, std::move(request));
}

void FakeWebServer::Answer(std::size_t auiConnection, WebRequest aRequest) {
  {
    std::lock_guard<std::mutex> lock(mStateLock);
    const auto route = mRoutes.find(aRequest.mstrPath);
    // The handler runs under mStateLock, a non-recursive mutex. A handler must therefore not call
    // server methods that take this lock, such as Handle or Requests.
    WebReply reply = route != mRoutes.end() ? route->second(aRequest) : WebReply::Status(404);
    // Only replies that are actually sent get a status in the log; hung and closing replies keep
    // the default.
    if (!reply.mbHang && !reply.mbClose) aRequest.miStatus = reply.miStatus;
    if (mAnswerObserver) mAnswerObserver(aRequest);
    // This log index is the key ReleaseHung takes.
    const std::size_t index = mRequests.size();
    mRequests.push_back(std::move(aRequest));
    if (reply.mbHang) {
      mHungConnections.emplace(index, auiConnection);
    } else {
      mScheduled.push_back(
          {auiConnection, std::chrono::steady_clock::now() + reply.mDelay, std::move(reply)});
    }
  }
  mStateChanged.notify_all();
}

void FakeWebServer::Reject(std::size_t auiConnection, int aiStatus) {
  // The connection is marked done so later bytes are ignored, and a rejected request is not
  // logged.
  mConnections[auiConnection].mbDone = true;
  std::lock_guard<std::mutex> lock(mStateLock);
  mScheduled.push_back(
      {auiConnection, std::chrono::steady_clock::now(), WebReply::Status(aiStatus)});
  mStateChanged.notify_all();
}

void FakeWebServer::Send(const Scheduled& aScheduled) {
  const std::size_t auiConnection = aScheduled.muiConnection;
  const WebReply& aReply = aScheduled.mReply;
  if (aScheduled.mbInterim) {
    // The interim reply leaves the connection open for the final reply.
    SendOn(auiConnection, AsBytes("HTTP/1.1 100 Continue\r\n\r\n"));
    return;
  }
  // A closing reply sends nothing and just closes the connection.
  if (!aReply.mbClose) {
    std::string bytes = "HTTP/1.1 " + std::to_string(aReply.miStatus) + " " +
                        Reason(aReply.miStatus) + "\r\n";
    bytes += "Content-Length: " + std::to_string(aReply.mstrBody.size()) + "\r\n";
    bytes += "Connection: close\r\n";
    for (const auto& [name, value] : aReply.mHeaders) bytes += name + ": " + value + "\r\n";
    bytes += "\r\n";
    bytes += aReply.mstrBody;
    SendOn(auiConnection, AsBytes(bytes));
  }
  CloseOn(auiConnection);
}

void FakeWebServer::RunReplies() {
  std::unique_lock<std::mutex> lock(mStateLock);
  for (;;) {
    if (mbStopping) return;
    // min_element returns the first of equal due times, so among replies due at the same time, the
    // earliest scheduled is sent first.
    const auto next = std::min_element(
        mScheduled.begin(), mScheduled.end(),
        [](const Scheduled& a, const Scheduled& b) { return a.mDue < b.mDue; });
    if (next == mScheduled.end()) {
      // This wakes on any notify, either for a schedule change or for stopping.
      mStateChanged.wait(lock);
      continue;
    }
    if (next->mDue > std::chrono::steady_clock::now()) {
      // A copy: the wait releases the lock, and a reply scheduled meanwhile
      // may move the list's elements.
      const auto due = next->mDue;
      mStateChanged.wait_until(lock, due);
      continue;
    }
    // The entry is moved out and erased before unlocking, because other threads may change the
    // list while the lock is released.
    const Scheduled due = std::move(*next);
    mScheduled.erase(next);
    // Sent without the lock: a slow reader must not stall the log.
    lock.unlock();
    Send(due);
    lock.lock();
  }
}

}  // namespace testbed
