#pragma once

#include <cstdint>
#include <span>

#include "avs/channel/ChannelParams.h"
#include "avs/send/SendChannelParams.h"
#include "avs/session/RtpSession.h"
#include "avs/transfer/Transfer.h"
#include "avs/transfer/TransferInterface.h"

namespace avs {

class IUDP;

// The engine's media terminal as the rest of the engine sees it: the chat-
// room video object, the microphones, the send devices, the media-server
// connection and the round-trip probe all reach the RTP session and the
// transfer layer through it. A session id is the 64-bit key of a room
// session; a channel id is a stream's 32-bit SSRC.
//
// The operations marked "open only" answer false (0, null) at once while
// the endpoint is closed; the room-session and channel operations work in
// either state, without registering anything with a transfer layer while
// closed.
//
// Threads: any of the callers' threads, serialised by the caller (the chat-
// room video object's lock); the frame operations on capture threads; the
// control-packet sends also on the media-server connection's alive thread.
class IEndPoint {
 public:
  static constexpr std::uint32_t kVersion = 16367;
  // Direct flag of an address: packets go straight to it, past a SOCKS5
  // relay.
  static constexpr std::uint8_t kDirect = 1;

  virtual ~IEndPoint() = default;

  // --- Lifecycle ---
  // Binds the transport at the first free port from `ausLocalPort` (0: the
  // transfer's base port) and starts the transfer's threads and the RTCP
  // thread. True when open already; false, leaving nothing behind, when no
  // port could be bound or a thread could not start.
  virtual bool Open(std::uint16_t ausLocalPort) = 0;
  // Stops every thread, closes every channel and forgets every room
  // session; the endpoint may be opened again.
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;
  // Stops the data path, the mixer, the video output timers and the RTCP
  // thread, keeping the channels until Close.
  virtual void StopProcess() = 0;

  // --- Room sessions --- (open only, except RemoveSession)
  virtual bool AddSession(std::uint64_t aui64SessionId) = 0;
  // `aucDirect` is kDirect or 0.
  virtual bool SetSessionAddress(std::uint64_t aui64SessionId, const char* apAddress,
                                 std::uint16_t ausPort, std::uint8_t aucDirect) = 0;
  virtual bool SetCapability(std::uint64_t aui64SessionId, std::uint32_t auiMask) = 0;
  virtual bool GetCapability(std::uint64_t aui64SessionId, std::uint32_t* apMask) = 0;
  virtual void RemoveSession(std::uint64_t aui64SessionId) = 0;

  // --- Receive channels ---
  // `aucTransferFlag` 2 keeps the stream's packets in the transfer without
  // handing them on (receiving paused); 1 hands them on.
  virtual bool CreateRecvChannel(std::uint64_t aui64SessionId, std::uint32_t auiSsrc,
                                 std::uint8_t aucKind, const STRU_RECV_CHANNEL_PARAM& aParam,
                                 std::uint8_t aucTransferFlag) = 0;
  // Prints its line whether or not the channel existed.
  virtual void RemoveRecvChannel(std::uint32_t auiSsrc, std::uint8_t aucTransferFlag) = 0;
  // CreateRecvChannel and RemoveRecvChannel with flag 1.
  virtual bool OpenRecvChannel(std::uint64_t aui64SessionId, std::uint32_t auiSsrc,
                               std::uint8_t aucKind, const STRU_RECV_CHANNEL_PARAM& aParam) = 0;
  virtual void CloseRecvChannel(std::uint32_t auiSsrc) = 0;
  virtual void SetRecvChannelPaused(std::uint32_t auiSsrc, bool abPaused) = 0;

  // --- Send channels ---
  // With a fresh SSRC, its result; 0 (with a line while closed) on failure.
  virtual std::uint32_t CreateSendChannel(std::uint8_t aucKind, STRU_SEND_CHANNEL_PARAM& aParam) = 0;
  // With the caller's SSRC (open only); the SSRC, or 0.
  virtual std::uint32_t CreateSendChannel(std::uint32_t auiSsrc, std::uint8_t aucKind,
                                          STRU_SEND_CHANNEL_PARAM& aParam) = 0;
  virtual void CloseSendChannel(std::uint32_t auiSsrc) = 0;
  // Where the last send channel's capture device is; always 0 here.
  virtual std::uint8_t GetLastSendChannelSlot() = 0;
  // The video send channel's picture; false without one.
  virtual bool GetSendVideoSize(std::int16_t* apWidth, std::int16_t* apHeight,
                                std::int16_t* apBitCount) = 0;
  // The same for the send channel with that SSRC; for the audio channel's
  // SSRC true with the outputs untouched.
  virtual bool GetSendVideoFormat(std::uint32_t auiSsrc, std::int16_t* apWidth,
                                  std::int16_t* apHeight, std::int16_t* apBitCount) = 0;
  // The same, false unless the SSRC is the video send channel's.
  virtual bool GetVideoFormat(std::uint32_t auiSsrc, std::int16_t* apWidth, std::int16_t* apHeight,
                              std::int16_t* apBitCount) = 0;
  // A captured block of 16-bit PCM for the audio send channel with that
  // SSRC; false with a line when there is none or it has another SSRC, and
  // when the device refused the block.
  virtual bool SendAudioFrame(std::uint32_t auiSsrc, const std::uint8_t* apSamples,
                              std::uint32_t auiLength, std::uint64_t aui64CaptureMs) = 0;
  // A camera frame (RGB24) for the video send channel with that SSRC; false
  // with a line when there is none or it has another SSRC. A frame the
  // device drops for its timing answers true.
  virtual bool SendVideoFrame(std::uint32_t auiSsrc, const std::uint8_t* apFrame,
                              std::uint32_t auiLength, std::uint64_t aui64CaptureMs) = 0;

  // --- Transfer ---
  virtual std::uint32_t GetVersion() = 0;
  // Kept for the next Open, and handed to the current transfer.
  virtual void SetProxy(std::uint8_t aucKind, const char* apHost, std::uint16_t ausPort,
                        const char* apUser, const char* apPassword) = 0;
  // Open only.
  virtual bool GetBoundPort(std::uint16_t* apPort) = 0;
  virtual bool GetMappedPort(std::uint16_t* apPort) = 0;
  virtual IUDP* GetTransport() = 0;
  // A media-server control packet in the reliable mode (open only).
  virtual bool SendControlPacket(const char* apAddress, std::uint16_t ausPort,
                                 std::uint8_t aucDirect, std::span<const std::uint8_t> aData,
                                 std::int32_t aiCopies, std::int32_t aiAttempts) = 0;
  // A datagram as it is, not direct; false without a transfer.
  virtual bool SendRaw(std::span<const std::uint8_t> aData, const char* apAddress,
                       std::uint16_t ausPort) = 0;
  // May be set before Open, which keeps it; Close drops it.
  virtual void SetControlRecvCallBack(ControlRecvCallBack apCallback, void* apUser) = 0;
  // Handed to the current transfer (nothing without one).
  virtual void SetTransferClosedCallBack(CTransfer::ClosedCallback apCallback, void* apUser) = 0;
  // Handed to the current transfer and to each one a later Open makes.
  virtual void SetEventCallBack(TransferEventCallback apCallback, void* apUser) = 0;
  // The user id goes into the RTCP source description; the transfer layer
  // takes no configuration, so the answer is false.
  virtual bool Configure(std::uint8_t aucMode, std::uint8_t aucFlagByte, std::int32_t aiFlag,
                         std::uint64_t aui64Token, std::uint64_t aui64UserId,
                         std::uint64_t aui64RoomId) = 0;
  // Forwarded to the transfer; false without one.
  virtual bool SetPeerSwitch(std::int32_t aiValue) = 0;
  virtual bool SetTransferTunables(std::uint32_t auiFirst, std::uint32_t auiSecond) = 0;
  virtual bool SetTransferFlags(std::uint8_t aucFirst, std::uint8_t aucSecond) = 0;
};

}  // namespace avs
