#pragma once

#include <string>

namespace qv {

// What the launch and quit duties and the hall's services ask of the
// managers beyond the web-service manager: the account manager, the media
// manager, the purchase manager and the room manager.
// Every method is optional, so the duties run as far as the client has those
// managers; whoever builds the client hands them over in one object. Main
// thread.
class QVWebClientPeers {
 public:
  virtual ~QVWebClientPeers() = default;

  // The account manager: ends the login, if any.
  virtual void logOut() {}
  // The media manager: the network operator is known (code as answered).
  virtual void OnCheckNetWorkType(int /*type*/) {}
  // The media manager opens, or closes, its audio player.
  virtual void openPlayer() {}
  virtual void closePlayer() {}
  // The media manager: the process ends; returns once the engine is no
  // longer opening or closing on its worker.
  virtual void finishEngineWork() {}
  // The purchase manager is made (it resubmits stored receipts) and listens
  // to the payment queue.
  virtual void addTransactionObserver() {}
  // The room manager: the entered room has the room server's address (the
  // entry goes on), or the address could not be had (why, for the user).
  virtual void enterRoom() {}
  virtual void onGetRoomLoginInfoFailed(const std::string& /*reason*/) {}
};

}  // namespace qv
