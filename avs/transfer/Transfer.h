#pragma once

#include <cstdint>
#include <string>

#include "avs/base/Env.h"
#include "avs/transfer/TransferInterface.h"
#include "avs/transfer/ZellTransfer.h"

namespace avs {

class CRandom;
class IUDP;

// The endpoint's transfer layer: its one datagram transport, the proxy
// settings for it, and the active transfer that moves the datagrams
// (CZellTransfer).
//
// Lifecycle: constructed → Open (transport bound, threads running) →
// StopDataPath (threads joined, transport side closed, peers and streams
// kept) → Close (transport released) → Open again.
//
// Threads: SetRecvCallBack, Open, StopDataPath, Close and SetProxy belong
// to the endpoint's thread and must not run while another thread sends;
// the ITransfer operations may come from any thread.
class CTransfer final : public ITransfer {
 public:
  // Ports tried from the base port on, when the one asked for is taken.
  static constexpr int kBindAttempts = 50;
  // The base port when the endpoint asks for port 0.
  static constexpr std::uint16_t kDefaultBasePort = 4410;
  static constexpr int kReceiveBufferBytes = 65536;

  using ClosedCallback = void (*)(void* apContext);

  // `aRandom` is the engine's generator. `aEnv`'s objects and `aRandom`
  // must outlive the transfer.
  CTransfer(const SEnv& aEnv, CRandom& aRandom);
  // Close.
  ~CTransfer();
  CTransfer(const CTransfer&) = delete;
  CTransfer& operator=(const CTransfer&) = delete;

  // ITransfer
  std::uint16_t GetBoundPort() override;
  std::string GetLastLocalAddress() override;
  std::int32_t FireEvent(std::int16_t asKind, const void* apData) override;
  bool SendRtpData(const char* apAddress, std::uint16_t ausPort, std::uint8_t aucDirect,
                   const CRtpPacket& aPacket) override;
  bool SendControlData(const char* apAddress, std::uint16_t ausPort, std::uint8_t aucDirect,
                       std::span<const std::uint8_t> aPayload, std::int32_t aiCopies,
                       std::int32_t aiAttempts) override;
  bool SendRawData(std::span<const std::uint8_t> aData, const char* apAddress,
                   std::uint16_t ausPort, std::uint8_t aucDirect) override;
  bool AddPeer(std::uint64_t aui64PeerId) override;
  bool SetPeerAddress(std::uint64_t aui64PeerId, const char* apAddress, std::uint16_t ausPort,
                      std::uint8_t aucDirect) override;
  void RemovePeer(std::uint64_t aui64PeerId) override;
  bool AddRecvStream(std::uint64_t aui64PeerId, std::uint32_t auiSsrc, std::uint8_t aucKind,
                     std::int32_t aiRingSize, std::uint8_t aucMode) override;
  void RemoveRecvStream(std::uint32_t auiSsrc, std::uint8_t aucMode) override;
  bool AddSendStream(std::uint32_t auiSsrc, std::uint8_t aucKind,
                     std::int32_t aiRingSize) override;
  void RemoveSendStream(std::uint32_t auiSsrc, std::uint8_t aucKind) override;
  void ReportLoss(std::uint8_t aucCount, std::uint8_t aucKind) override;
  void SetEventCallBack(TransferEventCallback apCallback, void* apContext) override;
  std::uint16_t GetPort() override;

  // The session's handler of received datagrams; set before Open.
  void SetRecvCallBack(TransferRecvHandler apHandler, void* apContext);
  // Makes a datagram transport with the proxy settings, binds it on
  // `apLocalAddress` (null: any) at the first free port from `ausPort` (0:
  // 4410) on, 50 ports at most, and opens the active transfer on it. True
  // when open already. A failure leaves nothing open.
  bool Open(const char* apLocalAddress, std::uint16_t ausPort);
  bool IsOpen() const { return mActive.IsOpen(); }
  void StopDataPath();
  void Close();
  // Taken by the next Open. `apUser` null keeps the user and password.
  void SetProxy(std::uint8_t aucKind, const char* apHost, std::uint16_t ausPort,
                const char* apUser, const char* apPassword);
  // Kept; this layer never closes on its own, so it never calls it.
  void SetTransferClosedCallBack(ClosedCallback apCallback, void* apContext);
  // The layer takes no configuration: always false.
  bool Configure(std::uint8_t aucMode, std::uint32_t auiToken, std::uint64_t aui64UserId,
                 std::uint64_t aui64RoomId);
  // Nothing here depends on these; true.
  bool SetPeerSwitch(std::uint8_t aucValue);
  bool SetTransferFlags(std::uint8_t aucFirst, std::uint8_t aucSecond);
  bool SetTransferTunables();

  // The transport while one is made (between Open and Close), else null.
  IUDP* GetTransport() { return mpTransport; }
  CZellTransfer& Active() { return mActive; }

 private:
  // Binds the transport at the first free port from the base port.
  bool BindFrom(const char* apLocalAddress, std::uint16_t ausBasePort);
  void ReleaseTransport();

  const SEnv mEnv;
  CZellTransfer mActive;
  IUDP* mpTransport = nullptr;

  std::uint8_t mucProxyKind = 0;
  std::string mstrProxyHost;
  std::uint16_t musProxyPort = 0;
  std::string mstrProxyUser;
  std::string mstrProxyPassword;  // never logged

  ClosedCallback mpClosedCallback = nullptr;
  void* mpClosedContext = nullptr;
};

}  // namespace avs
