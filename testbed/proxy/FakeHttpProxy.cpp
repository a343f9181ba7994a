/*
 * Serves each accepted connection of a CONNECT-only HTTP proxy. Serve reads one request header,
 * stores it under the connection's index and wakes WaitForRequest, then picks its answer from
 * mOptions. Answer builds the reply, appends mAfterHeader and may split the bytes into two writes
 * at muiSplitAt. A request that passes the credential and syntax checks, with mbConnectOnward set,
 * gets its host taken as a dotted address or looked up in mNames, connected with ConnectLoopback,
 * and spliced to the client once the answer is written. mRequests and mChanged, under mLock, are
 * what Serve and WaitForRequest share.
 */
#include "testbed/proxy/FakeHttpProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <sstream>

namespace testbed {
namespace {

// How long ReadHeader may wait for the client's request header.
constexpr std::chrono::milliseconds kPeerWait(10000);

// Finds the first line whose exact, case-sensitive name is followed directly by a colon, and
// returns its value with leading spaces skipped. For example, "Proxy-Authorization: Basic YTpi"
// gives "Basic YTpi". Lines are split on LF with a trailing CR dropped, and a missing header
// yields an empty string.
std::string HeaderValue(const std::string& astrHeader, const std::string& astrName) {
  std::istringstream lines(astrHeader);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The line must be longer than the name plus its colon, so a bare "Name:" with nothing after
    // it is not a match.
    if (line.size() > astrName.size() + 1 && line.compare(0, astrName.size(), astrName) == 0 &&
        line[astrName.size()] == ':') {
      return line.substr(line.find_first_not_of(' ', astrName.size() + 1));
    }
  }
  return {};
}

}  // namespace

FakeHttpProxy::FakeHttpProxy() : FakeHttpProxy(Options()) {}

FakeHttpProxy::FakeHttpProxy(const Options& aOptions)
    : CThreadedTcpServer("FakeHttpProxy"), mOptions(aOptions) {
  Start();
}

FakeHttpProxy::~FakeHttpProxy() { Stop(); }

void FakeHttpProxy::AddName(const std::string& astrName, const std::string& astrDotted) {
  mNames.Add(astrName, astrDotted);
}

std::optional<std::string> FakeHttpProxy::WaitForRequest(std::size_t auiIndex,
                                                         std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mLock);
  // The predicate is checked under mLock, so a request stored before this call returns at once. A
  // timeout gives nullopt.
  if (!mChanged.wait_for(lock, aTimeout, [&] { return mRequests.contains(auiIndex); })) {
    return std::nullopt;
  }
  return mRequests[auiIndex];
}

bool FakeHttpProxy::Answer(int aiFd, const std::string& astrStatusLine,
                           const std::string& astrHeaders) {
  const std::string header = astrStatusLine + "\r\n" + astrHeaders + "\r\n";
  Bytes answer(header.begin(), header.end());
  answer.insert(answer.end(), mOptions.mAfterHeader.begin(), mOptions.mAfterHeader.end());
  // Clamped to the answer's size. For example, muiSplitAt 5 on a 40-byte answer writes 5 bytes and
  // then 35, while 100 writes all 40 and then the empty remainder.
  const std::size_t split = std::min(mOptions.muiSplitAt, answer.size());
  if (split == 0) return WriteAll(aiFd, answer);
  // True only if both writes succeed; the second write is skipped when the first fails.
  return WriteAll(aiFd, std::span(answer).first(split)) && WriteAll(aiFd, std::span(answer).subspan(split));
}

void FakeHttpProxy::Serve(int aiFd, std::size_t auiIndex) {
  // When ReadHeader yields nothing, the connection is dropped unrecorded, so WaitForRequest for
  // this index times out.
  const std::optional<std::string> request = ReadHeader(aiFd, kPeerWait);
  if (!request) return;
  {
    std::lock_guard<std::mutex> lock(mLock);
    mRequests[auiIndex] = *request;
  }
  // The request is recorded before any check, so tests can inspect rejected requests too.
  mChanged.notify_all();
  // With mbAnswer off, the proxy stays silent and drains input until the client closes or the read
  // fails.
  if (!mOptions.mbAnswer) {
    std::uint8_t byte = 0;
    while (::recv(aiFd, &byte, 1, 0) > 0) {
    }
    return;
  }
  // The credentials are compared as the whole header value string, so "Basic YTpi" must match
  // mstrAuthorization byte for byte.
  if (!mOptions.mstrAuthorization.empty() &&
      HeaderValue(*request, "Proxy-Authorization") != mOptions.mstrAuthorization) {
    Answer(aiFd, "HTTP/1.1 407 Proxy Authentication Required",
           "Proxy-Authenticate: Basic realm=\"fake\"\r\n");
    return;
  }
  // "CONNECT host:port HTTP/1.1"
  std::istringstream line(request->substr(0, request->find("\r\n")));
  std::string method;
  std::string target;
  line >> method >> target;
  // rfind takes the last colon, so the port is whatever follows it. A target with no colon at all
  // gets 400.
  const std::size_t colon = target.rfind(':');
  if (method != "CONNECT" || colon == std::string::npos) {
    Answer(aiFd, "HTTP/1.1 400 Bad Request", "");
    return;
  }
  // Reached only with a well-formed CONNECT. The proxy answers as configured and then drains the
  // connection without dialing anywhere.
  if (!mOptions.mbConnectOnward) {
    Answer(aiFd, mOptions.mstrStatusLine, mOptions.mstrHeaders);
    std::uint8_t byte = 0;
    while (::recv(aiFd, &byte, 1, 0) > 0) {
    }
    return;
  }
  const std::string host = target.substr(0, colon);
  const auto port = static_cast<std::uint16_t>(std::stoul(target.substr(colon + 1)));
  in_addr address{};
  // A host that is not a dotted IPv4 address is resolved through the names given to AddName.
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) address.s_addr = mNames.Lookup(host);
  const int onward = ConnectLoopback(address.s_addr, port);
  if (onward < 0) {
    Answer(aiFd, "HTTP/1.1 502 Bad Gateway", "");
    return;
  }
  // The onward socket is handed to Adopt before answering. Splice runs only if the whole answer
  // was written.
  Adopt(onward);
  if (Answer(aiFd, mOptions.mstrStatusLine, mOptions.mstrHeaders)) Splice(aiFd, onward);
}

}  // namespace testbed
