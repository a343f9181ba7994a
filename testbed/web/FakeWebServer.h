#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testbed/LoopbackTcpServer.h"

namespace testbed {

using WebFields = std::vector<std::pair<std::string, std::string>>;

// One request as it arrived, with its own decoding of the target and the
// form body (the client's escaping is never used to read it back).
struct WebRequest {
  std::string mstrMethod;
  std::string mstrTarget;  // as on the wire: path, "?" and query
  std::string mstrPath;    // before the "?", still escaped
  std::string mstrQuery;   // after the "?", still escaped ("" for none)
  WebFields mHeaders;      // in order, names as sent
  std::string mstrBody;
  std::chrono::steady_clock::time_point mArrival;
  int miStatus = 0;  // the status it was answered with; 0 while it hangs or when closed unanswered

  // The first header of that name, compared without letter case.
  std::optional<std::string> Header(std::string_view aName) const;
  // The query's key=value pairs with their escapes resolved ("+" stays "+").
  WebFields QueryFields() const;
  // The body read as a URL-encoded form ("+" is a space there).
  WebFields FormFields() const;
};

// What the server does with one request.
struct WebReply {
  int miStatus = 200;
  std::string mstrBody;
  WebFields mHeaders;                    // besides the length and "Connection: close"
  std::chrono::milliseconds mDelay{0};  // the answer waits this long
  bool mbHang = false;                   // no answer until ReleaseHung
  bool mbClose = false;                  // the connection ends without an answer

  static WebReply Ok(std::string astrBody) { return Status(200, std::move(astrBody)); }
  static WebReply Status(int aiStatus, std::string astrBody = {}) {
    WebReply reply;
    reply.miStatus = aiStatus;
    reply.mstrBody = std::move(astrBody);
    return reply;
  }
  static WebReply Hang() {
    WebReply reply;
    reply.mbHang = true;
    return reply;
  }
  static WebReply Close() {
    WebReply reply;
    reply.mbClose = true;
    return reply;
  }
};

// The web services on a loopback address: an HTTP/1.1 server of its own
// (request line, headers, a body by Content-Length; every answer closes its
// connection), routes by path, a log of every request and scripted replies.
// A path without a route answers 404.
class FakeWebServer final : public CLoopbackTcpServer {
 public:
  // Builds the reply for a request; runs on the server's thread and must not
  // call the server.
  using Handler = std::function<WebReply(const WebRequest&)>;

  // `apAddress` must be a dotted 127.x.y.z address.
  explicit FakeWebServer(const char* apAddress = "127.0.0.1");
  ~FakeWebServer() override;

  // "http://127.0.0.1:PORT": the value for the endpoints' web hosts.
  std::string BaseUrl() const;

  // Every request to `astrPath` gets `aReply`.
  void Route(std::string astrPath, WebReply aReply);
  // Requests to `astrPath` get the replies in turn; the last one then stays.
  void Script(std::string astrPath, std::vector<WebReply> aReplies);
  void Handle(std::string astrPath, Handler aHandler);
  // Hears every request as it is answered (a hung one when it is released
  // is not heard again). Runs on the server's thread and must not call the
  // server.
  void SetAnswerObserver(std::function<void(const WebRequest&)> aObserver);

  std::vector<WebRequest> Requests() const;
  std::vector<WebRequest> RequestsTo(std::string_view astrPath) const;
  // Waits until at least `auiCount` requests arrived in all.
  bool WaitForRequests(std::size_t auiCount, std::chrono::milliseconds aTimeout);
  // Answers the hung request with index `auiRequest` (in Requests()) now.
  // False when that request is not hanging.
  bool ReleaseHung(std::size_t auiRequest, WebReply aReply);

 private:
  struct Connection {
    std::string mstrPending;
    bool mbContinued = false;  // "100 Continue" sent for the request in hand
    bool mbDone = false;       // one request per connection
  };
  struct Scheduled {
    std::size_t muiConnection;
    std::chrono::steady_clock::time_point mDue;
    WebReply mReply;
    bool mbInterim = false;  // "100 Continue" only; the answer follows later
  };

  void OnAccepted() override;
  // OnReceived, Parse and Reject run on the server's thread with its lock held,
  // so they only schedule what is to be sent.
  void OnReceived(std::size_t auiConnection, std::span<const std::uint8_t> aBytes) override;
  // Whole requests out of the connection's bytes; the server's lock is held.
  void Parse(std::size_t auiConnection, Connection& aConnection);
  void Answer(std::size_t auiConnection, WebRequest aRequest);
  void Reject(std::size_t auiConnection, int aiStatus);
  // Sends without any lock held.
  void Send(const Scheduled& aScheduled);
  void RunReplies();

  std::map<std::size_t, Connection> mConnections;  // guarded by the server's lock

  mutable std::mutex mStateLock;
  std::condition_variable mStateChanged;
  std::map<std::string, Handler, std::less<>> mRoutes;     // guarded by mStateLock
  std::function<void(const WebRequest&)> mAnswerObserver;  // guarded by mStateLock
  std::vector<WebRequest> mRequests;                        // guarded by mStateLock
  std::map<std::size_t, std::size_t> mHungConnections;      // request -> connection; mStateLock
  std::vector<Scheduled> mScheduled;                        // guarded by mStateLock
  bool mbStopping = false;                                  // guarded by mStateLock
  std::thread mReplier;
};

// Resolves %XX escapes; "+" becomes a space only when `abPlusIsSpace`.
std::string WebUnescape(std::string_view aText, bool abPlusIsSpace);
// The text with "&", "<", ">" and '"' written as entities, for XML and HTML.
std::string MarkupEscape(std::string_view aText);

}  // namespace testbed
