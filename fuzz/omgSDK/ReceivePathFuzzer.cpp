// Received datagrams through the receive path's bookkeeping: the need-reply
// manager's reply handling and the duplicate filter. The input is a series of
// records {uint8 flags, uint8 seconds to advance, uint16 length, bytes}; bit 0
// of the flags says whether the bytes are a whole enciphered datagram or a
// plain frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "RoomKernel/base/Clock.h"
#include "omgSDK/RoomKernel/base/pack/CRecvPack.h"
#include "omgSDK/RoomKernel/base/pack/CSendPack.h"
#include "omgSDK/RoomKernel/base/pack/CTimeStamp.h"
#include "omgSDK/RoomKernel/base/pack/cneedreplypackmng.h"

namespace {

void Check(bool abCondition) {
  if (!abCondition) std::abort();
}

class CFuzzClock final : public IClock {
 public:
  std::int64_t NowMs() const override { return miNowMs; }
  void Advance(std::int64_t aiMs) { miNowMs += aiMs; }

 private:
  std::int64_t miNowMs = 1'000'000;
};

class CNullSender final : public IOPackSender {
 public:
  void SendPack(CSendPack* /*apPack*/) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  static CFuzzClock clock;
  static CNullSender sender;
  // Never started: its threads stay parked and the input drives it alone.
  static CNeedReplyPackMng manager(&sender, &clock);
  CTimeStamp filter(&clock);
  manager.ClearAll();

  std::size_t offset = 0;
  while (auiSize - offset >= 4) {
    const std::uint8_t flags = apData[offset];
    clock.Advance(static_cast<std::int64_t>(apData[offset + 1]) * 1000);
    std::size_t length = static_cast<std::size_t>(apData[offset + 2] | apData[offset + 3] << 8);
    offset += 4;
    if (length > auiSize - offset) length = auiSize - offset;
    const char* bytes = reinterpret_cast<const char*>(apData + offset);
    offset += length;

    CRecvPack pack("127.0.0.1", 8007);
    const int iResult =
        (flags & 1) != 0
            ? pack.UnpackDatagram(bytes, length)
            : pack.UnpackFrame(bytes, static_cast<std::uint16_t>(length), nullptr, false);
    if (iResult != 1) {
      continue;
    }
    // Something is pending under this number, as if a request had gone out.
    CSendPack request("127.0.0.1", 8007, "\x66\x00", 2, pack.GetSeq(), 0, 2, true, 1, "", 102);
    manager.AddNeedReplyPack(request);
    const bool bBareAck = manager.OnRecvPack(pack);
    const std::uint8_t type = pack.GetReplyType();
    Check(bBareAck == (type == 2));
    Check(manager.PendingCount() == ((type == 1 || type == 2) ? 0u : 1u));
    manager.RemovePack(pack.GetSeq());
    if (bBareAck) {
      continue;
    }
    filter.Check(&pack);
    Check(filter.Check(&pack) == -1);  // seen a moment ago
  }
  return 0;
}
