/*
 * Wraps one RTP session, a transfer layer built anew on each Open, and a periodic timer that ticks
 * the session's RTCP every kRtcpPeriodMs while the endpoint is open. Open builds the transfer,
 * points its receive callback at the session, hands the transfer to the session, and only then
 * sets mbOpen and starts the timer. Close clears the flag, stops the timer and the data path,
 * closes the session and then the transfer. Most other methods check mbOpen or the transfer's
 * presence and then forward to the session or the transfer. Proxy settings and the event callback
 * are stored so each new transfer receives them.
 */
#include "avs/session/EndPoint.h"

#include <exception>

#include "avs/base/Log.h"

namespace avs {
namespace {

// Receive channels opened and closed through the plain operations hand
// their packets on.
constexpr std::uint8_t kTransferFlagDeliver = 1;

}  // namespace

// mSession is built with mRandom, so mRandom must stay declared before it. A null local address
// becomes the empty string, which Open turns back into null.
CEndPoint::CEndPoint(const SEnv& aEnv, const char* apLocalAddress,
                     CRtcpContinuity* apContinuity)
    : mEnv(aEnv),
      mstrLocalAddress(apLocalAddress != nullptr ? apLocalAddress : ""),
      mRandom(SystemRandomBytes),
      mSession(aEnv, mRandom, apContinuity),
      mRtcpTimer(aEnv) {}

// Close returns at once when no transfer exists, so destroying a never-opened endpoint tears down
// nothing extra.
CEndPoint::~CEndPoint() { Close(); }

bool CEndPoint::Open(std::uint16_t ausLocalPort) {
  if (mbOpen.load()) return true;
  // Left from a StopProcess without a Close.
  Close();
  // The transfer lives in a local until its Open succeeds, so a failed bind returns with
  // mpTransfer still null and the endpoint closed.
  auto transfer = std::make_unique<CTransfer>(mEnv, mRandom);
  transfer->SetProxy(mucProxyKind, mstrProxyHost.c_str(), musProxyPort, mstrProxyUser.c_str(),
                     mstrProxyPassword.c_str());
  transfer->SetRecvCallBack(&CRtpSession::DealRecvData, &mSession);
  transfer->SetEventCallBack(mpEventCallback, mpEventUser);
  if (!transfer->Open(mstrLocalAddress.empty() ? nullptr : mstrLocalAddress.c_str(),
                      ausLocalPort)) {
    return false;
  }
  mpTransfer = std::move(transfer);
  // The session gets the transfer before mbOpen is set, so open-only calls and RTCP ticks never
  // see the flag while the session lacks its transfer.
  mSession.Open(mpTransfer.get());
  mbOpen.store(true);
  mRtcpTimer.SetCallBack(&CEndPoint::OnRtcpTick, this);
  // Only a return of exactly 1 counts as started. Any other value is logged, and Close releases
  // the transfer and session set up above.
  const int started = mRtcpTimer.Start(kRtcpPeriodMs);
  if (started != 1) {
    LogLine(*mEnv.mpLog, "CEndPoint::StartProcess: Create RTCPThread return res = %d .\n", started);
    Close();
    return false;
  }
  return true;
}

// Static trampoline for the timer: the void pointer is the endpoint registered in Open. The mbOpen
// check makes ticks that arrive after StopProcess or Close has begun do nothing. The catch keeps
// exceptions out of the timer's thread.
void CEndPoint::OnRtcpTick(void* apEndPoint) {
  auto* self = static_cast<CEndPoint*>(apEndPoint);
  if (!self->mbOpen.load()) return;
  try {
    self->mSession.TickRtcp(kRtcpPeriodMs);
  } catch (const std::exception& error) {
    // The tick is lost; the next comes in 100 ms.
    LogLine(*self->mEnv.mpLog, "CEndPoint: an RTCP tick failed: %s", error.what());
  }
}

void CEndPoint::Close() {
  // After StopProcess the endpoint no longer counts as open, but its
  // channels and transfer are still there to release.
  if (!mpTransfer) return;
  // Clearing the flag first makes open-only calls and any pending tick return early while teardown
  // proceeds.
  mbOpen.store(false);
  mRtcpTimer.DeleteThreadPeriod();
  // No datagram is handed up while the session closes its channels.
  mpTransfer->StopDataPath();
  // The session was given a raw pointer to the transfer in Open, so the transfer is closed and
  // destroyed only after the session is closed.
  mSession.Close();
  mpTransfer->Close();
  mpTransfer.reset();
}

// Unlike Close this keeps mpTransfer and the channels; a later Open therefore calls Close first to
// release them.
void CEndPoint::StopProcess() {
  if (mpTransfer) mpTransfer->StopDataPath();
  mSession.Stop();
  mbOpen.store(false);
  mRtcpTimer.DeleteThreadPeriod();
}

// ---------------------------------------------------------------------
// Room sessions

bool CEndPoint::AddSession(std::uint64_t aui64SessionId) {
  // The && short-circuits, so a closed endpoint never touches the session.
  return mbOpen.load() && mSession.AddSession(aui64SessionId);
}

bool CEndPoint::SetSessionAddress(std::uint64_t aui64SessionId, const char* apAddress,
                                  std::uint16_t ausPort, std::uint8_t aucDirect) {
  // Only kDirect counts as direct; any other byte, such as 2, means not direct.
  return mbOpen.load() &&
         mSession.SetSessionAddress(aui64SessionId, apAddress, ausPort, aucDirect == kDirect);
}

bool CEndPoint::SetCapability(std::uint64_t aui64SessionId, std::uint32_t auiMask) {
  return mbOpen.load() && mSession.SetCapability(aui64SessionId, auiMask);
}

bool CEndPoint::GetCapability(std::uint64_t aui64SessionId, std::uint32_t* apMask) {
  return mbOpen.load() && mSession.GetCapability(aui64SessionId, apMask);
}

void CEndPoint::RemoveSession(std::uint64_t aui64SessionId) {
  // Not gated on mbOpen, so sessions can be forgotten while closed.
  mSession.RemoveSession(aui64SessionId);
}

// ---------------------------------------------------------------------
// Receive channels

bool CEndPoint::CreateRecvChannel(std::uint64_t aui64SessionId, std::uint32_t auiSsrc,
                                  std::uint8_t aucKind, const STRU_RECV_CHANNEL_PARAM& aParam,
                                  std::uint8_t aucTransferFlag) {
  // Not gated on mbOpen; the session decides what a closed endpoint can register.
  return mSession.CreateRecvChannel(aui64SessionId, auiSsrc, aucKind, aParam, aucTransferFlag);
}

void CEndPoint::RemoveRecvChannel(std::uint32_t auiSsrc, std::uint8_t aucTransferFlag) {
  mSession.RemoveRecvChannel(auiSsrc, aucTransferFlag);
  // Logged unconditionally, since the session's removal returns nothing to check.
  LogLine(*mEnv.mpLog, "CEndPoint::the special Recvchannel (ID=%u) has been removed!\n", auiSsrc);
}

bool CEndPoint::OpenRecvChannel(std::uint64_t aui64SessionId, std::uint32_t auiSsrc,
                                std::uint8_t aucKind, const STRU_RECV_CHANNEL_PARAM& aParam) {
  return CreateRecvChannel(aui64SessionId, auiSsrc, aucKind, aParam, kTransferFlagDeliver);
}

void CEndPoint::CloseRecvChannel(std::uint32_t auiSsrc) {
  RemoveRecvChannel(auiSsrc, kTransferFlagDeliver);
}

void CEndPoint::SetRecvChannelPaused(std::uint32_t auiSsrc, bool abPaused) {
  mSession.SetRecvChannelPaused(auiSsrc, abPaused);
}

// ---------------------------------------------------------------------
// Send channels

std::uint32_t CEndPoint::CreateSendChannel(std::uint8_t aucKind, STRU_SEND_CHANNEL_PARAM& aParam) {
  if (!mbOpen.load()) {
    // Only this overload logs when closed; both return 0 as the failure value.
    LogLine(*mEnv.mpLog, "CEndPoint::CreateSendChannel:the endpoint hasn't opened! return false.");
    return 0;
  }
  return mSession.CreateSendChannel(aucKind, aParam);
}

std::uint32_t CEndPoint::CreateSendChannel(std::uint32_t auiSsrc, std::uint8_t aucKind,
                                           STRU_SEND_CHANNEL_PARAM& aParam) {
  if (!mbOpen.load()) return 0;
  return mSession.CreateSendChannel(auiSsrc, aucKind, aParam);
}

void CEndPoint::CloseSendChannel(std::uint32_t auiSsrc) { mSession.CloseSendChannel(auiSsrc); }

bool CEndPoint::GetSendVideoSize(std::int16_t* apWidth, std::int16_t* apHeight,
                                 std::int16_t* apBitCount) {
  return mSession.GetSendVideoFormat(apWidth, apHeight, apBitCount);
}

bool CEndPoint::GetSendVideoFormat(std::uint32_t auiSsrc, std::int16_t* apWidth,
                                   std::int16_t* apHeight, std::int16_t* apBitCount) {
  return mSession.GetSendVideoFormat(auiSsrc, true, apWidth, apHeight, apBitCount);
}

bool CEndPoint::GetVideoFormat(std::uint32_t auiSsrc, std::int16_t* apWidth,
                               std::int16_t* apHeight, std::int16_t* apBitCount) {
  return mSession.GetSendVideoFormat(auiSsrc, false, apWidth, apHeight, apBitCount);
}

bool CEndPoint::SendAudioFrame(std::uint32_t auiSsrc, const std::uint8_t* apSamples,
                               std::uint32_t auiLength, std::uint64_t aui64CaptureMs) {
  std::uint32_t channelSsrc = 0;
  // channelSsrc is an out-parameter the session fills, read only in the kOtherSsrc case to log
  // which SSRC the channel actually has.
  switch (mSession.SendAudioFrame(auiSsrc, apSamples, auiLength, aui64CaptureMs, &channelSsrc)) {
    case CRtpSession::EFrameResult::kNoChannel:
      LogLine(*mEnv.mpLog, "CSendDevice::SendAudioFrame 发送音频数据 通道不存在。auiMicIndex:%u\n",
              auiSsrc);
      return false;
    case CRtpSession::EFrameResult::kOtherSsrc:
      LogLine(*mEnv.mpLog, "CSendDevice::SendAudioFrame 通道ID不匹配 传入ID：%u,当前ID：%u",
              auiSsrc, channelSsrc);
      return false;
    // For audio a refused block is a failure, whereas SendVideoFrame counts kRefused as success.
    case CRtpSession::EFrameResult::kRefused:
      return false;
    case CRtpSession::EFrameResult::kHandedOn:
      break;
  }
  return true;
}

bool CEndPoint::SendVideoFrame(std::uint32_t auiSsrc, const std::uint8_t* apFrame,
                               std::uint32_t auiLength, std::uint64_t aui64CaptureMs) {
  std::uint32_t channelSsrc = 0;
  switch (mSession.SendVideoFrame(auiSsrc, apFrame, auiLength, aui64CaptureMs, &channelSsrc)) {
    case CRtpSession::EFrameResult::kNoChannel:
      LogLine(*mEnv.mpLog, "CEndPoint::SendVideoFrame 发送视频数据 没有找到发送通道");
      return false;
    case CRtpSession::EFrameResult::kOtherSsrc:
      LogLine(*mEnv.mpLog, "CSendDevice::SendAudioFrame 通道ID不匹配 传入ID：%u,当前ID：%u",
              auiSsrc, channelSsrc);
      return false;
    case CRtpSession::EFrameResult::kRefused:
    case CRtpSession::EFrameResult::kHandedOn:
      break;
  }
  return true;
}

// ---------------------------------------------------------------------
// Transfer

void CEndPoint::SetProxy(std::uint8_t aucKind, const char* apHost, std::uint16_t ausPort,
                         const char* apUser, const char* apPassword) {
  mucProxyKind = aucKind;
  // A null host becomes empty, but a null user or password keeps the previously stored value. The
  // current transfer still receives the caller's raw pointers.
  mstrProxyHost = apHost != nullptr ? apHost : "";
  musProxyPort = ausPort;
  if (apUser != nullptr) mstrProxyUser = apUser;
  if (apPassword != nullptr) mstrProxyPassword = apPassword;
  if (mpTransfer) mpTransfer->SetProxy(aucKind, apHost, ausPort, apUser, apPassword);
}

bool CEndPoint::GetBoundPort(std::uint16_t* apPort) {
  // A true mbOpen implies mpTransfer is set, because Open assigns the transfer before the flag and
  // Close clears the flag before resetting it.
  if (!mbOpen.load() || apPort == nullptr) return false;
  *apPort = mpTransfer->GetBoundPort();
  return true;
}

bool CEndPoint::GetMappedPort(std::uint16_t* apPort) {
  if (!mbOpen.load() || apPort == nullptr) return false;
  *apPort = mpTransfer->GetPort();
  return true;
}

IUDP* CEndPoint::GetTransport() { return mbOpen.load() ? mpTransfer->GetTransport() : nullptr; }

bool CEndPoint::SendControlPacket(const char* apAddress, std::uint16_t ausPort,
                                  std::uint8_t aucDirect, std::span<const std::uint8_t> aData,
                                  std::int32_t aiCopies, std::int32_t aiAttempts) {
  return mbOpen.load() &&
         mpTransfer->SendControlData(apAddress, ausPort, aucDirect, aData, aiCopies, aiAttempts);
}

bool CEndPoint::SendRaw(std::span<const std::uint8_t> aData, const char* apAddress,
                        std::uint16_t ausPort) {
  // Gated on the transfer rather than mbOpen, so raw sends still work after StopProcess until
  // Close. The trailing 0 sends not direct.
  return mpTransfer && mpTransfer->SendRawData(aData, apAddress, ausPort, 0);
}

void CEndPoint::SetControlRecvCallBack(ControlRecvCallBack apCallback, void* apUser) {
  mSession.SetControlRecvCallBack(apCallback, apUser);
}

void CEndPoint::SetTransferClosedCallBack(CTransfer::ClosedCallback apCallback, void* apUser) {
  // Not stored: without a current transfer the callback is dropped, and later transfers never
  // receive it.
  if (mpTransfer) mpTransfer->SetTransferClosedCallBack(apCallback, apUser);
}

void CEndPoint::SetEventCallBack(TransferEventCallback apCallback, void* apUser) {
  mpEventCallback = apCallback;
  mpEventUser = apUser;
  if (mpTransfer) mpTransfer->SetEventCallBack(apCallback, apUser);
}

bool CEndPoint::Configure(std::uint8_t aucMode, std::uint8_t aucFlagByte, std::int32_t aiFlag,
                          std::uint64_t aui64Token, std::uint64_t aui64UserId,
                          std::uint64_t aui64RoomId) {
  // The user id is set even when there is no transfer or its configuration fails. The token is
  // truncated to its low 32 bits, so 0x100000005 becomes 5. A nonzero aiFlag becomes 1.
  mSession.SetUserId(aui64UserId);
  if (!mpTransfer || !mpTransfer->Configure(aucMode, static_cast<std::uint32_t>(aui64Token),
                                            aui64UserId, aui64RoomId)) {
    return false;
  }
  return SetTransferFlags(aucFlagByte, aiFlag != 0 ? 1 : 0);
}

bool CEndPoint::SetPeerSwitch(std::int32_t aiValue) {
  // The value is truncated to a byte, so 256 arrives as 0.
  return mpTransfer && mpTransfer->SetPeerSwitch(static_cast<std::uint8_t>(aiValue));
}

bool CEndPoint::SetTransferTunables(std::uint32_t /*auiFirst*/, std::uint32_t /*auiSecond*/) {
  // Both arguments are ignored; the transfer's call takes none.
  return mpTransfer && mpTransfer->SetTransferTunables();
}

bool CEndPoint::SetTransferFlags(std::uint8_t aucFirst, std::uint8_t aucSecond) {
  return mpTransfer && mpTransfer->SetTransferFlags(aucFirst, aucSecond);
}

}  // namespace avs
