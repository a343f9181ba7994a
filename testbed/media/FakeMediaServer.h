#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "testbed/media/MediaWire.h"

// A media server on a loopback address, for the engine's tests and the
// local testbed. On its own thread it
// - acknowledges every reliable packet that asks for it,
// - answers control packets from a script (by default: joins accepted with
//   the token they carry, alives and receive-state changes answered, leaves
//   taken); a sender whose join the script admits becomes a member,
// - forwards every media packet of a member to the other members, keeping
//   the last packets of each stream to answer repair requests,
// - echoes round-trip probes with a receiver report,
// and on the test's word it sends receiver reports on the members' streams,
// control packets, mic notices, raw bytes, and frames of media of its own
// (already encoded), so one engine can be tested alone.
//
// Everything is read and written with its own code (MediaWire.h).
namespace testbed::media {

class CFakeMediaServer {
 public:
  struct SPeer {
    std::string mstrAddress;
    std::uint16_t musPort = 0;
    auto operator<=>(const SPeer&) const = default;
  };
  // A control packet as it came in.
  struct SControl {
    std::uint16_t musType = 0;
    Bytes mPayload;
    std::uint16_t musRtpSequence = 0;
    bool mbWantedAcknowledgement = false;
    // The same reliable sequence number from the same sender came before:
    // a copy or a resend. Only the first is scripted.
    bool mbRepeat = false;
    SPeer mFrom;
    std::optional<std::uint64_t> mUserId;  // bytes 2-9, when the packet has them
  };
  struct SAnswer {
    std::vector<Bytes> mReplies;  // control payloads for the sender
    bool mbAdmit = false;         // the sender becomes a member
    bool mbDismiss = false;       // the sender is a member no more
  };
  using Script = std::function<SAnswer(const SControl&)>;
  struct SMember {
    SPeer mPeer;
    std::uint64_t mui64UserId = 0;
  };
  struct SStats {
    std::size_t muiMediaReceived = 0;  // from members
    std::size_t muiStrayMedia = 0;     // from others, not forwarded
    std::size_t muiForwarded = 0;
    std::size_t muiRepairRequests = 0;
    std::size_t muiRepairsAnswered = 0;
    std::size_t muiProbesEchoed = 0;
    std::size_t muiRtcpReceived = 0;
    std::size_t muiAcknowledgementsSent = 0;
  };
  // Decides whether a packet goes on; false drops it.
  using IncomingFilter = std::function<bool(const SRtp& aPacket)>;
  using ForwardFilter = std::function<bool(const SRtp& aPacket, const SPeer& aTo)>;

  // Packets of each stream kept for repair.
  static constexpr std::size_t kRepairCache = 1024;

  // Binds `astrAddress` (127.0.0.0/8) on a free port.
  explicit CFakeMediaServer(const std::string& astrAddress = "127.0.0.1");
  ~CFakeMediaServer();
  CFakeMediaServer(const CFakeMediaServer&) = delete;
  CFakeMediaServer& operator=(const CFakeMediaServer&) = delete;

  bool IsBound() const { return miSocket != -1; }
  const std::string& Address() const { return mstrAddress; }
  std::uint16_t Port() const { return musPort; }

  // The answers to control packets; null restores DefaultAnswer. Runs on
  // the server's thread.
  void SetScript(Script aScript);
  static SAnswer DefaultAnswer(const SControl& aControl);
  // Off: reliable packets go unanswered, so the sender resends them.
  void SetAcknowledging(bool abOn);
  void DropIncomingWhen(IncomingFilter aFilter);
  // Applies to what the server passes on to a peer, forwarded or its own
  // stream; a dropped packet is still kept for repair, and repairs always
  // go out.
  void DropForwardWhen(ForwardFilter aFilter);
  // The reporter SSRC of its receiver reports.
  void SetReporterSsrc(std::uint32_t auiSsrc);

  // What came in.
  std::vector<SControl> Controls();
  std::vector<SControl> ControlsOfType(std::uint16_t ausType);
  // Sequence numbers of this server's reliable packets that a peer
  // acknowledged.
  std::vector<std::uint16_t> AcknowledgementsReceived();
  std::vector<SMember> Members();
  SStats Stats();
  // Waits until `aCondition` holds, looking again after each datagram.
  bool WaitUntil(const std::function<bool()>& aCondition, std::chrono::milliseconds aTimeout);
  // Returns once every datagram sent to the server before the call has been
  // handled (loopback keeps the order of arrival). False after `aTimeout`.
  bool Sync(std::chrono::milliseconds aTimeout);

  // Verbs. Each answers false when the send failed.
  // A control packet in the reliable mode; its sequence number, or none.
  std::optional<std::uint16_t> SendControl(const SPeer& aTo, std::span<const std::uint8_t> aPayload,
                                           bool abWantAcknowledgement = true);
  bool SendMicNotice(const SPeer& aTo, std::uint16_t ausSequence, std::span<const std::uint8_t> aPayload);
  bool SendRaw(const SPeer& aTo, std::span<const std::uint8_t> aBytes);
  // One encoded frame of a stream of the server's own, cut as the engine
  // cuts frames (960 bytes a packet; with two or more packets the first
  // carries their count in the extension profile), numbered on from the
  // stream's last packet and kept for repair.
  bool StreamFrame(const SPeer& aTo, std::uint32_t auiSsrc, std::uint8_t aucPayloadType,
                   std::uint32_t auiTimestamp, std::span<const std::uint8_t> aFrame, bool abMarker);
  // A receiver report to every member that sends, with one block per
  // stream of it: the loss since the last report, the total loss and the
  // highest sequence number.
  void SendReceiverReports();

 private:
  struct SStreamStats {
    SPeer mFrom;
    bool mbStarted = false;
    std::uint32_t muiCycles = 0;
    std::uint16_t musHighest = 0;
    std::int64_t miBase = 0;  // extended sequence number before the first
    std::uint64_t mui64Received = 0;
    std::uint64_t mui64ExpectedAtReport = 0;
    std::uint64_t mui64ReceivedAtReport = 0;
  };
  struct SCache {
    std::map<std::uint16_t, Bytes> mPackets;
    std::deque<std::uint16_t> mOrder;
  };

  void ReadLoop();
  void Handle(std::span<const std::uint8_t> aDatagram, const SPeer& aFrom);
  void HandleControl(const SRtp& aPacket, const SPeer& aFrom);
  void HandleMedia(const SRtp& aPacket, std::span<const std::uint8_t> aDatagram, const SPeer& aFrom);
  void HandleRepair(const SRtp& aPacket, const SPeer& aFrom);
  void HandleRtcp(std::span<const std::uint8_t> aDatagram, const SPeer& aFrom);
  // Under mLock.
  void Cache(std::uint32_t auiSsrc, std::uint16_t ausSequence, std::span<const std::uint8_t> aBytes);
  const SMember* FindMember(const SPeer& aPeer) const;
  bool SendTo(const SPeer& aTo, std::span<const std::uint8_t> aBytes);

  std::string mstrAddress;
  std::uint16_t musPort = 0;
  int miSocket = -1;
  int miStopDescriptor = -1;
  // Sends the markers of Sync.
  int miSyncSocket = -1;
  std::uint16_t musSyncPort = 0;

  std::mutex mLock;
  std::condition_variable mHandled;
  std::uint64_t mui64Handled = 0;       // guarded by mLock
  std::uint64_t mui64SyncsAsked = 0;    // guarded by mLock
  std::uint64_t mui64SyncsDone = 0;     // guarded by mLock
  Script mScript;                       // guarded by mLock
  bool mbAcknowledging = true;          // guarded by mLock
  IncomingFilter mIncomingFilter;       // guarded by mLock
  ForwardFilter mForwardFilter;         // guarded by mLock
  std::uint32_t muiReporterSsrc = 0;    // guarded by mLock
  std::uint16_t musNextSequence = 1000;  // guarded by mLock; of its reliable packets
  std::vector<SControl> mControls;      // guarded by mLock
  std::set<std::tuple<SPeer, std::uint16_t>> mSeenControls;  // guarded by mLock
  std::vector<std::uint16_t> mAcknowledgements;              // guarded by mLock
  std::vector<SMember> mMembers;                             // guarded by mLock
  std::map<std::uint32_t, SStreamStats> mStreams;            // guarded by mLock
  std::map<std::uint32_t, SCache> mCaches;                   // guarded by mLock
  std::map<std::uint32_t, std::uint16_t> mOwnSequences;      // guarded by mLock
  SStats mStats;                                             // guarded by mLock

  std::thread mReader;
};

}  // namespace testbed::media
