/*
 * Runs the account server of the local service on its own thread. Serve polls the fake account
 * server, and Handle dispatches each decoded request by message id; login, saved-room and profile
 * changes have handlers of their own. The user table is fixed and read without a lock. Changes
 * made since start live in mProfiles under mProfilesLock, and FaceOf merges them over the table.
 * Nick and photo changes reach the face observer through FaceChanged, after mProfilesLock is
 * released.
 */
#include "testbed/local/LocalAccountService.h"

#include <charconv>
#include <chrono>
#include <vector>

#include "testbed/web/FakeLaunchServices.h"
#include "testbed/web/FakeListServices.h"

namespace testbed::local {
namespace {

constexpr std::uint16_t kLogin = 102;
constexpr std::uint16_t kHeartbeat = 500;
constexpr std::uint16_t kUserInfo = 605;
constexpr std::uint16_t kSavedRooms = 801;
constexpr std::uint16_t kUserValues = 603;
constexpr std::uint16_t kStatus = 401;
constexpr std::uint16_t kSavedRoomChange = 901;
constexpr std::uint16_t kProfileChange = 903;
constexpr std::uint8_t kItemPhoto = 1;
constexpr std::uint8_t kItemNick = 2;
constexpr std::uint8_t kItemMood = 12;
constexpr std::uint8_t kChangeOk = 1;
constexpr std::uint8_t kAddRoom = 1;
constexpr std::uint8_t kRoomSaved = 11;
constexpr std::uint8_t kRoomUnsaved = 12;
// The most items one profile change carries.
constexpr std::uint8_t kMaxProfileItems = 32;
constexpr std::uint8_t kLoginOk = 1;
constexpr std::uint8_t kLoginRefused = 2;
constexpr std::uint8_t kOffline = 0;
// How long the service waits for a datagram before it looks whether to stop.
constexpr std::chrono::milliseconds kPoll{100};

}  // namespace

CLocalAccountService::CLocalAccountService(std::vector<User> aUsers, std::function<void(const std::string&)> aLog)
    : mUsers(std::move(aUsers)), mLog(std::move(aLog)), mServer("127.0.0.1") {
  mThread = std::thread([this] { Serve(); });
}

CLocalAccountService::~CLocalAccountService() {
  // Receive waits at most kPoll before the flag is checked again, so the join returns within about
  // one poll plus the request in hand.
  mbStop = true;
  mThread.join();
}

void CLocalAccountService::Serve() {
  while (!mbStop) {
    if (const std::optional<OmgRequest> request = mServer.Receive(kPoll)) Handle(*request);
  }
}

void CLocalAccountService::Handle(const OmgRequest& aRequest) {
  if (!aRequest.mbDecoded) {
    mLog("account: a datagram that does not decode (" + aRequest.mstrError + "); dropped");
    return;
  }
  OmgBodyReader fields(aRequest.mFrame.mBody);
  // Each body starts with a 16-bit field that every handler skips before its own fields.
  fields.U16();
  switch (aRequest.MsgId()) {
    case kLogin:
      return OnLogin(aRequest);
    case kHeartbeat:
      mServer.Reply(aRequest, OmgHeartbeatAnswer(static_cast<std::int64_t>(aRequest.mFrame.muiUserId), 0));
      return;
    case kUserInfo: {
      const std::int64_t id = fields.I64();
      OmgUserInfoFields profile;
      profile.miUserId = id;
      // A non-member is still answered, with its id, the start photo and an empty name.
      profile.musPhotoNumber = kStartPhoto;
      if (const std::optional<Face> face = FaceOf(id)) {
        profile.mstrName = face->mstrNick;
        profile.musPhotoNumber = face->musPhoto;
      }
      {
        std::lock_guard<std::mutex> lock(mProfilesLock);
        if (const auto changed = mProfiles.find(id); changed != mProfiles.end()) profile.mstrMood = changed->second.mstrMood;
      }
      mServer.Reply(aRequest, OmgUserInfoAnswer(profile));
      return;
    }
    case kSavedRooms: {
      std::vector<OmgSavedRoom> saved;
      {
        std::lock_guard<std::mutex> lock(mProfilesLock);
        // Saved rooms are keyed by the user id of the frame header, not a body field; a user with
        // none gets an empty list.
        const auto rooms = mProfiles.find(static_cast<std::int64_t>(aRequest.mFrame.muiUserId));
        if (rooms != mProfiles.end()) saved = rooms->second.mSavedRooms;
      }
      mServer.Reply(aRequest, OmgSavedRoomsAnswer(1, saved));
      return;
    }
    case kSavedRoomChange:
      return OnSavedRoomChange(aRequest);
    case kProfileChange:
      return OnProfileChange(aRequest);
    case kUserValues: {
      // A byte before the id is skipped; an unknown id gets a balance of zero.
      fields.U8();
      const std::int64_t id = fields.I64();
      const User* user = FindById(id);
      mServer.Reply(aRequest, OmgUserValueAnswer(id, user != nullptr ? user->muiBalance : 0, {}));
      return;
    }
    case kStatus: {
      const std::int64_t id = fields.I64();
      fields.U8();
      // Only a status of offline, read without error, is logged, and no status change gets a
      // reply.
      if (fields.U8() == kOffline && fields.Ok()) mLog("account: user " + std::to_string(id) + " logged out");
      return;
    }
    default:
      mServer.Ack(aRequest);
      return;
  }
}

void CLocalAccountService::OnLogin(const OmgRequest& aRequest) {
  OmgBodyReader fields(aRequest.mFrame.mBody);
  fields.U16();
  const std::string name = fields.Text();
  fields.U8();
  const std::string digest = fields.Text();
  for (int skipped = 0; skipped < 4; ++skipped) fields.Text();  // device, version, reserved, channel
  // A guest flag of 1 logs in without any name check.
  const bool guest = fields.U8() == 1;
  if (!fields.Ok()) {
    mLog("account: a malformed login; dropped");
    return;
  }
  // Only the service thread touches the counter; it advances on every well-formed login, so a
  // refused one uses up a number while being answered with 0.
  const std::uint32_t session = muiNextSession++;
  if (guest) {
    mLog("account: a guest logged in");
    mServer.Reply(aRequest, OmgLoginAnswer(kLoginOk, 0, session, "", 0));
    return;
  }
  for (const User& user : mUsers) {
    // The client sends the MD5 hex of the password, so the clear table password is hashed to
    // compare; the first user matching name and digest wins.
    if (user.mstrName == name && CFakeLaunchServices::Md5Hex(user.mstrPassword) == digest) {
      mLog("account: " + name + " logged in as " + std::to_string(user.mi64Id));
      mServer.Reply(aRequest, OmgLoginAnswer(kLoginOk, user.mi64Id, session, "", 0));
      return;
    }
  }
  mLog("account: login of " + name + " refused");
  mServer.Reply(aRequest, OmgLoginAnswer(kLoginRefused, 0, 0, CFakeListServices::Gb18030("用户名或密码错误"), 0));
}

void CLocalAccountService::OnSavedRoomChange(const OmgRequest& aRequest) {
  OmgBodyReader fields(aRequest.mFrame.mBody);
  fields.U16();
  const std::uint32_t session = fields.U32();
  const std::int64_t id = fields.I64();
  const bool add = fields.U8() == kAddRoom;
  const std::int32_t room = fields.I32();
  const std::string name = fields.Text();
  if (!fields.Ok() || FindById(id) == nullptr) {
    mLog("account: a malformed saved-room change or one of no member; dropped");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mProfilesLock);
    // operator[] creates an empty profile on a member's first change. Erasing before inserting
    // keeps each room at most once and moves a re-saved room to the front: with rooms 7 then 3,
    // saving 3 gives 3 then 7, and letting go of 7 leaves only 3.
    std::vector<OmgSavedRoom>& rooms = mProfiles[id].mSavedRooms;
    std::erase_if(rooms, [room](const OmgSavedRoom& saved) { return saved.miRoomId == room; });
    if (add) rooms.insert(rooms.begin(), OmgSavedRoom{room, name});
  }
  mLog("account: user " + std::to_string(id) + (add ? " saved room " : " let go of room ") + std::to_string(room));
  mServer.Reply(aRequest, OmgSavedRoomChange(session, id, add ? kRoomSaved : kRoomUnsaved, room, name));
}

void CLocalAccountService::OnProfileChange(const OmgRequest& aRequest) {
  OmgBodyReader fields(aRequest.mFrame.mBody);
  fields.U16();
  const std::int64_t id = fields.I64();
  fields.U32();
  const std::uint8_t count = fields.U8();
  std::vector<std::pair<std::uint8_t, std::string>> items;
  // At most kMaxProfileItems are read; a count of 40 still reads 32 and is then dropped by the
  // check below, as is a change with no items.
  for (std::uint8_t i = 0; i < count && i < kMaxProfileItems && fields.Ok(); ++i) {
    const std::uint8_t type = fields.U8();
    items.emplace_back(type, fields.Text());
  }
  if (!fields.Ok() || items.empty() || count > kMaxProfileItems || FindById(id) == nullptr) {
    mLog("account: a malformed profile change or one of no member; dropped");
    return;
  }
  bool faceChanged = false;
  {
    std::lock_guard<std::mutex> lock(mProfilesLock);
    Profile& profile = mProfiles[id];
    for (const auto& [type, value] : items) {
      if (type == kItemNick && !value.empty()) {
        faceChanged = true;
        profile.mstrNick = value;
      }
      if (type == kItemMood) profile.mstrMood = value;
      unsigned photo = 0;
      // The photo must be the whole value as a decimal no larger than 65535: "123" sets photo 123,
      // while "12a" or "70000" leaves it unchanged.
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), photo);
      if (type == kItemPhoto && error == std::errc() && end == value.data() + value.size() && photo <= 0xFFFF) {
        faceChanged = true;
        profile.mPhoto = static_cast<std::uint16_t>(photo);
      }
    }
  }
  mLog("account: user " + std::to_string(id) + " changed " + std::to_string(items.size()) + " profile items");
  mServer.Reply(aRequest, OmgChgInfoAnswer(id, kChangeOk, items.front().first));
  // Called outside the lock scope because FaceOf takes mProfilesLock again, and a std::mutex held
  // twice by one thread would deadlock.
  if (faceChanged) FaceChanged(id);
}

std::optional<CLocalAccountService::Face> CLocalAccountService::FaceOf(std::int64_t ai64Id) const {
  const User* user = FindById(ai64Id);
  if (user == nullptr) return std::nullopt;
  // The table's UTF-8 nick is converted to GB18030; a changed nick, kept as sent, replaces it
  // unless empty, and a changed photo replaces the start photo.
  Face face{CFakeListServices::Gb18030(user->mstrNick), kStartPhoto};
  std::lock_guard<std::mutex> lock(mProfilesLock);
  if (const auto changed = mProfiles.find(ai64Id); changed != mProfiles.end()) {
    if (!changed->second.mstrNick.empty()) face.mstrNick = changed->second.mstrNick;
    face.musPhoto = changed->second.mPhoto.value_or(face.musPhoto);
  }
  return face;
}

void CLocalAccountService::SetPhoto(std::int64_t ai64Id, std::uint16_t ausPhoto) {
  if (FindById(ai64Id) == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mProfilesLock);
    mProfiles[ai64Id].mPhoto = ausPhoto;
  }
  FaceChanged(ai64Id);
}

void CLocalAccountService::SetFaceObserver(std::function<void(std::int64_t, const Face&)> aObserver) {
  std::lock_guard<std::mutex> lock(mObserverLock);
  mFaceObserver = std::move(aObserver);
}

void CLocalAccountService::FaceChanged(std::int64_t ai64Id) {
  // The face is built before mObserverLock is taken, so the two locks are never held together
  // here.
  const std::optional<Face> face = FaceOf(ai64Id);
  std::lock_guard<std::mutex> lock(mObserverLock);
  if (face && mFaceObserver) mFaceObserver(ai64Id, *face);
}

const CLocalAccountService::User* CLocalAccountService::FindById(std::int64_t ai64Id) const {
  // A linear search with no lock, since mUsers does not change after construction.
  for (const User& user : mUsers) {
    if (user.mi64Id == ai64Id) return &user;
  }
  return nullptr;
}

}  // namespace testbed::local
