/*
 * Runs the fake media relay. Serve handles one TCP connection: it creates a Link, parses room
 * frames from buffered input with mCodec, and records each body in mReceived before Handle acts on
 * it. A registration binds a loopback UDP socket and starts RelayBack, which frames each datagram
 * received there back to the client. Datagram bodies are unwrapped and sent from that socket to
 * loopback targets. A stream connect ends frame parsing and splices the connection onward. Every
 * client write goes through the Link's mWriteLock, so frames from Serve, RelayBack and the test
 * helpers never interleave.
 */
#include "testbed/proxy/FakeRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>
#include <thread>

namespace testbed {
namespace {

// The relay's bodies, written from the wire description (little-endian
// integers; an address field is 4 address bytes and 4 zeros).
constexpr std::uint8_t kVersion = 0x01;
// Registration and stream connect are told apart by the second byte of a versioned body; datagram
// bodies are recognised by their first byte instead.
constexpr std::uint8_t kRegister = 0x00;
constexpr std::uint8_t kStreamConnect = 0x01;
constexpr std::uint8_t kDatagram = 0x03;
constexpr std::uint8_t kDatagramByName = 0x06;
constexpr std::uint8_t kFromRelay = 0x04;  // the first byte the client does not examine
constexpr std::size_t kMaxCipher = 65520;
// How long ReadSome waits for the onward target's first bytes when mbAnswerWithFirstBytes is set.
constexpr std::chrono::milliseconds kFirstBytesWait(5000);

void PutAddress(Bytes& aOut, std::uint32_t auiAddress) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&auiAddress);
  aOut.insert(aOut.end(), bytes, bytes + 4);
  aOut.insert(aOut.end(), 4, 0);
}

// Reads the first four bytes of an address field back unchanged, so the result is in network
// order, like s_addr.
std::uint32_t GetAddress(const std::uint8_t* apBytes) {
  std::uint32_t address = 0;
  std::memcpy(&address, apBytes, 4);
  return address;
}

std::uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

}  // namespace

struct FakeRelay::Link {
  std::size_t muiIndex = 0;
  int miFd = -1;
  std::mutex mWriteLock;
  // Pre-incremented by SendFrame, so the first frame the relay sends on a link is numbered 0x8001.
  std::uint16_t musSequence = 0x8000;  // guarded by mWriteLock
  int miUdpFd = -1;
  // Started by Register and joined at the end of Serve, after the UDP socket is shut down.
  std::thread mUdpReader;
};

FakeRelay::FakeRelay() : FakeRelay(Options()) {}

FakeRelay::FakeRelay(const Options& aOptions) : CThreadedTcpServer("FakeRelay"), mOptions(aOptions), mCodec(kMaxCipher) {
  Start();
}

FakeRelay::~FakeRelay() { Stop(); }

void FakeRelay::AddName(const std::string& astrName, const std::string& astrDotted) {
  mNames.Add(astrName, astrDotted);
}

// Counts bodies from all connections together. Returns true once at least auiCount are recorded,
// false on timeout.
bool FakeRelay::WaitForBodies(std::size_t auiCount, std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(mLock);
  return mChanged.wait_for(lock, aTimeout, [&] { return mReceived.size() >= auiCount; });
}

// Returns a copy taken under mLock, so callers can read it while serving goes on.
std::vector<FakeRelay::Received> FakeRelay::Bodies() {
  std::lock_guard<std::mutex> lock(mLock);
  return mReceived;
}

std::uint16_t FakeRelay::PublicPort() {
  std::lock_guard<std::mutex> lock(mLock);
  return musPublicPort;
}

std::string FakeRelay::DecodeError() {
  std::lock_guard<std::mutex> lock(mLock);
  return mstrDecodeError;
}

// Only builds the frame, always with sequence 1, independent of any link's counter.
Bytes FakeRelay::Frame(std::span<const std::uint8_t> aBody) {
  return mCodec.BuildFrame(aBody, 1);
}

Bytes FakeRelay::DatagramBody(const std::string& astrSource, std::uint16_t ausPort,
                              std::span<const std::uint8_t> aData) {
  in_addr source{};
  inet_pton(AF_INET, astrSource.c_str(), &source);
  Bytes body = {kFromRelay};
  PutAddress(body, source.s_addr);
  PutLe16(body, ausPort);
  PutLe16(body, static_cast<std::uint16_t>(aData.size()));
  body.insert(body.end(), aData.begin(), aData.end());
  return body;
}

// Links are only ever appended, so this is the most recently accepted connection, even after it
// has ended.
std::shared_ptr<FakeRelay::Link> FakeRelay::Latest() {
  std::lock_guard<std::mutex> lock(mLock);
  return mLinks.empty() ? nullptr : mLinks.back();
}

bool FakeRelay::SendRaw(std::span<const std::uint8_t> aBytes) {
  const std::shared_ptr<Link> link = Latest();
  if (!link) return false;
  std::lock_guard<std::mutex> lock(link->mWriteLock);
  // Serve sets miFd to -1 under the same lock when it finishes, so nothing is written after that
  // point.
  return link->miFd >= 0 && WriteAll(link->miFd, aBytes);
}

void FakeRelay::CloseLatest() {
  const std::shared_ptr<Link> link = Latest();
  if (!link) return;
  std::lock_guard<std::mutex> lock(link->mWriteLock);
  // Done under mWriteLock, so no SendFrame from Serve or RelayBack is halfway through a write.
  if (link->miFd < 0) return;
  // Closed with a reset, so that the client's next sends fail too.
  const linger reset{1, 0};
  ::setsockopt(link->miFd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  ::shutdown(link->miFd, SHUT_RDWR);
}

bool FakeRelay::SendFrame(Link& aLink, std::span<const std::uint8_t> aBody,
                          std::span<const std::uint8_t> aAfter) {
  std::lock_guard<std::mutex> lock(aLink.mWriteLock);
  if (aLink.miFd < 0) return false;
  // Incremented under the lock, so frames from Serve and RelayBack get distinct, increasing
  // numbers that wrap at 0xFFFF. aAfter goes out unframed in the same write.
  Bytes frame = mCodec.BuildFrame(aBody, ++aLink.musSequence);
  frame.insert(frame.end(), aAfter.begin(), aAfter.end());
  return WriteAll(aLink.miFd, frame);
}

void FakeRelay::Serve(int aiFd, std::size_t auiIndex) {
  // Shared by mLinks, this Serve and the UDP reader thread.
  auto link = std::make_shared<Link>();
  link->muiIndex = auiIndex;
  link->miFd = aiFd;
  {
    std::lock_guard<std::mutex> lock(mLock);
    mLinks.push_back(link);
  }
  Bytes pending;
  std::uint8_t chunk[16384];
  // Set when parsing must stop: either the stream broke, or a stream connect turned the remaining
  // bytes into raw data.
  bool streaming = false;
  while (!streaming) {
    const ssize_t n = ::recv(aiFd, chunk, sizeof(chunk), 0);
    // A closed or failed read ends the loop; any partial frame left in pending is dropped.
    if (n <= 0) break;
    pending.insert(pending.end(), chunk, chunk + n);
    for (;;) {
      RoomFrame frame;
      std::string error;
      const RoomFrameCodec::Parse parsed = mCodec.ParseFrame(pending, &frame, &error);
      // An incomplete frame keeps pending and waits for more bytes. Several whole frames from one
      // read are handled in turn by this inner loop.
      if (parsed == RoomFrameCodec::Parse::kIncomplete) break;
      if (parsed == RoomFrameCodec::Parse::kBroken) {
        std::lock_guard<std::mutex> lock(mLock);
        // Only the latest decode error is kept; bodies already recorded stay in mReceived.
        mstrDecodeError = error;
        streaming = true;  // give up on the stream
        break;
      }
      // Removed before Handle, so pending holds only the bytes after this frame when a stream
      // connect forwards them.
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frame.muiFrameLength));
      {
        std::lock_guard<std::mutex> lock(mLock);
        mReceived.push_back({auiIndex, frame.musSequence, frame.mucFlag, frame.mBody});
      }
      mChanged.notify_all();
      // Handle returns true only after a stream connect.
      if (Handle(link, frame, pending)) {
        streaming = true;
        break;
      }
    }
  }
  // Shutting down the UDP socket makes RelayBack's recvfrom return, which lets the join below
  // finish.
  if (link->miUdpFd >= 0) ::shutdown(link->miUdpFd, SHUT_RDWR);
  if (link->mUdpReader.joinable()) link->mUdpReader.join();
  // Waits for any SendRaw or SendFrame still writing before the descriptor is marked gone.
  std::lock_guard<std::mutex> lock(link->mWriteLock);
  link->miFd = -1;  // the server closes it next
}

bool FakeRelay::Handle(const std::shared_ptr<Link>& aLink, const RoomFrame& aFrame, Bytes& aPending) {
  const Bytes& body = aFrame.mBody;
  // Registration and stream connect need the version byte and at least 12 bytes, for example 01 01
  // followed by 10 more bytes. Bodies starting 0x03 or 0x06 are datagrams, and anything else is
  // only recorded.
  if (body.size() >= 12 && body[0] == kVersion && body[1] == kRegister) {
    Register(aLink);
    return false;
  }
  if (body.size() >= 12 && body[0] == kVersion && body[1] == kStreamConnect) {
    ConnectStream(aLink, body, aPending);
    return true;
  }
  if (!body.empty() && (body[0] == kDatagram || body[0] == kDatagramByName)) {
    ForwardDatagram(aLink, body);
  }
  return false;
}

void FakeRelay::Register(const std::shared_ptr<Link>& aLink) {
  // A second registration on the same link is ignored. With mbAnswerRegistration off, the client
  // gets no answer at all.
  if (!mOptions.mbAnswerRegistration || aLink->miUdpFd >= 0) return;
  std::uint16_t port = 0;
  aLink->miUdpFd = BindLoopbackUdp(&port);
  if (aLink->miUdpFd < 0) return;
  Adopt(aLink->miUdpFd);
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Holds the port of the latest registration across all links.
    musPublicPort = port;
  }
  // The lambda copies aLink, so the reader keeps the Link alive for as long as it runs.
  aLink->mUdpReader = std::thread([this, aLink] { RelayBack(aLink); });
  Bytes answer = {0x00, mOptions.mucRegistrationResult};
  PutAddress(answer, Loopback());
  PutLe16(answer, port);
  SendFrame(*aLink, answer);
}

void FakeRelay::ConnectStream(const std::shared_ptr<Link>& aLink, const Bytes& aBody, Bytes& aPending) {
  // The address field sits at bytes 2 to 9 and the port at 10 to 11; Handle has already checked
  // for 12 bytes.
  std::uint32_t address = GetAddress(&aBody[2]);
  const std::uint16_t port = GetLe16(&aBody[10]);
  // A zero address means a name follows: a uint16 length at byte 12 and the name from byte 14. A
  // body too short for its name keeps address 0.
  if (address == 0 && aBody.size() >= 14) {
    const std::size_t length = GetLe16(&aBody[12]);
    if (aBody.size() >= 14 + length) {
      address = mNames.Lookup(std::string(aBody.begin() + 14, aBody.begin() + 14 + static_cast<std::ptrdiff_t>(length)));
    }
  }
  // Any mucConnectResult other than 1 refuses without trying. The result byte sent is 1 only when
  // the connect succeeded, otherwise 0.
  const int target = mOptions.mucConnectResult == 1 ? ConnectLoopback(address, port) : -1;
  Bytes answer = {0x00, static_cast<std::uint8_t>(target >= 0 ? 1 : 0)};
  PutAddress(answer, address);
  PutLe16(answer, port);
  if (target < 0) {
    SendFrame(*aLink, answer);
    return;
  }
  Adopt(target);
  Bytes first;
  if (mOptions.mbAnswerWithFirstBytes) {
    // If nothing arrives within kFirstBytesWait, the answer goes out alone.
    if (std::optional<Bytes> bytes = ReadSome(target, kFirstBytesWait)) first = std::move(*bytes);
  }
  // Bytes the client sent after the connect frame in the same reads belong to the stream, so they
  // reach the target before splicing. If either write fails, there is no splice.
  if (!SendFrame(*aLink, answer, first) || !WriteAll(target, aPending)) return;
  aPending.clear();
  Splice(aLink->miFd, target);
}

void FakeRelay::ForwardDatagram(const std::shared_ptr<Link>& aLink, const Bytes& aBody) {
  if (aLink->miUdpFd < 0) return;
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  std::size_t at = 0;
  // A plain datagram has its address field at bytes 1 to 8, the port at 9 to 10 and the data
  // length at 11. A by-name datagram has the port at 9 to 10, the name length at 11, the name from
  // 13, and then the data length.
  if (aBody[0] == kDatagram) {
    if (aBody.size() < 13) return;
    address = GetAddress(&aBody[1]);
    port = GetLe16(&aBody[9]);
    at = 11;
  } else {
    if (aBody.size() < 13) return;
    port = GetLe16(&aBody[9]);
    const std::size_t nameLength = GetLe16(&aBody[11]);
    if (aBody.size() < 15 + nameLength) return;
    address = mNames.Lookup(std::string(aBody.begin() + 13, aBody.begin() + 13 + static_cast<std::ptrdiff_t>(nameLength)));
    at = 13 + nameLength;
  }
  const std::size_t length = GetLe16(&aBody[at]);
  // A data length running past the body, or a target that is not loopback, is dropped with no
  // reply. For example, a plain body with length field 5 must be at least 18 bytes.
  if (aBody.size() < at + 2 + length || !IsLoopback(address)) return;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = address;
  target.sin_port = htons(port);
  ::sendto(aLink->miUdpFd, aBody.data() + at + 2, length, 0, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
}

void FakeRelay::RelayBack(const std::shared_ptr<Link>& aLink) {
  // Large enough that no UDP datagram is cut short.
  Bytes datagram(65536);
  for (;;) {
    sockaddr_in source{};
    socklen_t length = sizeof(source);
    const ssize_t n = ::recvfrom(aLink->miUdpFd, datagram.data(), datagram.size(), 0,
                                 reinterpret_cast<sockaddr*>(&source), &length);
    if (n <= 0) return;  // shut down
    // Same layout as DatagramBody, with the real source address and port.
    Bytes body = {kFromRelay};
    PutAddress(body, source.sin_addr.s_addr);
    PutLe16(body, ntohs(source.sin_port));
    PutLe16(body, static_cast<std::uint16_t>(n));
    body.insert(body.end(), datagram.begin(), datagram.begin() + n);
    // Stops once the link's TCP side has ended (miFd is -1) or a write fails.
    if (!SendFrame(*aLink, body)) return;
  }
}

}  // namespace testbed
