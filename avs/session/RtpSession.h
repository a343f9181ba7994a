#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "avs/base/Env.h"
#include "avs/base/Lock.h"
#include "avs/rtcp/RtcpReporter.h"
#include "avs/send/SendChannel.h"
#include "avs/session/RoomSessionTable.h"

struct STRU_RECV_CHANNEL_PARAM;
struct STRU_SEND_CHANNEL_PARAM;

namespace avs {

class CRandom;
class CRecvChannel;
class CWaveMixPlay;
class ITransfer;

// Where the RTP session hands the media-server control packets (payload
// type 104) and the mic notices (106) it receives: the payload with its
// length, and the packet's RTP sequence number, which numbers the notices.
// Called on the transfer's receive thread; the bytes are valid during the
// call only.
using ControlRecvCallBack = void (*)(void* apUser, const std::uint8_t* apPayload,
                                     std::int32_t aiLength, std::uint16_t ausSequence,
                                     const char* apAddress, std::uint16_t ausPort,
                                     std::uint8_t aucDirect, std::uint8_t aucPayloadType);

// The media core of the endpoint: the user's send channels (one per kind),
// the receive channels (one per remote SSRC), the mixer that pumps received
// audio, the table of room sessions, and RTCP.
//
// Outgoing packets go to every room session whose capability mask takes
// their payload type, and a send channel encodes only while some room
// session takes its payload type. Every datagram the transfer layer hands
// up enters through DealRecvData: RTCP goes to the reporter, the
// transport's payload types to their handlers, media to the receive channel
// of its SSRC.
//
// Threads: the operations belong to the endpoint's callers; the frame
// hand-off to a capture thread; DealRecvData to the transfer's receive
// thread; TickRtcp to the endpoint's RTCP thread; the mixer and the video
// output timers have their own. Locks: the send-list lock before the
// receive-list lock, and that before the mixer's; a send channel's frame
// lock is never taken under the send-list lock by the frame path; the table
// takes its own lock only inside its operations. No engine lock is held
// while the host hears of an event.
class CRtpSession final : public IRtcpSession, private IRtpSender {
 public:
  // Results of the frame hand-off.
  enum class EFrameResult {
    kNoChannel,   // no send channel of the kind
    kOtherSsrc,   // the send channel of the kind has another SSRC
    kHandedOn,    // the input device took it
    kRefused,     // the input device refused it (audio only)
  };

  // Datagrams up to this long are taken: a 12-byte header and 2048 bytes.
  static constexpr std::size_t kMaxDatagramBytes = 2060;
  static constexpr std::uint64_t kTotalsPeriodMs = 1000;

  // `aRandom` (seeded from the system) draws SSRCs and sequence starts.
  // `aEnv`'s objects and `aRandom` must outlive the session, and so must
  // `apContinuity`, the RTCP state kept over reopenings (null: the
  // session's own).
  CRtpSession(const SEnv& aEnv, CRandom& aRandom, CRtcpContinuity* apContinuity = nullptr);
  // Close.
  ~CRtpSession();
  CRtpSession(const CRtpSession&) = delete;
  CRtpSession& operator=(const CRtpSession&) = delete;

  // Attaches the transfer layer (which must outlive Close) and starts
  // afresh: no channels, no room sessions, no first SSRCs; the control
  // callback stays.
  void Open(ITransfer* apTransfer);
  // Closes and deletes every channel, closes the mixer, clears the table
  // and the control callback, and forgets the transfer.
  void Close();
  // Stops the mixer and the video output timers; the channels stay.
  void Stop();

  // --- Room sessions ---
  bool AddSession(std::uint64_t aui64Id);
  bool SetSessionAddress(std::uint64_t aui64Id, const char* apAddress, std::uint16_t ausPort,
                         bool abDirect);
  bool SetCapability(std::uint64_t aui64Id, std::uint32_t auiMask);
  bool GetCapability(std::uint64_t aui64Id, std::uint32_t* apMask);
  // Also removes the receive channels of the session.
  void RemoveSession(std::uint64_t aui64Id);

  // --- Send channels ---
  // With a fresh SSRC; 0 when a send channel of the kind exists or it
  // cannot be made.
  std::uint32_t CreateSendChannel(std::uint8_t aucKind, STRU_SEND_CHANNEL_PARAM& aParam);
  // With the caller's SSRC (not 0); 0, with a line, when a send channel of
  // the kind exists or it cannot be made.
  std::uint32_t CreateSendChannel(std::uint32_t auiSsrc, std::uint8_t aucKind,
                                  STRU_SEND_CHANNEL_PARAM& aParam);
  void CloseSendChannel(std::uint32_t auiSsrc);
  // Hands a captured block or frame to the send channel of the kind when
  // its SSRC is `auiSsrc`. `apSsrc` gets the channel's SSRC (may be null).
  EFrameResult SendAudioFrame(std::uint32_t auiSsrc, const std::uint8_t* apSamples,
                              std::uint32_t auiLength, std::uint64_t aui64CaptureMs,
                              std::uint32_t* apSsrc);
  EFrameResult SendVideoFrame(std::uint32_t auiSsrc, const std::uint8_t* apFrame,
                              std::uint32_t auiLength, std::uint64_t aui64CaptureMs,
                              std::uint32_t* apSsrc);
  // The preview format of the video send channel (with that SSRC); false
  // when there is none. For the audio channel's SSRC, `abAudioAnswers`
  // answers true and leaves the outputs alone.
  bool GetSendVideoFormat(std::uint32_t auiSsrc, bool abAudioAnswers, std::int16_t* apWidth,
                          std::int16_t* apHeight, std::int16_t* apBitCount);
  bool GetSendVideoFormat(std::int16_t* apWidth, std::int16_t* apHeight, std::int16_t* apBitCount);
  std::uint8_t LastSendChannelSlot() const { return mucLastSlot.load(); }
  // Whether the send channel of the kind encodes; false without one.
  bool IsSendChannelEnabled(std::uint8_t aucKind);

  // --- Receive channels ---
  // For a room session in the table. An SSRC that has a channel already is
  // only registered again with the transfer (with the new flag).
  bool CreateRecvChannel(std::uint64_t aui64SessionId, std::uint32_t auiSsrc, std::uint8_t aucKind,
                         const STRU_RECV_CHANNEL_PARAM& aParam, std::uint8_t aucTransferFlag);
  void RemoveRecvChannel(std::uint32_t auiSsrc, std::uint8_t aucTransferFlag);
  bool SetRecvChannelPaused(std::uint32_t auiSsrc, bool abPaused);
  bool HasRecvChannel(std::uint32_t auiSsrc);

  // --- Received datagrams ---
  // The transfer's handler (TransferRecvHandler) with the session as context.
  static std::int32_t DealRecvData(void* apSession, const std::uint8_t* apData,
                                   std::int32_t aiLength, const char* apAddress,
                                   std::uint16_t ausPort, std::uint8_t aucDirect);
  std::int32_t OnDatagram(std::span<const std::uint8_t> aDatagram, const char* apAddress,
                          std::uint16_t ausPort, std::uint8_t aucDirect);
  void SetControlRecvCallBack(ControlRecvCallBack apCallback, void* apUser);
  // Datagrams of more than 11 bytes handed to DealRecvData.
  std::uint64_t ReceivedCount() const { return mui64Received.load(); }

  // --- RTCP ---
  // The RTCP thread's tick.
  void TickRtcp(std::uint32_t auiMs) { mReporter.Tick(auiMs); }
  void SetUserId(std::uint64_t aui64UserId) { mui64UserId.store(aui64UserId); }

  // IRtcpSession
  void VisitRecvStreams(const std::function<void(const SRecvStream&)>& aVisit) override;
  void VisitSendStreams(const std::function<void(const SSendStream&)>& aVisit) override;
  std::uint32_t ReporterSsrc(std::uint8_t aucKind) override;
  std::uint8_t SendRtcp(std::span<const std::uint8_t> aCompound) override;
  ITransfer* Transfer() override { return mpTransfer.load(); }
  std::uint64_t UserId() override { return mui64UserId.load(); }

 private:
  using SendChannelPtr = std::shared_ptr<CSendChannel>;

  // IRtpSender, from a send channel under its frame lock.
  std::uint8_t SendRtp(std::uint8_t aucPayloadType, const CRtpPacket& aPacket) override;

  std::uint32_t MakeSendChannel(std::uint32_t auiSsrc, std::uint8_t aucKind,
                                STRU_SEND_CHANNEL_PARAM& aParam, const char* apWho);
  // Needs mSendLock.
  SendChannelPtr FindSendChannelOfKind(std::uint8_t aucKind);
  SendChannelPtr FindSendChannel(std::uint32_t auiSsrc);
  // Switches each send channel on when some room session takes its payload
  // type.
  void ReEnable();
  template <typename Input>
  EFrameResult HandFrame(std::uint8_t aucKind, std::uint32_t auiSsrc, std::uint32_t* apSsrc,
                         Input aInput);

  using RecvChannels = std::vector<std::unique_ptr<CRecvChannel>>;

  // Need mRecvLock.
  RecvChannels::iterator FindRecvChannel(std::uint32_t auiSsrc);
  bool OpenMixer();
  // Takes the channel out of the list and the mixer, closes and deletes it.
  void DeleteRecvChannel(RecvChannels::iterator aChannel);

  void OnTransportPacket(const CRtpPacket& aPacket, const char* apAddress, std::uint16_t ausPort,
                         std::uint8_t aucDirect);

  const SEnv mEnv;
  CRandom& mRandom;
  CRtcpReporter mReporter;
  CRoomSessionTable mTable;
  std::atomic<ITransfer*> mpTransfer{nullptr};
  std::atomic<std::uint64_t> mui64UserId{0};
  std::atomic<std::uint8_t> mucLastSlot{0};

  CCriticalSection mSendLock;
  std::vector<SendChannelPtr> mSendChannels;  // guarded by mSendLock
  std::uint32_t muiFirstAudioSsrc = 0;        // guarded by mSendLock
  std::uint32_t muiFirstVideoSsrc = 0;        // guarded by mSendLock

  CCriticalSection mRecvLock;
  RecvChannels mRecvChannels;             // guarded by mRecvLock
  std::unique_ptr<CWaveMixPlay> mpMixer;  // guarded by mRecvLock
  std::array<std::uint64_t, 6> mMediaCounts{};  // guarded by mRecvLock
  std::uint64_t mui64LastTotalsMs = 0;          // guarded by mRecvLock
  std::atomic<std::uint64_t> mui64Received{0};

  std::mutex mCallbackLock;
  ControlRecvCallBack mpControlCallback = nullptr;  // guarded by mCallbackLock
  void* mpControlUser = nullptr;                    // guarded by mCallbackLock
};

}  // namespace avs
