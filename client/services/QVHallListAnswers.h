#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/model/QVXmlDocument.h"

namespace qv {

class QVRoomItem;

// The hall's list service: its path with the product id, then
// "&ver=0.0.0.0", then at most one query key with its value.
inline constexpr char kListServicePath[] = "/fcgi-bin/get_listinfo.fcgi?p_id=";
inline constexpr char kListServiceVersion[] = "&ver=0.0.0.0";

// The requests of the list service, by their query key.
enum class QVListQuery {
  kThemeTree,    // no key
  kThemeRooms,   // "&node_id="
  kLiveFigures,  // "&get_node_users="
  kSearchByID,   // "&search_id="
  kSearchByName, // "&search_name="
  kRoomAddress,  // "&room_id="
  kGuess,        // "&guess="
  kTop,          // "&top="
  kOther,
};

// The query key of a request, "" for the theme tree.
std::string_view listQueryKey(QVListQuery query);
// Which request an address of the list service is (a failure's name without
// its "Error"), by its key; the keys are tried in that order.
QVListQuery listQueryOfAddress(std::string_view address);
// The value after the request's key in `address`, as it stands (escaped);
// "" when there is none.
std::string_view listQueryValue(std::string_view address, QVListQuery query);

// What the answers select. An answer that is not well-formed XML selects
// nothing, like an empty answer.
struct QVThemeRoomsAnswer {
  std::vector<QVXmlElement> dynamicNodes;
  std::vector<QVXmlElement> roomNodes;
  std::vector<QVXmlElement> pictureNodes;
};
struct QVLiveFiguresAnswer {
  std::vector<QVXmlElement> themeNodes;
  std::vector<QVXmlElement> roomNodes;
};

// The theme nodes of the theme tree.
std::vector<QVXmlElement> themeTreeNodes(std::string_view body);
// A theme's rooms; nothing unless the answer has dynamic nodes and rooms.
std::optional<QVThemeRoomsAnswer> themeRoomsAnswer(std::string_view body);
// A theme's live figures; nothing unless the answer has both kinds of node.
std::optional<QVLiveFiguresAnswer> liveFiguresAnswer(std::string_view body);
// The "hall" elements of a search, top or guess answer.
std::vector<QVXmlElement> hallNodes(std::string_view body, QVListQuery query);
// One room per "hall" element, locked when bit 1 (2) of its "property" is.
std::vector<std::shared_ptr<QVRoomItem>> roomsWithHallNodes(const std::vector<QVXmlElement>& halls);

// The room-address answer as the entered room reads it: "ip" and "port"
// (texts of the first "addr" and "port" elements), "lock" ("1" or "0", bit
// 1 of the first "property" element) and "roomName" (the "name" attribute of
// the first "addr_info" element, when it has one). Nothing when an element is missing, the
// address is empty or the port is none (1 to 65535): the room could not be
// reached through it.
std::optional<nlohmann::json> roomAddressAnswer(std::string_view body);

// The popular-anchor answer: a JSON array; nothing for anything else.
std::optional<nlohmann::json> popularAnchorsAnswer(std::string_view text);

}  // namespace qv
