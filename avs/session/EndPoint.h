#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "avs/base/Env.h"
#include "avs/base/Period.h"
#include "avs/base/Random.h"
#include "avs/session/IEndPoint.h"

namespace avs {

// The endpoint: one RTP session for its whole life, a transfer layer per
// opening, and the RTCP thread, which ticks the session's RTCP every
// 100 ms on the engine's clock while the endpoint is open.
//
// The SSRCs and sequence starts its session draws, and the transfer's
// reliable sequence start, come from a generator of its own seeded from the
// system.
class CEndPoint final : public IEndPoint {
 public:
  static constexpr std::uint32_t kRtcpPeriodMs = 100;

  // `aEnv`'s objects must outlive the endpoint. `apLocalAddress`: the
  // address to bind (null: every address of the machine). `apContinuity`:
  // the RTCP clock and report times of an owner that outlives endpoints
  // (null: the endpoint's own); it must outlive the endpoint.
  explicit CEndPoint(const SEnv& aEnv = SEnv(), const char* apLocalAddress = nullptr,
                     CRtcpContinuity* apContinuity = nullptr);
  // Close.
  ~CEndPoint() override;
  CEndPoint(const CEndPoint&) = delete;
  CEndPoint& operator=(const CEndPoint&) = delete;

  bool Open(std::uint16_t ausLocalPort) override;
  void Close() override;
  bool IsOpen() override { return mbOpen.load(); }
  void StopProcess() override;

  bool AddSession(std::uint64_t aui64SessionId) override;
  bool SetSessionAddress(std::uint64_t aui64SessionId, const char* apAddress,
                         std::uint16_t ausPort, std::uint8_t aucDirect) override;
  bool SetCapability(std::uint64_t aui64SessionId, std::uint32_t auiMask) override;
  bool GetCapability(std::uint64_t aui64SessionId, std::uint32_t* apMask) override;
  void RemoveSession(std::uint64_t aui64SessionId) override;

  bool CreateRecvChannel(std::uint64_t aui64SessionId, std::uint32_t auiSsrc, std::uint8_t aucKind,
                         const STRU_RECV_CHANNEL_PARAM& aParam,
                         std::uint8_t aucTransferFlag) override;
  void RemoveRecvChannel(std::uint32_t auiSsrc, std::uint8_t aucTransferFlag) override;
  bool OpenRecvChannel(std::uint64_t aui64SessionId, std::uint32_t auiSsrc, std::uint8_t aucKind,
                       const STRU_RECV_CHANNEL_PARAM& aParam) override;
  void CloseRecvChannel(std::uint32_t auiSsrc) override;
  void SetRecvChannelPaused(std::uint32_t auiSsrc, bool abPaused) override;

  std::uint32_t CreateSendChannel(std::uint8_t aucKind, STRU_SEND_CHANNEL_PARAM& aParam) override;
  std::uint32_t CreateSendChannel(std::uint32_t auiSsrc, std::uint8_t aucKind,
                                  STRU_SEND_CHANNEL_PARAM& aParam) override;
  void CloseSendChannel(std::uint32_t auiSsrc) override;
  std::uint8_t GetLastSendChannelSlot() override { return mSession.LastSendChannelSlot(); }
  bool GetSendVideoSize(std::int16_t* apWidth, std::int16_t* apHeight,
                        std::int16_t* apBitCount) override;
  bool GetSendVideoFormat(std::uint32_t auiSsrc, std::int16_t* apWidth, std::int16_t* apHeight,
                          std::int16_t* apBitCount) override;
  bool GetVideoFormat(std::uint32_t auiSsrc, std::int16_t* apWidth, std::int16_t* apHeight,
                      std::int16_t* apBitCount) override;
  bool SendAudioFrame(std::uint32_t auiSsrc, const std::uint8_t* apSamples, std::uint32_t auiLength,
                      std::uint64_t aui64CaptureMs) override;
  bool SendVideoFrame(std::uint32_t auiSsrc, const std::uint8_t* apFrame, std::uint32_t auiLength,
                      std::uint64_t aui64CaptureMs) override;

  std::uint32_t GetVersion() override { return kVersion; }
  void SetProxy(std::uint8_t aucKind, const char* apHost, std::uint16_t ausPort,
                const char* apUser, const char* apPassword) override;
  bool GetBoundPort(std::uint16_t* apPort) override;
  bool GetMappedPort(std::uint16_t* apPort) override;
  IUDP* GetTransport() override;
  bool SendControlPacket(const char* apAddress, std::uint16_t ausPort, std::uint8_t aucDirect,
                         std::span<const std::uint8_t> aData, std::int32_t aiCopies,
                         std::int32_t aiAttempts) override;
  bool SendRaw(std::span<const std::uint8_t> aData, const char* apAddress,
               std::uint16_t ausPort) override;
  void SetControlRecvCallBack(ControlRecvCallBack apCallback, void* apUser) override;
  void SetTransferClosedCallBack(CTransfer::ClosedCallback apCallback, void* apUser) override;
  void SetEventCallBack(TransferEventCallback apCallback, void* apUser) override;
  bool Configure(std::uint8_t aucMode, std::uint8_t aucFlagByte, std::int32_t aiFlag,
                 std::uint64_t aui64Token, std::uint64_t aui64UserId,
                 std::uint64_t aui64RoomId) override;
  bool SetPeerSwitch(std::int32_t aiValue) override;
  bool SetTransferTunables(std::uint32_t auiFirst, std::uint32_t auiSecond) override;
  bool SetTransferFlags(std::uint8_t aucFirst, std::uint8_t aucSecond) override;

  // For tests and the engine's own diagnostics.
  CRtpSession& Session() { return mSession; }

 private:
  static void OnRtcpTick(void* apEndPoint);

  const SEnv mEnv;
  const std::string mstrLocalAddress;
  CRandom mRandom;
  CRtpSession mSession;
  std::unique_ptr<CTransfer> mpTransfer;
  CPeriod mRtcpTimer;
  // Read by the RTCP thread.
  std::atomic<bool> mbOpen{false};

  std::uint8_t mucProxyKind = 0;
  std::string mstrProxyHost;
  std::uint16_t musProxyPort = 0;
  std::string mstrProxyUser;
  std::string mstrProxyPassword;  // never logged
  // Kept like the proxy for each transfer that Open makes.
  TransferEventCallback mpEventCallback = nullptr;
  void* mpEventUser = nullptr;
};

}  // namespace avs
