/*
 * Gives client tests a web-request engine on a manually driven main loop. RecordingWebClient
 * appends each notification it gets to heard: answers with their request, failures with their
 * QVHTTPError. send makes a client the engine's HTTP delegate before calling API, and waitHeard
 * turns the loop until that client holds enough entries. RefusingPort keeps a bound loopback
 * socket that never listens.
 */
#include "tests/client/support/WebFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <any>

namespace qv::testing {

void RecordingWebClient::receiveData(const Notification& notification) {
  heard.push_back(
      {notification.name, std::any_cast<std::shared_ptr<QVFormRequest>>(notification.object), {}});
}

void RecordingWebClient::receiveErro(const Notification& notification) {
  heard.push_back({notification.name, nullptr, std::any_cast<QVHTTPError>(notification.object)});
}

RefusingPort::RefusingPort() {
  mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A zero sin_port lets bind pick any free port, and getsockname then reads back which one was
  // picked.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (mFd < 0 || ::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no loopback port to refuse on";
    return;
  }
  mPort = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  if (mFd >= 0) ::close(mFd);
}

WebFixture::WebFixture() = default;

bool WebFixture::waitHeard(const RecordingWebClient& client, std::size_t count) {
  return loop.runUntil([&] { return client.heard.size() >= count; });
}

void WebFixture::send(RecordingWebClient& client, const std::string& address,
                      std::optional<QVFormFields> fields) {
  engine.setHttpDelegate(&client);
  engine.API(address, std::move(fields));
}

}  // namespace qv::testing
