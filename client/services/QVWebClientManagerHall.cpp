// The hall's list services of the web-service manager: the theme tree, the
// rooms of a theme and their live figures, searches, the room address before
// an entry, top and recommended rooms, popular anchors, recommended
// applications and rooms, events and a room's hall information.
#include <algorithm>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVJsonValues.h"
#include "client/model/QVRecommentAppItem.h"
#include "client/model/QVRecommentAppListParseItem.h"
#include "client/model/QVRoomThemeItem.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "client/services/QVHallListAnswers.h"
#include "client/services/QVWebAddress.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/QVWebClientPeers.h"

namespace qv {
namespace {

// Sent as the "role" value of the popular-anchor request and nowhere else.
constexpr int kPopularAnchorRole = 10;
// Keys under which the delayed retries are posted, one for each throttled list.
constexpr char kThemeListRetryKey[] = "reGetRoomThemeList";
constexpr char kAnchorListRetryKey[] = "reGetPopularityAnthorList";
// Patterns for productPath, not for printf: with product id 3 this becomes
// "/xml/recommend_hall_3.json".
constexpr char kRecommentRoomPath[] = "/xml/recommend_hall_%d.json";
constexpr char kActivityPath[] = "/xml/client_event_%d.json";

// Replaces only the first "%d". The pattern must hold one, because replace at npos throws
// std::out_of_range.
std::string productPath(const char* pattern) {
  std::string path = pattern;
  const std::size_t at = path.find("%d");
  return path.replace(at, 2, std::to_string(QVUitilyText::quaverProductID()));
}

// Whether a request stamped at `date` is still fresh at `now`.
bool throttled(const std::optional<MonotonicTime>& date, MonotonicTime now) {
  // No stamp means no throttle. The bound is inclusive: with a stamp at 100 s, a call at 160 s is
  // still dropped and one at 161 s goes out.
  return date && now - *date <= QVWebClientManager::kListThrottle;
}

}  // namespace

// Requests.

void QVWebClientManager::sendListRequest(std::string_view query) {
  // Address = list host + service path + product id + service version + query. The theme-tree
  // request passes an empty query; every other kind appends its key and value.
  send(mListHost + kListServicePath + std::to_string(QVUitilyText::quaverProductID()) + kListServiceVersion +
       std::string(query));
}

void QVWebClientManager::getRoomThemeList() {
  // The stamp is set when the request is sent, not when it is answered, so a request still in
  // flight also holds back a second one.
  if (throttled(mGetRoomThemeListDate, mSession.loop().monotonicNow())) return;
  sendRoomThemeList();
}

void QVWebClientManager::sendRoomThemeList() {
  // Stamped before sending, so the get call and the delayed retry share one date.
  mGetRoomThemeListDate = mSession.loop().monotonicNow();
  sendListRequest("");
}

void QVWebClientManager::getRoomListWithTID(const std::string& themeID) {
  const MonotonicTime now = mSession.loop().monotonicNow();
  // The throttle is kept per theme on the current user's theme item. With no user, or a theme not
  // yet in the tree, the request always goes out and nothing is stamped.
  if (const std::shared_ptr<QVCurrentUserItem> user = currentUserItem()) {
    const auto themes = user->themeDic();
    if (const auto theme = themes.find(themeID); theme != themes.end()) {
      if (throttled(theme->second->getRoomListDate(), now)) return;
      theme->second->setGetRoomListDate(now);
    }
  }
  // The theme id goes in as one escaped value, so no character of it can start another parameter.
  sendListRequest(std::string(listQueryKey(QVListQuery::kThemeRooms)) + percentEscapeQueryValue(themeID));
}

// Not throttled. It is sent after every theme-rooms answer for that answer's first theme, so the
// figures follow the list they belong to.
void QVWebClientManager::getroomDynamicInfoList(const std::string& themeID) {
  sendListRequest(std::string(listQueryKey(QVListQuery::kLiveFigures)) + percentEscapeQueryValue(themeID));
}

void QVWebClientManager::searchRoomListAccordeName(const std::string& name) {
  // The service reads the name as GB18030: every byte of it escaped, so that
  // "&", "=" or "+" stay inside the one value.
  const std::optional<std::string> bytes = QVUitilyText::exchangeC(name);
  // A name that cannot be converted is never asked for; the delegate hears an empty result at
  // once, so a waiting search window still gets its answer.
  if (!bytes) {
    Log("room search: the name is no text; nothing asked");
    if (mDelegate != nullptr) mDelegate->OnSearchNameResult({});
    return;
  }
  sendListRequest(std::string(listQueryKey(QVListQuery::kSearchByName)) + percentEscapeQueryValue(*bytes));
}

void QVWebClientManager::searchRoomListAccordeID(std::int64_t roomID) {
  // A decimal number holds only digits and perhaps "-", so it needs no escaping.
  sendListRequest(std::string(listQueryKey(QVListQuery::kSearchByID)) + std::to_string(roomID));
}

bool QVWebClientManager::loginRoomWithID(std::int64_t roomID) {
  // Status 0 counts as no network. The request is posted rather than sent so the caller returns
  // first. Its answer is matched to the room by the id inside the address (see isForEnteredRoom).
  if (mSession.uitily().examineNetWorkStatus() == 0) return false;
  postLater([roomID](QVWebClientManager& manager) {
    manager.sendListRequest(std::string(listQueryKey(QVListQuery::kRoomAddress)) + std::to_string(roomID));
  });
  return true;
}

void QVWebClientManager::getMediaRecommentList(std::int64_t roomID) {
  // Unthrottled like the search and top-list requests; each call sends.
  sendListRequest(std::string(listQueryKey(QVListQuery::kGuess)) + std::to_string(roomID));
}

void QVWebClientManager::getRoomTopCountList(int count) {
  sendListRequest(std::string(listQueryKey(QVListQuery::kTop)) + std::to_string(count));
}

void QVWebClientManager::getPopularityAnchorList() {
  if (throttled(mGetPopularityListDate, mSession.loop().monotonicNow())) return;
  sendPopularityAnchorList();
}

void QVWebClientManager::sendPopularityAnchorList() {
  mGetPopularityListDate = mSession.loop().monotonicNow();
  send(mMobileListHost + kPopularAnchorPath + "?product=" + std::to_string(QVUitilyText::quaverProductID()) +
       "&role=" + std::to_string(kPopularAnchorRole));
}

// A retry goes out whatever the throttle says: the date it would wait for
// was stamped by the request that failed.
void QVWebClientManager::reGetRoomThemeList() {
  // The retry goes through sendRoomThemeList, which stamps it again. If a failure comes at 0 s,
  // the retry is stamped at 5 s, and a getRoomThemeList at 30 s is then dropped.
  postLaterDelayed(kThemeListRetryKey, kListRetryDelay, [](QVWebClientManager& manager) { manager.sendRoomThemeList(); });
}

void QVWebClientManager::reGetPopularityAnthorList() {
  postLaterDelayed(kAnchorListRetryKey, kListRetryDelay,
                   [](QVWebClientManager& manager) { manager.sendPopularityAnchorList(); });
}

// Unthrottled; receiveHallData recognises the answer by this path.
void QVWebClientManager::getRecommentAppList() { send(mProductHost + kRecommentAppPath); }

void QVWebClientManager::sortRecommentAppList() {
  // Stable, so apps that compare equal keep the order the service gave. A negative
  // sorAppListSelector puts a first.
  std::ranges::stable_sort(mAppList, [](const auto& a, const auto& b) { return a->sorAppListSelector(*b) < 0; });
}

void QVWebClientManager::getRecommentRoomList() {
  const std::shared_ptr<QVCurrentUserItem> user = currentUserItem();
  // Asked only while the user has no recommended rooms. With no signed-in user it is still asked;
  // the answer then only reaches the delegate.
  if (user && !user->recommentRoomList().empty()) return;
  send(mProductHost + productPath(kRecommentRoomPath));
}

void QVWebClientManager::getActivityList() {
  const std::shared_ptr<QVCurrentUserItem> user = currentUserItem();
  if (user && !user->recommentRoomList().empty()) return;
  send(mProductHost + productPath(kActivityPath));
}

bool QVWebClientManager::hasNewActivity() const {
  // A current list that is absent or not an array never counts as new. With no earlier array, any
  // non-empty current list does.
  if (!mActivityList || !mActivityList->is_array()) return false;
  if (!mPeriousActivityList || !mPeriousActivityList->is_array()) return !mActivityList->empty();
  // Events are compared by "name" alone. Earlier [A, B] and current [B, C] give true, because of
  // C. Two events without a name match each other.
  return std::ranges::any_of(*mActivityList, [&](const nlohmann::json& event) {
    const std::optional<std::string> name = jsonText(event, "name");
    return std::ranges::none_of(*mPeriousActivityList,
                                [&](const nlohmann::json& earlier) { return jsonText(earlier, "name") == name; });
  });
}

void QVWebClientManager::getRoomInfo(std::int64_t roomID) {
  send(mHallInfoHost + kHallInfoPath + "?id=" + std::to_string(roomID));
}

void QVWebClientManager::receiveRemoteNotification(const nlohmann::json& payload) {
  // Anything but an object is ignored. Other payload kinds are not handled here.
  if (!payload.is_object()) return;
  const auto aps = payload.find("aps");
  if (aps != payload.end() && jsonInt(*aps, "type") == 1) getQuaverVersionIsCheckNetWork(true);
}

// Answers.

bool QVWebClientManager::receiveHallData(const std::string& name, const QVFormRequest& answer) {
  const std::string& body = answer.responseData();
  // Checked in this order. A name holding more than one of these paths takes the first branch. The
  // two product files are matched by their whole address, built the same way as when they were
  // sent.
  if (name.find(kHallInfoPath) != std::string::npos) {
    OnGetRoomInfo(body);
  } else if (name.find(kRecommentAppPath) != std::string::npos) {
    OnRecommentAppList(body);
  } else if (name.find(kPopularAnchorPath) != std::string::npos) {
    OnPopularityAnchorList(QVUitilyText::exchangeString(body));
  } else if (name.find(kListServicePath) != std::string::npos) {
    getNewTLSInfoResulta(name, body);
  } else if (name == mProductHost + productPath(kRecommentRoomPath)) {
    RecommentRoomList(QVUitilyText::exchangeString(body));
  } else if (name == mProductHost + productPath(kActivityPath)) {
    ActivityList(QVUitilyText::exchangeString(body));
  } else {
    return false;
  }
  return true;
}

bool QVWebClientManager::receiveHallErro(const std::string& name) {
  // Each failure is routed to the same handler as the data, with empty input. Delegates therefore
  // hear of a failure the same way they hear of an empty answer.
  if (name.find(kListServicePath) != std::string::npos) {
    getNewTLSInfoResultaFail(name);
  } else if (name.find(kPopularAnchorPath) != std::string::npos) {
    OnPopularityAnchorList(std::nullopt);
  } else if (name.find(kHallInfoPath) != std::string::npos) {
    OnGetRoomInfo("");
  } else if (name.find(kRecommentAppPath) != std::string::npos) {
    OnRecommentAppList("");
  } else if (name == mProductHost + productPath(kRecommentRoomPath)) {
    RecommentRoomList(std::nullopt);
  } else if (name == mProductHost + productPath(kActivityPath)) {
    ActivityList(std::nullopt);
  } else {
    return false;
  }
  return true;
}

void QVWebClientManager::getNewTLSInfoResulta(const std::string& name, const std::string& body) {
  // The query kind is read back from the request address, so no state about pending requests has
  // to be kept.
  const QVListQuery query = listQueryOfAddress(name);
  const std::shared_ptr<QVCurrentUserItem> user = currentUserItem();
  switch (query) {
    case QVListQuery::kThemeTree: {
      std::vector<QVXmlElement> nodes = themeTreeNodes(body);
      // An empty tree is retried 5 s later. With no current user, a good tree is dropped and not
      // retried.
      if (nodes.empty()) {
        reGetRoomThemeList();
      } else if (user) {
        user->setThemeDicWithArray(std::move(nodes));
      }
      break;
    }
    case QVListQuery::kThemeRooms: {
      const std::optional<QVThemeRoomsAnswer> rooms = themeRoomsAnswer(body);
      // No retry and no live-figures request here; the next getRoomListWithTID asks again, subject
      // to the throttle.
      if (!rooms) {
        Log("重新获取列表");
        break;
      }
      if (user) user->setThemeRoomListWithArray(rooms->dynamicNodes, rooms->roomNodes, rooms->pictureNodes);
      // Asks for the live figures of the answer's first dynamic node, so a present answer must
      // hold one. Its id is "" when the node has none.
      getroomDynamicInfoList(rooms->dynamicNodes.front().attribute("id").value_or(""));
      break;
    }
    case QVListQuery::kLiveFigures: {
      const std::optional<QVLiveFiguresAnswer> figures = liveFiguresAnswer(body);
      if (!figures) {
        Log("重新获取动态信息列表");
      } else if (user) {
        user->setThemeRoomListAnyamicInfoWithArray(figures->themeNodes, figures->roomNodes);
      }
      break;
    }
    case QVListQuery::kSearchByID: searchRoomWithIDResult(hallNodes(body, query)); break;
    case QVListQuery::kSearchByName: searchRoomWithNameResult(hallNodes(body, query)); break;
    case QVListQuery::kRoomAddress: OnNEWSearchRoomIP(name, body); break;
    case QVListQuery::kGuess: MediaRecomentRoomList(hallNodes(body, query)); break;
    case QVListQuery::kTop: RoomTopCountList(hallNodes(body, query)); break;
    // Other answers on the list service are ignored.
    case QVListQuery::kOther: break;
  }
}

void QVWebClientManager::getNewTLSInfoResultaFail(const std::string& name) {
  switch (listQueryOfAddress(name)) {
    // Only the theme tree is retried. Failures for theme rooms and live figures fall to the
    // default case and are dropped.
    case QVListQuery::kThemeTree: reGetRoomThemeList(); break;
    case QVListQuery::kRoomAddress:
      // A failure for a room the user has already left is logged and not reported.
      if (isForEnteredRoom(name) && mPeers != nullptr) mPeers->onGetRoomLoginInfoFailed(kRoomAddressFailedText);
      break;
    case QVListQuery::kSearchByID: searchRoomWithIDResult({}); break;
    case QVListQuery::kSearchByName: searchRoomWithNameResult({}); break;
    // A window waits for these: it hears of the failure as of an empty list,
    // and the list in hand stays.
    case QVListQuery::kTop: RoomTopCountList({}); break;
    // Unlike a Guess answer, a failure leaves the entered room's recommended list untouched and
    // only wakes the delegate.
    case QVListQuery::kGuess:
      if (mDelegate != nullptr) mDelegate->OnMediaRecommentRoomList();
      break;
    default: break;
  }
}

void QVWebClientManager::searchRoomWithNameResult(const std::vector<QVXmlElement>& halls) {
  if (mDelegate != nullptr) mDelegate->OnSearchNameResult(roomsWithHallNodes(halls));
}

void QVWebClientManager::searchRoomWithIDResult(const std::vector<QVXmlElement>& halls) {
  if (mDelegate != nullptr) mDelegate->OnSearchIDResult(roomsWithHallNodes(halls));
}

void QVWebClientManager::RoomTopCountList(const std::vector<QVXmlElement>& halls) {
  if (mDelegate != nullptr) mDelegate->OnRoomTopCountList(roomsWithHallNodes(halls));
}

void QVWebClientManager::MediaRecomentRoomList(const std::vector<QVXmlElement>& halls) {
  // With no entered room the list is dropped, but the delegate is still told.
  if (const std::shared_ptr<QVCurrentRoomItem> room = mSession.currentRoomItem()) {
    room->setMediaRecommentListWithList(halls);
  }
  if (mDelegate != nullptr) mDelegate->OnMediaRecommentRoomList();
}

bool QVWebClientManager::isForEnteredRoom(const std::string& name) const {
  // Matches the value in the address against the entered room's id in decimal. A request for room
  // 1234 is honoured only while room 1234 is the current room.
  const std::string_view asked = listQueryValue(name, QVListQuery::kRoomAddress);
  const std::shared_ptr<QVCurrentRoomItem> room = mSession.currentRoomItem();
  if (room && asked == std::to_string(room->ID())) return true;
  // The user went on to another room (or left) while this one was asked for.
  Log("room address: the answer for room %.*s comes after its entry ended; dropped", static_cast<int>(asked.size()),
      asked.data());
  return false;
}

void QVWebClientManager::OnNEWSearchRoomIP(const std::string& name, const std::string& body) {
  if (!isForEnteredRoom(name)) return;
  // An answer that is not a room address fails the entry just as a request failure does.
  std::optional<nlohmann::json> address = roomAddressAnswer(body);
  if (!address) {
    if (mPeers != nullptr) mPeers->onGetRoomLoginInfoFailed(kRoomAddressFailedText);
    return;
  }
  // Applied later on the main loop: first the user's current-room values, then the peers are told
  // to enter. The peers are read when the call runs. The entered room is not checked again at that
  // point.
  postLater([address = std::move(*address)](QVWebClientManager& manager) {
    if (const std::shared_ptr<QVCurrentUserItem> user = manager.currentUserItem()) {
      user->setCurrentRoomValuesWithDic(address);
    }
    if (manager.mPeers != nullptr) manager.mPeers->enterRoom();
  });
}

void QVWebClientManager::OnPopularityAnchorList(const std::optional<std::string>& text) {
  const std::optional<nlohmann::json> anchors = text ? popularAnchorsAnswer(*text) : std::nullopt;
  if (!anchors) {
    // A failure, or an answer that is no list: the list in hand stays, and
    // the hall hears of an empty one so that it stops waiting.
    reGetPopularityAnthorList();
    if (mDelegate != nullptr) mDelegate->OnPopularityAnchorList(nlohmann::json::array());
    return;
  }
  mPopularityAntorList = *anchors;
  // An empty list that parses still replaces the old one, and it is also retried 5 s later.
  if (mPopularityAntorList.empty()) reGetPopularityAnthorList();
  if (mDelegate != nullptr) mDelegate->OnPopularityAnchorList(mPopularityAntorList);
}

void QVWebClientManager::OnRecommentAppList(const std::string& body) {
  // The list in hand is replaced only when parsing gives one. After a failure, the delegate hears
  // the previous list.
  if (const std::shared_ptr<QVRecommentAppListParseItem> list = QVRecommentAppListParseItem::listWithData(body)) {
    mAppList = list->appList();
  }
  if (mDelegate != nullptr) mDelegate->OnRecommentAppList(mAppList);
}

void QVWebClientManager::RecommentRoomList(const std::optional<std::string>& text) {
  // A non-throwing parse gives a discarded value on bad text. That value is no array, so the
  // user's list stays; the delegate is told in every case.
  const nlohmann::json list = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  if (const std::shared_ptr<QVCurrentUserItem> user = currentUserItem(); user && list.is_array()) {
    user->setRecommentRoomListWithList(list);
  }
  if (mDelegate != nullptr) mDelegate->OnRecommentRoomList();
}

void QVWebClientManager::ActivityList(const std::optional<std::string>& text) {
  nlohmann::json events = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  if (!events.is_array()) {
    // Nothing to compare with: the lists in hand stay as they are.
    if (mDelegate != nullptr) mDelegate->OnActivityList(false);
    return;
  }
  // Stable sort by sortActivityList; events it ranks equal keep the service's order.
  std::stable_sort(events.begin(), events.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    return sortActivityList(a, b) < 0;
  });
  // The earlier list becomes whatever was current, whether read or not. After answers L1 then L2,
  // L2 is compared with L1, even if L1 was never marked read.
  mPeriousActivityList = std::move(mActivityList);
  mActivityList = std::move(events);
  // The sorted list is written to the application's resources under the activity-list archive key.
  mSession.uitily().recodeListAtApplicationResource(*mActivityList, archives::kActivityList);
  if (mDelegate != nullptr) mDelegate->OnActivityList(true);
}

void QVWebClientManager::OnGetRoomInfo(const std::string& body) {
  // A failure passes "" through here too, so the delegate hears whatever keyValues makes of an
  // empty text.
  if (mDelegate != nullptr) mDelegate->OnGetRoomInfo(QVStringCategory::keyValues(body));
}

}  // namespace qv
