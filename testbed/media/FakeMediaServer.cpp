/*
 * A loopback UDP media relay. One thread runs ReadLoop, waiting on the main socket and a stop
 * eventfd, and sorts each datagram into RTCP probes, acknowledgements, reliable control packets,
 * repair requests or media. Control packets are recorded and answered by a script or by
 * DefaultAnswer, and the answer can also admit or dismiss a member. Media from a member is counted
 * per SSRC, cached for repairs and forwarded to the other members. Callers on other threads read
 * the shared state under mLock, wait on mHandled through WaitUntil or Sync, and send their own
 * controls, frames and reports through the same socket.
 */
#include "testbed/media/FakeMediaServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "testbed/LoopbackUdp.h"

namespace testbed::media {
namespace {

// Large enough for any UDP payload, so recvfrom never truncates a datagram.
constexpr std::size_t kMaxDatagram = 65536;
constexpr std::size_t kFramePacketPayload = 960;
// The packet count goes into the first packet's 16-bit profile field.
constexpr std::size_t kMaxFramePackets = 32767;
// ReadLoop recognises a sync datagram by its sender's address and port, not by these bytes.
constexpr std::uint8_t kSyncMarker[] = {'S', 'Y', 'N', 'C'};
// Copies of a reliable packet remembered per sender, so resends are told
// from new packets.
constexpr std::size_t kSeenControlsKept = 4096;

// The user id is the 64-bit value after the 2-byte control type. It is empty when Le64At cannot
// read it.
std::optional<std::uint64_t> UserIdOf(std::span<const std::uint8_t> aPayload) {
  return Le64At(aPayload, 2);
}

}  // namespace

// The port comes from binding port 0. miSocket and musPort are set, and the reader thread started,
// only when the socket, the sync socket and the eventfd have all opened. A sync socket or eventfd
// that did open before a failure is left for the destructor to close.
CFakeMediaServer::CFakeMediaServer(const std::string& astrAddress) : mstrAddress(astrAddress) {
  std::uint16_t port = 0;
  const int socket = BindLoopbackUdp(astrAddress, 0, &port);
  if (socket == -1) {
    std::fprintf(stderr, "CFakeMediaServer: cannot bind %s\n", astrAddress.c_str());
    return;
  }
  miSyncSocket = BindLoopbackUdp(astrAddress, 0, &musSyncPort);
  miStopDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (miSyncSocket == -1 || miStopDescriptor == -1) {
    close(socket);
    return;
  }
  miSocket = socket;
  musPort = port;
  mReader = std::thread([this] { ReadLoop(); });
}

// The eventfd write wakes poll in ReadLoop. Joining before closing keeps the thread from polling a
// closed descriptor.
CFakeMediaServer::~CFakeMediaServer() {
  if (mReader.joinable()) {
    const std::uint64_t one = 1;
    (void)!write(miStopDescriptor, &one, sizeof(one));
    mReader.join();
  }
  for (int descriptor : {miSocket, miSyncSocket, miStopDescriptor}) {
    if (descriptor != -1) close(descriptor);
  }
}

void CFakeMediaServer::SetScript(Script aScript) {
  std::lock_guard<std::mutex> lock(mLock);
  mScript = std::move(aScript);
}

// A join or named join is answered and admits the sender. An alive is answered without changing
// membership. A leave dismisses the sender with no reply. A receive state is echoed when it
// parses. Any other type gets nothing.
CFakeMediaServer::SAnswer CFakeMediaServer::DefaultAnswer(const SControl& aControl) {
  SAnswer answer;
  const std::span<const std::uint8_t> payload = aControl.mPayload;
  const std::uint64_t user = aControl.mUserId.value_or(0);
  switch (aControl.musType) {
    case kCtlJoin:
      answer.mReplies.push_back(JoinAnswer(user, 1, Le32At(payload, 12).value_or(0)));
      answer.mbAdmit = true;
      break;
    case kCtlJoinName: {
      std::string name;
      // The name is NUL-terminated within bytes 16–79, so at most 64 bytes.
      for (std::size_t i = 16; i < 80 && i < payload.size() && payload[i] != 0; ++i) {
        name.push_back(static_cast<char>(payload[i]));
      }
      answer.mReplies.push_back(JoinNameAnswer(user, Le32At(payload, 12).value_or(0), name, 1));
      answer.mbAdmit = true;
      break;
    }
    case kCtlAlive:
      answer.mReplies.push_back(AliveAnswer(user));
      break;
    case kCtlLeave:
      answer.mbDismiss = true;
      break;
    case kCtlRecvState:
      if (const std::optional<SRecvState> state = ReadRecvState(payload)) {
        answer.mReplies.push_back(RecvStateAnswer(*state));
      }
      break;
    default:
      break;
  }
  return answer;
}

void CFakeMediaServer::SetAcknowledging(bool abOn) {
  std::lock_guard<std::mutex> lock(mLock);
  mbAcknowledging = abOn;
}

void CFakeMediaServer::DropIncomingWhen(IncomingFilter aFilter) {
  std::lock_guard<std::mutex> lock(mLock);
  mIncomingFilter = std::move(aFilter);
}

void CFakeMediaServer::DropForwardWhen(ForwardFilter aFilter) {
  std::lock_guard<std::mutex> lock(mLock);
  mForwardFilter = std::move(aFilter);
}

void CFakeMediaServer::SetReporterSsrc(std::uint32_t auiSsrc) {
  std::lock_guard<std::mutex> lock(mLock);
  muiReporterSsrc = auiSsrc;
}

std::vector<CFakeMediaServer::SControl> CFakeMediaServer::Controls() {
  std::lock_guard<std::mutex> lock(mLock);
  return mControls;
}

std::vector<CFakeMediaServer::SControl> CFakeMediaServer::ControlsOfType(std::uint16_t ausType) {
  std::vector<SControl> picked;
  // Controls copies the log under the lock, and the filtering runs on that copy.
  for (SControl& control : Controls()) {
    if (control.musType == ausType) picked.push_back(std::move(control));
  }
  return picked;
}

std::vector<std::uint16_t> CFakeMediaServer::AcknowledgementsReceived() {
  std::lock_guard<std::mutex> lock(mLock);
  return mAcknowledgements;
}

std::vector<CFakeMediaServer::SMember> CFakeMediaServer::Members() {
  std::lock_guard<std::mutex> lock(mLock);
  return mMembers;
}

CFakeMediaServer::SStats CFakeMediaServer::Stats() {
  std::lock_guard<std::mutex> lock(mLock);
  return mStats;
}

// The counter is read before the condition is checked, so a datagram handled between the check and
// the wait changes it and the wait returns at once instead of being missed. The condition runs
// without mLock held, so it may call Members or Stats, which lock. On timeout the condition is
// checked one last time.
bool CFakeMediaServer::WaitUntil(const std::function<bool()>& aCondition,
                                 std::chrono::milliseconds aTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::lock_guard<std::mutex> lock(mLock);
      seen = mui64Handled;
    }
    if (aCondition()) return true;
    std::unique_lock<std::mutex> lock(mLock);
    if (!mHandled.wait_until(lock, deadline, [&] { return mui64Handled != seen; })) {
      lock.unlock();
      return aCondition();
    }
  }
}

// Each call takes a ticket and sends SYNC from the sync socket to the main port. It returns true
// once the reader has counted that many sync datagrams. It returns false on an address or send
// failure, or on timeout.
bool CFakeMediaServer::Sync(std::chrono::milliseconds aTimeout) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(mLock);
    ticket = ++mui64SyncsAsked;
  }
  sockaddr_in to{};
  if (!ToLoopbackAddress(mstrAddress, musPort, &to)) return false;
  if (sendto(miSyncSocket, kSyncMarker, sizeof(kSyncMarker), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof(to)) < 0) {
    return false;
  }
  std::unique_lock<std::mutex> lock(mLock);
  return mHandled.wait_for(lock, aTimeout, [&] { return mui64SyncsDone >= ticket; });
}

bool CFakeMediaServer::SendTo(const SPeer& aTo, std::span<const std::uint8_t> aBytes) {
  sockaddr_in to{};
  if (!ToLoopbackAddress(aTo.mstrAddress, aTo.musPort, &to)) return false;
  return sendto(miSocket, aBytes.data(), aBytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                sizeof(to)) == static_cast<ssize_t>(aBytes.size());
}

std::optional<std::uint16_t> CFakeMediaServer::SendControl(const SPeer& aTo,
                                                           std::span<const std::uint8_t> aPayload,
                                                           bool abWantAcknowledgement) {
  std::uint16_t sequence = 0;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Taken under the lock so that concurrent senders get distinct numbers; the u16 wraps after
    // 65535. The returned number lets a caller match an entry in AcknowledgementsReceived.
    sequence = musNextSequence++;
  }
  if (!SendTo(aTo, BuildControlPacket(sequence, aPayload, abWantAcknowledgement))) return std::nullopt;
  return sequence;
}

bool CFakeMediaServer::SendMicNotice(const SPeer& aTo, std::uint16_t ausSequence,
                                     std::span<const std::uint8_t> aPayload) {
  SRtp header;
  header.mucPayloadType = kPtMicNotice;
  header.musSequence = ausSequence;
  return SendTo(aTo, BuildRtp(header, aPayload));
}

bool CFakeMediaServer::SendRaw(const SPeer& aTo, std::span<const std::uint8_t> aBytes) {
  return SendTo(aTo, aBytes);
}

bool CFakeMediaServer::StreamFrame(const SPeer& aTo, std::uint32_t auiSsrc,
                                   std::uint8_t aucPayloadType, std::uint32_t auiTimestamp,
                                   std::span<const std::uint8_t> aFrame, bool abMarker) {
  // Rounds up to whole 960-byte packets. A 2000-byte frame gives 3 packets of 960, 960 and 80
  // bytes. An empty frame gives 0 and is refused.
  const std::size_t count = (aFrame.size() + kFramePacketPayload - 1) / kFramePacketPayload;
  if (count == 0 || count > kMaxFramePackets) return false;
  bool sent = true;
  for (std::size_t i = 0; i < count; ++i) {
    SRtp header;
    header.mbMarker = abMarker;
    header.mucPayloadType = aucPayloadType;
    header.muiTimestamp = auiTimestamp;
    header.muiSsrc = auiSsrc;
    // Only a split frame sets the extension bit, and only its first packet carries the count.
    header.mbExtension = count > 1;
    header.musProfile = i == 0 ? static_cast<std::uint16_t>(count) : 0;
    const std::size_t begin = i * kFramePacketPayload;
    const std::span<const std::uint8_t> payload =
        aFrame.subspan(begin, std::min(kFramePacketPayload, aFrame.size() - begin));
    Bytes packet;
    bool pass = true;
    {
      std::lock_guard<std::mutex> lock(mLock);
      // Each SSRC has its own outgoing sequence. The packet is cached, so a repair request can
      // fetch it, whether or not the filter lets it through.
      header.musSequence = mOwnSequences[auiSsrc]++;
      packet = BuildRtp(header, payload);
      Cache(auiSsrc, header.musSequence, packet);
      if (mForwardFilter) pass = mForwardFilter(*ReadRtp(packet), aTo);
    }
    // A failed send makes the result false, but the remaining packets are still sent.
    if (pass) sent = SendTo(aTo, packet) && sent;
  }
  return sent;
}

void CFakeMediaServer::SendReceiverReports() {
  std::map<SPeer, std::vector<SReportBlock>> reports;
  std::uint32_t reporter = 0;
  {
    std::lock_guard<std::mutex> lock(mLock);
    reporter = muiReporterSsrc;
    for (auto& [ssrc, stream] : mStreams) {
      // The extended highest sequence minus the base gives the packets expected. For example, a
      // first sequence of 100 gives base 99. With highest 104 and 4 received, 5 are expected and 1
      // is lost, so the fraction lost is 1·256/5 = 51.
      const std::int64_t highest = static_cast<std::int64_t>(stream.muiCycles) + stream.musHighest;
      const auto expected = static_cast<std::uint64_t>(highest - stream.miBase);
      const std::uint64_t expectedInterval = expected - stream.mui64ExpectedAtReport;
      const std::uint64_t receivedInterval = stream.mui64Received - stream.mui64ReceivedAtReport;
      const std::uint64_t lostInterval =
          expectedInterval > receivedInterval ? expectedInterval - receivedInterval : 0;
      SReportBlock block;
      block.muiSsrc = ssrc;
      block.mucFractionLost =
          expectedInterval == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint64_t>(255, lostInterval * 256 / expectedInterval));
      block.muiCumulativeLost =
          static_cast<std::uint32_t>(expected > stream.mui64Received ? expected - stream.mui64Received : 0);
      block.muiExtendedHighest = static_cast<std::uint32_t>(highest);
      // Saved so that the next report's fraction covers only the packets since this one.
      stream.mui64ExpectedAtReport = expected;
      stream.mui64ReceivedAtReport = stream.mui64Received;
      reports[stream.mFrom].push_back(block);
    }
  }
  // One report per sending peer, sent after the lock is released.
  for (const auto& [peer, blocks] : reports) SendTo(peer, BuildReceiverReport(reporter, blocks));
}

// ---------------------------------------------------------------------
// The server's thread

void CFakeMediaServer::ReadLoop() {
  std::vector<std::uint8_t> buffer(kMaxDatagram);
  for (;;) {
    pollfd watched[2] = {{miSocket, POLLIN, 0}, {miStopDescriptor, POLLIN, 0}};
    // A failed poll, such as one interrupted, is simply retried.
    if (poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & POLLIN) == 0) continue;
    sockaddr_in from{};
    socklen_t fromLength = sizeof(from);
    // Non-blocking, so a wakeup with nothing to read returns here instead of hanging.
    const ssize_t n = recvfrom(miSocket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    const SPeer peer{text, ntohs(from.sin_port)};
    const std::span<const std::uint8_t> datagram(buffer.data(), static_cast<std::size_t>(n));
    // Datagrams from this server's own sync socket only advance the sync count.
    if (peer.musPort == musSyncPort && peer.mstrAddress == mstrAddress) {
      std::lock_guard<std::mutex> lock(mLock);
      ++mui64SyncsDone;
    } else {
      Handle(datagram, peer);
    }
    {
      std::lock_guard<std::mutex> lock(mLock);
      // Every datagram, sync or not, advances the handled counter; waiters are notified after the
      // lock is released.
      ++mui64Handled;
    }
    mHandled.notify_all();
  }
}

void CFakeMediaServer::Handle(std::span<const std::uint8_t> aDatagram, const SPeer& aFrom) {
  if (IsRtcp(aDatagram)) {
    HandleRtcp(aDatagram, aFrom);
    return;
  }
  const std::optional<SRtp> packet = ReadRtp(aDatagram);
  if (!packet) return;
  // Acknowledgements are only recorded by sequence, never dispatched further.
  if (IsAcknowledgement(*packet)) {
    std::lock_guard<std::mutex> lock(mLock);
    mAcknowledgements.push_back(packet->musSequence);
    return;
  }
  // The acknowledgement goes out before dispatch, including for a control that turns out to be a
  // repeat.
  if (WantsAcknowledgement(*packet)) {
    bool acknowledge = false;
    {
      std::lock_guard<std::mutex> lock(mLock);
      acknowledge = mbAcknowledging;
      if (acknowledge) ++mStats.muiAcknowledgementsSent;
    }
    if (acknowledge) SendTo(aFrom, BuildAcknowledgement(packet->musSequence));
  }
  if (packet->mucPayloadType == kPtControl) {
    HandleControl(*packet, aFrom);
  } else if (packet->mucPayloadType == kPtRepair) {
    HandleRepair(*packet, aFrom);
  } else if (packet->mucPayloadType <= kPtLastMedia) {
    HandleMedia(*packet, aDatagram, aFrom);
  }
}

void CFakeMediaServer::HandleControl(const SRtp& aPacket, const SPeer& aFrom) {
  const std::optional<std::uint16_t> type = Le16At(aPacket.mPayload, 0);
  if (!type) return;
  SControl control;
  control.musType = *type;
  control.mPayload.assign(aPacket.mPayload.begin(), aPacket.mPayload.end());
  control.musRtpSequence = aPacket.musSequence;
  control.mbWantedAcknowledgement = WantsAcknowledgement(aPacket);
  control.mFrom = aFrom;
  control.mUserId = UserIdOf(aPacket.mPayload);
  Script script;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Only reliable packets are numbered; an unnumbered one (an alive) is
    // new every time.
    if (control.mbWantedAcknowledgement) {
      // A reliable control counts as a repeat when its peer and RTP sequence were seen before.
      // When more than 4096 are kept the set is emptied, so a resend arriving after that counts as
      // new.
      control.mbRepeat = !mSeenControls.emplace(aFrom, aPacket.musSequence).second;
      if (mSeenControls.size() > kSeenControlsKept) mSeenControls.clear();
    }
    // Repeats are recorded too. The script is copied so that it runs outside the lock and may call
    // back into methods that lock.
    mControls.push_back(control);
    script = mScript;
  }
  if (control.mbRepeat) return;
  const SAnswer answer = script ? script(control) : DefaultAnswer(control);
  {
    std::lock_guard<std::mutex> lock(mLock);
    const auto found = std::find_if(mMembers.begin(), mMembers.end(),
                                    [&](const SMember& aMember) { return aMember.mPeer == aFrom; });
    // Membership is keyed by peer address: a second admit from the same peer adds nothing.
    if (answer.mbAdmit && found == mMembers.end()) {
      mMembers.push_back({aFrom, control.mUserId.value_or(0)});
    } else if (answer.mbDismiss && found != mMembers.end()) {
      mMembers.erase(found);
    }
  }
  for (const Bytes& reply : answer.mReplies) SendControl(aFrom, reply);
}

void CFakeMediaServer::HandleMedia(const SRtp& aPacket, std::span<const std::uint8_t> aDatagram,
                                   const SPeer& aFrom) {
  std::vector<SPeer> targets;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Media from a non-member is counted as stray before the incoming filter sees it. Packets that
    // filter drops are not counted as received.
    if (FindMember(aFrom) == nullptr) {
      ++mStats.muiStrayMedia;
      return;
    }
    if (mIncomingFilter && !mIncomingFilter(aPacket)) return;
    ++mStats.muiMediaReceived;
    SStreamStats& stream = mStreams[aPacket.muiSsrc];
    stream.mFrom = aFrom;
    ++stream.mui64Received;
    if (!stream.mbStarted) {
      stream.mbStarted = true;
      stream.musHighest = aPacket.musSequence;
      // The base sits one below the first sequence, so that packet counts as expected.
      stream.miBase = static_cast<std::int64_t>(aPacket.musSequence) - 1;
    } else {
      // Differences are taken modulo 2^16, and only a step of 1–0x7FFF forward moves the highest
      // sequence. For example, highest 65535 and new 2 give a step of 3; since 2 < 65535, a cycle
      // is added. Older and duplicate packets leave it unchanged.
      const auto ahead = static_cast<std::uint16_t>(aPacket.musSequence - stream.musHighest);
      if (ahead != 0 && ahead < 0x8000) {
        if (aPacket.musSequence < stream.musHighest) stream.muiCycles += 0x10000;
        stream.musHighest = aPacket.musSequence;
      }
    }
    // The whole datagram is cached, so a repair resends it byte for byte.
    Cache(aPacket.muiSsrc, aPacket.musSequence, aDatagram);
    for (const SMember& member : mMembers) {
      if (member.mPeer == aFrom) continue;
      if (mForwardFilter && !mForwardFilter(aPacket, member.mPeer)) continue;
      targets.push_back(member.mPeer);
    }
    mStats.muiForwarded += targets.size();
  }
  // Forwarding happens after the lock is released, to every other member that passed the forward
  // filter.
  for (const SPeer& target : targets) SendTo(target, aDatagram);
}

void CFakeMediaServer::HandleRepair(const SRtp& aPacket, const SPeer& aFrom) {
  const std::optional<SRepairRequest> request = ReadRepairRequest(aPacket);
  if (!request) return;
  Bytes packet;
  {
    std::lock_guard<std::mutex> lock(mLock);
    ++mStats.muiRepairRequests;
    const auto cache = mCaches.find(request->muiSsrc);
    // A sequence that was never cached, or has been evicted, goes unanswered; only the request is
    // counted.
    if (cache == mCaches.end()) return;
    const auto found = cache->second.mPackets.find(request->musSequence);
    if (found == cache->second.mPackets.end()) return;
    packet = found->second;
    ++mStats.muiRepairsAnswered;
  }
  SendTo(aFrom, packet);
}

void CFakeMediaServer::HandleRtcp(std::span<const std::uint8_t> aDatagram, const SPeer& aFrom) {
  std::uint32_t reporter = 0;
  {
    std::lock_guard<std::mutex> lock(mLock);
    ++mStats.muiRtcpReceived;
    reporter = muiReporterSsrc;
  }
  // Every RTCP datagram is counted, but only probes are echoed.
  const std::optional<SProbe> probe = ReadProbe(aDatagram);
  if (!probe) return;
  SReportBlock echo;
  echo.muiSsrc = probe->muiSsrc;
  // The middle 32 bits of the probe's NTP time.
  echo.muiLastSr = probe->muiNtpSeconds << 16 | probe->muiNtpFraction >> 16;
  {
    // Counted first: the prober may look as soon as the echo lands.
    std::lock_guard<std::mutex> lock(mLock);
    ++mStats.muiProbesEchoed;
  }
  SendTo(aFrom, BuildReceiverReport(reporter, {echo}));
}

// Every caller holds mLock.
void CFakeMediaServer::Cache(std::uint32_t auiSsrc, std::uint16_t ausSequence,
                             std::span<const std::uint8_t> aBytes) {
  SCache& cache = mCaches[auiSsrc];
  // A repeated sequence replaces the cached bytes without a second entry in the order. The order
  // therefore holds each sequence once, and the oldest inserted one is evicted past kRepairCache.
  if (cache.mPackets.insert_or_assign(ausSequence, Bytes(aBytes.begin(), aBytes.end())).second) {
    cache.mOrder.push_back(ausSequence);
  }
  if (cache.mOrder.size() > kRepairCache) {
    cache.mPackets.erase(cache.mOrder.front());
    cache.mOrder.pop_front();
  }
}

// The caller must hold mLock. The pointer stays valid only while mMembers is unchanged.
const CFakeMediaServer::SMember* CFakeMediaServer::FindMember(const SPeer& aPeer) const {
  for (const SMember& member : mMembers) {
    if (member.mPeer == aPeer) return &member;
  }
  return nullptr;
}

}  // namespace testbed::media
