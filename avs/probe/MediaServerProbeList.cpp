/*
 * Measures round trips to media servers. Each probe is an RTCP sender report stamped with the wall
 * clock's NTP time. It is kept in a bounded list, oldest first, together with its tick-clock send
 * time, and removed when an echo's report block carries the probe's middle NTP bits back from the
 * same address and port. Probe holds the endpoint lock for the whole send, and Clear takes that
 * lock before the list lock, so Clear returns only once no send is running. A serial number on
 * each entry lets a failed send remove exactly its own probe.
 */
#include "avs/probe/MediaServerProbeList.h"

#include <cstring>

#include "avs/base/ByteOrder.h"
#include "avs/base/Clock.h"
#include "avs/base/Log.h"
#include "avs/rtcp/RtcpFormat.h"
#include "avs/session/IEndPoint.h"

namespace avs {
namespace {

// A sender report without blocks: 7 words.
constexpr std::uint16_t kLengthWordsMinusOne = rtcp::kSenderReportSize / rtcp::kWordSize - 1;
// Byte offsets of the NTP time within a sender report.
constexpr std::size_t kNtpSecondsOffset = 8;
constexpr std::size_t kNtpFractionOffset = 12;
// Of a report block.
constexpr std::size_t kLastSrOffset = 16;
// 15 characters fit mszAddress's 16 bytes and leave room for the terminator.
constexpr std::size_t kMaxAddressLength = sizeof(MediaServer::mszAddress) - 1;
static_assert(MediaServer::kProbeSize == rtcp::kSenderReportSize);

// What an echo's last-SR field holds of a probe: the low half of its NTP
// seconds and the high half of its fraction, bytes 10 to 13.
std::uint32_t MiddleOfNtp(const MediaServer& aEntry) {
  // The +2 skips the high half of the seconds. For example, seconds 0x11223344 and fraction
  // 0x55667788 give 0x33445566.
  return LoadBig<std::uint32_t>(aEntry.mProbe.data() + kNtpSecondsOffset + 2);
}

}  // namespace

std::array<std::uint8_t, MediaServer::kProbeSize> BuildProbe(SNtpTime aNtp) {
  // Zero-initialising the array leaves SSRC, RTP timestamp and both counts at 0. The length field
  // is 28/4 - 1 = 6 words.
  std::array<std::uint8_t, MediaServer::kProbeSize> probe{};
  probe[0] = rtcp::kVersion2;
  probe[1] = rtcp::kTypeSenderReport;
  StoreBig(probe.data() + 2, kLengthWordsMinusOne);
  StoreBig(probe.data() + kNtpSecondsOffset, aNtp.muiSeconds);
  StoreBig(probe.data() + kNtpFractionOffset, aNtp.muiFraction);
  return probe;
}

CMediaServerProbeList::CMediaServerProbeList(const SEnv& aEnv) : mEnv(aEnv) {}

void CMediaServerProbeList::SetEndPoint(IEndPoint* apEndPoint) {
  if (apEndPoint == nullptr) {
    Clear();
    return;
  }
  CAutoLock lock(&mEndPointLock);
  mpEndPoint = apEndPoint;
}

void CMediaServerProbeList::Clear() {
  // The endpoint lock is taken first, in the same order Probe uses, so the two paths cannot
  // deadlock.
  CAutoLock endPointLock(&mEndPointLock);
  mpEndPoint = nullptr;
  CAutoLock listLock(&mListLock);
  mPending.clear();
}

bool CMediaServerProbeList::Probe(const char* apAddress, std::uint16_t ausPort,
                                  std::uint64_t aui64ServerId) {
  CAutoLock endPointLock(&mEndPointLock);
  if (mpEndPoint == nullptr) return false;
  const std::size_t length = apAddress == nullptr ? 0 : std::strlen(apAddress);
  if (length == 0 || length > kMaxAddressLength) {
    LogLine(*mEnv.mpLog, "CMediaServerProbeList::Probe: server address of %zu characters refused",
            length);
    return false;
  }
  MediaServer entry;
  entry.mui64ServerId = aui64ServerId;
  // Only `length` bytes are copied; the entry's zeroed array supplies the terminator.
  std::memcpy(entry.mszAddress, apAddress, length);
  entry.musPort = ausPort;
  // The tick clock times the round trip, while the wall clock's NTP value is what the server
  // echoes back.
  entry.mui64SendTimeMs = TickCount64(*mEnv.mpClock);
  entry.mProbe = BuildProbe(NtpTime(*mEnv.mpWallClock));
  // Kept before it goes out: the echo may be back before SendRaw returns.
  std::uint64_t number = 0;
  {
    CAutoLock listLock(&mListLock);
    // With 64 probes waiting, the oldest is evicted and logged before the new one is added.
    if (mPending.size() >= kMaxPending) {
      const MediaServer& oldest = mPending.front().mServer;
      LogLine(*mEnv.mpLog, "CMediaServerProbeList::Probe: no echo from %s:%u, probe dropped",
              oldest.mszAddress, static_cast<unsigned>(oldest.musPort));
      mPending.pop_front();
    }
    number = mui64NextNumber++;
    mPending.push_back({entry, number});
  }
  // mpEndPoint is read under mEndPointLock, which is still held, so Clear cannot null it mid-send.
  if (mpEndPoint->SendRaw(entry.mProbe, apAddress, ausPort)) return true;
  // A probe that never left gets no echo.
  CAutoLock listLock(&mListLock);
  // Matching on the number removes nothing if the entry was already evicted.
  mPending.remove_if([&](const SWaiting& aWaiting) { return aWaiting.mui64Number == number; });
  return false;
}

bool CMediaServerProbeList::Match(STRU_RTT_INFO& aInfo) {
  if (aInfo.mpszAddress == nullptr || aInfo.mpReportBlock == nullptr) return false;
  // The last-SR field is read big-endian, as the probe stored it.
  const std::uint32_t lastSr = LoadBig<std::uint32_t>(aInfo.mpReportBlock + kLastSrOffset);
  CAutoLock listLock(&mListLock);
  for (auto waiting = mPending.begin(); waiting != mPending.end(); ++waiting) {
    const MediaServer& entry = waiting->mServer;
    if (entry.musPort == aInfo.mwPort && std::strcmp(entry.mszAddress, aInfo.mpszAddress) == 0 &&
        MiddleOfNtp(entry) == lastSr) {
      const std::uint64_t nowMs = TickCount64(*mEnv.mpClock);
      // The difference of two tick readings, truncated to 32 bits.
      aInfo.muiRttMs = static_cast<std::uint32_t>(nowMs - entry.mui64SendTimeMs);
      mPending.erase(waiting);
      return true;
    }
  }
  return false;
}

std::size_t CMediaServerProbeList::PendingCount() {
  CAutoLock listLock(&mListLock);
  return mPending.size();
}

}  // namespace avs
