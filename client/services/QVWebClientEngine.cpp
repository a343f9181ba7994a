/*
 * Sends web requests and routes each end back to the client that was current when it was sent.
 * `send` checks reachability, drops a request equal to one already listed, lists it under a lock
 * and records a Pending entry keyed by the request's address in memory. When the HTTP client
 * reports the end, the callback reaches the engine only while `mAlive` lives. `requestFinished`
 * and `failHandle` take the Pending entry out and notify its client. A finished request stays
 * listed until the client calls `removeRequest`; a failed one is removed here.
 */
#include "client/services/QVWebClientEngine.h"

#include <algorithm>
#include <cassert>

#include "client/model/QVUitilyReachability.h"
#include "client/platform/Log.h"
#include "client/platform/MainLoop.h"
#include "client/services/QVHTTPClient.h"
#include "client/services/QVWebAddress.h"

namespace qv {
namespace {

// The same address, and one of the two has no form fields or both the same.
bool isEqualRequest(const QVFormRequest& listed, const QVFormRequest& request) {
  // Because a side without form fields matches any fields, a GET and a POST to the same address
  // count as equal.
  return listed.url() == request.url() &&
         (!listed.hasFormFields() || !request.hasFormFields() ||
          *listed.postData() == *request.postData());
}

}  // namespace

QVWebClientEngine::QVWebClientEngine(IMainLoop& loop, QVHTTPClient& http,
                                     QVUitilyReachability& network,
                                     std::chrono::milliseconds timeOut)
    : mLoop(loop),
      mHttp(http),
      mNetwork(network),
      mTimeOut(timeOut),
      mAlive(std::make_shared<QVWebClientEngine*>(this)) {}

QVWebClientEngine::~QVWebClientEngine() = default;

void QVWebClientEngine::API(std::string_view address, std::optional<QVFormFields> fields) {
  // Any present field list, even an empty one, makes the request a POST.
  const std::string_view method = fields ? "POST" : "GET";
  send(address, percentEscapeAddress(address), std::move(fields), method);
}

void QVWebClientEngine::API(std::string_view address, std::optional<QVFormFields> fields,
                            std::string_view method) {
  send(address, percentEscapeAddress(address), std::move(fields), method);
}

void QVWebClientEngine::NEWAPI(std::string_view address, std::optional<QVFormFields> fields) {
  const std::string_view method = fields ? "POST" : "GET";
  send(address, std::string(address), std::move(fields), method);
}

void QVWebClientEngine::send(std::string_view name, std::string wireAddress,
                             std::optional<QVFormFields> fields, std::string_view method) {
  assert(mLoop.isMainThread() && "web requests start on the main thread");
  // The check comes before listing, so an unsent request leaves no list entry, no Pending entry
  // and no later notification.
  if (mNetwork.examineNetWorkStatus() == kNetworkNotReachable) {
    // The caller that must tell the user has tested the network itself;
    // the log still says why nothing came. No query: it may hold secrets.
    Log("web: no network; %s not sent", wireAddress.substr(0, wireAddress.find_first_of("?#")).c_str());
    return;
  }

  // The request is built outside the lock so that the locked section stays short.
  auto request = std::make_shared<QVFormRequest>(std::move(wireAddress));
  request->setRequestMethod(std::string(method));
  request->setPostData(std::move(fields));
  request->setTimeOut(mTimeOut);
  {
    // The test and the listing under one hold of the lock, so two threads
    // cannot both find no equal request and both send.
    std::lock_guard guard(mRequestListLock);
    // A dropped duplicate gets no Pending entry, so its caller never hears back; the listed
    // request's client gets the answer.
    if (isListedLocked(*request)) return;
    mRequestList.push_back(request);
  }
  // The client is captured now, so a later `setHttpDelegate` does not redirect this answer.
  // `mPending` has no lock because it is touched only on the main thread.
  mPending.insert_or_assign(request.get(), Pending{std::string(name), mHttpDelegate});

  std::weak_ptr<QVWebClientEngine*> alive = mAlive;
  mHttp.startAsynchronous(request, [alive](const std::shared_ptr<QVFormRequest>& ended) {
    const std::shared_ptr<QVWebClientEngine*> engine = alive.lock();
    if (!engine) return;
    // An error value on the request, not the HTTP status, decides which end is reported.
    if (ended->error()) {
      (*engine)->requestFailed(ended);
    } else {
      (*engine)->requestFinished(ended);
    }
  });
}

bool QVWebClientEngine::isRequestingWithRequest(const QVFormRequest& request) const {
  std::lock_guard guard(mRequestListLock);
  return isListedLocked(request);
}

bool QVWebClientEngine::isListedLocked(const QVFormRequest& request) const {
  return std::ranges::any_of(mRequestList, [&](const std::shared_ptr<QVFormRequest>& listed) {
    return isEqualRequest(*listed, request);
  });
}

void QVWebClientEngine::removeRequest(const QVFormRequest& request) {
  std::lock_guard guard(mRequestListLock);
  // Removal goes by object identity, not by `isEqualRequest`, so an equal but distinct request
  // object removes nothing.
  std::erase_if(mRequestList, [&](const std::shared_ptr<QVFormRequest>& listed) {
    return listed.get() == &request;
  });
}

std::vector<std::shared_ptr<QVFormRequest>> QVWebClientEngine::requestList() const {
  std::lock_guard guard(mRequestListLock);
  // The list is returned as a copy, so callers can iterate without holding the lock.
  return mRequestList;
}

std::optional<QVWebClientEngine::Pending> QVWebClientEngine::takePending(
    const QVFormRequest& request) {
  const auto found = mPending.find(&request);
  if (found == mPending.end()) return std::nullopt;
  // Taking the entry out means a second report of the same request finds nothing, so each client
  // is notified at most once.
  Pending pending = std::move(found->second);
  mPending.erase(found);
  return pending;
}

void QVWebClientEngine::requestFinished(const std::shared_ptr<QVFormRequest>& request) {
  const std::optional<Pending> pending = takePending(*request);
  // The request stays listed; the receiving client is expected to call `removeRequest`.
  if (!pending || pending->client == nullptr) return;
  pending->client->receiveData(Notification{pending->name, request});
}

void QVWebClientEngine::requestFailed(const std::shared_ptr<QVFormRequest>& request) {
  removeRequest(*request);
  // A failure reported without an error value passes a default-built `QVHTTPError`.
  failHandle(request->error().value_or(QVHTTPError{}), request);
}

void QVWebClientEngine::failHandle(const QVHTTPError& error,
                                   const std::shared_ptr<QVFormRequest>& request) {
  const std::optional<Pending> pending = takePending(*request);
  if (!pending || pending->client == nullptr) return;
  pending->client->receiveErro(Notification{pending->name + kWebRequestErrorSuffix, error});
}

void QVWebClientEngine::forgetClient(const QVWebClientHTTPDelegate* client) {
  // Entries are kept with a null client rather than erased, so their ends are still taken out and
  // then dropped.
  for (auto& [request, pending] : mPending) {
    if (pending.client == client) pending.client = nullptr;
  }
  if (mHttpDelegate == client) mHttpDelegate = nullptr;
}

}  // namespace qv
