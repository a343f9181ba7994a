#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testbed/web/FakeWebServer.h"

namespace testbed {

// The hall's list service and the popular-anchor service, as routes of a
// FakeWebServer. The list service answers by the query key of each request
// (and, where the test says so, by its value) with a scripted reply; the
// builders write the service's XML (GB18030, declared as such). An unscripted
// request answers 404.
class CFakeListServices {
 public:
  static constexpr char kListPath[] = "/fcgi-bin/get_listinfo.fcgi";
  static constexpr char kAnchorPath[] = "/fcgi_bin/get_hot_anchors.fcgi";
  // The key of the theme tree, which has none.
  static constexpr char kThemeTree[] = "";

  // One request of the list service as the service reads it: its query
  // pairs in order, with escapes resolved by the service's own code (a
  // value is the bytes the client meant, GB18030 for a name), and the key
  // that follows "p_id" and "ver" ("" for none).
  struct ListRequest {
    WebFields mFields;
    std::string mstrKey;
    std::string mstrValue;
  };

  struct Theme {
    std::int64_t mllId = 0;
    std::string mstrName;  // UTF-8
    int miOrder = 0;
    int miUsers = 0;
  };
  struct Room {
    std::int64_t mllId = 0;
    std::string mstrName;  // UTF-8
    int miUsers = 0;
    int miMaxUsers = 0;
    int miPort = 0;
    std::string mstrIp;
    std::string mstrPic;
    int miProperty = 0;
    bool mbLocked = false;  // of the live figures
  };

  // Routes both paths on `aServer`, which must outlive this object.
  explicit CFakeListServices(FakeWebServer& aServer);
  // Both paths answer 404 afterwards.
  ~CFakeListServices();
  CFakeListServices(const CFakeListServices&) = delete;
  CFakeListServices& operator=(const CFakeListServices&) = delete;

  // The reply to every request with query key `astrKey` ("node_id",
  // "room_id", ..., kThemeTree).
  void SetAnswer(std::string astrKey, WebReply aReply);
  // The reply to requests with that key and that value (as the service
  // reads it); it goes before the key's own.
  void SetAnswer(std::string astrKey, std::string astrValue, WebReply aReply);
  // The room-address answer of one room: the room server at `astrIp` and
  // `ausPort` (a loopback server of the test).
  void SetRoomAddress(std::int64_t allRoomId, const std::string& astrIp, std::uint16_t ausPort, int aiProperty,
                      const std::string& astrRoomName);
  void SetAnchors(WebReply aReply);

  std::vector<ListRequest> ListRequests() const;
  // The requests with that key.
  std::vector<ListRequest> ListRequestsWithKey(const std::string& astrKey) const;

  // Answers as the service writes them.
  static std::string ThemeTreeXml(const std::vector<Theme>& aThemes);
  static std::string ThemeRoomsXml(std::int64_t allThemeId, const std::vector<Room>& aRooms);
  static std::string LiveFiguresXml(std::int64_t allThemeId, const std::vector<Room>& aRooms);
  // "find_room", "guess" or "top" with one "hall" per room.
  static std::string HallsXml(const std::string& astrRoot, const std::vector<Room>& aRooms);
  static std::string RoomAddressXml(const std::string& astrIp, const std::string& astrPort,
                                    const std::string& astrProperty, const std::string& astrRoomName);
  // A UTF-8 text in GB18030, by iconv.
  static std::string Gb18030(const std::string& astrUtf8);

 private:
  WebReply Answer(const WebRequest& aRequest);

  FakeWebServer& mServer;
  mutable std::mutex mLock;
  std::map<std::string, WebReply> mByKey;                               // guarded by mLock
  std::map<std::pair<std::string, std::string>, WebReply> mByKeyValue;  // guarded by mLock
  WebReply mAnchors;                                                    // guarded by mLock
  std::vector<ListRequest> mRequests;                                   // guarded by mLock
};

}  // namespace testbed
