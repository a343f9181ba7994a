// The local service answers whatever the client asks of the web services and
// image hosts: the client's own calls through its managers, read as the
// windows read them, and every address the client's sources name, so that a
// route added to the client without an answer in the demo fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RoomKernel/base/Endpoints.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVUitilyText.h"
#include "client/services/QVFormRequest.h"
#include "client/services/QVHallListAnswers.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebAddress.h"
#include "client/services/QVWebClientManager.h"
#include "omgSDK/RoomKernel/IOMGKernel.h"
#include "testbed/local/LocalService.h"
#include "tests/client/support/AccountFixture.h"

namespace qv {
namespace {

using testbed::WebRequest;
using testbed::local::CLocalService;
using M = QVOMGWebClientManager;
constexpr auto kWait = std::chrono::seconds(10);
constexpr std::int64_t kAlice = 5001;

// The literals of the client's sources that begin with "/" but name no
// route of the web services, and why.
const std::map<std::string, std::string> kNotRoutes = {
    {"/app/", "the program's own pictures folder"},
    {"/dev", "where the cameras are"},
    {"/dev/null", "where the OpenGL probe's complaints go"},
    {"/proc/net/route", "the routing table"},
    {"/proc/self/exe", "the running program"},
    {"/proc/self/fd", "the process's open descriptors"},
    {"/quaver/instance", "the single-instance socket"},
    {"/quaver-%1/instance", "the single-instance socket"},
    {"/quaver-logs-%1-XXXXXX", "the chat logs' private folder"},
    {"/stills", "the folder of the chat logs' resting pictures"},
    {"/nascIndex-", "a field label of an application's description"},
    {"/ndownUrl-", "a field label of an application's description"},
    {"/nintro-", "a field label of an application's description"},
    {"/npicUrl-", "a field label of an application's description"},
};

// Folders the client names and puts a file name behind: one file it asks
// for in each, named as the client names it, for the local service's
// members, rooms, themes and faces.
std::map<std::string, std::string> filesInFolders() {
  return {
      {"/zell/client/3.0/face/80/", QVUitilyText::photoImageString(kAlice, 1)},
      {"/upload/uploadimg/", QVUitilyText::photoImageString(kAlice, CLocalService::kFirstUploadedPhoto)},
      {"/upload/activities/", std::to_string(CLocalService::kOpenRoom) + ".jpg"},
      {"/zell/client/treeicon/mobile", "/" + std::to_string(CLocalService::kMusicTheme) + ".png"},
      {"/zell/EmotionsImage/", "0.gif"},
      {"/zell/2011/03/17/thumbnail/", "100000172_a_t.png"},
      {"/2010agent/", ""},
  };
}

// The query the client puts behind an address, where the answer depends on
// it: a room's gift list is asked for by its hall.
const std::map<std::string, std::string> kQueries = {
    {"/interface/getgiftlist.php", "?entry=34&hall_id=101"},
    {"/fcgi_bin/get_hall_info.fcgi", "?id=101"},
};

// Every string literal under client/ and ui/ that starts with "/" and a
// letter, digit or "_": the addresses the client builds its requests from,
// with the few local paths above.
std::set<std::string> routeLiterals() {
  const auto startsPath = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  std::set<std::string> found;
  for (const char* folder : {"client", "ui"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(QV_SOURCE_DIR) / folder)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
      std::ifstream file(entry.path());
      const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
      for (std::size_t at = text.find("\"/"); at != std::string::npos; at = text.find("\"/", at + 1)) {
        if (at + 2 >= text.size() || !startsPath(text[at + 2])) continue;
        const std::size_t end = text.find_first_of("\" \t\n", at + 1);
        if (end != std::string::npos && text[end] == '"') found.insert(text.substr(at + 1, end - at - 1));
      }
    }
  }
  return found;
}

class LocalServiceRoutesTest : public testing::AccountFixture {
 protected:
  LocalServiceRoutesTest() {
    local.ServePictures(QV_SERVER_PICTURES);
    endpoints = CEndpoints::Parse(local.EndpointsText(), "local service",
                                  [](std::string_view line) { ADD_FAILURE() << line; });
    omg = CreateOMGKernel(endpoints, clock);
    // The account manager holds the web manager: it goes first.
    account.reset();
    makeManager();
    makeAccount(omg.get());
  }
  ~LocalServiceRoutesTest() override {
    web->setDelegate(nullptr);
    account.reset();
    omg.reset();
  }

  bool until(const std::function<bool()>& done) { return loop.runUntil(done, kWait); }
  bool hallHeard(const std::string& call) {
    return until([&] { return std::ranges::find(hall.calls, call) != hall.calls.end(); });
  }
  bool accountHeard(const std::string& call) { return until([&] { return delegate.heard(call); }); }

  // Asks `address` of the local service as the client's HTTP client does;
  // -1 when no answer came.
  long statusOf(const std::string& address, const std::string& body = {}) {
    QVFormRequest request(address);
    if (!body.empty()) {
      request.setRequestMethod("POST");
      request.setPostBody(body);
    }
    http.startSynchronous(request);
    return request.responseStatusCode() != 0 ? request.responseStatusCode() : -1;
  }
  std::string base() const { return local.WebAddress(); }
  // `address` on the local service's host, whatever host it names.
  std::string onLocalHost(const std::string& address) const {
    const std::size_t path = address.find('/', address.find("://") + 3);
    return base() + (path == std::string::npos ? "/" : address.substr(path));
  }

  // The requests nothing answered.
  std::vector<std::string> unanswered() const {
    std::vector<std::string> missing;
    for (const WebRequest& request : local.WebRequests()) {
      if (request.miStatus == 404 || request.miStatus == 0) {
        missing.push_back(request.mstrMethod + " " + request.mstrTarget + " (" + std::to_string(request.miStatus) + ")");
      }
    }
    return missing;
  }

  CLocalService local{[](const std::string&) {}, false};
  testing::LoopClock clock{loop};
  std::unique_ptr<IOMGKernel> omg;
  testing::RecordingHallLists hall;
};

// The hall's lists, searches, recommendations and events, the room's
// address and the launch and quit duties, each read as the hall reads it.
TEST_F(LocalServiceRoutesTest, TheHallsAndTheLaunchsCallsAreAnsweredInTheirForm) {
  const std::shared_ptr<QVCurrentUserItem> user = signIn(kAlice, false);
  web->setDelegate(&hall);
  web->didFinishLaunching();

  web->getRoomThemeList();
  ASSERT_TRUE(hallHeard("OnRefreshThemeList"));
  web->getRoomListWithTID(std::to_string(CLocalService::kMusicTheme));
  EXPECT_TRUE(hallHeard("OnRoomListRefresh 7"));
  web->getroomDynamicInfoList(std::to_string(CLocalService::kMusicTheme));
  EXPECT_TRUE(hallHeard("OnUpdateRoomDynamicInfoView 7"));

  struct Search {
    std::function<void()> ask;
    std::string heard;
    std::vector<std::string> names;
  };
  const std::vector<Search> searches = {
      {[&] { web->searchRoomListAccordeID(101); }, "OnSearchIDResult 1", {"大厅"}},
      {[&] { web->searchRoomListAccordeID(999); }, "OnSearchIDResult 0", {}},
      {[&] { web->searchRoomListAccordeName("密室"); }, "OnSearchNameResult 1", {"密室"}},
      // The hall's one search field takes a room's number or part of its name.
      {[&] { web->searchRoomListAccordeName("101"); }, "OnSearchNameResult 1", {"大厅"}},
      {[&] { web->searchRoomListAccordeName("厅"); }, "OnSearchNameResult 1", {"大厅"}},
      {[&] { web->searchRoomListAccordeName("大厅a"); }, "OnSearchNameResult 0", {}},
      {[&] { web->getRoomTopCountList(10); }, "OnRoomTopCountList 2", {"大厅", "密室"}},
  };
  for (const Search& search : searches) {
    SCOPED_TRACE(search.heard);
    hall.calls.clear();
    search.ask();
    ASSERT_TRUE(hallHeard(search.heard)) << ::testing::PrintToString(hall.calls);
    std::vector<std::string> names;
    for (const auto& room : hall.rooms) names.push_back(room->name());
    EXPECT_EQ(names, search.names);
  }

  web->getPopularityAnchorList();
  EXPECT_TRUE(hallHeard("OnPopularityAnchorList 2"));
  web->getRecommentAppList();
  EXPECT_TRUE(hallHeard("OnRecommentAppList 0"));
  // The events are asked for only while no rooms are recommended.
  web->getActivityList();
  EXPECT_TRUE(hallHeard("OnActivityList 1"));
  web->getRecommentRoomList();
  ASSERT_TRUE(hallHeard("OnRecommentRoomList"));
  ASSERT_EQ(user->recommentRoomList().size(), 1u);
  EXPECT_EQ(user->recommentRoomList().front()->ID(), CLocalService::kOpenRoom);
  web->getRoomInfo(CLocalService::kLockedRoom);
  EXPECT_TRUE(hallHeard("OnGetRoomInfo id=102 lock=1 name=密室"));

  user->setUpCurrentRoomItemWithRoomItem(*QVRoomItem::initWithRoomID(CLocalService::kOpenRoom, "大厅", hosts()));
  web->getMediaRecommentList(CLocalService::kOpenRoom);
  ASSERT_TRUE(hallHeard("OnMediaRecommentRoomList"));
  EXPECT_EQ(user->currentRoomItem()->meadiaRecommnetList().size(), 2u);
  ASSERT_TRUE(web->loginRoomWithID(CLocalService::kOpenRoom));
  ASSERT_TRUE(until([&] { return !peers.calls.empty() && peers.calls.back() == "enterRoom"; }))
      << ::testing::PrintToString(peers.calls);
  EXPECT_EQ(user->currentRoomItem()->port(), local.RoomPort());

  web->applicationWillTerminate();
  ASSERT_TRUE(settled());
  EXPECT_EQ(unanswered(), std::vector<std::string>());
}

// A member's feedback is taken, and a new photo is kept, served back where
// the client looks for it and is the member's photo from then on.
TEST_F(LocalServiceRoutesTest, FeedbackAndAPhotoUploadAreAnswered) {
  ASSERT_EQ(account->loginWithUserName("alice", "alice-pw"), M::kLoginSent);
  ASSERT_TRUE(accountHeard("OnLoginWithType 1 5001"));
  const std::shared_ptr<QVCurrentUserItem> user = web->currentUserItem();
  ASSERT_TRUE(user);

  ASSERT_TRUE(account->sendFeedBackContent("房间很好听"));
  EXPECT_TRUE(accountHeard("OnFeedBackResult 1"));

  const std::string picture = "\x89PNG\r\n\x1a\n a new photo";
  account->uploadPhotoImageWithData(picture);
  ASSERT_TRUE(accountHeard("OnChgUserPhoto 1"));
  ASSERT_EQ(user->phoneNum(), CLocalService::kFirstUploadedPhoto);
  QVFormRequest photo(onLocalHost(user->photoImageURL(user->phoneNum())));
  http.startSynchronous(photo);
  EXPECT_EQ(photo.responseStatusCode(), 200) << photo.url();
  EXPECT_EQ(photo.responseData(), picture);

  // Fetched again, the profile holds the new photo: nothing turns it back.
  account->GetCurrentUserInfo();
  ASSERT_TRUE(accountHeard("OnUserInfo 5001"));
  EXPECT_EQ(user->phoneNum(), CLocalService::kFirstUploadedPhoto);
  EXPECT_EQ(unanswered(), std::vector<std::string>());
}

// Every address in the client's sources is answered: the list service with
// each of its keys, pages and services as they stand, pictures in the
// folders the client names.
TEST_F(LocalServiceRoutesTest, EveryAddressTheClientNamesIsAnswered) {
  // The uploaded photo the folder's probe asks for.
  const std::string uploaded = QVUitilyText::photoImageString(kAlice, CLocalService::kFirstUploadedPhoto);
  ASSERT_EQ(statusOf(base() + "/FlashImageCropper/upload.php?uid=5001&size=3&name=" + uploaded, "png"), 200);

  const std::map<std::string, std::string> folders = filesInFolders();
  std::vector<std::string> addresses;
  for (const std::string& route : routeLiterals()) {
    if (kNotRoutes.contains(route)) continue;
    if (route == kListServicePath) {
      const std::string head = route + std::to_string(QVUitilyText::quaverProductID()) + kListServiceVersion;
      const std::map<QVListQuery, std::string> values = {
          {QVListQuery::kThemeTree, ""},
          {QVListQuery::kThemeRooms, "7"},
          {QVListQuery::kLiveFigures, "7"},
          {QVListQuery::kSearchByID, "101"},
          {QVListQuery::kSearchByName, percentEscapeQueryValue(*QVUitilyText::exchangeC("大厅"))},
          {QVListQuery::kRoomAddress, "101"},
          {QVListQuery::kGuess, "101"},
          {QVListQuery::kTop, "10"},
      };
      for (const auto& [query, value] : values) addresses.push_back(head + std::string(listQueryKey(query)) + value);
      continue;
    }
    if (const auto folder = folders.find(route); folder != folders.end()) {
      addresses.push_back(route + folder->second);
      continue;
    }
    if (route.ends_with("/")) {
      ADD_FAILURE() << "the client names the folder " << route << ": add the file it asks for in it";
      continue;
    }
    std::string address = route;
    if (const std::size_t at = address.find("%d"); at != std::string::npos) {
      address.replace(at, 2, std::to_string(QVUitilyText::quaverProductID()));
    }
    if (const auto query = kQueries.find(address); query != kQueries.end()) address += query->second;
    addresses.push_back(address);
  }
  ASSERT_GT(addresses.size(), 40u) << "the sources were not read";
  for (const std::string& address : addresses) {
    const long status = statusOf(base() + address);
    EXPECT_TRUE(status >= 200 && status < 400) << address << " answered " << status;
  }
  EXPECT_EQ(unanswered(), std::vector<std::string>());
}

}  // namespace
}  // namespace qv
