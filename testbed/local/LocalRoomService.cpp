/*
 * Runs a room server for tests on a loopback TCP port. Network callbacks split incoming bytes into
 * frames and queue them as events; AddResident, Act, TakeFace and AddScriptedMember queue tasks
 * instead. One worker thread, started in the constructor, drains that queue in order and handles
 * each event, so members, balances, mic queues, speakers and scripted members are changed by that
 * thread. mMembersLock is held where member entries are written, and also in Drop, which reads
 * them from outside. Replies go framed over TCP, or to a callback for residents. Broadcasts go
 * through SendToRoom to the room's members that have not left.
 */
#include "testbed/local/LocalRoomService.h"

#include <charconv>

#include <algorithm>
#include <charconv>

#include "testbed/RoomRecords.h"
#include "testbed/local/LoudspeakerRecords.h"
#include "testbed/web/FakeListServices.h"

namespace testbed::local {
namespace {

// The login answer's refusal of a wrong room password; the client shows the
// reason.
constexpr std::uint8_t kWrongPassword = 4;
// Kept in UTF-8 and converted with Gb when sent, like every text here.
constexpr char kWrongPasswordText[] = "房间密码错误";
// Flowers and public chat allowed.
constexpr std::uint32_t kRoomState = 0x3;
// The rooms' video is on (the room property's bit 0x200): without it a
// client receives no speaker's picture.
constexpr std::uint64_t kRoomProperty = 0x200;
// The gift answers the client knows: sent, and too little balance.
constexpr std::uint8_t kGiftSent = 1;
// Used for every refusal in OnGift: an unknown gift, a zero count or too little balance.
constexpr std::uint8_t kGiftNoBalance = 15;

// What every user may do here: chat in public and in private, send flowers.
constexpr std::uint32_t kMayChatAndSendFlowers = 0x800 | 0x1000 | 0x2000;
// The value 2 in bits 2-3 of the state word (2 << 2 = 0x8), the visitor mark that RoomUser
// describes.
constexpr std::uint32_t kVisitor = 0x8;

// The actions on users, the power each needs and what they change.
constexpr std::uint8_t kAppointTempManager = 10;
constexpr std::uint8_t kEndTempManager = 11;
constexpr std::uint8_t kMute = 12;
constexpr std::uint8_t kUnmute = 13;
// Mute and unmute need temporary-manager power 4; every other known action needs manager power 6.
constexpr std::uint8_t kTempManagerPower = 4;
constexpr std::uint8_t kManagerPower = 6;
// The user-list record kind that tells one user's new power.
constexpr std::uint8_t kListPower = 7;
constexpr std::uint8_t kOperationDone = 0;
constexpr std::uint8_t kOperationRefused = 1;

// What an action on a user does, for the log; nothing for one the room does
// not know.
std::optional<std::string> OperationName(std::uint8_t aucType) {
  switch (aucType) {
    case kAppointTempManager: return "appoints a temporary manager";
    case kEndTempManager: return "ends a temporary manager";
    case kMute: return "mutes";
    case kUnmute: return "unmutes";
    case 14: return "kicks out";
    case 15: return "kicks out for a time";
    case 16: return "kicks out for ever";
    case 17: return "cancels a kick of";
    case 29: return "bans the address for a time of";
    case 30: return "bans the address for ever of";
    case 31: return "lifts the address ban of";
    // OnUserOperation refuses any code with no name here.
    default: return std::nullopt;
  }
}

// Actions that put the user out of the room.
bool IsRemoval(std::uint8_t aucType) {
  // The kicks and address bans; cancelling a kick (17) and lifting a ban (31) leave the user in
  // place.
  return aucType == 14 || aucType == 15 || aucType == 16 || aucType == 29 || aucType == 30;
}

// The wire texts are GB18030, so every UTF-8 literal passes through here before it is sent.
std::string Gb(const std::string& astrUtf8) { return CFakeListServices::Gb18030(astrUtf8); }

}  // namespace

CLocalRoomService::CLocalRoomService(Options aOptions)
    : CLoopbackTcpServer("LocalRoomService", "127.0.0.1", 0), mOptions(std::move(aOptions)) {
  // The worker is running before Start, so events queued by the first connections already have
  // their consumer.
  mThread = std::thread([this] { Serve(); });
  Start();
}

CLocalRoomService::~CLocalRoomService() {
  // Stopping the network first means no new frames are queued while the worker shuts down.
  Stop();
  {
    std::lock_guard<std::mutex> lock(mEventsLock);
    // Events still queued at this point are not handled, because Serve returns as soon as it sees
    // mbStopping.
    mbStopping = true;
  }
  mEventsChanged.notify_all();
  mThread.join();
}

// Closes every live network connection of the user, leaving residents alone. It returns whether
// any connection was found.
bool CLocalRoomService::Drop(std::int64_t ai64UserId) {
  std::vector<std::size_t> connections;
  {
    std::lock_guard<std::mutex> lock(mMembersLock);
    for (const auto& [connection, member] : mMembers) {
      // Connections are collected under the lock and closed after it is released.
      if (member.mi64UserId == ai64UserId && !member.mbGone && connection < kFirstResident) {
        connections.push_back(connection);
      }
    }
  }
  for (const std::size_t connection : connections) {
    CloseOn(connection);
    // Queues the leave at once instead of waiting for the socket callback. If that callback also
    // arrives, Leave finds mbGone set and does nothing.
    OnPeerClosed(connection);
  }
  return !connections.empty();
}

void CLocalRoomService::AddResident(Resident aResident) {
  Event event;
  event.mTask = [this, resident = std::move(aResident)] {
    // Residents are numbered from kFirstResident in order of addition, so the third resident gets
    // kFirstResident + 2. Send routes those numbers to the mHear callback instead of a socket.
    const std::size_t connection = kFirstResident + mResidents.size();
    mResidents[connection] = resident.mHear;
    const RoomUser& user = resident.mUser;
    {
      std::lock_guard<std::mutex> lock(mMembersLock);
      mMembers[connection] =
          Member{user.mi64Id, resident.mi64RoomId, user.mstrNick, user.musPhoto, false, user.mucPower};
    }
    // try_emplace keeps any balance the user already has from an earlier entry.
    mBalances.try_emplace(user.mi64Id, mOptions.mInitialBalance ? mOptions.mInitialBalance(user.mi64Id) : 0);
    Log("room: resident " + std::to_string(user.mi64Id) + " sits in room " + std::to_string(resident.mi64RoomId));
    // Only the room is told of the resident; the resident itself gets no lists.
    SendToRoom(resident.mi64RoomId, BuildUserList(1, {AsRoomUser(mMembers.at(connection))}), connection);
  };
  Post(std::move(event));
}

void CLocalRoomService::Act(std::int64_t ai64UserId, Bytes aBody) {
  Event event;
  // Runs the body through Handle as if the first resident with that user id had sent it. An
  // unknown id does nothing.
  event.mTask = [this, ai64UserId, body = std::move(aBody)] {
    for (const auto& [connection, member] : mMembers) {
      if (connection >= kFirstResident && member.mi64UserId == ai64UserId) {
        Handle(Event{connection, body, false, {}});
        return;
      }
    }
  };
  Post(std::move(event));
}

void CLocalRoomService::TakeFace(std::int64_t ai64UserId, std::string astrNick, std::uint16_t ausPhoto) {
  Event event;
  event.mTask = [this, ai64UserId, nick = std::move(astrNick), ausPhoto] {
    // One change per room, holding only the details that differ there; a room with nothing new is
    // not told.
    std::map<std::int64_t, UserInfoChange> told;  // by room
    {
      std::lock_guard<std::mutex> lock(mMembersLock);
      for (auto& [connection, member] : mMembers) {
        // Members that have left, or that are not in a room, are skipped.
        if (member.mi64UserId != ai64UserId || member.mbGone || member.mi64RoomId == 0) continue;
        UserInfoChange& change = told[member.mi64RoomId];
        change.mi64UserId = ai64UserId;
        if (member.mstrNick != nick) change.mItems.emplace_back(UserInfoChange::kName, nick);
        if (member.musPhoto != ausPhoto) change.mItems.emplace_back(UserInfoChange::kPhoto, std::to_string(ausPhoto));
        member.mstrNick = nick;
        member.musPhoto = ausPhoto;
      }
    }
    for (const auto& [room, change] : told) {
      if (change.mItems.empty()) continue;
      Log("room: user " + std::to_string(ai64UserId) + " has a new nick or photo from its account; room " +
          std::to_string(room) + " is told");
      // Passing the largest size_t as the exception skips no member, so the user's own connections
      // hear the change too.
      SendToRoom(room, BuildUserInfoChange(change), static_cast<std::size_t>(-1));
    }
  };
  Post(std::move(event));
}

void CLocalRoomService::Post(Event aEvent) {
  {
    std::lock_guard<std::mutex> lock(mEventsLock);
    mEvents.push_back(std::move(aEvent));
  }
  // Each post wakes the worker, which takes events in the order they were queued.
  mEventsChanged.notify_one();
}

// OnReceived indexes mStreams by connection number, so this relies on connections being numbered
// from 0 in the order they are accepted.
void CLocalRoomService::OnAccepted() { mStreams.emplace_back(); }

void CLocalRoomService::OnReceived(std::size_t auiConnection, std::span<const std::uint8_t> aBytes) {
  Stream& stream = mStreams[auiConnection];
  // After a broken frame, framing cannot be recovered, so every later byte on that connection is
  // dropped.
  if (stream.mbBroken) return;
  stream.mPending.insert(stream.mPending.end(), aBytes.begin(), aBytes.end());
  std::size_t offset = 0;
  std::vector<Event> frames;
  for (;;) {
    RoomFrame frame;
    std::string error;
    // Parses as many whole frames as the pending bytes hold, each starting where the last one
    // ended.
    const auto parse = mCodec.ParseFrame(std::span<const std::uint8_t>(stream.mPending).subspan(offset), &frame, &error);
    if (parse == RoomFrameCodec::Parse::kBroken) {
      stream.mbBroken = true;
      Log("room: connection " + std::to_string(auiConnection) + " sent a broken frame (" + error + "); ignored");
      break;
    }
    if (parse != RoomFrameCodec::Parse::kFrame) break;
    offset += frame.muiFrameLength;
    frames.push_back(Event{auiConnection, std::move(frame.mBody), false, {}});
  }
  // Consumed bytes are dropped and a partial frame stays for the next call. With 30 bytes pending
  // and one 20-byte frame, offset ends at 20 and 10 bytes are kept.
  stream.mPending.erase(stream.mPending.begin(), stream.mPending.begin() + static_cast<std::ptrdiff_t>(offset));
  if (frames.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mEventsLock);
    // All frames from one read are queued under one lock, so their order is kept among other
    // events.
    for (Event& event : frames) mEvents.push_back(std::move(event));
  }
  mEventsChanged.notify_one();
}

void CLocalRoomService::OnPeerClosed(std::size_t auiConnection) { Post(Event{auiConnection, {}, true, {}}); }

void CLocalRoomService::AddScriptedMember(std::int64_t ai64RoomId, const RoomUser& aUser,
                                          const std::optional<Speaker>& aSpeaker) {
  Event event;
  // A scripted member has no connection. It lives only in mScripted, which newcomers' user lists
  // include, and in broadcasts sent to the room.
  event.mTask = [this, ai64RoomId, aUser, aSpeaker] {
    mScripted[ai64RoomId].push_back(aUser);
    SendToRoom(ai64RoomId, BuildUserList(1, {aUser}), static_cast<std::size_t>(-1));
    Log("room: scripted member " + std::to_string(aUser.mi64Id) + " in room " + std::to_string(ai64RoomId));
    if (!aSpeaker) return;
    Speaker speaker = *aSpeaker;
    // The speaker is always credited to the scripted user, whatever id aSpeaker held.
    speaker.mi64SpeakerId = aUser.mi64Id;
    // Replaces whoever held that mic index in the room.
    mSpeakers[ai64RoomId][speaker.mucMicIndex] = speaker;
    SendToRoom(ai64RoomId, BuildSpeakers({speaker}), static_cast<std::size_t>(-1));
  };
  Post(std::move(event));
}

void CLocalRoomService::Serve() {
  for (;;) {
    Event event;
    {
      std::unique_lock<std::mutex> lock(mEventsLock);
      // The wait predicate guards against spurious wakeups and against a notify sent before the
      // worker waits.
      mEventsChanged.wait(lock, [this] { return mbStopping || !mEvents.empty(); });
      if (mbStopping) return;
      event = std::move(mEvents.front());
      mEvents.pop_front();
    }
    Handle(event);
  }
}

void CLocalRoomService::Handle(const Event& aEvent) {
  // Queued tasks come first; a task event carries no body.
  if (aEvent.mTask) {
    aEvent.mTask();
    return;
  }
  if (aEvent.mbClosed) {
    // A closed connection leaves its room; Leave ignores connections with no live member.
    Leave(aEvent.muiConnection);
    return;
  }
  const std::span<const std::uint8_t> body(aEvent.mBody);
  // A body without a readable message id is dropped without a log line.
  const std::optional<std::uint16_t> id = MessageId(body);
  if (!id) return;
  switch (*id) {
    case kMsgVisitorRequest:
      // A visitor request that does not parse gets no answer.
      if (ParseVisitorRequest(body)) OnVisitor(aEvent.muiConnection);
      return;
    case kMsgHallLogin:
      return OnHallLogin(aEvent.muiConnection, body);
    case kMsgChat:
      return OnChat(aEvent.muiConnection, body);
    case kMsgFlowers:
      return OnFlowers(aEvent.muiConnection, body);
    case kMsgUserInfoChange:
      return OnUserInfoChange(aEvent.muiConnection, body);
    case kMsgGiftRequest:
      return OnGift(aEvent.muiConnection, body);
    case kMsgApplyMic:
      return OnApplyMic(aEvent.muiConnection, body);
    case kMsgSpeakers:
      return OnSpeakers(aEvent.muiConnection, body);
    case kMsgStopSpeak:
      return OnStopSpeak(aEvent.muiConnection, body);
    case kMsgAvsChange:
      Log("room: connection " + std::to_string(aEvent.muiConnection) + " joined a media server");
      return;
    case kMsgLoudspeaker:
      return OnLoudspeaker(aEvent.muiConnection, body);
    case kMsgUserOperation:
      return OnUserOperation(aEvent.muiConnection, body);
    case kMsgKeepAlive:
      // Keep-alives need no answer.
      return;
    default: {
      // The key request, management and whatever else the service does not
      // play: said, so that a client's action can be seen to arrive.
      const auto member = mMembers.find(aEvent.muiConnection);
      Log("room: message " + std::to_string(*id) + " from " +
          (member == mMembers.end() ? "connection " + std::to_string(aEvent.muiConnection)
                                    : "user " + std::to_string(member->second.mi64UserId)) +
          " is not played here");
      return;
    }
  }
}

void CLocalRoomService::OnVisitor(std::size_t auiConnection) {
  // Visitor ids count up from mi64NextVisitor. The nick is a fixed prefix plus id % 1000, so id
  // 10042 gets the suffix 42.
  const std::int64_t id = mi64NextVisitor++;
  const std::string nick = Gb("游客") + std::to_string(id % 1000);
  Log("room: guest identity " + std::to_string(id) + " granted");
  Send(auiConnection, BuildVisitorAnswer(id, nick, 1));
}

void CLocalRoomService::OnHallLogin(std::size_t auiConnection, std::span<const std::uint8_t> aBody) {
  const std::optional<HallLogin> login = ParseHallLogin(aBody);
  if (!login) {
    Log("room: a malformed hall login; ignored");
    return;
  }
  const auto room = std::find_if(mOptions.mRooms.begin(), mOptions.mRooms.end(),
                                 [&](const Room& candidate) { return candidate.mi64Id == login->muiRoomId; });
  LoginAnswer answer;
  if (room == mOptions.mRooms.end()) {
    // Result 1 refuses an unknown room id.
    answer.mbyResult = 1;
    answer.mstrReason = Gb("房间不存在");
    Send(auiConnection, BuildLoginAnswer(answer));
    return;
  }
  // An empty room password admits everyone.
  if (!room->mstrPassword.empty() && login->mstrRoomPassword != room->mstrPassword) {
    Log("room: user " + std::to_string(login->mi64UserId) + " refused by room " + std::to_string(room->mi64Id) +
        ": wrong password");
    answer.mbyResult = kWrongPassword;
    answer.mstrReason = Gb(kWrongPasswordText);
    Send(auiConnection, BuildLoginAnswer(answer));
    return;
  }
  // Without a power option, every member enters with power 0.
  const std::uint8_t power = mOptions.mPower ? mOptions.mPower(login->mi64UserId, room->mi64Id) : 0;
  Member member{login->mi64UserId, room->mi64Id, login->mstrName, login->musPhotoNum, false, power};
  // The account's face, when known, replaces the name and photo the client sent.
  if (const auto face = mOptions.mFace ? mOptions.mFace(member.mi64UserId) : std::nullopt) {
    member.mstrNick = face->first;
    member.musPhoto = face->second;
  }
  {
    std::lock_guard<std::mutex> lock(mMembersLock);
    // A second login on the same connection replaces that connection's entry.
    mMembers[auiConnection] = member;
  }
  if (!mBalances.contains(member.mi64UserId)) {
    // A returning user keeps the balance it had; only a first entry takes the initial one.
    mBalances[member.mi64UserId] = mOptions.mInitialBalance ? mOptions.mInitialBalance(member.mi64UserId) : 0;
  }
  // The token is derived from the connection number: connection 3 gets 0x1003.
  answer.muiToken = static_cast<std::uint32_t>(0x1000 + auiConnection);
  answer.mstrSalutatory = Gb("欢迎来到" + room->mstrName);
  answer.muiRoomState = kRoomState;
  answer.mui64RoomProperty = kRoomProperty;
  answer.mstrRoomPassword = room->mstrPassword;
  Send(auiConnection, BuildLoginAnswer(answer));
  Log("room: user " + std::to_string(member.mi64UserId) + " entered room " + std::to_string(room->mi64Id));

  std::vector<RoomUser> users;
  // The newcomer was stored above, so the full list includes the newcomer itself, followed by the
  // scripted members.
  for (const std::size_t connection : Members(room->mi64Id)) users.push_back(AsRoomUser(mMembers.at(connection)));
  for (const RoomUser& scripted : mScripted[room->mi64Id]) users.push_back(scripted);
  Send(auiConnection, BuildUserList(0, users));
  // The others hear of the newcomer, but the newcomer is left out because its full list already
  // names it.
  SendToRoom(room->mi64Id, BuildUserList(1, {AsRoomUser(member)}), auiConnection);
  Send(auiConnection, BuildMicQueue(MicQueue(room->mi64Id)));
  if (!mOptions.mMediaServers.empty()) Send(auiConnection, BuildMediaServers(mOptions.mMediaServers));
  Send(auiConnection, BuildMicList(mOptions.mucMicCount, mOptions.mMicFormats));
  // Sent even when empty: a newcomer's window binds its mics to their
  // speakers (or to nobody) only on this list, and waits for it until then.
  Send(auiConnection, BuildSpeakers(SpeakersOf(room->mi64Id)));
}

std::vector<Speaker> CLocalRoomService::SpeakersOf(std::int64_t ai64RoomId) const {
  std::vector<Speaker> speakers;
  const auto room = mSpeakers.find(ai64RoomId);
  if (room == mSpeakers.end()) return speakers;
  // A mic given but not yet taken has no streams to tell.
  for (const auto& [index, speaker] : room->second) {
    // SpeakersOf includes a mic entry only once it has audio or video.
    if (speaker.mbHasAudio || speaker.mbHasVideo) speakers.push_back(speaker);
  }
  return speakers;
}

RoomUser CLocalRoomService::AsRoomUser(const Member& aMember) const {
  // Visitors are told apart by their id range alone.
  const bool visitor = aMember.mi64UserId >= kFirstVisitor;
  return RoomUser{aMember.mi64UserId, aMember.mstrNick, aMember.musPhoto, aMember.mucPower,
                  kMayChatAndSendFlowers | (visitor ? kVisitor : 0)};
}

void CLocalRoomService::OnChat(std::size_t auiConnection, std::span<const std::uint8_t> aBody) {
  const auto member = mMembers.find(auiConnection);
  std::optional<ChatRecord> chat = ParseChatRecord(aBody);
  // Chat is taken only from a live member with a body that parses.
  if (member == mMembers.end() || member->second.mbGone || !chat) return;
  // The room vouches for the sender: a client cannot speak for another.
  chat->mi64FromId = member->second.mi64UserId;
  chat->mi64Sender = member->second.mi64UserId;
  chat->muiRoomId = static_cast<std::uint32_t>(member->second.mi64RoomId);
  if (member->second.mbMuted) {
    // A muted sender is not told that its chat was dropped.
    Log("room: user " + std::to_string(chat->mi64FromId) + " is muted; its chat is dropped");
    return;
  }
  const Bytes relayed = BuildChatRecord(*chat);
  // Addressee 0 means public: the whole room except the sender hears it.
  if (chat->mi64Addressee == 0) {
    Log("room: public chat from " + std::to_string(chat->mi64FromId));
    SendToRoom(member->second.mi64RoomId, relayed, auiConnection);
    return;
  }
  Log("room: private chat from " + std::to_string(chat->mi64FromId) + " to " + std::to_string(chat->mi64Addressee));
  // A private line goes to every live connection of the addressee in the sender's room, and the
  // sender gets no copy.
  for (const std::size_t connection : Members(member->second.mi64RoomId)) {
    if (mMembers.at(connection).mi64UserId == chat->mi64Addressee) Send(connection, relayed);
  }
}

void CLocalRoomService::OnFlowers(std::size_t auiConnection, std::span<const std::uint8_t> aBody) {
  const auto member = mMembers.find(auiConnection);
  std::optional<Flowers> flowers = ParseFlowers(aBody);
  if (member == mMembers.end() || member->second.mbGone || !flowers) return;
  // The sender is the connection's user, whatever the client wrote.
  flowers->mi64FromId = member->second.mi64UserId;
  Log("room: flowers from " + std::to_string(flowers->mi64FromId) + " to " + std::to_string(flowers->mi64ToId));
  SendToRoom(member->second.mi64RoomId, BuildFlowers(*flowers), auiConnection);
}

// A member's new name or photo number: kept for the lists and lines that
// follow, and told to the room (the member included) under the member's
// own id.
void CLocalRoomService::OnUserInfoChange(std::size_t auiConnection, std::span<const std::uint8_t> aBody) {
  const auto member = mMembers.find(auiConnection);
  std::optional<UserInfoChange> change = ParseUserInfoChange(aBody);
  // A change from a connection without a live member is ignored without logging.
  if (member == mMembers.end() || member->second.mbGone) return;
  if (!change) {
    Log("room: a malformed user information change; ignored");
    return;
  }
  // A member changes only itself.
  change->mi64UserId = member->second.mi64UserId;
  {
    std::lock_guard<std::mutex> lock(mMembersLock);
    for (const auto& [type, value] : change->mItems) {
      if (type == UserInfoChange::kName) {
        member->second.mstrNick = value;
      } else if (type == UserInfoChange::kPhoto) {
        // A photo value is decimal text that must fit in a u16. "12" sets 12, while "70000" or
        // "12a" leave the photo as it was; the change is still relayed unchanged.
        unsigned long photo = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), photo);
        if (error == std::errc() && end == value.data() + value.size() && photo <= 0xFFFF) {
          member->second.musPhoto = static_cast<std::uint16_t>(photo);
        }
      }
    }
  }
  Log("room: user " + std::to_string(change->mi64UserId) + " changed " + std::to_string(change->mItems.size()) +
      " of its details");
  // A member with room id 0 only has its stored details updated.
  if (member->second.mi64RoomId != 0) {
    SendToRoom(member->second.mi64RoomId, BuildUserInfoChange(*change), static_cast<std::size_t>(-1));
  }
}

void CLocalRoomService::OnGift(std::size_t auiConnection, std::span<const std::uint8_t> aBody) {
  const auto member = mMembers.find(auiConnection);
  std::optional<GiftRequest> request = ParseGiftRequest(aBody);
  if (member == mMembers.end() || member->second.mbGone || !request) return;
  request->mi64FromId = member->second.mi64UserId;
  const auto gift = mOptions.mGifts.find(request->muiGiftId);
  // operator[] gives a sender with no balance entry a balance of 0.
  std::uint32_t& balance = mBalances[request->mi64FromId];
  // Computed in 64 bits so that price times count cannot wrap before the comparison. Price 10 with
  // count 3 costs 30, so a balance of 25 is refused.
  const std::uint64_t cost =
      gift == mOptions.mGifts.end() ? 0 : std::uint64_t{gift->second.muiPrice} * request->muiCount;
  if (gift == mOptions.mGifts.end() || request->muiCount == 0 || cost > balance) {
    Log("room: gift " + std::to_string(request->muiGiftId) + " from " + std::to_string(request->mi64FromId) +
        " refused");
    Send(auiConnection, BuildGiftAnswer(kGiftNoBalance, *request, gift == mOptions.mGifts.end() ? "" : gift->second.mstrName));
    return;
  }
  // Here cost is at most the balance, so it fits in 32 bits.
  balance -= static_cast<std::uint32_t>(cost);
  Log("room: gift " + std::to_string(request->muiGiftId) + " x" + std::to_string(request->muiCount) + " from " +
      std::to_string(request->mi64FromId) + " to " + std::to_string(request->mi64ToId) + ", balance " +
      std::to_string(balance));
  Send(auiConnection, BuildGiftAnswer(kGiftSent, *request, gift->second.mstrName));
  Send(auiConnection, BuildBalance(request->mi64FromId, balance));
  std::string receiver;
  // The receiver's nick comes from the room's live members. It stays empty when the receiver is
  // not present, and the last match wins.
  for (const std::size_t connection : Members(member->second.mi64RoomId)) {
    if (mMembers.at(connection).mi64UserId == request->mi64ToId) receiver = mMembers.at(connection).mstrNick;
  }
  // The sender hears the notice too: it is what shows the gift in the
  // sender's own room window.
  SendToRoom(member->second.mi64RoomId,
             BuildGiftNotice(*request, gift->second.mstrName, member->second.mstrNick, receiver),
             static_cast<std::size_t>(-1));
}

void CLocalRoomService::OnApplyMic(std::size_t auiConnection, std::span<const std::uint8_t> aBody) {
  const auto member = mMembers.find(auiConnection);
  if (member == mMembers.end() || member->second.mbGone || !ParseApplyMic(aBody)) return;
  std::vector<std::int64_t>& queue = MicQueue(member->second.mi64RoomId);
  const std::int64_t user = member->second.mi64UserId;
  // Applying again does not queue the user twice; it only reports the current place.
  if (std::find(queue.begin(), queue.end(), user) == queue.end()) queue.push_back(user);
  // Places are 1-based: with queue [7, 9], user 9 is at place 2.
  const auto place = std::find(queue.begin(), queue.end(), user) - queue.begin() + 1;
  Log("room: user " + std::to_string(user) + " waits for a mic at place " + std::to_string(place));
  Send(auiConnection, BuildApplyMicAnswer(user, static_cast<std::uint16_t>(place)));
  SendToRoom(member->second.mi64RoomId, BuildMicQueue(queue), static_cast<std::size_t>(-1));
  // The applicant may get a free mic at once, which also removes it from the queue.
  GrantFreeMics(member->second.mi64RoomId);
}

void CLocalRoomService::GrantFreeMics(std::int64_t ai64RoomId) {
  std::vector<std::int64_t>& queue = MicQueue(ai64RoomId);
  std::map<std::uint8_t, Speaker>& speakers = mSpeakers[ai64RoomId];
  bool granted = false;
  // Mic 0 is never granted: with a mic count of 3, only mics 1 and 2 go to the queue.
  for (std::uint8_t index = 1; index < mOptions.mucMicCount && !queue.empty(); ++index) {
    if (speakers.contains(index)) continue;
    const std::int64_t user = queue.front();
    queue.erase(queue.begin());
    Speaker given;
    given.mucMicIndex = index;
    // The granted entry has no streams yet, so SpeakersOf hides it until the speaker reports them
    // through OnSpeakers.
    given.mi64SpeakerId = user;
    speakers[index] = given;
    granted = true;
    Log("room: user " + std::to_string(user) + " is given mic " + std::to_string(index));
    for (const std::size_t connection : Members(ai64RoomId)) {
      if (mMembers.at(connection).mi64UserId == user) Send(connection, BuildBeginSpeak(index, user));
    }
  }
  // The shortened queue is broadcast once, however many mics were granted.
  if (granted) SendToRoom(ai64RoomId, BuildMicQueue(queue), static_cast<std::size_t>(-1));
}

void CLocalRoomService::OnSpeakers(std::size_t auiConnection, std::span<const std::uint8_t> aBody) {
  const auto member = mMembers.find(auiConnection);
  std::optional<std::vector<Speaker>> records = ParseSpeakers(aBody);
  // Only a body with exactly one speaker record is taken.
  if (member == mMembers.end() || member->second.mbGone || !records || records->size() != 1) return;
  Speaker speaker = records->front();
  const std::int64_t room = member->second.mi64RoomId;
  const std::int64_t user = member->second.mi64UserId;
  // Only the user the room gave the mic may tell its streams, and only for
  // itself.
  const auto given = mSpeakers[room].find(speaker.mucMicIndex);
  if (given == mSpeakers[room].end() || given->second.mi64SpeakerId != user || speaker.mi64SpeakerId != user) {
    Log("room: user " + std::to_string(user) + " told streams for mic " + std::to_string(speaker.mucMicIndex) +
        " it does not hold; ignored");
    return;
  }
  // Only the first report of a mic's streams is kept and broadcast; later ones are dropped.
  if (given->second.mbHasAudio || given->second.mbHasVideo) return;  // told already
  // The stored and broadcast record is addressed to nobody in particular.
  speaker.mi64DestId = 0;
  given->second = speaker;
  Log("room: user " + std::to_string(user) + " speaks on mic " + std::to_string(speaker.mucMicIndex));
  SendToRoom(room, BuildSpeakers({speaker}), static_cast<std::size_t>(-1));
}

void CLocalRoomService::OnStopSpeak(std::size_t auiConnection, std::span<const std::uint8_t> aBody) {
  const auto member = mMembers.find(auiConnection);
  if (member == mMembers.end() || member->second.mbGone || !ParseStopSpeak(aBody)) return;
  FreeMicOf(member->second.mi64RoomId, member->second.mi64UserId);
}

void CLocalRoomService::FreeMicOf(std::int64_t ai64RoomId, std::int64_t ai64UserId) {
  std::map<std::uint8_t, Speaker>& speakers = mSpeakers[ai64RoomId];
  // Finds the first mic the user holds in the room; a user holding none changes nothing.
  const auto held = std::find_if(speakers.begin(), speakers.end(),
                                 [&](const auto& entry) { return entry.second.mi64SpeakerId == ai64UserId; });
  if (held == speakers.end()) return;
  // A default Speaker has speaker id 0, which readers take as the mic being freed.
  Speaker freed;
  freed.mucMicIndex = held->first;
  speakers.erase(held);
  Log("room: mic " + std::to_string(freed.mucMicIndex) + " is free");
  SendToRoom(ai64RoomId, BuildSpeakers({freed}), static_cast<std::size_t>(-1));
  // The freed mic may go straight to the next user in the queue.
  GrantFreeMics(ai64RoomId);
}

void CLocalRoomService::OnLoudspeaker(std::size_t auiConnection, std::span<const std::uint8_t> aBody) {
  const auto member = mMembers.find(auiConnection);
  std::optional<Loudspeaker> loudspeaker = ParseLoudspeaker(aBody);
  if (member == mMembers.end() || member->second.mbGone || !loudspeaker) return;
  // The server vouches for the sender and names the room it speaks from.
  loudspeaker->mi64FromId = member->second.mi64UserId;
  loudspeaker->mstrFromName = member->second.mstrNick;
  loudspeaker->mucPowerLevel = member->second.mucPower;
  const auto room = std::find_if(mOptions.mRooms.begin(), mOptions.mRooms.end(),
                                 [&](const Room& candidate) { return candidate.mi64Id == member->second.mi64RoomId; });
  // The sender's name, power and room are set by the server; the room name is empty if the room is
  // not configured.
  loudspeaker->miRoomId = static_cast<std::int32_t>(member->second.mi64RoomId);
  loudspeaker->mstrRoomName = room == mOptions.mRooms.end() ? "" : Gb(room->mstrName);
  Log("room: loudspeaker from " + std::to_string(loudspeaker->mi64FromId) + " to every room");
  const Bytes relayed = BuildRoomLoudspeaker(*loudspeaker);
  // Every live member in a room hears it, in every room, the sender included.
  for (const auto& [connection, listener] : mMembers) {
    if (!listener.mbGone && listener.mi64RoomId != 0) Send(connection, relayed);
  }
}

void CLocalRoomService::Leave(std::size_t auiConnection) {
  const auto member = mMembers.find(auiConnection);
  if (member == mMembers.end() || member->second.mbGone) return;
  {
    std::lock_guard<std::mutex> lock(mMembersLock);
    // The entry is marked rather than erased, so later events for this connection find mbGone and
    // stop.
    member->second.mbGone = true;
  }
  const std::int64_t room = member->second.mi64RoomId;
  const std::int64_t user = member->second.mi64UserId;
  Log("room: user " + std::to_string(user) + " left room " + std::to_string(room));
  SendToRoom(room, BuildUserLeave(user), auiConnection);
  std::vector<std::int64_t>& queue = MicQueue(room);
  // The queue is rebroadcast only if the user was in it.
  if (std::erase(queue, user) > 0) SendToRoom(room, BuildMicQueue(queue), auiConnection);
  // Freeing the user's mic may grant it to the next waiting user.
  FreeMicOf(room, user);
}

void CLocalRoomService::Send(std::size_t auiConnection, const Bytes& aInnerBody) {
  if (const auto resident = mResidents.find(auiConnection); resident != mResidents.end()) {
    // A resident with no callback is simply not told.
    if (resident->second) resident->second(aInnerBody);
    return;
  }
  // Each connection numbers its frames from 0, because the map starts a missing counter at 0, and
  // the counter rises by one per frame.
  const Bytes frame = mCodec.BuildFrame(BuildEnvelope(aInnerBody), mSequences[auiConnection]++);
  if (!SendOn(auiConnection, frame)) Log("room: connection " + std::to_string(auiConnection) + " took nothing");
}

void CLocalRoomService::SendToRoom(std::int64_t ai64RoomId, const Bytes& aInnerBody, std::size_t auiExcept) {
  for (const std::size_t connection : Members(ai64RoomId)) {
    // Pass a connection to skip it; the largest size_t skips no one.
    if (connection != auiExcept) Send(connection, aInnerBody);
  }
}

std::vector<std::size_t> CLocalRoomService::Members(std::int64_t ai64RoomId) const {
  std::vector<std::size_t> connections;
  // Connections come out in map key order, which sets the order of every broadcast.
  for (const auto& [connection, member] : mMembers) {
    if (member.mi64RoomId == ai64RoomId && !member.mbGone) connections.push_back(connection);
  }
  return connections;
}

void CLocalRoomService::Log(const std::string& astrLine) const {
  if (mOptions.mLog) mOptions.mLog(astrLine);
}

void CLocalRoomService::OnUserOperation(std::size_t auiConnection, std::span<const std::uint8_t> aBody) {
  const auto member = mMembers.find(auiConnection);
  std::optional<UserOperation> operation = ParseUserOperation(aBody);
  // Actions from a connection that is gone or not in a room are dropped without an answer.
  if (member == mMembers.end() || member->second.mbGone || member->second.mi64RoomId == 0) return;
  if (!operation) {
    Log("room: a malformed action on a user; ignored");
    return;
  }
  // The room vouches for the operator.
  Member& manager = member->second;
  operation->mi64OperatorId = manager.mi64UserId;
  std::size_t targetConnection = 0;
  Member* target = nullptr;
  // The target must be a live member of the operator's own room; if the user has several
  // connections, the last one wins.
  for (const std::size_t connection : Members(manager.mi64RoomId)) {
    if (mMembers.at(connection).mi64UserId == operation->mi64UserId) {
      targetConnection = connection;
      target = &mMembers.at(connection);
    }
  }
  const std::optional<std::string> name = OperationName(operation->mucType);
  const std::uint8_t needed =
      operation->mucType == kMute || operation->mucType == kUnmute ? kTempManagerPower : kManagerPower;
  const std::string who = "user " + std::to_string(manager.mi64UserId);
  const std::string whom = "user " + std::to_string(operation->mi64UserId);
  // Refused unless the action is known, the target is someone else, the operator has the needed
  // power and the target's power is strictly lower. A temporary manager (4) can mute a power-0
  // user, but not another temporary manager.
  if (!name || target == nullptr || target == &manager || manager.mucPower < needed ||
      target->mucPower >= manager.mucPower) {
    Log("room: " + who + " may not act (" + std::to_string(operation->mucType) + ") on " + whom + "; refused");
    Send(auiConnection, BuildUserOperationAnswer(kOperationRefused, *operation, Gb("权限不够")));
    return;
  }
  Log("room: " + who + " " + *name + " " + whom);
  // Only appointing, ending and muting change stored state here; a removal acts through Leave
  // below, and other known actions are only announced.
  switch (operation->mucType) {
    case kAppointTempManager: target->mucPower = kTempManagerPower; break;
    case kEndTempManager: target->mucPower = 0; break;
    case kMute: target->mbMuted = true; break;
    case kUnmute: target->mbMuted = false; break;
    default: break;
  }
  Send(auiConnection, BuildUserOperationAnswer(kOperationDone, *operation, operation->mstrReason));
  // The manager has its answer; the others hear of it.
  SendToRoom(manager.mi64RoomId, BuildUserOperationNotice(*operation), auiConnection);
  if (operation->mucType == kAppointTempManager || operation->mucType == kEndTempManager) {
    // Everyone, the target included, hears the target's new power as a kind-7 user-list record.
    SendToRoom(manager.mi64RoomId, BuildUserList(kListPower, {AsRoomUser(*target)}), static_cast<std::size_t>(-1));
  }
  // The target hears the notice first, then leaves, and the room is told that it has gone.
  if (IsRemoval(operation->mucType)) Leave(targetConnection);
}

}  // namespace testbed::local
