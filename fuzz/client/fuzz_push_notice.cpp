// XML texts of the push server and of the other small replies read element by
// element: the push notice, the microblog account answer and the application
// list. No crash, no hang; a notice type is always one of 0 to 5.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/model/QVBaseMPSItem.h"
#include "client/model/QVParseChirrupAmountItem.h"
#include "client/model/QVRecommentAppItem.h"
#include "client/model/QVRecommentAppListParseItem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (const auto notice = qv::QVBaseMPSItem::noticeWithData(bytes)) {
    if (notice->mpsType() < 0 || notice->mpsType() > 5) std::abort();
  }
  qv::QVBaseMPSItem partial(bytes);
  static_cast<void>(partial.parse());
  if (partial.mpsType() < 0 || partial.mpsType() > 5) std::abort();

  static_cast<void>(qv::QVParseChirrupAmountItem::answerWithData(bytes));
  if (const auto list = qv::QVRecommentAppListParseItem::listWithData(bytes)) {
    for (const auto& app : list->appList()) static_cast<void>(app->description());
  }
  return 0;
}
