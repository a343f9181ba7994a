#include "testbed/local/LocalService.h"

#include <chrono>

#include "client/platform/Paths.h"
#include "client/services/QVServiceKeys.h"

namespace testbed::local {
namespace {

constexpr std::chrono::milliseconds kPoll{100};

std::string Gb(const std::string& astrUtf8) { return CFakeListServices::Gb18030(astrUtf8); }

// The payment server checks the client's signatures with the key the
// program's own settings hold; without it every purchase is refused as
// badly signed.
std::string PaymentKey() {
  const qv::QVServiceKeys keys = qv::QVServiceKeys::load(qv::defaultPaths().bundleResource("serviceKeys", "json"));
  return keys.keyNamed(qv::servicekeys::kPaymentKey).value_or("");
}

// Every run of whole characters of a UTF-8 name: what a search by part of
// the name may ask. The names here are short.
std::vector<std::string> NameParts(const std::string& astrName) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < astrName.size(); ++at) {
    if ((static_cast<unsigned char>(astrName[at]) & 0xC0) != 0x80) starts.push_back(at);
  }
  starts.push_back(astrName.size());
  std::vector<std::string> parts;
  for (std::size_t from = 0; from + 1 < starts.size(); ++from) {
    for (std::size_t to = from + 1; to < starts.size(); ++to) {
      parts.push_back(astrName.substr(starts[from], starts[to] - starts[from]));
    }
  }
  return parts;
}

WebReply Html(const std::string& astrTitle, const std::string& astrText) {
  WebReply reply = WebReply::Ok("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + MarkupEscape(astrTitle) +
                                "</title></head>\n<body><h1>" + MarkupEscape(astrTitle) + "</h1><p>" +
                                MarkupEscape(astrText) + "</p></body></html>\n");
  reply.mHeaders.emplace_back("Content-Type", "text/html; charset=utf-8");
  return reply;
}

std::vector<CLocalAccountService::User> Users() {
  return {{5001, "alice", "alice-pw", "爱丽丝", CLocalService::kStartBalance},
          {5002, "bob", "bob-pw", "鲍勃", CLocalService::kStartBalance},
          {5003, "carol", "carol-pw", "卡罗尔", CLocalService::kStartBalance}};
}

}  // namespace

CLocalService::CLocalService(std::function<void(const std::string&)> aLog, bool abDemo)
    : mLog(std::move(aLog)),
      mLaunch(mWeb, ""),
      mLists(mWeb),
      mGifts(mWeb),
      mAccountWeb(mWeb, CFakeAccountServices::Salts{}),
      mLoginPages(mWeb, mWeb.BaseUrl() + "/"),
      mPayment(mWeb, PaymentKey()) {
  // What the client asks and nothing answers is what the demo lacks: say so.
  mWeb.SetAnswerObserver([this](const WebRequest& aRequest) {
    if (aRequest.miStatus != 404) return;
    // The request line as it came, the path still escaped; any byte that is
    // no printable ASCII shows as "?", so that a request cannot write to the
    // terminal.
    std::string request = aRequest.mstrMethod.substr(0, 16) + " " + aRequest.mstrPath.substr(0, 200);
    for (char& byte : request) {
      if (byte < 0x20 || byte > 0x7E) byte = '?';
    }
    mLog("web: nothing answers " + request);
  });
  const std::vector<CFakeListServices::Theme> themes = {{kMusicTheme, "音乐", 1, 2}, {kChatTheme, "聊天", 2, 0}};
  mLists.SetAnswer(CFakeListServices::kThemeTree, WebReply::Ok(CFakeListServices::ThemeTreeXml(themes)));
  std::vector<CFakeListServices::Room> music = {{kOpenRoom, "大厅", 0, 100, 0, "", "", 0, false},
                                                {kLockedRoom, "密室", 0, 20, 0, "", "", 0, true}};
  // Each room's picture where the client would look for it by the room's
  // number on the activity host.
  for (CFakeListServices::Room& room : music) {
    room.mstrPic = mWeb.BaseUrl() + "/upload/activities/" + std::to_string(room.mllId) + ".jpg";
  }
  mLists.SetAnswer("node_id", std::to_string(kMusicTheme),
                   WebReply::Ok(CFakeListServices::ThemeRoomsXml(kMusicTheme, music)));
  mLists.SetAnswer("node_id", std::to_string(kChatTheme), WebReply::Ok(CFakeListServices::ThemeRoomsXml(kChatTheme, {})));
  mLists.SetAnswer("get_node_users", std::to_string(kMusicTheme),
                   WebReply::Ok(CFakeListServices::LiveFiguresXml(kMusicTheme, music)));
  mLists.SetAnswer("get_node_users", std::to_string(kChatTheme),
                   WebReply::Ok(CFakeListServices::LiveFiguresXml(kChatTheme, {})));
  // The hall's search finds a room by its number, or by any part of its
  // name (what users type in the hall's search field), and answers anything
  // else with an empty list; the top and guess lists hold both rooms. A
  // hall's lock is bit 2 of its property.
  std::vector<CFakeListServices::Room> halls = music;
  for (CFakeListServices::Room& hall : halls) hall.miProperty = hall.mbLocked ? 0x2 : 0;
  mLists.SetAnswer("search_id", WebReply::Ok(CFakeListServices::HallsXml("find_room", {})));
  mLists.SetAnswer("search_name", WebReply::Ok(CFakeListServices::HallsXml("find_room", {})));
  for (const CFakeListServices::Room& hall : halls) {
    const WebReply found = WebReply::Ok(CFakeListServices::HallsXml("find_room", {hall}));
    mLists.SetAnswer("search_id", std::to_string(hall.mllId), found);
    mLists.SetAnswer("search_name", std::to_string(hall.mllId), found);
    for (const std::string& part : NameParts(hall.mstrName)) mLists.SetAnswer("search_name", Gb(part), found);
  }
  mLists.SetAnswer("top", WebReply::Ok(CFakeListServices::HallsXml("top", halls)));
  mLists.SetAnswer("guess", WebReply::Ok(CFakeListServices::HallsXml("guess", halls)));
  mAccountWeb.Answer(CFakeAccountServices::kFeedbackPath, {WebReply::Ok(R"({"type": 1})")});
  std::vector<std::int64_t> users;
  for (const CLocalAccountService::User& user : Users()) users.push_back(user.mi64Id);
  ServeUploadedPhotos(users);
  ServeHallExtras();
  ServePages();

  // The popular anchors: bob sings in the open room on mic 1, carol in the
  // locked one on mic 2.
  mLists.SetAnchors(WebReply::Ok(CFakeListServices::Gb18030(
      R"([{"upic": "{\"url\": \"\"}", "nickname": "鲍勃", "hid": "101", "mic": "1", "applaud": "12"},)"
      R"( {"upic": "{\"url\": \"\"}", "nickname": "卡罗尔", "hid": "102", "mic": "2", "applaud": "7"}])")));

  // Two categories, so the gift panel shows its segments. The pictures'
  // prefix is the address of the served pictures' gift folder.
  const std::string giftPictures = mWeb.BaseUrl() + "/zell/gift/";
  CFakeGiftServices::Category popular{1, "热门", 1, {}};
  popular.mGifts.push_back({kRose, "玫瑰", "1", "0.5", 1, "朵", giftPictures, ""});
  CFakeGiftServices::Category luxury{2, "豪华", 1, {}};
  luxury.mGifts.push_back({kSportsCar, "跑车", "100", "0.5", 1, "辆", giftPictures, ""});
  const WebReply catalogue = WebReply::Ok(CFakeGiftServices::GiftListJson({popular, luxury}));
  mGifts.SetAnswers(kOpenRoom, {catalogue});
  mGifts.SetAnswers(kLockedRoom, {catalogue});

  mLaunch.SetOnlineTimeObserver([this](const CFakeLaunchServices::OnlineTimeReport& aReport) {
    mLog("statistics: online time of user " + aReport.Value("userid") + ": " + aReport.Value("ontime") + " s");
  });
  mAccount = std::make_unique<CLocalAccountService>(Users(), mLog);

  CLocalRoomService::Options room;
  room.mRooms = {{kOpenRoom, "大厅", ""}, {kLockedRoom, "密室", kLockedRoomPassword}};
  room.mGifts = {{kRose, {Gb("玫瑰"), 1}}, {kSportsCar, {Gb("跑车"), 100}}};
  room.mInitialBalance = [](std::int64_t) { return kStartBalance; };
  // 127.0.0.1, in host order.
  room.mMediaServers = {{Gb("本地"), 0x7f000001u, mMedia.Port()}};
  room.mLog = mLog;
  room.mPower = [](std::int64_t ai64User, std::int64_t ai64Room) {
    return ai64User == kRoomManager && ai64Room == kOpenRoom ? kManagerPower : std::uint8_t{0};
  };
  room.mFace = [this](std::int64_t ai64User) -> std::optional<std::pair<std::string, std::uint16_t>> {
    const std::optional<CLocalAccountService::Face> face = mAccount->FaceOf(ai64User);
    if (!face) return std::nullopt;
    return std::make_pair(face->mstrNick, face->musPhoto);
  };
  mRoom = std::make_unique<CLocalRoomService>(std::move(room));
  // As one user database behind both: what the account takes, the rooms show.
  mAccount->SetFaceObserver([this](std::int64_t ai64User, const CLocalAccountService::Face& aFace) {
    mRoom->TakeFace(ai64User, aFace.mstrNick, aFace.musPhoto);
  });
  if (abDemo) mDemo = std::make_unique<CDemoMembers>(*mRoom, kOpenRoom, kDemoChatter, mLog);
  // The address answer's property tells a locked room (bit 2).
  mLists.SetRoomAddress(kOpenRoom, "127.0.0.1", mRoom->Port(), 0, "大厅");
  mLists.SetRoomAddress(kLockedRoom, "127.0.0.1", mRoom->Port(), 0x2, "密室");
  mPushThread = std::thread([this] { ServePush(); });
  mLog("room service on 127.0.0.1:" + std::to_string(mRoom->Port()));
  mLog("media server on " + mMedia.Address() + ":" + std::to_string(mMedia.Port()));
  if (abDemo) StartDemoSpeaker();
}

void CLocalService::StartDemoSpeaker() {
  CDemoSpeaker::Options demo;
  demo.musServerPort = mMedia.Port();
  demo.mi64UserId = kDemoSpeaker;
  demo.mi64RoomId = kOpenRoom;
  demo.mucMicIndex = kDemoSpeakerMic;
  demo.mLog = mLog;
  demo.mOnSpeaking = [this](const Speaker& aSpeaker) {
    const RoomUser user{kDemoSpeaker, Gb("演示歌手"), 1, 0, 0x800 | 0x1000 | 0x2000};
    mRoom->AddScriptedMember(kOpenRoom, user, aSpeaker);
  };
  mDemoSpeaker = std::make_unique<CDemoSpeaker>(std::move(demo));
}

CLocalService::~CLocalService() {
  // No upload or account change may reach the rooms once they go.
  mWeb.Route(CFakeAccountServices::kPhotoUploadPath, WebReply::Status(404));
  mAccount->SetFaceObserver(nullptr);
  mDemoSpeaker.reset();
  mbStop = true;
  mPushThread.join();
}

std::string CLocalService::EndpointsText() const {
  const std::string web = mWeb.BaseUrl();
  const std::string imageHost = "127.0.0.1:" + web.substr(web.rfind(':') + 1);
  return "# The local service (quaver-local-service); every server on loopback.\n"
         "account.primary = " + mAccount->Address() + "\n"
         "account.port = " + std::to_string(mAccount->Port()) + "\n"
         "push.host = " + mPush.Address() + "\n"
         "push.port = " + std::to_string(mPush.Port()) + "\n"
         "web.all = " + web + "\n"
         "image.stock = " + imageHost + "\n"
         "image.upload = " + imageHost + "\n"
         "image.activity = " + imageHost + "\n"
         "image.emotion = " + imageHost + "\n";
}

void CLocalService::ServeHallExtras() {
  // Room information as the hall's info service writes it: UTF-8 key=value
  // lines.
  mWeb.Handle(kHallInfoPath, [](const WebRequest& aRequest) {
    std::string id;
    for (const auto& [key, value] : aRequest.QueryFields()) {
      if (key == "id") id = value;
    }
    if (id == std::to_string(kOpenRoom)) return WebReply::Ok("id=101\nname=大厅\nlock=0\n");
    if (id == std::to_string(kLockedRoom)) return WebReply::Ok("id=102\nname=密室\nlock=1\n");
    return WebReply::Ok("");
  });
  const std::string product = std::to_string(kProduct);
  mWeb.Route("/xml/recommend_hall_" + product + ".json", WebReply::Ok(R"([{"id": 101, "name": "大厅"}])"));
  // No events are running and no other applications are recommended.
  mWeb.Route("/xml/client_event_" + product + ".json", WebReply::Ok("[]"));
  mWeb.Route(kRecommendedAppsPath, WebReply::Ok(R"(<?xml version="1.0" encoding="UTF-8"?><apps></apps>)"));
  // The local service has no word list of its own to hand out: the client
  // keeps the one it has.
  mLaunch.SetWordFile(WebReply::Status(304));
}

void CLocalService::ServePages() {
  const char* kWhere = "这是本机的演示服务，此页在演示中没有内容。";
  mWeb.Route("/", Html("Quaver", kWhere));
  mWeb.Route("/reg.php", Html("注册", "演示服务的用户: alice, bob, carol，密码为 名字-pw (例如 alice-pw)。"));
  mWeb.Route("/html/zhouxing.html", Html("大厅列表", kWhere));
  mWeb.Route("/2010agent/", Html("代理加盟", kWhere));
  mWeb.Route("/auto.aspx", Html("客服", kWhere));
  mWeb.Route("/index.html", Html("安全工具", kWhere));
}

void CLocalService::ServeUploadedPhotos(const std::vector<std::int64_t>& aUsers) {
  mWeb.Handle(CFakeAccountServices::kPhotoUploadPath, [this](const WebRequest& aRequest) { return UploadPhoto(aRequest); });
  // The server's routes are fixed paths, and a handler may not add one: every
  // name an upload can take is routed now.
  for (const std::int64_t user : aUsers) {
    for (int number = kFirstUploadedPhoto; number <= kLastUploadedPhoto; ++number) {
      const std::string name = std::to_string(user) + "_" + std::to_string(number) + ".png";
      mWeb.Handle(kUploadedPhotoFolder + name, [this, name](const WebRequest&) {
        std::lock_guard<std::mutex> lock(mPhotoLock);
        const auto photo = mPhotos.find(name);
        if (photo == mPhotos.end()) return WebReply::Status(404);
        WebReply reply = WebReply::Ok(photo->second);
        reply.mHeaders.emplace_back("Content-Type", "image/png");
        return reply;
      });
    }
  }
}

WebReply CLocalService::UploadPhoto(const WebRequest& aRequest) {
  std::string user;
  std::string name;
  for (const auto& [key, value] : aRequest.QueryFields()) {
    if (key == "uid") user = value;
    if (key == "name") name = value;
  }
  // Only "<uploader>_<number>.png" in the uploads' range is kept; the answer
  // names the stored file, or is "0" for a refusal.
  const std::string prefix = user + "_";
  const std::string number = name.size() > prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".png")
                                 ? name.substr(prefix.size(), name.size() - prefix.size() - 4)
                                 : std::string();
  const bool digits = !number.empty() && number.size() <= 5 &&
                      number.find_first_not_of("0123456789") == std::string::npos;
  const bool member = !user.empty() && user.size() <= 18 && user.find_first_not_of("0123456789") == std::string::npos;
  if (!member || !digits || std::stoi(number) < kFirstUploadedPhoto || std::stoi(number) > kLastUploadedPhoto ||
      aRequest.mstrBody.empty()) {
    mLog("account: a photo upload refused (" + std::to_string(aRequest.mstrBody.size()) + " bytes)");
    return WebReply::Ok("0");
  }
  {
    std::lock_guard<std::mutex> lock(mPhotoLock);
    mPhotos[name] = aRequest.mstrBody;
  }
  mLog("account: user " + user + " uploaded photo " + name);
  // The member's photo is the new one from now on, for the account's
  // profile and the rooms alike.
  mAccount->SetPhoto(std::stoll(user), static_cast<std::uint16_t>(std::stoi(number)));
  return WebReply::Ok(name);
}

void CLocalService::ServePush() {
  // One client at a time is enough here: each is accepted and its login
  // acknowledged, then the next.
  while (!mbStop) {
    if (!mPush.Accept(kPoll)) continue;
    while (!mbStop) {
      if (mPush.Receive(kPoll)) {
        mPush.SendLoginAck(0);
        mLog("push: a client logged in");
        break;
      }
    }
  }
}

}  // namespace testbed::local
