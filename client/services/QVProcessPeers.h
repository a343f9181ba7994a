#pragma once

#include "client/services/QVWebClientPeers.h"

namespace qv {

// The process's own managers, as the process's web-service manager's launch
// and quit duties reach them; each manager joins here as the client gains
// it. Main thread.
class QVProcessPeers final : public QVWebClientPeers {
 public:
  static QVProcessPeers& defaultPeers();

  // The process's purchase manager is made (it resubmits stored receipts)
  // and listens to the store.
  void addTransactionObserver() override;
  // The process's account manager signs the user out (the quit duties and a
  // logout from the hall come through here).
  void logOut() override;
  // The process's room manager goes on with the entry, or hears why the
  // room's address could not be had.
  void enterRoom() override;
  void onGetRoomLoginInfoFailed(const std::string& reason) override;
  // The process's media manager: its audio player, and the network
  // operator that picks the media server.
  void openPlayer() override;
  void closePlayer() override;
  void finishEngineWork() override;
  void OnCheckNetWorkType(int type) override;
};

}  // namespace qv
