// The hall list service's answers (XML, GB18030 or as declared) and the
// popular-anchor answer (JSON) through the readers the web-service manager
// uses, into the hall's items and the entered room. No crash, no hang; a room
// address is only ever a non-empty address and a port from 1 to 65535.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVJsonValues.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVRoomThemeItem.h"
#include "client/model/QVUitilyText.h"
#include "client/services/QVHallListAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every reader below gets the same raw bytes and decides for itself whether they form its kind
  // of answer, so one input can exercise several readers.
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  // Each theme node becomes an item with no parent, and that item is then described.
  for (const qv::QVXmlElement& node : qv::themeTreeNodes(body)) {
    static_cast<void>(qv::QVRoomThemeItem::initWithXML(node, nullptr)->description());
  }
  if (const std::optional<qv::QVThemeRoomsAnswer> rooms = qv::themeRoomsAnswer(body)) {
    if (rooms->dynamicNodes.empty() || rooms->roomNodes.empty()) std::abort();
    for (std::size_t i = 0; i < rooms->roomNodes.size(); ++i) {
      // There may be fewer picture nodes than room nodes. A room past the end of the picture list
      // gets nullptr rather than an out-of-range index; for example, with 3 rooms and 1 picture,
      // rooms 1 and 2 get none.
      const qv::QVXmlElement* pic = i < rooms->pictureNodes.size() ? &rooms->pictureNodes[i] : nullptr;
      static_cast<void>(qv::QVRoomItem::initWithXML(rooms->roomNodes[i], pic));
    }
  }
  if (const std::optional<qv::QVLiveFiguresAnswer> figures = qv::liveFiguresAnswer(body)) {
    if (figures->themeNodes.empty() || figures->roomNodes.empty()) std::abort();
  }

  qv::QVCurrentRoomItem room;
  // All three queries read hall nodes from the same body. Only the guess query's nodes also fill
  // the room's media recommendation list, and every item in that list must carry an id above zero.
  for (const qv::QVListQuery query : {qv::QVListQuery::kSearchByName, qv::QVListQuery::kGuess, qv::QVListQuery::kTop}) {
    const std::vector<qv::QVXmlElement> halls = qv::hallNodes(body, query);
    for (const auto& found : qv::roomsWithHallNodes(halls)) static_cast<void>(found->description());
    if (query == qv::QVListQuery::kGuess) {
      room.setMediaRecommentListWithList(halls);
      for (const auto& recommended : room.meadiaRecommnetList()) {
        if (recommended->ID() <= 0) std::abort();
      }
    }
  }

  // The address is set on the same room object that may already hold recommendations from the loop
  // above.
  if (const std::optional<nlohmann::json> address = qv::roomAddressAnswer(body)) {
    room.setValueWithDic(*address);
    if (room.ipString().empty() || room.port() < 1 || room.port() > 65535) std::abort();
  }

  // Only the anchors reader gets the GB18030-converted text.
  if (const std::optional<nlohmann::json> anchors = qv::popularAnchorsAnswer(qv::QVUitilyText::exchangeString(body))) {
    if (!anchors->is_array()) std::abort();
    for (const nlohmann::json& anchor : *anchors) static_cast<void>(qv::jsonText(anchor, "hid"));
  }

  // The value must be a view no longer than the body it was taken from.
  const qv::QVListQuery query = qv::listQueryOfAddress(body);
  const std::string_view value = qv::listQueryValue(body, query);
  if (value.size() > body.size()) std::abort();
  return 0;
}
