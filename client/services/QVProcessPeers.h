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
};

}  // namespace qv
