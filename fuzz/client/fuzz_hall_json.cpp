// The hall's JSON answers as the web-service manager takes them (GB18030
// first): the recommended rooms into the user's list, the activities sorted
// newest first and kept for the next run. No crash, no hang; every room kept
// has an id of 1 or more, the sort leaves the ids in falling order, and the
// kept activities read back as they were written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVJsonValues.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUitilyText.h"
#include "fuzz/support/FuzzSession.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = qv::QVUitilyText::exchangeString(std::string_view(reinterpret_cast<const char*>(data), size));
  nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return 0;

  qv::fuzzing::FuzzSession& fuzz = qv::fuzzing::FuzzSession::instance();
  qv::QVCurrentUserItem user(fuzz.session);
  user.setRecommentRoomListWithList(list);
  user.sortRecommentRoomList();
  for (const std::shared_ptr<qv::QVRoomItem>& room : user.recommentRoomList()) {
    require(room != nullptr && room->ID() > 0);
    static_cast<void>(room->description());
  }

  std::stable_sort(list.begin(), list.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    return qv::sortActivityList(a, b) < 0;
  });
  for (std::size_t i = 1; i < list.size(); ++i) require(qv::jsonInt(list[i - 1], "id") >= qv::jsonInt(list[i], "id"));
  for (const nlohmann::json& event : list) static_cast<void>(qv::jsonText(event, "name"));
  if (fuzz.uitily.recodeListAtApplicationResource(list, qv::archives::kActivityList)) {
    require(fuzz.uitily.localListWithFileName(qv::archives::kActivityList) == list);
  }
  return 0;
}
