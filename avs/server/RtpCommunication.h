#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "avs/base/Env.h"
#include "avs/base/Period.h"
#include "avs/base/Random.h"
#include "avs/transfer/TransferInterface.h"

struct STRU_PROXY_INFO;

namespace avs {

class IEndPoint;

// The engine's conversation with the room's media server: it joins the
// server (or switches to another one), keeps the link alive, watches for a
// silent link, reports the user's receive-state changes per mic,
// acknowledges the server's mic notices and turns the server's answers into
// engine events (kinds in avs/HostRecords.h):
//
//   3  the join's outcome: a uint16 join state (1 joined, any other value
//      refused; 0 when the join window ran out without an answer)
//   5  the link is judged lost: a uint16 0 (see OnFewPackets)
//   7  an answer to the latest receive-state change of a mic and kind:
//      STRU_AVS_RECV_STATE_INFO
//   9  a join answer with state 1 but another token than ours: a uint16 1
//   10 a mic notice newer than the last one: STRU_AVS_MIC_NOTICE_INFO
//
// Every packet goes out through the endpoint as a control packet
// (ControlPackets.h) in the transfer layer's reliable mode; the answers come
// back through the endpoint's control receive callback, which Join and
// OpenAndJoin register (OnControlPacket). The join request goes to the
// server it names; every other packet goes to the current server: the one
// of the first join (or of OpenAndJoin, Attach), which a later join to
// another server does not replace.
//
// Join windows: the first join on an endpoint is repeated every 50 ms for
// 3 s; a join made while an endpoint is already attached names a target
// server and is repeated for up to 150 s. Only a changed join state that
// comes while the window is open raises event 3 (and attaches, when it is
// 1 from the current server); when the window runs out, event 3 carries 0.
// A state-1 answer from the target of a switch sends a leave to the current
// server.
//
// The alive thread (from the first Join or a successful OpenAndJoin until
// AliveConnectStop) makes a pass every 50 ms of the engine's clock: it
// repeats the join, runs the silent-link watch, and sends a regular alive
// every 200th pass (10 s).
//
// Threads: the operations come from the chat-room video object's callers,
// serialised by that object; OnControlPacket from the transfer layer's
// receive thread; OnFewPackets from its time thread. All state is kept
// under one lock, and the event callback is always called with no lock of
// this object held, so it may call back in (even Disconnect from the alive
// thread). The endpoint given to Join, OpenAndJoin or Attach must stay
// alive until Disconnect or until this object is destroyed, and must not
// be closed while its receive thread may still call in.
class CRtpCommunication {
 public:
  static constexpr std::uint32_t kAlivePassMs = 50;
  static constexpr std::int64_t kFirstJoinWindowMs = 3000;
  static constexpr std::int64_t kSwitchJoinWindowMs = 150000;
  // A silent-link watch: alives of kind 100 when 900, 600 and 300 ms are
  // left.
  static constexpr std::int64_t kWatchMs = 1000;
  static constexpr std::int64_t kWatchAliveEveryMs = 300;
  static constexpr std::uint32_t kRegularAlivePasses = 200;
  static constexpr std::uint32_t kLinkLostReports = 3;
  // Server texts are IPv4 texts of at most this many characters.
  static constexpr std::size_t kMaxServerText = 19;
  // OpenAndJoin: its wait for the join, and its port tries.
  static constexpr std::int64_t kOpenJoinWaitMs = 3000;
  static constexpr std::int64_t kOpenJoinCheckEveryMs = 400;
  static constexpr int kPortTries = 100;
  static constexpr std::uint16_t kFirstPort = 5000;
  static constexpr std::uint16_t kPortRange = 500;
  // Control packets are written into a buffer of this size.
  static constexpr std::size_t kPacketBufferSize = 2048;

  // `aEnv`'s objects must outlive this object.
  explicit CRtpCommunication(const SEnv& aEnv = SEnv());
  // Disconnect when an endpoint is attached; waits for the alive thread.
  ~CRtpCommunication();
  CRtpCommunication(const CRtpCommunication&) = delete;
  CRtpCommunication& operator=(const CRtpCommunication&) = delete;

  // `apCallback` (may be null) gets `apContext`, the kind and its data,
  // which is valid during the call only. Kept over Disconnect.
  void SetEventCallBack(TransferEventCallback apCallback, void* apContext);

  // The room token that joins, alives, leaves and receive-state changes
  // carry; joins take the plain form (packet 11).
  void SetToken(std::uint32_t auiToken);
  // The token, and joins with a name (packet 103, answered by 102):
  // `apName` (at most 63 bytes are kept, the rest of the 64-byte field is
  // zero) and the extra value the join carries.
  void SetLoginName(std::uint32_t auiToken, const char* apName, std::uint32_t auiExtraValue);
  std::uint32_t GetToken();

  // Starts a join with the server at (`apServer`, `ausPort`). On an
  // endpoint's first join it attaches `apEndPoint`, makes `apServer` the
  // current server, adds the room session `aui64RoomId` at it and starts
  // the alive thread. Later joins leave the endpoint, the user id and the
  // room session as they are and switch to `apServer`. A proxy record, when
  // given, goes to the endpoint before the join. The answer is the first
  // send's; the outcome comes as event 3. False, changing nothing, for a
  // null or too long server text or a null endpoint.
  bool Join(IEndPoint* apEndPoint, std::uint64_t aui64UserId, const char* apServer,
            std::uint16_t ausPort, const STRU_PROXY_INFO* apProxy, std::uint64_t aui64RoomId);
  // Attaches `apEndPoint`, opens it on a random port in 5000..5499 when it
  // is not open (100 tries), adds the room session at the server and waits
  // up to 3 s of the engine's clock for the server to accept the join
  // check, blocking the caller. Accepted: the alive thread runs and the
  // answer is true. Otherwise everything is undone (Disconnect) and the
  // answer is false. False at once while an endpoint is attached.
  bool OpenAndJoin(IEndPoint* apEndPoint, std::uint64_t aui64UserId, std::uint64_t aui64RoomId,
                   const char* apServer, std::uint16_t ausPort, const STRU_PROXY_INFO* apProxy);
  // Attaches `apEndPoint` with the room session at the server, without a
  // join and without the alive thread.
  bool Attach(IEndPoint* apEndPoint, std::uint64_t aui64UserId, std::uint64_t aui64RoomId,
              const char* apServer, std::uint16_t ausPort);
  // Stops the alive thread, sends a leave while the endpoint is open, and
  // forgets the endpoint, the server, the token and the join. True; also
  // when nothing is attached.
  bool Disconnect();
  // Stops the alive thread. Called from the alive thread itself (an event
  // callback), the thread ends after the pass at hand.
  void AliveConnectStop();

  // Single packets. False without an endpoint, or when the send failed.
  bool SendJoinRq(const char* apServer, std::uint16_t ausPort);
  // A plain join request to the current server, whatever the join form.
  bool SendJoinCheck();
  bool SendLeave();
  bool SendAlive(std::uint16_t ausKind);
  bool SendMicNotifyRS(std::uint16_t ausSequence);

  // Tells the server that the user receives (`auiState` 1) or does not
  // receive (0) `auiMediaKind` (kAvsMediaAudio, kAvsMediaVideo) of mic
  // `auiMic` (1 to 3), with the mic's channel id. Each change of a mic and
  // kind gets the next number, and only the answer carrying the latest
  // number raises event 7. False with a line for another mic or kind.
  bool ChangeUserRecvState(std::uint32_t auiMic, std::uint32_t auiChannelId,
                           std::uint32_t auiMediaKind, std::uint32_t auiState);

  // The transfer layer's report that too few media packets came in (its
  // event 4): starts a 1000 ms silent-link watch with three alives of kind
  // 100, which the server's alive answer ends. When a watch runs out after
  // the third report since the last answer, and a token notice has come
  // since the join, event 5 is raised. Always 0.
  std::int32_t OnFewPackets();

  // The endpoint's control receive callback (`apUser` is this object):
  // control packets (payload type 104) and mic notices (106).
  static void OnControlPacket(void* apUser, const std::uint8_t* apPayload, std::int32_t aiLength,
                              std::uint16_t ausSequence, const char* apAddress,
                              std::uint16_t ausPort, std::uint8_t aucDirect,
                              std::uint8_t aucPayloadType);

  // Runs the alive passes that are due by the engine's clock. The alive
  // thread calls it when the next pass is due (AliveSleepMs); a test on a
  // fake clock may call it after moving the clock, to have the passes done
  // when it returns.
  void AliveTick();
  // How long the alive thread sleeps after its passes: until the next one
  // is due, at least 1 ms and at most a pass period.
  std::int64_t AliveSleepMs();

  // The state as the last answer left it, for the owner's diagnostics and
  // tests.
  bool IsAttached();
  std::uint16_t JoinState();
  // The current server (dotted IPv4 text and port), where the mics'
  // receive sessions are addressed; false while none is recorded.
  bool CurrentServer(std::string* apAddress, std::uint16_t* apPort);

 private:
  struct SServer {
    std::string mstrAddress;
    std::uint16_t musPort = 0;
    bool operator==(const SServer&) const = default;
  };
  // What a send needs, read under the lock.
  struct SSendContext {
    IEndPoint* mpEndPoint = nullptr;
    std::uint64_t mui64UserId = 0;
    std::uint32_t muiToken = 0;
    SServer mCurrent;
  };
  // One alive thread's stop signal.
  struct SAliveRun {
    std::mutex mLock;
    std::condition_variable mWake;
    bool mbStop = false;  // guarded by mLock
  };
  // What a received join answer asks for once the lock is released.
  struct SAnswerOutcome {
    bool mbTokenMismatch = false;
    std::optional<std::uint16_t> mJoinEvent;
    bool mbLeave = false;
  };

  static bool IsServerText(const char* apServer);
  void Reset();
  SSendContext SendContext();
  template <typename Record>
  bool Send(IEndPoint* apEndPoint, const Record& aRecord, const SServer& aTo, std::int32_t aiCopies,
            std::int32_t aiAttempts);
  void Raise(std::int32_t aiKind, const void* apData);
  bool StartAlive();
  void AliveLoop(std::shared_ptr<SAliveRun> apRun, std::uint64_t aui64Generation);
  // Runs the passes due for alive-thread generation `aui64Generation`.
  void RunAlivePasses(std::uint64_t aui64Generation);
  void AlivePass();
  bool OpenOnRandomPort(IEndPoint& aEndPoint);
  bool WaitForOpenJoin();

  void OnControl(std::span<const std::uint8_t> aPayload, std::uint16_t ausSequence,
                 const SServer& aSource, std::uint8_t aucPayloadType);
  void OnMicNotice(std::span<const std::uint8_t> aPayload, std::uint16_t ausSequence);
  void OnJoinAnswer(std::span<const std::uint8_t> aPayload, const SServer& aSource);
  void OnTokenNotice(std::span<const std::uint8_t> aPayload, const SServer& aSource);
  void OnRecvStateAnswer(std::span<const std::uint8_t> aPayload);
  // Under mLock: the join answer step.
  SAnswerOutcome AnswerStep(std::uint64_t aui64UserId, std::uint32_t auiToken,
                            std::uint16_t ausState, bool abCheckToken, const SServer& aSource);
  void Carry(const SAnswerOutcome& aOutcome);
  void LogDropped(std::uint16_t ausType, std::size_t auiLength, const SServer& aSource);

  const SEnv mEnv;
  CRandom mRandom;

  std::mutex mLock;
  std::condition_variable mJoinStateChanged;  // waited on by OpenAndJoin
  TransferEventCallback mpCallback = nullptr;  // guarded by mLock
  void* mpCallbackContext = nullptr;           // guarded by mLock
  IEndPoint* mpEndPoint = nullptr;             // guarded by mLock
  std::uint64_t mui64UserId = 0;               // guarded by mLock
  std::uint32_t muiToken = 0;                  // guarded by mLock
  std::array<std::uint8_t, 64> mName{};        // guarded by mLock
  std::uint32_t muiExtraValue = 0;             // guarded by mLock
  bool mbNameMode = false;                     // guarded by mLock
  SServer mCurrent;                            // guarded by mLock
  SServer mTarget;                             // guarded by mLock
  bool mbAttached = false;                     // guarded by mLock
  std::uint16_t musJoinState = 0;              // guarded by mLock
  std::int64_t miJoinCountdownMs = 0;          // guarded by mLock
  bool mbTokenNoticeReceived = false;          // guarded by mLock
  bool mbWatchActive = false;                  // guarded by mLock
  std::int64_t miWatchCountdownMs = 0;         // guarded by mLock
  std::uint32_t muiFewPacketsReports = 0;      // guarded by mLock
  std::optional<std::uint16_t> mLastMicNotice;  // guarded by mLock; none after reset

  // Held across a change's send, so the server sees the numbers in order.
  std::mutex mCounterLock;
  std::array<std::int64_t, 6> mCounters{};  // guarded by mCounterLock; [2·mic + kind − 3]

  // Passes: taken by whichever thread runs them (recursive: an event
  // raised in a pass may start a new alive thread).
  std::recursive_mutex mTickLock;
  CPeriodGrid mAliveGrid{kAlivePassMs, 0};  // guarded by mTickLock
  std::uint64_t mui64AlivePasses = 0;       // guarded by mTickLock
  // Read by every pass; a new start or a stop changes the generation.
  std::atomic<std::uint64_t> mui64AliveGeneration{0};
  std::atomic<bool> mbAliveRunning{false};

  std::mutex mThreadLock;
  std::condition_variable mThreadEnded;
  std::thread mAliveThread;              // guarded by mThreadLock
  std::shared_ptr<SAliveRun> mpAliveRun;  // guarded by mThreadLock
  int miLiveThreads = 0;                 // guarded by mThreadLock; detached ones included
};

}  // namespace avs
