/*
 * Wraps a real web-service manager for the hall's theme list, room list, anchor list and search
 * requests: each appends a line to `calls` and is then passed on. The account and room-manager
 * side only records calls or keeps what it is given, and answers from public fields the test sets.
 * loginRoom is always recorded; only when `online` does it point the session's current user at the
 * chosen room and report success. Tests drain the record with take().
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVSession.h"
#include "client/services/QVWebClientManager.h"
#include "ui/core/hall/HallServices.h"

namespace qv::ui::testing {

// The real web-service manager; the account and room managers recorded,
// entering a room as the room manager does.
class HallTestServices final : public IHallServices {
 public:
  // Both are held by reference and must outlive this object.
  HallTestServices(QVWebClientManager& web, QVSession& session) : mWeb(web), mSession(session) {}
  // The web delegate is set on the real manager, so that manager's replies reach whatever delegate
  // the hall registers.
  void setWebDelegate(QVWebClientDelegate* delegate) override { mWeb.setDelegate(delegate); }
  QVWebClientDelegate* webDelegate() const override { return mWeb.delegate(); }
  void getRoomThemeList() override {
    calls.emplace_back("getRoomThemeList");
    mWeb.getRoomThemeList();
  }
  void getRoomListWithTID(const std::string& themeID) override {
    calls.push_back("getRoomListWithTID " + themeID);
    mWeb.getRoomListWithTID(themeID);
  }
  void getPopularityAnchorList() override {
    calls.emplace_back("getPopularityAnchorList");
    mWeb.getPopularityAnchorList();
  }
  // Not recorded; returns a reference into the real manager's data.
  const nlohmann::json& popularityAntorList() const override { return mWeb.popularityAntorList(); }
  void searchRoomListAccordeName(const std::string& name) override {
    calls.push_back("search " + name);
    mWeb.searchRoomListAccordeName(name);
  }
  // Kept here only, so a test can read accountDelegateSet to see what the hall registered.
  void setAccountDelegate(QVOMGWebClientDelegate* delegate) override { accountDelegateSet = delegate; }
  QVOMGWebClientDelegate* accountDelegate() const override { return accountDelegateSet; }
  std::int32_t switchSaveRoom(bool add, std::int64_t roomID, const std::string& roomName) override {
    // std::to_string(bool) gives 1 or 0, so adding room 42 named Lobby records "switchSaveRoom 1
    // 42 Lobby".
    calls.push_back("switchSaveRoom " + std::to_string(add) + " " + std::to_string(roomID) + " " + roomName);
    return switchSaveRoomAnswer;
  }
  // Reports `entered`, which only the test sets; no call here changes it.
  bool isSuc() const override { return entered; }
  bool loginRoom(const QVRoomItem& room) override {
    // Recorded before the online check, so a failed attempt still shows, e.g. "loginRoom 7".
    calls.push_back("loginRoom " + std::to_string(room.ID()));
    if (!online) return false;
    // The session must already have a current user, as the result is dereferenced.
    mSession.currentUserItem()->setUpCurrentRoomItemWithRoomItem(room);
    return true;
  }
  void enterRoomWithPassword(const std::string& password) override {
    // The brackets keep an empty password visible as "enterRoomWithPassword []".
    calls.push_back("enterRoomWithPassword [" + password + "]");
  }
  void LogOutRoom() override { calls.emplace_back("LogOutRoom"); }
  void setRoomDelegate(QVRoomWebClientDelegate* delegate) override { roomDelegate = delegate; }

  // Returns everything recorded so far and leaves `calls` empty, so each check sees only the calls
  // since the previous take().
  std::vector<std::string> take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  QVOMGWebClientDelegate* accountDelegateSet = nullptr;
  QVRoomWebClientDelegate* roomDelegate = nullptr;
  std::int32_t switchSaveRoomAnswer = 1;
  bool entered = false;
  bool online = true;

 private:
  QVWebClientManager& mWeb;
  QVSession& mSession;
};

}  // namespace qv::ui::testing
