#include "ClientAppServices.h"

#include "client/model/QVUitily.h"

namespace qv::ui {

void ClientAppServices::setLimitGiftShow(bool on) { QVUitily::defaultUitily().setLimitGiftShow(on); }

}  // namespace qv::ui
