// Input: byte 0 picks the payload type (bit 0: mic notice, else control
// packet) and the join form (bit 1: with a name); bytes 1-2 are the RTP
// sequence number; the rest is the payload. Every layout reads it; what
// reads writes back to the same bytes, for the length it read. Then the
// connection's receive handler takes it, twice.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "avs/server/ControlPackets.h"
#include "avs/server/RtpCommunication.h"
#include "fuzz/avs/FuzzSupport.h"
#include "testbed/NullEndPoint.h"

namespace {

// Takes every send, so that answers and acknowledgements run their course.
class SinkEndPoint final : public testbed::NullEndPoint {
 public:
  bool IsOpen() override { return true; }
  bool SendControlPacket(const char*, std::uint16_t, std::uint8_t, std::span<const std::uint8_t> aData,
                         std::int32_t, std::int32_t) override {
    Check(!aData.empty() && aData.size() <= 2048);
    return true;
  }
};

std::int32_t OnEvent(void*, std::int32_t, const void* apData) {
  Check(apData != nullptr);
  return 0;
}

// Reads `aPayload` with the layout of `Record`; when it reads, writing the
// record again gives a whole packet, the same bytes as a whole packet read
// (its type aside, which the reader does not compare).
template <typename Record>
void ReadAndWriteBack(std::span<const std::uint8_t> aPayload, std::size_t auiFullSize) {
  Record record;
  const std::int32_t read = avs::DeserializeControl(record, aPayload);
  Check(read == 1 || read == -1);
  if (read != 1) return;
  std::array<std::uint8_t, 2048> buffer{};
  const std::int32_t written = avs::SerializeControl(record, buffer);
  Check(written == static_cast<std::int32_t>(auiFullSize));
  if (aPayload.size() < auiFullSize) return;
  for (std::size_t i = 2; i < auiFullSize; ++i) Check(buffer[i] == aPayload[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  if (auiSize < 3) return 0;
  const bool micNotice = (apData[0] & 1) != 0;
  const bool named = (apData[0] & 2) != 0;
  const auto sequence = static_cast<std::uint16_t>(apData[1] | apData[2] << 8);
  const std::span<const std::uint8_t> payload(apData + 3, auiSize - 3);

  ReadAndWriteBack<avs::STRU_AVS_ALIVE>(payload, 16);
  ReadAndWriteBack<avs::STRU_AVS_PACKET_2>(payload, 20);
  ReadAndWriteBack<avs::STRU_AVS_PACKET_3>(payload, 9);
  ReadAndWriteBack<avs::STRU_AVS_PACKET_4>(payload, 10);
  ReadAndWriteBack<avs::STRU_AVS_PACKET_5>(payload, 10);
  ReadAndWriteBack<avs::STRU_AVS_PACKET_10>(payload, 12);
  ReadAndWriteBack<avs::STRU_AVS_JOIN_RQ>(payload, 16);
  ReadAndWriteBack<avs::STRU_AVS_PACKET_20>(payload, 23);
  ReadAndWriteBack<avs::STRU_AVS_JOIN_STATE>(payload, 12);
  ReadAndWriteBack<avs::STRU_AVS_JOIN_RS>(payload, 16);
  ReadAndWriteBack<avs::STRU_AVS_LEAVE>(payload, 14);
  ReadAndWriteBack<avs::STRU_AVS_ALIVE_RS>(payload, 20);
  ReadAndWriteBack<avs::STRU_AVS_TOKEN_NOTIFY>(payload, 24);
  ReadAndWriteBack<avs::STRU_AVS_RECV_STATE_RQ>(payload, 30);
  ReadAndWriteBack<avs::STRU_AVS_RECV_STATE_RS>(payload, 30);
  ReadAndWriteBack<avs::STRU_AVS_JOIN_NAME_RS>(payload, 84);
  ReadAndWriteBack<avs::STRU_AVS_JOIN_NAME_RQ>(payload, 84);
  ReadAndWriteBack<avs::STRU_AVS_MIC_NOTIFY_RS>(payload, 14);

  static NullLog log;
  static ManualClock clock;
  static SinkEndPoint endPoint;
  avs::CRtpCommunication connection(avs::SEnv{.mpClock = &clock, .mpLog = &log});
  connection.SetEventCallBack(&OnEvent, nullptr);
  if (named) {
    connection.SetLoginName(1, "fuzz", 2);
  } else {
    connection.SetToken(1);
  }
  // A user id the input can name: 1.
  Check(connection.Attach(&endPoint, 1, 9, "127.0.0.1", 5000));
  const std::uint8_t payloadType = micNotice ? 106 : 104;
  for (int round = 0; round < 2; ++round) {
    avs::CRtpCommunication::OnControlPacket(&connection, payload.data(),
                                            static_cast<std::int32_t>(payload.size()), sequence,
                                            "127.0.0.1", 5000, 0, payloadType);
  }
  connection.Disconnect();
  return 0;
}
