#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "client/services/QVFormRequest.h"

namespace qv {

class IMainLoop;

// The HTTP transport (libcurl): http and https only, certificates and host names always verified, answers larger
// than a bound refused. A non-2xx answer ends the request with an error.
//
// Redirects are followed (up to five) unless they would weaken the request:
// never from https to http, and never to another origin (scheme, host, port)
// for a request with a body or credentials in its query; such a redirect ends
// the request with a kBadAnswer error instead, and nothing reaches its target.
// The headers the request adds of its own never go to another origin. The
// request's time-out holds for the whole chain of redirects.
//
// Asynchronous requests run on one thread of the client's own, all at once;
// each one's end reaches the main loop. A synchronous request runs on the
// calling thread and blocks it, with no loop run meanwhile.
class QVHTTPClient {
 public:
  using Completion = std::function<void(const std::shared_ptr<QVFormRequest>&)>;

  // Bodies beyond this are refused: no answer of the services comes near it.
  static constexpr std::size_t kMaxResponseBytes = 32 * 1024 * 1024;

  // `loop` must outlive this object. `trustedCertificatesPem`, when given,
  // takes the place of the system's certificate authorities (a test's own
  // server identity); empty for the system's.
  explicit QVHTTPClient(IMainLoop& loop, std::string trustedCertificatesPem = {});
  // Abandons the requests still running; their completions never run.
  ~QVHTTPClient();
  QVHTTPClient(const QVHTTPClient&) = delete;
  QVHTTPClient& operator=(const QVHTTPClient&) = delete;

  // Any thread. The request must not be touched until `done` runs on the
  // main loop with its answer or error filled in.
  void startAsynchronous(std::shared_ptr<QVFormRequest> request, Completion done);
  // Any thread. Returns once the request has its answer or error.
  void startSynchronous(QVFormRequest& request);

 private:
  struct Transfer;

  void run();
  // Posts the end of `transfer` to the main loop; `code` is curl's (an int,
  // so that curl's header stays out of this one).
  void finishTransfer(std::unique_ptr<Transfer> transfer, int code);

  IMainLoop& mLoop;
  const std::string mTrustedCertificatesPem;
  std::mutex mLock;
  std::deque<std::unique_ptr<Transfer>> mStarting;  // guarded by mLock
  bool mStopping = false;                           // guarded by mLock
  void* mMulti = nullptr;  // the thread's curl multi handle; wakeups from any thread
  std::thread mThread;
};

}  // namespace qv
