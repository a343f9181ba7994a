/*
 * Fakes the hall list service and the popular-anchor service on a FakeWebServer. List requests are
 * parsed with the service's own query rules and logged under mLock. Each is answered by looking up
 * its third query pair: first the key and value together, then the key alone, and otherwise 404.
 * The anchor route returns one settable reply. The static builders write XML bodies from UTF-8
 * text, put a GB18030 declaration in front and convert the whole through iconv.
 */
#include "testbed/web/FakeListServices.h"

#include <iconv.h>

#include <string_view>

namespace testbed {
namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"GB18030\"?>\n";

// The query as the service's CGI library reads it: pairs split at "&" and
// "=", "+" a space, %XX a byte.
WebFields ReadQuery(std::string_view aQuery) {
  // For example, "p_id=1&ver=2&room_id=5" gives three pairs in order. A pair without "=" gets an
  // empty value, and a trailing "&" adds no pair.
  WebFields fields;
  while (!aQuery.empty()) {
    const std::size_t end = aQuery.find('&');
    const std::string_view pair = aQuery.substr(0, end);
    const std::size_t equals = pair.find('=');
    // Key and value are unescaped separately, after splitting, so an escaped "&" or "=" stays
    // inside its field.
    fields.emplace_back(WebUnescape(pair.substr(0, equals), true),
                        equals == std::string_view::npos ? std::string() : WebUnescape(pair.substr(equals + 1), true));
    if (end == std::string_view::npos) break;
    aQuery.remove_prefix(end + 1);
  }
  return fields;
}

// Escapes the value for markup, so names with quotes or angle brackets cannot break the attribute.
std::string Attribute(const char* apName, const std::string& astrValue) {
  return std::string(" ") + apName + "=\"" + MarkupEscape(astrValue) + "\"";
}

std::string Attribute(const char* apName, std::int64_t allValue) { return Attribute(apName, std::to_string(allValue)); }

// The declaration is converted together with the body, so the whole document is in GB18030.
std::string Document(const std::string& astrUtf8Body) {
  return CFakeListServices::Gb18030(std::string(kDeclaration) + astrUtf8Body);
}

}  // namespace

CFakeListServices::CFakeListServices(FakeWebServer& aServer)
    : mServer(aServer), mAnchors(WebReply::Status(404)) {
  mServer.Handle(kListPath, [this](const WebRequest& aRequest) { return Answer(aRequest); });
  mServer.Handle(kAnchorPath, [this](const WebRequest&) {
    std::lock_guard<std::mutex> lock(mLock);
    return mAnchors;
  });
}

CFakeListServices::~CFakeListServices() {
  // The server swaps handlers under the lock it runs them with: none of ours
  // runs once this returns.
  mServer.Route(kListPath, WebReply::Status(404));
  mServer.Route(kAnchorPath, WebReply::Status(404));
}

WebReply CFakeListServices::Answer(const WebRequest& aRequest) {
  // The key is taken by position alone, as the third pair, whatever the first two pairs are named.
  ListRequest request{ReadQuery(aRequest.mstrQuery), {}, {}};
  // "p_id" and "ver" come first; the key, if any, after them.
  if (request.mFields.size() > 2) {
    request.mstrKey = request.mFields[2].first;
    request.mstrValue = request.mFields[2].second;
  }
  std::lock_guard<std::mutex> lock(mLock);
  mRequests.push_back(request);
  // A key-and-value script comes before the key's own. For example, room_id=5 with both scripted
  // gets the room-5 reply, and room_id=6 gets the key's reply.
  if (const auto answer = mByKeyValue.find({request.mstrKey, request.mstrValue}); answer != mByKeyValue.end()) {
    return answer->second;
  }
  if (const auto answer = mByKey.find(request.mstrKey); answer != mByKey.end()) return answer->second;
  return WebReply::Status(404);
}

void CFakeListServices::SetAnswer(std::string astrKey, WebReply aReply) {
  std::lock_guard<std::mutex> lock(mLock);
  mByKey.insert_or_assign(std::move(astrKey), std::move(aReply));
}

void CFakeListServices::SetAnswer(std::string astrKey, std::string astrValue, WebReply aReply) {
  std::lock_guard<std::mutex> lock(mLock);
  mByKeyValue.insert_or_assign({std::move(astrKey), std::move(astrValue)}, std::move(aReply));
}

void CFakeListServices::SetRoomAddress(std::int64_t allRoomId, const std::string& astrIp, std::uint16_t ausPort,
                                       int aiProperty, const std::string& astrRoomName) {
  // The port and property become decimal text before being written as element content.
  SetAnswer("room_id", std::to_string(allRoomId),
            WebReply::Ok(RoomAddressXml(astrIp, std::to_string(ausPort), std::to_string(aiProperty), astrRoomName)));
}

void CFakeListServices::SetAnchors(WebReply aReply) {
  std::lock_guard<std::mutex> lock(mLock);
  mAnchors = std::move(aReply);
}

std::vector<CFakeListServices::ListRequest> CFakeListServices::ListRequests() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mRequests;
}

std::vector<CFakeListServices::ListRequest> CFakeListServices::ListRequestsWithKey(const std::string& astrKey) const {
  std::vector<ListRequest> found;
  // This filters a snapshot taken under the lock and moves matches out of it, so later requests do
  // not change the result.
  for (ListRequest& request : ListRequests()) {
    if (request.mstrKey == astrKey) found.push_back(std::move(request));
  }
  return found;
}

std::string CFakeListServices::ThemeTreeXml(const std::vector<Theme>& aThemes) {
  std::string body = "<table_list_index><service>";
  for (const Theme& theme : aThemes) {
    // The icon attribute is "/" followed by the id; for example, theme 12 gets icon "/12".
    body += "<node" + Attribute("id", theme.mllId) + Attribute("name", theme.mstrName) +
            Attribute("order", theme.miOrder) +
            Attribute("icon", std::string("/").append(std::to_string(theme.mllId))) +
            Attribute("usercount", theme.miUsers) + "/>";
  }
  return Document(body + "</service></table_list_index>");
}

std::string CFakeListServices::ThemeRoomsXml(std::int64_t allThemeId, const std::vector<Room>& aRooms) {
  std::string body = "<list><dynamic_node" + Attribute("id", allThemeId) + ">";
  for (const Room& room : aRooms) {
    body += "<room_node" + Attribute("id", room.mllId) + Attribute("name", room.mstrName) +
            Attribute("max_users", room.miMaxUsers) + Attribute("dynamic_node", allThemeId) +
            Attribute("usercount", room.miUsers) + "><pic>" + MarkupEscape(room.mstrPic) + "</pic></room_node>";
  }
  return Document(body + "</dynamic_node></list>");
}

std::string CFakeListServices::LiveFiguresXml(std::int64_t allThemeId, const std::vector<Room>& aRooms) {
  std::string body = "<node_users><node" + Attribute("id", allThemeId) + ">";
  for (const Room& room : aRooms) {
    // The lock flag is written as 1 or 0, never as true or false.
    body += "<room_node" + Attribute("id", room.mllId) + Attribute("count", room.miUsers) +
            Attribute("lock", room.mbLocked ? 1 : 0) + "/>";
  }
  return Document(body + "</node></node_users>");
}

std::string CFakeListServices::HallsXml(const std::string& astrRoot, const std::vector<Room>& aRooms) {
  // The root name is inserted unescaped and appears in both the opening and closing tags.
  std::string body = "<list><" + astrRoot + ">";
  for (const Room& room : aRooms) {
    body += "<hall" + Attribute("id", room.mllId) + Attribute("name", room.mstrName) +
            Attribute("usercount", room.miUsers) + Attribute("port", room.miPort) + Attribute("ip", room.mstrIp) +
            Attribute("pic", room.mstrPic) + Attribute("property", room.miProperty) + "/>";
  }
  return Document(body + "</" + astrRoot + "></list>");
}

std::string CFakeListServices::RoomAddressXml(const std::string& astrIp, const std::string& astrPort,
                                              const std::string& astrProperty, const std::string& astrRoomName) {
  return Document("<list><addr_info" + Attribute("name", astrRoomName) + "><addr>" + MarkupEscape(astrIp) +
                  "</addr><port>" + MarkupEscape(astrPort) + "</port><property>" + MarkupEscape(astrProperty) +
                  "</property></addr_info></list>");
}

// Returns "" when iconv cannot open the converter or the conversion fails, for example on
// malformed UTF-8.
std::string CFakeListServices::Gb18030(const std::string& astrUtf8) {
  iconv_t converter = iconv_open("GB18030", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return {};
  // GB18030 takes at most four bytes for a character, and every character uses at least one input
  // byte, so four times the input size always fits.
  std::string out(astrUtf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(astrUtf8.data());
  std::size_t inLeft = astrUtf8.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  // A single call converts the whole text. The input pointer is cast from const because iconv
  // takes char**; the pointer only advances over the input.
  const std::size_t result = iconv(converter, &in, &inLeft, &to, &outLeft);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1)) return {};
  // Trims the bytes that were not written, which leaves exactly the converted output.
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace testbed
