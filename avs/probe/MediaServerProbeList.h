#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <span>

#include "avs/HostRecords.h"
#include "avs/base/Env.h"
#include "avs/base/Lock.h"

namespace avs {

class IEndPoint;

// One probe sent and not yet answered.
struct MediaServer {
  static constexpr std::size_t kProbeSize = 28;

  std::uint64_t mui64ServerId = 0;  // the host's, kept with the probe
  char mszAddress[16] = {};         // dotted IPv4 text
  std::uint16_t musPort = 0;
  std::uint64_t mui64SendTimeMs = 0;  // on the engine's tick clock
  std::array<std::uint8_t, kProbeSize> mProbe{};
};

// Measures the round trip to media servers before the host picks one. A
// probe is an RTCP sender report without report blocks, sent from the
// endpoint's own port; a media server answers with a receiver report whose
// block's last-SR field holds the middle 32 bits of the probe's NTP time.
// Each probe waits in the list, in send order, until its echo arrives.
//
// Probe packet, 28 bytes, big-endian:
//
//   0                   1                   2                   3
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |  0x80 (V=2)   |   PT=200      |   length = 6                  |  0
//  |                 SSRC = 0                                      |  4
//  |                 NTP seconds of the send time                  |  8
//  |                 NTP fraction of the send time                 | 12
//  |                 RTP timestamp = 0                             | 16
//  |                 packet count = 0                              | 20
//  |                 octet count = 0                               | 24
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// Threads: the host probes from its own thread without the chat-room
// object's lock, echoes are matched on the endpoint's receive thread, and
// the chat-room object sets and clears the endpoint; so the list takes a
// lock of its own. Echoes that never come would otherwise pile up until
// closing: the list keeps at most kMaxPending probes, dropping the oldest.
class CMediaServerProbeList {
 public:
  static constexpr std::size_t kMaxPending = 64;

  // `aEnv`'s clocks and log must outlive the list.
  explicit CMediaServerProbeList(const SEnv& aEnv);
  CMediaServerProbeList(const CMediaServerProbeList&) = delete;
  CMediaServerProbeList& operator=(const CMediaServerProbeList&) = delete;

  // The endpoint that probes go out of; it must stay alive until it is
  // replaced or the list cleared. Null is Clear().
  void SetEndPoint(IEndPoint* apEndPoint);
  // Forgets the endpoint and every probe waiting for its echo. Returns
  // only when no probe is being sent any more, so the endpoint may go.
  void Clear();

  // Sends a probe to (`apAddress`, `ausPort`) and keeps it until its echo.
  // False, keeping nothing, without an endpoint, without an address or
  // with one longer than an IPv4 text (15 characters), or when the send
  // failed.
  bool Probe(const char* apAddress, std::uint16_t ausPort, std::uint64_t aui64ServerId);

  // Whether the report block in `aInfo` echoes a waiting probe from the
  // same address and port. The oldest such probe is answered: its round
  // trip goes into `aInfo`'s muiRttMs and it leaves the list.
  bool Match(STRU_RTT_INFO& aInfo);

  std::size_t PendingCount();

 private:
  const SEnv mEnv;
  // Held while the endpoint is used, so Clear can wait for a send.
  CCriticalSection mEndPointLock;
  IEndPoint* mpEndPoint = nullptr;  // guarded by mEndPointLock
  // Taken after mEndPointLock, never before it; never held while sending.
  CCriticalSection mListLock;
  struct SWaiting {
    MediaServer mServer;
    std::uint64_t mui64Number = 0;  // tells apart probes with equal fields
  };
  std::list<SWaiting> mPending;     // guarded by mListLock; oldest first
  std::uint64_t mui64NextNumber = 0;  // guarded by mListLock
};

// The probe's bytes for a send time of `aNtp`.
std::array<std::uint8_t, MediaServer::kProbeSize> BuildProbe(SNtpTime aNtp);

}  // namespace avs
