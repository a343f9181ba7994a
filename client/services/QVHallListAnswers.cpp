/*
 * Reads the list service's addresses and answers: which request an address makes and the value
 * after its key, the XML nodes each kind of answer selects, rooms built from hall nodes, the
 * checked room address and the popular-anchor JSON array. Every XML answer goes through one parse
 * into an optional document and then select(), so a body that fails to parse gives the same empty
 * or absent result as an answer that lacks the nodes. None of the functions keep state, so they
 * can be called in any order and from separate answers.
 */
#include "client/services/QVHallListAnswers.h"

#include <algorithm>
#include <array>
#include <utility>

#include "client/model/QVRoomItem.h"
#include "client/model/QVStringCategory.h"
#include "client/platform/Log.h"

namespace qv {
namespace {

// Bit 1 of a "property" value marks a locked room: property 3 is locked, property 5 is not.
constexpr std::int64_t kLockedBit = 0x2;
// Highest port accepted; the lowest is 1.
constexpr std::int64_t kMaxPort = 65535;

// Pairs a request with the text that marks it in an address; each key holds its leading "&" and
// trailing "=", so "&top=" is not found inside "&stop=".
struct QueryKey {
  QVListQuery query;
  std::string_view key;
};

// In the order an address is tested.
constexpr std::array kQueryKeys = {
    QueryKey{QVListQuery::kThemeRooms, "&node_id="},  QueryKey{QVListQuery::kLiveFigures, "&get_node_users="},
    QueryKey{QVListQuery::kSearchByID, "&search_id="}, QueryKey{QVListQuery::kSearchByName, "&search_name="},
    QueryKey{QVListQuery::kRoomAddress, "&room_id="},  QueryKey{QVListQuery::kGuess, "&guess="},
    QueryKey{QVListQuery::kTop, "&top="},
};

// A missing document, which is what parse gives for a body that is not well-formed XML, selects
// nothing, so callers need no separate parse check.
std::vector<QVXmlElement> select(const std::optional<QVXmlDocument>& document, std::string_view xpath) {
  return document ? document->elements(xpath) : std::vector<QVXmlElement>{};
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// Linear search of kQueryKeys; kThemeTree and kOther have no entry and get "".
std::string_view listQueryKey(QVListQuery query) {
  for (const QueryKey& entry : kQueryKeys) {
    if (entry.query == query) return entry.key;
  }
  return {};
}

// An address that ends right after the version carries no key and asks for the theme tree.
// Otherwise the first key found anywhere in it, in kQueryKeys order, decides, and an address with
// none of the keys is kOther.
QVListQuery listQueryOfAddress(std::string_view address) {
  if (address.ends_with(kListServiceVersion)) return QVListQuery::kThemeTree;
  for (const QueryKey& entry : kQueryKeys) {
    if (address.find(entry.key) != std::string_view::npos) return entry.query;
  }
  return QVListQuery::kOther;
}

std::string_view listQueryValue(std::string_view address, QVListQuery query) {
  const std::string_view key = listQueryKey(query);
  if (key.empty()) return {};
  const std::size_t at = address.find(key);
  if (at == std::string_view::npos) return {};
  const std::string_view value = address.substr(at + key.size());
  return value.substr(0, value.find('&'));
}

// Only "node" elements under "service" under "table_list_index" count as theme nodes.
std::vector<QVXmlElement> themeTreeNodes(std::string_view body) {
  return select(QVXmlDocument::parse(body), "//table_list_index//service//node");
}

// The picture list may be empty; only missing dynamic or room nodes make the answer absent, and
// that also covers a body that does not parse.
std::optional<QVThemeRoomsAnswer> themeRoomsAnswer(std::string_view body) {
  const std::optional<QVXmlDocument> document = QVXmlDocument::parse(body);
  QVThemeRoomsAnswer answer{select(document, "//dynamic_node"), select(document, "//dynamic_node//room_node"),
                            select(document, "//dynamic_node//room_node//pic")};
  if (answer.dynamicNodes.empty() || answer.roomNodes.empty()) return std::nullopt;
  return answer;
}

std::optional<QVLiveFiguresAnswer> liveFiguresAnswer(std::string_view body) {
  const std::optional<QVXmlDocument> document = QVXmlDocument::parse(body);
  QVLiveFiguresAnswer answer{select(document, "//node_users//node"), select(document, "//node_users//node//room_node")};
  if (answer.themeNodes.empty() || answer.roomNodes.empty()) return std::nullopt;
  return answer;
}

// Only the search, guess and top requests have hall answers, and both searches share one answer
// shape; any other request returns nothing without parsing the body.
std::vector<QVXmlElement> hallNodes(std::string_view body, QVListQuery query) {
  const char* xpath = nullptr;
  switch (query) {
    case QVListQuery::kSearchByID:
    case QVListQuery::kSearchByName: xpath = "//find_room//hall"; break;
    case QVListQuery::kGuess: xpath = "//guess//hall"; break;
    case QVListQuery::kTop: xpath = "//top//hall"; break;
    default: return {};
  }
  return select(QVXmlDocument::parse(body), xpath);
}

// Each room takes its fields from its hall element and then its lock flag from bit 1 of the
// "property" attribute.
std::vector<std::shared_ptr<QVRoomItem>> roomsWithHallNodes(const std::vector<QVXmlElement>& halls) {
  std::vector<std::shared_ptr<QVRoomItem>> rooms;
  rooms.reserve(halls.size());
  for (const QVXmlElement& hall : halls) {
    std::shared_ptr<QVRoomItem> room = QVRoomItem::initWithHallElement(hall);
    room->setIsLock((hall.longLongAttribute("property") & kLockedBit) != 0);
    rooms.push_back(std::move(room));
  }
  return rooms;
}

// All four element kinds must be present. When several are missing, the log names the first of
// them in the order addr, port, property, addr_info. Only the first element of each kind is read.
std::optional<nlohmann::json> roomAddressAnswer(std::string_view body) {
  const std::optional<QVXmlDocument> document = QVXmlDocument::parse(body);
  const std::vector<QVXmlElement> addresses = select(document, "//addr_info//addr");
  const std::vector<QVXmlElement> ports = select(document, "//addr_info//port");
  const std::vector<QVXmlElement> properties = select(document, "//addr_info//property");
  const std::vector<QVXmlElement> infos = select(document, "//addr_info");
  if (addresses.empty() || ports.empty() || properties.empty() || infos.empty()) {
    Log("room address: answer without %s", addresses.empty() ? "addr" : ports.empty() ? "port"
                                           : properties.empty()       ? "property"
                                                                      : "addr_info");
    return std::nullopt;
  }
  const std::string_view address = trimmed(addresses.front().text);
  const std::string_view port = trimmed(ports.front().text);
  const std::int64_t portNumber = QVStringCategory::longLongValue(port);
  if (address.empty() || address.find_first_of(" \t\r\n") != std::string_view::npos) {
    Log("room address: no usable address in the answer");
    return std::nullopt;
  }
  // The port text must be the exact decimal form of a number from 1 to 65535. "080" fails because
  // std::to_string(80) is "80", "0" fails the range, and a "+" or any other non-digit makes the
  // two texts differ.
  if (portNumber < 1 || portNumber > kMaxPort || port != std::to_string(portNumber)) {
    // A string_view need not end in a zero, so the precision limits the print to the port's own
    // characters, at most 16 of them.
    Log("room address: port \"%.*s\" is no port", static_cast<int>(std::min<std::size_t>(port.size(), 16)),
        port.data());
    return std::nullopt;
  }
  const bool locked = (QVStringCategory::longLongValue(properties.front().text) & kLockedBit) != 0;
  // All three values go out as strings, the lock as "1" or "0"; "roomName" is added only when the
  // addr_info element has a name attribute.
  nlohmann::json answer{{"ip", std::string(address)}, {"port", std::string(port)}, {"lock", locked ? "1" : "0"}};
  if (const std::optional<std::string> name = infos.front().attribute("name")) answer["roomName"] = *name;
  return answer;
}

std::optional<nlohmann::json> popularAnchorsAnswer(std::string_view text) {
  // With exceptions off, text that fails to parse yields a discarded value, which is not an array;
  // objects, numbers and strings are refused the same way.
  nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return std::nullopt;
  return list;
}

}  // namespace qv
