#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testbed/LoopbackTcpServer.h"
#include "testbed/RoomFrameCodec.h"
#include "testbed/local/LocalRoomRecords.h"

namespace testbed::local {

// The room server of the local service: every room on one loopback port,
// several clients at once. It grants guests an identity, logs users into
// rooms (checking a locked room's password), hands each newcomer the room's
// users, mics, speakers, mic queue and media-server list and tells the
// others, relays public and private chat and flowers between the members of
// a room, answers gifts against a balance it keeps, hands free mics to the
// queue in order and tells the room who speaks on which mic, and tells the
// room when someone leaves or is dropped. It takes a member's change of nick
// or photo and tells the room, and plays the managers' actions on users
// (power checked as a room server would): mute, kick, ban and the temporary
// manager, answered to the manager and told to the room. It relays
// loudspeakers to every room, naming the sender's room, and keeps residents:
// members without a connection (the demo members). Frames are read with the
// testbed's codec on the server's thread and handled, in arrival order, on a
// thread of the service's own.
class CLocalRoomService final : public CLoopbackTcpServer {
 public:
  struct Room {
    std::int64_t mi64Id = 0;
    std::string mstrName;      // UTF-8
    std::string mstrPassword;  // empty: open
  };
  struct Gift {
    std::string mstrName;  // GB18030, as the room server writes it
    std::uint32_t muiPrice = 0;
  };
  struct Options {
    std::vector<Room> mRooms;
    std::map<std::uint32_t, Gift> mGifts;
    // Balance of a user the service has not seen yet.
    std::function<std::uint32_t(std::int64_t)> mInitialBalance;
    std::vector<MediaServer> mMediaServers;
    // Every room's mics: indexes 0 to mucMicCount - 1, all of one format;
    // the queue is given mics 1 and up.
    std::uint8_t mucMicCount = 4;
    MicFormats mMicFormats;
    // One line per thing that happened (users in and out, chat relayed).
    std::function<void(const std::string&)> mLog;
    // The power a user has in a room (6 manages it); none: 0.
    std::function<std::uint8_t(std::int64_t ai64UserId, std::int64_t ai64RoomId)> mPower;
    // A member's nick (GB18030) and photo as the service's account records
    // keep them; nothing for a user they do not know. The room names a
    // member so whatever its client's login says: the client may not have
    // heard its own yet, or may still hold the ones before a change.
    std::function<std::optional<std::pair<std::string, std::uint16_t>>(std::int64_t ai64UserId)> mFace;
  };
  // A member of a room without a connection of its own: listed with the
  // room's users, it hears, on the service's thread, every body the server
  // would send it, and acts through Act.
  struct Resident {
    std::int64_t mi64RoomId = 0;
    RoomUser mUser;
    std::function<void(const Bytes& aInnerBody)> mHear;
  };

  explicit CLocalRoomService(Options aOptions);
  ~CLocalRoomService() override;

  // Ends the server's side of every connection of `ai64UserId`, as a room
  // server that lost the client would; false when the user has none.
  bool Drop(std::int64_t ai64UserId);
  // A member with no connection of its own (a scripted speaker): listed in
  // `ai64RoomId` from now on and, when `aSpeaker` names a mic, its speaker.
  // Any thread; it happens in turn with the members' frames.
  void AddScriptedMember(std::int64_t ai64RoomId, const RoomUser& aUser, const std::optional<Speaker>& aSpeaker);
  // Seats a resident (from any thread); it is in its room once the
  // service's thread got to it.
  void AddResident(Resident aResident);
  // Handles `aBody` as if the resident `ai64UserId` had sent it.
  void Act(std::int64_t ai64UserId, Bytes aBody);
  // The account records took a member's new nick (GB18030) or photo: its
  // entries take them and each room it sits in is told, as when its client
  // tells the room of a change. What is unchanged is not told again. Any
  // thread.
  void TakeFace(std::int64_t ai64UserId, std::string astrNick, std::uint16_t ausPhoto);

 private:
  struct Member {
    std::int64_t mi64UserId = 0;
    std::int64_t mi64RoomId = 0;  // 0 until logged into a room
    std::string mstrNick;         // GB18030
    std::uint16_t musPhoto = 1;
    bool mbGone = false;
    std::uint8_t mucPower = 0;
    bool mbMuted = false;
  };
  struct Stream {
    Bytes mPending;
    bool mbBroken = false;
  };
  // Something for the service's thread: a frame's body, a closed
  // connection (empty body, `mbClosed`), or a task of its own.
  struct Event {
    std::size_t muiConnection = 0;
    Bytes mBody;
    bool mbClosed = false;
    std::function<void()> mTask;  // when set, the event is this
  };

  void OnAccepted() override;
  void OnReceived(std::size_t auiConnection, std::span<const std::uint8_t> aBytes) override;
  void OnPeerClosed(std::size_t auiConnection) override;

  void Serve();
  void Handle(const Event& aEvent);
  void OnVisitor(std::size_t auiConnection);
  void OnHallLogin(std::size_t auiConnection, std::span<const std::uint8_t> aBody);
  void OnChat(std::size_t auiConnection, std::span<const std::uint8_t> aBody);
  void OnFlowers(std::size_t auiConnection, std::span<const std::uint8_t> aBody);
  void OnUserInfoChange(std::size_t auiConnection, std::span<const std::uint8_t> aBody);
  void OnGift(std::size_t auiConnection, std::span<const std::uint8_t> aBody);
  void OnApplyMic(std::size_t auiConnection, std::span<const std::uint8_t> aBody);
  void OnSpeakers(std::size_t auiConnection, std::span<const std::uint8_t> aBody);
  void OnStopSpeak(std::size_t auiConnection, std::span<const std::uint8_t> aBody);
  // Frees the mic `ai64UserId` holds or was given, if any, and tells the room.
  void FreeMicOf(std::int64_t ai64RoomId, std::int64_t ai64UserId);
  // Hands free mics to the head of the queue (begin speak), in order.
  void GrantFreeMics(std::int64_t ai64RoomId);
  std::vector<Speaker> SpeakersOf(std::int64_t ai64RoomId) const;
  void OnLoudspeaker(std::size_t auiConnection, std::span<const std::uint8_t> aBody);
  void OnUserOperation(std::size_t auiConnection, std::span<const std::uint8_t> aBody);
  void Post(Event aEvent);
  void Leave(std::size_t auiConnection);
  RoomUser AsRoomUser(const Member& aMember) const;

  // Service thread only.
  void Send(std::size_t auiConnection, const Bytes& aInnerBody);
  // To every member of `ai64RoomId` but `auiExcept`.
  void SendToRoom(std::int64_t ai64RoomId, const Bytes& aInnerBody, std::size_t auiExcept);
  std::vector<std::size_t> Members(std::int64_t ai64RoomId) const;
  std::vector<std::int64_t>& MicQueue(std::int64_t ai64RoomId) { return mMicQueues[ai64RoomId]; }
  void Log(const std::string& astrLine) const;

  const Options mOptions;
  RoomFrameCodec mCodec;

  // Guarded by the server's lock (the base's hooks run with it held).
  std::vector<Stream> mStreams;

  std::mutex mEventsLock;
  std::condition_variable mEventsChanged;
  std::deque<Event> mEvents;  // guarded by mEventsLock
  bool mbStopping = false;    // guarded by mEventsLock

  // Service thread only, but for Drop, which reads them under mMembersLock.
  mutable std::mutex mMembersLock;
  std::map<std::size_t, Member> mMembers;  // by connection
  std::map<std::size_t, std::uint16_t> mSequences;
  std::map<std::int64_t, std::vector<std::int64_t>> mMicQueues;
  std::map<std::int64_t, std::uint32_t> mBalances;
  // By room, then mic index: who speaks there (or was given the mic and has
  // not yet told its streams).
  std::map<std::int64_t, std::map<std::uint8_t, Speaker>> mSpeakers;
  std::map<std::int64_t, std::vector<RoomUser>> mScripted;  // by room
  static constexpr std::int64_t kFirstVisitor = 900001;
  std::int64_t mi64NextVisitor = kFirstVisitor;
  // Residents take connection numbers no socket gets.
  static constexpr std::size_t kFirstResident = std::size_t{1} << 30;
  std::map<std::size_t, std::function<void(const Bytes&)>> mResidents;
  std::thread mThread;
};

}  // namespace testbed::local
