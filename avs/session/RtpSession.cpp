/*
 * Carries an endpoint's media between capture, the room sessions and the transfer layer.
 * MakeSendChannel creates the send channels, one per kind. ReEnable switches them on or off from
 * the OR of the room sessions' masks, HandFrame feeds them, and they push packets back through
 * SendRtp to each addressed session whose mask takes the payload type. Datagrams enter at
 * DealRecvData and OnDatagram, which send RTCP to the reporter, transport payload types to
 * OnTransportPacket, and media to the receive channel of its SSRC, counting totals under
 * mRecvLock. A channel taken out of its list is closed only after that list's lock is released.
 */
#include "avs/session/RtpSession.h"

#include <algorithm>
#include <array>
#include <optional>

#include "avs/HostRecords.h"
#include "avs/base/Clock.h"
#include "avs/base/Log.h"
#include "avs/base/Random.h"
#include "avs/channel/RecvChannel.h"
#include "avs/channel/VideoOutputDevice.h"
#include "avs/channel/WaveMixPlay.h"
#include "avs/rtp/RtpFormat.h"
#include "avs/session/StreamId.h"
#include "avs/transfer/PeerManager.h"
#include "avs/transfer/TransferInterface.h"

namespace avs {
namespace {

// Datagrams this short are not even an RTP header.
constexpr std::size_t kMinDatagramBytes = 12;
// A send channel's sequence numbers start below this.
constexpr std::int32_t kSequenceStartRange = 1000;
// The receive-totals event counts media of room sessions 1 to 3.
constexpr std::uint64_t kCountedSessions = 3;
// Masks are 32 bits wide, so payload types wrap modulo this: 64 and 96 both select bit 0.
constexpr int kPayloadTypeBits = 32;
// How a receive stream leaves the transfer when its peer asked for it.
constexpr std::uint8_t kRemovedByPeer = 2;

// True when the mask's bit for this payload type is set. For example, mask 0x2 takes type 97 (97 %
// 32 = 1) but not type 96 (bit 0).
bool TakesPayloadType(std::uint32_t auiMask, std::uint8_t aucPayloadType) {
  return (auiMask >> (aucPayloadType % kPayloadTypeBits) & 1u) != 0;
}

}  // namespace

CRtpSession::CRtpSession(const SEnv& aEnv, CRandom& aRandom, CRtcpContinuity* apContinuity)
    : mEnv(aEnv), mRandom(aRandom), mReporter(aEnv, *this, apContinuity) {}

// Close leaves the mixer closed but still allocated. It is deleted here under mRecvLock, which
// guards it.
CRtpSession::~CRtpSession() {
  Close();
  CAutoLock lock(&mRecvLock);
  mpMixer.reset();
}

void CRtpSession::Open(ITransfer* apTransfer) {
  // Channels made while the session had no transfer were never registered
  // with it: they go, as after Close. The control callback stays: the
  // server connection registers it before it opens the endpoint, whose
  // first answer would be lost otherwise.
  ControlRecvCallBack callback = nullptr;
  // The callback pair is saved before Close because Close clears it.
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> lock(mCallbackLock);
    callback = mpControlCallback;
    user = mpControlUser;
  }
  Close();
  SetControlRecvCallBack(callback, user);
  {
    CAutoLock lock(&mSendLock);
    // The first SSRCs are reset here and not in Close. ReporterSsrc returns 0 until a new send
    // channel of that kind is made.
    muiFirstAudioSsrc = 0;
    muiFirstVideoSsrc = 0;
  }
  // The transfer is stored last, so only channels and sessions made after this point register with
  // it.
  mpTransfer.store(apTransfer);
}

void CRtpSession::Close() {
  std::vector<SendChannelPtr> sendChannels;
  RecvChannels recvChannels;
  {
    CAutoLock sendLock(&mSendLock);
    CAutoLock recvLock(&mRecvLock);
    sendChannels.swap(mSendChannels);
    // The mixer is closed before the receive channels it reads are closed below.
    if (mpMixer) mpMixer->Close();
    recvChannels.swap(mRecvChannels);
  }
  // Each waits for a frame or a read in progress; none is in a list any
  // more, so no thread finds it meanwhile.
  for (const SendChannelPtr& channel : sendChannels) channel->Close();
  for (const auto& channel : recvChannels) channel->Close();
  // The table is cleared after the channels close, which frees every room session and clears each
  // playout clock's latest audio.
  mTable.Clear();
  SetControlRecvCallBack(nullptr, nullptr);
  mpTransfer.store(nullptr);
}

// Unlike Close, this keeps channels, room sessions and the transfer.
void CRtpSession::Stop() {
  CAutoLock lock(&mRecvLock);
  if (mpMixer) mpMixer->Close();
  for (const auto& channel : mRecvChannels) {
    if (channel->VideoOutput() != nullptr) channel->VideoOutput()->StopTimer();
  }
}

// ---------------------------------------------------------------------
// Room sessions

bool CRtpSession::AddSession(std::uint64_t aui64Id) {
  // The table refuses id 0 and duplicates before the transfer ever hears of the session.
  if (!mTable.Add(aui64Id)) return false;
  if (ITransfer* transfer = mpTransfer.load()) transfer->AddPeer(aui64Id);
  // Recomputes every send channel's enable from the new union of masks.
  ReEnable();
  return true;
}

bool CRtpSession::SetSessionAddress(std::uint64_t aui64Id, const char* apAddress,
                                    std::uint16_t ausPort, bool abDirect) {
  // The transfer is told only of an address that the table accepted.
  if (!mTable.SetAddress(aui64Id, apAddress, ausPort, abDirect)) return false;
  if (ITransfer* transfer = mpTransfer.load()) {
    transfer->SetPeerAddress(aui64Id, apAddress, ausPort, abDirect ? 1 : 0);
  }
  return true;
}

bool CRtpSession::SetCapability(std::uint64_t aui64Id, std::uint32_t auiMask) {
  if (!mTable.SetMask(aui64Id, auiMask)) return false;
  ReEnable();
  return true;
}

bool CRtpSession::GetCapability(std::uint64_t aui64Id, std::uint32_t* apMask) {
  return mTable.GetMask(aui64Id, apMask);
}

void CRtpSession::RemoveSession(std::uint64_t aui64Id) {
  if (mTable.Remove(aui64Id)) {
    if (ITransfer* transfer = mpTransfer.load()) transfer->RemovePeer(aui64Id);
    ReEnable();
  }
  // The transfer dropped the session's streams with its peer.
  RecvChannels removed;
  {
    CAutoLock lock(&mRecvLock);
    for (auto it = mRecvChannels.begin(); it != mRecvChannels.end();) {
      // Receive channels of this id are dropped even when the table had no such session.
      if ((*it)->SessionId() != aui64Id) {
        ++it;
        continue;
      }
      // An audio channel leaves the mixer before it closes, so the mixer stops reading it.
      if ((*it)->Kind() == kStreamKindAudio && mpMixer) mpMixer->RemoveChannel((*it)->Ssrc());
      removed.push_back(std::move(*it));
      it = mRecvChannels.erase(it);
    }
  }
  // Close waits for a read in progress, so it runs without mRecvLock.
  for (const auto& channel : removed) channel->Close();
}

void CRtpSession::ReEnable() {
  CAutoLock lock(&mSendLock);
  // For example, masks 0x1 and 0x10 give a union of 0x11. A channel of payload type 96 (bit 0) is
  // then enabled, while one of type 97 (bit 1) is disabled.
  const std::uint32_t mask = mTable.UnionOfMasks();
  for (const SendChannelPtr& channel : mSendChannels) {
    channel->SetEnabled(TakesPayloadType(mask, channel->PayloadType()));
  }
}

// ---------------------------------------------------------------------
// Send channels

std::uint32_t CRtpSession::CreateSendChannel(std::uint8_t aucKind,
                                             STRU_SEND_CHANNEL_PARAM& aParam) {
  {
    CAutoLock lock(&mSendLock);
    // This early check avoids drawing an SSRC and building a channel. MakeSendChannel repeats the
    // check under the lock, because another caller may add a channel of this kind in between.
    if (FindSendChannelOfKind(aucKind)) return 0;
  }
  // A null apWho makes Create and Open failures log nothing on this path.
  return MakeSendChannel(DrawStreamId(mRandom), aucKind, aParam, nullptr);
}

std::uint32_t CRtpSession::CreateSendChannel(std::uint32_t auiSsrc, std::uint8_t aucKind,
                                             STRU_SEND_CHANNEL_PARAM& aParam) {
  return MakeSendChannel(auiSsrc, aucKind, aParam, "CRtpSession::CreateSendChannel");
}

std::uint32_t CRtpSession::MakeSendChannel(std::uint32_t auiSsrc, std::uint8_t aucKind,
                                           STRU_SEND_CHANNEL_PARAM& aParam, const char* apWho) {
  if (auiSsrc == 0) {
    LogLine(*mEnv.mpLog, "CRtpSession::CreateSendChannel: SSRC 0 names no stream");
    return 0;
  }
  // The start lies in 0 to 999; for example, a draw of 123456 gives 456.
  const auto sequence = static_cast<std::uint16_t>(mRandom.Rand() % kSequenceStartRange);
  auto channel = std::make_shared<CSendChannel>(mEnv, static_cast<IRtpSender&>(*this), sequence);
  if (!channel->Create(aucKind, aParam)) {
    if (apWho != nullptr) LogLine(*mEnv.mpLog, "%s CreateChannel失败", apWho);
    return 0;
  }
  // Recorded before Open, so it stays even if Open then fails.
  mucLastSlot.store(channel->SlotAnswer());
  channel->SetSsrc(auiSsrc);
  if (!channel->Open()) {
    if (apWho != nullptr) LogLine(*mEnv.mpLog, "%s OpenChannel失败", apWho);
    return 0;
  }
  {
    CAutoLock lock(&mSendLock);
    // A second channel of a kind would never get a frame, yet outlive the
    // close of the first.
    if (FindSendChannelOfKind(aucKind)) {
      LogLine(*mEnv.mpLog, "CRtpSession::CreateSendChannel: a send channel of kind %u is open",
              static_cast<unsigned>(aucKind));
      // This channel never entered the list, so closing it here reaches no other thread.
      channel->Close();
      return 0;
    }
    // Only the first SSRC of each kind since Open is kept, for ReporterSsrc. Later channels with
    // other SSRCs do not replace it.
    std::uint32_t& first = aucKind == kStreamKindAudio ? muiFirstAudioSsrc : muiFirstVideoSsrc;
    if (first == 0) first = auiSsrc;
    mSendChannels.push_back(channel);
    // Before any frame can find the channel.
    ReEnable();
  }
  if (ITransfer* transfer = mpTransfer.load()) {
    // The transfer learns of the stream only once the channel is listed and enabled.
    transfer->AddSendStream(auiSsrc, aucKind, SendStreamRingSize(aucKind));
  }
  return auiSsrc;
}

void CRtpSession::CloseSendChannel(std::uint32_t auiSsrc) {
  SendChannelPtr channel;
  {
    CAutoLock lock(&mSendLock);
    const auto found = std::find_if(mSendChannels.begin(), mSendChannels.end(),
                                    [&](const SendChannelPtr& aChannel) { return aChannel->Ssrc() == auiSsrc; });
    if (found == mSendChannels.end()) return;
    channel = *found;
    mSendChannels.erase(found);
  }
  // The transfer drops the stream before the channel closes. Close waits for a frame in progress,
  // so it runs outside mSendLock.
  if (ITransfer* transfer = mpTransfer.load()) transfer->RemoveSendStream(auiSsrc, channel->Kind());
  channel->Close();
}

CRtpSession::SendChannelPtr CRtpSession::FindSendChannelOfKind(std::uint8_t aucKind) {
  for (const SendChannelPtr& channel : mSendChannels) {
    if (channel->Kind() == aucKind) return channel;
  }
  return nullptr;
}

CRtpSession::SendChannelPtr CRtpSession::FindSendChannel(std::uint32_t auiSsrc) {
  for (const SendChannelPtr& channel : mSendChannels) {
    if (channel->Ssrc() == auiSsrc) return channel;
  }
  return nullptr;
}

template <typename Input>
CRtpSession::EFrameResult CRtpSession::HandFrame(std::uint8_t aucKind, std::uint32_t auiSsrc,
                                                 std::uint32_t* apSsrc, Input aInput) {
  SendChannelPtr channel;
  {
    CAutoLock lock(&mSendLock);
    // The copied shared pointer keeps the channel alive even if CloseSendChannel erases it from
    // the list meanwhile.
    channel = FindSendChannelOfKind(aucKind);
  }
  if (!channel) return EFrameResult::kNoChannel;
  // This is filled even on an SSRC mismatch, so the caller learns which SSRC the channel uses.
  if (apSsrc != nullptr) *apSsrc = channel->Ssrc();
  if (channel->Ssrc() != auiSsrc) return EFrameResult::kOtherSsrc;
  // Outside the send-list lock: one stream's encoding never holds up the
  // other's. A channel closed meanwhile refuses under its frame lock.
  return aInput(*channel) ? EFrameResult::kHandedOn : EFrameResult::kRefused;
}

CRtpSession::EFrameResult CRtpSession::SendAudioFrame(std::uint32_t auiSsrc,
                                                      const std::uint8_t* apSamples,
                                                      std::uint32_t auiLength,
                                                      std::uint64_t aui64CaptureMs,
                                                      std::uint32_t* apSsrc) {
  return HandFrame(kStreamKindAudio, auiSsrc, apSsrc, [&](CSendChannel& aChannel) {
    return aChannel.InputAudio(apSamples, auiLength, aui64CaptureMs);
  });
}

CRtpSession::EFrameResult CRtpSession::SendVideoFrame(std::uint32_t auiSsrc,
                                                      const std::uint8_t* apFrame,
                                                      std::uint32_t auiLength,
                                                      std::uint64_t aui64CaptureMs,
                                                      std::uint32_t* apSsrc) {
  return HandFrame(kStreamKindVideo, auiSsrc, apSsrc, [&](CSendChannel& aChannel) {
    return aChannel.InputVideo(apFrame, auiLength, aui64CaptureMs);
  });
}

bool CRtpSession::GetSendVideoFormat(std::uint32_t auiSsrc, bool abAudioAnswers,
                                     std::int16_t* apWidth, std::int16_t* apHeight,
                                     std::int16_t* apBitCount) {
  CAutoLock lock(&mSendLock);
  const SendChannelPtr channel = FindSendChannel(auiSsrc);
  if (!channel) return false;
  // The audio channel's SSRC answers with the flag and leaves the outputs unwritten.
  if (channel->Kind() == kStreamKindAudio) return abAudioAnswers;
  return channel->GetVideoFormat(apWidth, apHeight, apBitCount);
}

bool CRtpSession::GetSendVideoFormat(std::int16_t* apWidth, std::int16_t* apHeight,
                                     std::int16_t* apBitCount) {
  CAutoLock lock(&mSendLock);
  const SendChannelPtr channel = FindSendChannelOfKind(kStreamKindVideo);
  return channel && channel->GetVideoFormat(apWidth, apHeight, apBitCount);
}

bool CRtpSession::IsSendChannelEnabled(std::uint8_t aucKind) {
  CAutoLock lock(&mSendLock);
  const SendChannelPtr channel = FindSendChannelOfKind(aucKind);
  return channel && channel->IsEnabled();
}

std::uint8_t CRtpSession::SendRtp(std::uint8_t aucPayloadType, const CRtpPacket& aPacket) {
  ITransfer* const transfer = mpTransfer.load();
  if (transfer == nullptr) return 0;
  // A copy of the targets, so the sending loop holds no table lock.
  const CRoomSessionTable::STargets targets = mTable.Targets();
  std::uint8_t answer = 0;
  for (int i = 0; i < targets.miCount; ++i) {
    const CRoomSessionTable::STarget& target = targets.mItems[static_cast<std::size_t>(i)];
    // Payload types above the media range go to every addressed target, whatever its mask.
    if (aucPayloadType <= rtp::kLastMediaPayloadType &&
        !TakesPayloadType(target.muiMask, aucPayloadType)) {
      continue;
    }
    // The result is that of the last target sent to. It is 0 when no target qualifies.
    answer = transfer->SendRtpData(target.mszAddress.data(), target.musPort,
                                   target.mbDirect ? 1 : 0, aPacket)
                 ? 1
                 : 0;
  }
  return answer;
}

// ---------------------------------------------------------------------
// Receive channels

bool CRtpSession::CreateRecvChannel(std::uint64_t aui64SessionId, std::uint32_t auiSsrc,
                                    std::uint8_t aucKind, const STRU_RECV_CHANNEL_PARAM& aParam,
                                    std::uint8_t aucTransferFlag) {
  // The table index selects the playout clock that this session's receive channels share.
  const int index = mTable.IndexOf(aui64SessionId);
  if (index == -1) return false;
  {
    CAutoLock lock(&mRecvLock);
    // An SSRC that already has a channel skips construction but is still registered with the
    // transfer below.
    if (FindRecvChannel(auiSsrc) == mRecvChannels.end()) {
      auto channel =
          std::make_unique<CRecvChannel>(mEnv, aui64SessionId, mTable.PlayoutClock(index));
      // On failure the unique_ptr deletes the unlisted channel.
      if (!channel->Open(aucKind, aParam)) return false;
      // A nonzero mbyNoMixer keeps this audio channel out of the mixer.
      const bool mixed = aucKind == kStreamKindAudio && aParam.mbyNoMixer == 0;
      if (mixed && !OpenMixer()) {
        LogLine(*mEnv.mpLog, "CRtpSession::CreateRecvChannel CreateWavePlayer 失败");
        return false;
      }
      // The output device reads the SSRC from the start.
      channel->SetSsrc(auiSsrc);
      if (!channel->Start()) return false;
      // The channel joins the mixer only after Start succeeds, so the mixer never reads a channel
      // that failed to start.
      if (mixed) mpMixer->AddChannel(channel.get());
      mRecvChannels.push_back(std::move(channel));
    }
  }
  if (ITransfer* transfer = mpTransfer.load()) {
    // This runs outside mRecvLock. The ring size depends on the kind and, for video, on the
    // height.
    transfer->AddRecvStream(aui64SessionId, auiSsrc, aucKind,
                            RecvStreamRingSize(aucKind, aParam.mwHeight), aucTransferFlag);
  }
  return true;
}

void CRtpSession::RemoveRecvChannel(std::uint32_t auiSsrc, std::uint8_t aucTransferFlag) {
  std::unique_ptr<CRecvChannel> channel;
  {
    CAutoLock lock(&mRecvLock);
    const auto found = FindRecvChannel(auiSsrc);
    if (found == mRecvChannels.end()) return;
    // Out of the mixer before it closes: the mixer reads it otherwise.
    if ((*found)->Kind() == kStreamKindAudio && mpMixer) mpMixer->RemoveChannel(auiSsrc);
    channel = std::move(*found);
    mRecvChannels.erase(found);
  }
  // The transfer drops the stream before the channel closes, and the close runs without mRecvLock.
  if (ITransfer* transfer = mpTransfer.load()) transfer->RemoveRecvStream(auiSsrc, aucTransferFlag);
  channel->Close();
}

bool CRtpSession::SetRecvChannelPaused(std::uint32_t auiSsrc, bool abPaused) {
  CAutoLock lock(&mRecvLock);
  const auto found = FindRecvChannel(auiSsrc);
  if (found == mRecvChannels.end()) return false;
  (*found)->Pause(abPaused);
  return true;
}

bool CRtpSession::HasRecvChannel(std::uint32_t auiSsrc) {
  CAutoLock lock(&mRecvLock);
  return FindRecvChannel(auiSsrc) != mRecvChannels.end();
}

CRtpSession::RecvChannels::iterator CRtpSession::FindRecvChannel(std::uint32_t auiSsrc) {
  return std::find_if(mRecvChannels.begin(), mRecvChannels.end(),
                      [&](const auto& aChannel) { return aChannel->Ssrc() == auiSsrc; });
}

bool CRtpSession::OpenMixer() {
  // An existing mixer object is reused.
  if (mpMixer && mpMixer->IsOpen()) return true;
  if (!mpMixer) mpMixer = std::make_unique<CWaveMixPlay>(mEnv);
  if (mpMixer->Open()) return true;
  // A failed open leaves the object allocated but closed, so the next call retries Open on it.
  mpMixer->Close();
  LogLine(*mEnv.mpLog, "CRtpSession::CreateWavePlayer 打开mpWavePlayer->OpenDevice失败");
  return false;
}

// ---------------------------------------------------------------------
// Received datagrams

std::int32_t CRtpSession::DealRecvData(void* apSession, const std::uint8_t* apData,
                                       std::int32_t aiLength, const char* apAddress,
                                       std::uint16_t ausPort, std::uint8_t aucDirect) {
  // A null context or data pointer, or a negative length, is refused with 0.
  if (apSession == nullptr || apData == nullptr || aiLength < 0) return 0;
  return static_cast<CRtpSession*>(apSession)->OnDatagram(
      std::span<const std::uint8_t>(apData, static_cast<std::size_t>(aiLength)), apAddress, ausPort,
      aucDirect);
}

std::int32_t CRtpSession::OnDatagram(std::span<const std::uint8_t> aDatagram,
                                     const char* apAddress, std::uint16_t ausPort,
                                     std::uint8_t aucDirect) {
  // Datagrams shorter than 12 bytes are not counted in ReceivedCount.
  if (aDatagram.size() < kMinDatagramBytes) {
    LogLine(*mEnv.mpLog, "CRtpSession::DealRecvData:Received a packet!,packet length error. %d\n",
            static_cast<int>(aDatagram.size()));
    return 0;
  }
  // This is counted before the size limit, so oversized datagrams still count as received.
  mui64Received.fetch_add(1);
  if (aDatagram.size() > kMaxDatagramBytes) {
    LogLine(*mEnv.mpLog, "CRtpSession::DealRecvData: dropped a datagram of %zu bytes; at most %zu",
            aDatagram.size(), kMaxDatagramBytes);
    return 0;
  }
  // RTCP is recognised before any RTP header parse.
  if (rtp::IsRtcp(aDatagram)) return mReporter.ReceiveRtcp(aDatagram, apAddress, ausPort);

  CRtpPacket packet;
  if (!packet.Parse(aDatagram)) {
    LogLine(*mEnv.mpLog,
            "CRtpSession::DealRecvData: dropped a datagram of %zu bytes whose header runs past it",
            aDatagram.size());
    return 0;
  }
  // Payload types above the media range never reach a receive channel or the media counts.
  if (packet.PayloadType() > rtp::kLastMediaPayloadType) {
    OnTransportPacket(packet, apAddress, ausPort, aucDirect);
    return 1;
  }

  std::optional<std::array<STRU_RECV_TOTAL_INFO, 1 + 2 * kCountedSessions>> totals;
  {
    CAutoLock lock(&mRecvLock);
    const std::uint64_t now = TickCount64(*mEnv.mpClock);
    // With a 1000 ms period and a last time of 5000, a now of 6001 emits totals, while 6000 does
    // not.
    if (now - mui64LastTotalsMs > kTotalsPeriodMs) {
      mui64LastTotalsMs = now;
      totals.emplace();
      (*totals)[0] = {0, mui64Received.load()};
      for (std::size_t i = 0; i < mMediaCounts.size(); ++i) {
        (*totals)[i + 1] = {static_cast<std::uint32_t>(i + 1), mMediaCounts[i]};
      }
    }
    const auto found = FindRecvChannel(packet.Ssrc());
    if (found != mRecvChannels.end()) {
      CRecvChannel& channel = **found;
      // Only the id's low 32 bits count, so session 0x100000002 is counted as session 2.
      const std::uint64_t session = channel.SessionId() & 0xFFFFFFFFu;
      if (session >= 1 && session <= kCountedSessions) {
        // Each session has two slots, audio then video. For example, session 3 video gives
        // (3-1)*2+1 = 5.
        ++mMediaCounts[(session - 1) * 2 + (channel.Kind() == kStreamKindAudio ? 0 : 1)];
      }
      // The packet is stored under mRecvLock, so the channel cannot leave the list and close
      // meanwhile.
      channel.StorePacket(packet);
    }
  }
  // With no lock held: the host may call back in.
  ITransfer* const transfer = mpTransfer.load();
  // Without a transfer, this period's totals are dropped, although the timestamp was already
  // advanced.
  if (totals && transfer != nullptr) {
    for (const STRU_RECV_TOTAL_INFO& record : *totals) {
      transfer->FireEvent(kAvsEventRecvTotals, &record);
    }
  }
  return 1;
}

void CRtpSession::OnTransportPacket(const CRtpPacket& aPacket, const char* apAddress,
                                    std::uint16_t ausPort, std::uint8_t aucDirect) {
  const std::uint8_t payloadType = aPacket.PayloadType();
  if (payloadType == rtp::kPayloadTypeRemoveChannel) {
    // The peer's packet names the receive stream to drop by its SSRC.
    RemoveRecvChannel(aPacket.Ssrc(), kRemovedByPeer);
    return;
  }
  // Every other transport payload type is dropped silently.
  if (payloadType != rtp::kPayloadTypeControl && payloadType != rtp::kPayloadTypeMicNotice) return;
  ControlRecvCallBack callback = nullptr;
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> lock(mCallbackLock);
    callback = mpControlCallback;
    user = mpControlUser;
  }
  // The call runs outside mCallbackLock, so the callback may call SetControlRecvCallBack without
  // blocking on that mutex.
  if (callback != nullptr) {
    callback(user, aPacket.Payload(), aPacket.PayloadLength(), aPacket.SequenceNumber(), apAddress,
             ausPort, aucDirect, payloadType);
  }
}

void CRtpSession::SetControlRecvCallBack(ControlRecvCallBack apCallback, void* apUser) {
  std::lock_guard<std::mutex> lock(mCallbackLock);
  mpControlCallback = apCallback;
  mpControlUser = apUser;
}

// ---------------------------------------------------------------------
// RTCP

void CRtpSession::VisitRecvStreams(const std::function<void(const SRecvStream&)>& aVisit) {
  CAutoLock lock(&mRecvLock);
  for (const auto& channel : mRecvChannels) {
    // The statistics pointer is valid during the visit only, while mRecvLock keeps the channel
    // listed.
    aVisit({channel->Ssrc(), channel->Kind(), &channel->Statistics()});
  }
}

void CRtpSession::VisitSendStreams(const std::function<void(const SSendStream&)>& aVisit) {
  CAutoLock lock(&mSendLock);
  for (const SendChannelPtr& channel : mSendChannels) {
    aVisit({channel->Ssrc(), channel->Kind(), &channel->Statistics()});
  }
}

std::uint32_t CRtpSession::ReporterSsrc(std::uint8_t aucKind) {
  CAutoLock lock(&mSendLock);
  // This is 0 when no channel of the kind was made since Open.
  return aucKind == kStreamKindAudio ? muiFirstAudioSsrc : muiFirstVideoSsrc;
}

std::uint8_t CRtpSession::SendRtcp(std::span<const std::uint8_t> aCompound) {
  ITransfer* const transfer = mpTransfer.load();
  if (transfer == nullptr) return 0;
  const CRoomSessionTable::STargets targets = mTable.Targets();
  std::uint8_t answer = 0;
  for (int i = 0; i < targets.miCount; ++i) {
    const CRoomSessionTable::STarget& target = targets.mItems[static_cast<std::size_t>(i)];
    // RTCP goes only to addressed sessions whose mask is not empty.
    if (target.muiMask == 0) continue;
    answer = transfer->SendRawData(aCompound, target.mszAddress.data(), target.musPort,
                                   target.mbDirect ? 1 : 0)
                 ? 1
                 : 0;
  }
  return answer;
}

}  // namespace avs
