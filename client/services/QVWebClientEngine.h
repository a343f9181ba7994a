#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/platform/NotificationCenter.h"
#include "client/services/QVFormRequest.h"

namespace qv {

class IMainLoop;
class QVHTTPClient;
class QVUitilyReachability;

// A client of the web-request engine. Answers and failures come as
// notifications named by the request's address: receiveData gets the name and
// the request (a std::shared_ptr<QVFormRequest>), receiveErro the name
// followed by "Error" and the failure (a QVHTTPError). Both run on the main
// thread.
class QVWebClientHTTPDelegate {
 public:
  virtual ~QVWebClientHTTPDelegate() = default;
  virtual void receiveData(const Notification& /*notification*/) {}
  virtual void receiveErro(const Notification& /*notification*/) {}
  virtual void refresh() {}
};

// The suffix of a failure's name.
inline constexpr char kWebRequestErrorSuffix[] = "Error";

// The one web-request engine of the client, hosted by the web-service
// manager. A caller makes itself the current client (setHttpDelegate) right
// before it sends; the answer comes back to that client, once, named by the
// address text the caller passed, however requests of other clients
// interleave. Without a network nothing is sent and nothing comes back. A
// request stays listed from its start until its client removes it after the
// answer (or until it fails); meanwhile an equal request is dropped.
//
// Main thread, but for requestList(), isRequestingWithRequest() and
// removeRequest(), which any thread may call.
class QVWebClientEngine {
 public:
  // Every request of the engine gets this time-out.
  static constexpr std::chrono::milliseconds kRequestTimeOut{20'000};

  // `loop`, `http` and `network` must outlive this object. `timeOut` is
  // kRequestTimeOut but in tests.
  QVWebClientEngine(IMainLoop& loop, QVHTTPClient& http, QVUitilyReachability& network,
                    std::chrono::milliseconds timeOut = kRequestTimeOut);
  // Answers still on their way are dropped.
  ~QVWebClientEngine();
  QVWebClientEngine(const QVWebClientEngine&) = delete;
  QVWebClientEngine& operator=(const QVWebClientEngine&) = delete;

  // GET without fields, POST with them (even none: an empty form); the
  // address text is escaped as a whole (percentEscapeAddress).
  void API(std::string_view address, std::optional<QVFormFields> fields);
  // The given method.
  void API(std::string_view address, std::optional<QVFormFields> fields, std::string_view method);
  // Like API, but the address is already escaped and goes out unchanged.
  void NEWAPI(std::string_view address, std::optional<QVFormFields> fields);

  // Whether an equal request is listed: the same address, and one of the two
  // has no form fields or both have the same.
  bool isRequestingWithRequest(const QVFormRequest& request) const;
  void removeRequest(const QVFormRequest& request);
  std::vector<std::shared_ptr<QVFormRequest>> requestList() const;

  // The ends of a request, as the HTTP client reports them.
  void requestFinished(const std::shared_ptr<QVFormRequest>& request);
  void requestFailed(const std::shared_ptr<QVFormRequest>& request);
  void failHandle(const QVHTTPError& error, const std::shared_ptr<QVFormRequest>& request);

  // The transport the engine sends through; others may fetch over it too.
  QVHTTPClient& httpClient() const { return mHttp; }

  // Not owned; the client of the next request.
  void setHttpDelegate(QVWebClientHTTPDelegate* delegate) { mHttpDelegate = delegate; }
  QVWebClientHTTPDelegate* httpDelegate() const { return mHttpDelegate; }
  // A client that goes away: the answers to its requests are dropped.
  void forgetClient(const QVWebClientHTTPDelegate* client);

  // The HTTP client it sends with, for a request that must block.
  QVHTTPClient& http() const { return mHttp; }

 private:
  // Where the end of a request in flight goes.
  struct Pending {
    std::string name;  // the address text as the caller passed it
    QVWebClientHTTPDelegate* client;
  };

  void send(std::string_view name, std::string wireAddress, std::optional<QVFormFields> fields,
            std::string_view method);
  bool isListedLocked(const QVFormRequest& request) const;  // needs mRequestListLock
  // The pending entry of `request`, taken out; nullopt when it has none.
  std::optional<Pending> takePending(const QVFormRequest& request);

  IMainLoop& mLoop;
  QVHTTPClient& mHttp;
  QVUitilyReachability& mNetwork;
  const std::chrono::milliseconds mTimeOut;
  QVWebClientHTTPDelegate* mHttpDelegate = nullptr;
  std::unordered_map<const QVFormRequest*, Pending> mPending;  // main thread
  mutable std::mutex mRequestListLock;
  std::vector<std::shared_ptr<QVFormRequest>> mRequestList;  // guarded by mRequestListLock
  // Ends reported by the HTTP client run only while this lives.
  std::shared_ptr<QVWebClientEngine*> mAlive;
};

}  // namespace qv
