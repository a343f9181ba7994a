#pragma once

#include <cstdint>
#include <span>

#include "avs/session/IEndPoint.h"

namespace testbed {

// The endpoint as the engine's upper parts see it, doing nothing: it is
// closed, sends fail, every operation answers false (0, null). Stand-ins
// derive from it and override what they watch.
class NullEndPoint : public avs::IEndPoint {
 public:
  bool Open(std::uint16_t) override { return false; }
  void Close() override {}
  bool IsOpen() override { return false; }
  void StopProcess() override {}
  bool AddSession(std::uint64_t) override { return false; }
  // Session calls succeed at nothing: adding, addressing and capability queries all return false,
  // and the out parameters are left untouched.
  bool SetSessionAddress(std::uint64_t, const char*, std::uint16_t, std::uint8_t) override {
    return false;
  }
  bool SetCapability(std::uint64_t, std::uint32_t) override { return false; }
  bool GetCapability(std::uint64_t, std::uint32_t*) override { return false; }
  void RemoveSession(std::uint64_t) override {}
  bool CreateRecvChannel(std::uint64_t, std::uint32_t, std::uint8_t, const STRU_RECV_CHANNEL_PARAM&,
                         std::uint8_t) override {
    return false;
  }
  void RemoveRecvChannel(std::uint32_t, std::uint8_t) override {}
  bool OpenRecvChannel(std::uint64_t, std::uint32_t, std::uint8_t,
                       const STRU_RECV_CHANNEL_PARAM&) override {
    return false;
  }
  void CloseRecvChannel(std::uint32_t) override {}
  void SetRecvChannelPaused(std::uint32_t, bool) override {}
  std::uint32_t CreateSendChannel(std::uint8_t, STRU_SEND_CHANNEL_PARAM&) override { return 0; }
  std::uint32_t CreateSendChannel(std::uint32_t, std::uint8_t, STRU_SEND_CHANNEL_PARAM&) override {
    return 0;
  }
  void CloseSendChannel(std::uint32_t) override {}
  std::uint8_t GetLastSendChannelSlot() override { return 0; }
  bool GetSendVideoSize(std::int16_t*, std::int16_t*, std::int16_t*) override { return false; }
  bool GetSendVideoFormat(std::uint32_t, std::int16_t*, std::int16_t*, std::int16_t*) override {
    return false;
  }
  bool GetVideoFormat(std::uint32_t, std::int16_t*, std::int16_t*, std::int16_t*) override {
    return false;
  }
  // Frames are refused without being read, so the data pointers may be anything.
  bool SendAudioFrame(std::uint32_t, const std::uint8_t*, std::uint32_t, std::uint64_t) override {
    return false;
  }
  bool SendVideoFrame(std::uint32_t, const std::uint8_t*, std::uint32_t, std::uint64_t) override {
    return false;
  }
  // Unlike the other queries, this reports kVersion rather than 0.
  std::uint32_t GetVersion() override { return kVersion; }
  void SetProxy(std::uint8_t, const char*, std::uint16_t, const char*, const char*) override {}
  bool GetBoundPort(std::uint16_t*) override { return false; }
  bool GetMappedPort(std::uint16_t*) override { return false; }
  // Callers get no transport and must check for nullptr.
  avs::IUDP* GetTransport() override { return nullptr; }
  bool SendControlPacket(const char*, std::uint16_t, std::uint8_t, std::span<const std::uint8_t>,
                         std::int32_t, std::int32_t) override {
    return false;
  }
  bool SendRaw(std::span<const std::uint8_t>, const char*, std::uint16_t) override { return false; }
  // Callbacks and their context pointers are dropped, so nothing is ever reported back through
  // them.
  void SetControlRecvCallBack(avs::ControlRecvCallBack, void*) override {}
  void SetTransferClosedCallBack(avs::CTransfer::ClosedCallback, void*) override {}
  void SetEventCallBack(avs::TransferEventCallback, void*) override {}
  bool Configure(std::uint8_t, std::uint8_t, std::int32_t, std::uint64_t, std::uint64_t,
                 std::uint64_t) override {
    return false;
  }
  bool SetPeerSwitch(std::int32_t) override { return false; }
  bool SetTransferTunables(std::uint32_t, std::uint32_t) override { return false; }
  bool SetTransferFlags(std::uint8_t, std::uint8_t) override { return false; }
};

}  // namespace testbed
