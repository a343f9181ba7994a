/*
 * Owns the datagram transport and its proxy settings, and hands every ITransfer operation to the
 * active transfer, changing only a receive stream's mode into a flag. Open makes the transport,
 * applies the proxy settings, creates and sizes the socket, binds it and only then opens the
 * active transfer on it; each failure on the way releases the transport. Close shuts the active
 * transfer before releasing the transport. Several configuration calls do nothing and return fixed
 * results.
 */
#include "avs/transfer/Transfer.h"

#include <sys/socket.h>

#include "avs/base/Log.h"
#include "avs/net/Transport.h"

namespace avs {
namespace {

// Mode 2 of a receive stream keeps its packets to itself.
constexpr std::uint8_t kRecvModeKeepOnly = 2;

}  // namespace

CTransfer::CTransfer(const SEnv& aEnv, CRandom& aRandom) : mEnv(aEnv), mActive(aEnv, aRandom) {}

CTransfer::~CTransfer() { Close(); }

std::uint16_t CTransfer::GetBoundPort() {
  return mpTransport != nullptr ? mpTransport->GetBoundPort() : 0;
}

std::string CTransfer::GetLastLocalAddress() {
  return mpTransport != nullptr ? mpTransport->GetLastLocalAddress() : std::string();
}

std::uint16_t CTransfer::GetPort() { return mpTransport != nullptr ? mpTransport->GetPort() : 0; }

std::int32_t CTransfer::FireEvent(std::int16_t asKind, const void* apData) {
  return mActive.FireEvent(asKind, apData);
}

bool CTransfer::SendRtpData(const char* apAddress, std::uint16_t ausPort, std::uint8_t aucDirect,
                            const CRtpPacket& aPacket) {
  return mActive.SendRtpData(apAddress, ausPort, aucDirect, aPacket);
}

bool CTransfer::SendControlData(const char* apAddress, std::uint16_t ausPort,
                                std::uint8_t aucDirect, std::span<const std::uint8_t> aPayload,
                                std::int32_t aiCopies, std::int32_t aiAttempts) {
  return mActive.SendControlData(apAddress, ausPort, aucDirect, aPayload, aiCopies, aiAttempts);
}

bool CTransfer::SendRawData(std::span<const std::uint8_t> aData, const char* apAddress,
                            std::uint16_t ausPort, std::uint8_t aucDirect) {
  return mActive.SendRawData(aData, apAddress, ausPort, aucDirect);
}

bool CTransfer::AddPeer(std::uint64_t aui64PeerId) { return mActive.AddPeer(aui64PeerId); }

bool CTransfer::SetPeerAddress(std::uint64_t aui64PeerId, const char* apAddress,
                               std::uint16_t ausPort, std::uint8_t aucDirect) {
  return mActive.SetPeerAddress(aui64PeerId, apAddress, ausPort, aucDirect);
}

void CTransfer::RemovePeer(std::uint64_t aui64PeerId) { mActive.RemovePeer(aui64PeerId); }

bool CTransfer::AddRecvStream(std::uint64_t aui64PeerId, std::uint32_t auiSsrc,
                              std::uint8_t aucKind, std::int32_t aiRingSize,
                              std::uint8_t aucMode) {
  // Mode 2 passes false; every other mode passes true.
  return mActive.AddRecvStream(aui64PeerId, auiSsrc, aucKind, aiRingSize,
                               aucMode != kRecvModeKeepOnly);
}

// The mode is not used: the stream is removed by its SSRC alone.
void CTransfer::RemoveRecvStream(std::uint32_t auiSsrc, std::uint8_t /*aucMode*/) {
  mActive.RemoveRecvStream(auiSsrc);
}

bool CTransfer::AddSendStream(std::uint32_t auiSsrc, std::uint8_t aucKind,
                              std::int32_t aiRingSize) {
  return mActive.AddSendStream(auiSsrc, aucKind, aiRingSize);
}

void CTransfer::RemoveSendStream(std::uint32_t auiSsrc, std::uint8_t /*aucKind*/) {
  mActive.RemoveSendStream(auiSsrc);
}

// Loss reports are ignored.
void CTransfer::ReportLoss(std::uint8_t /*aucCount*/, std::uint8_t /*aucKind*/) {}

void CTransfer::SetEventCallBack(TransferEventCallback apCallback, void* apContext) {
  mActive.SetEventCallBack(apCallback, apContext);
}

void CTransfer::SetRecvCallBack(TransferRecvHandler apHandler, void* apContext) {
  mActive.SetRecvHandler(apHandler, apContext);
}

bool CTransfer::Open(const char* apLocalAddress, std::uint16_t ausPort) {
  // Already open: returns true at once, so proxy settings changed since then wait for a Close and
  // a new Open.
  if (mActive.IsOpen()) return true;
  // A transport still held here, as StopDataPath leaves one, is closed and released before a new
  // one is made.
  ReleaseTransport();
  IUDP* transport = nullptr;
  if (!CreateTransport("UDP", &transport, mEnv)) return false;
  mpTransport = transport;
  // The proxy kind and server are given before Create makes the socket; a failure of any of the
  // three calls releases the transport.
  if (!mpTransport->SetProxyType(mucProxyKind) ||
      !mpTransport->SetProxyServer(mstrProxyHost.c_str(), musProxyPort, mstrProxyUser.c_str(),
                                   mstrProxyPassword.c_str()) ||
      !mpTransport->Create()) {
    ReleaseTransport();
    return false;
  }
  // A larger buffer rides out a burst of video; a refusal is not fatal.
  const int bufferBytes = kReceiveBufferBytes;
  mpTransport->SetSockOpt(SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes));
  // Port 0 starts the search at 4410, so ports 4410 to 4459 are tried; a failed bind or a failed
  // open of the active transfer releases the transport.
  if (!BindFrom(apLocalAddress, ausPort != 0 ? ausPort : kDefaultBasePort) ||
      !mActive.Open(mpTransport)) {
    ReleaseTransport();
    return false;
  }
  return true;
}

bool CTransfer::BindFrom(const char* apLocalAddress, std::uint16_t ausBasePort) {
  for (int i = 0; i < kBindAttempts; ++i) {
    // E.g. base 65530: ports 65530 to 65535 are tried, then 65536 ends the loop after 6 of the 50
    // attempts.
    const int port = ausBasePort + i;
    if (port > 0xFFFF) break;
    if (mpTransport->Bind(apLocalAddress, static_cast<std::uint16_t>(port))) return true;
  }
  LogLine(*mEnv.mpLog, "CTransfer::Open: no free port among %d from %u", kBindAttempts,
          static_cast<unsigned>(ausBasePort));
  return false;
}

// Only the active transfer's time thread is stopped here; the transport stays held until Close or
// the next Open releases it.
void CTransfer::StopDataPath() { mActive.StopTimeThread(); }

void CTransfer::Close() {
  // The active transfer is closed while the transport it was opened on still exists; only then is
  // the transport closed and released.
  mActive.Close();
  ReleaseTransport();
}

void CTransfer::ReleaseTransport() {
  // Does nothing without a transport, so the destructor, Close and the failure paths of Open may
  // all call it.
  if (mpTransport == nullptr) return;
  mpTransport->Close();
  mpTransport->Release();
  mpTransport = nullptr;
}

void CTransfer::SetProxy(std::uint8_t aucKind, const char* apHost, std::uint16_t ausPort,
                         const char* apUser, const char* apPassword) {
  mucProxyKind = aucKind;
  // A null host becomes empty, while a null user or password keeps the value already set.
  mstrProxyHost = apHost != nullptr ? apHost : "";
  musProxyPort = ausPort;
  if (apUser != nullptr) mstrProxyUser = apUser;
  if (apPassword != nullptr) mstrProxyPassword = apPassword;
}

void CTransfer::SetTransferClosedCallBack(ClosedCallback apCallback, void* apContext) {
  mpClosedCallback = apCallback;
  mpClosedContext = apContext;
}

bool CTransfer::Configure(std::uint8_t /*aucMode*/, std::uint32_t /*auiToken*/,
                          std::uint64_t /*aui64UserId*/, std::uint64_t /*aui64RoomId*/) {
  return false;
}

bool CTransfer::SetPeerSwitch(std::uint8_t /*aucValue*/) { return true; }

bool CTransfer::SetTransferFlags(std::uint8_t /*aucFirst*/, std::uint8_t /*aucSecond*/) {
  return true;
}

bool CTransfer::SetTransferTunables() { return true; }

}  // namespace avs
