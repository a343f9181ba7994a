#pragma once

#include <cstdint>

#include "omgSDK/RoomKernel/base/pack/OFrameFormat.h"

// One account datagram as the kernel keeps it: the fields its frame carries
// (OFrameFormat.h) and the resend bookkeeping of a request that waits for an
// answer. CSendPack and CRecvPack add the two directions. A plain value:
// copies are independent (the resend queue keeps copies).
class COPack {
 public:
  // 0 in every pack the client sends; received: 1 answer to a request,
  // 2 bare acknowledgement, other values a message of the server's own.
  std::uint8_t GetReplyType() const { return mucReplyType; }
  bool GetNeedReply() const { return mbNeedReply; }
  std::uint64_t GetUserId() const { return muiUserId; }
  // Destination port (sent) or source port (received).
  std::uint16_t GetPort() const { return musPort; }
  std::uint16_t GetSeq() const { return musSeq; }
  // Destination host text (sent) or dotted source address (received).
  const char* GetHost() const { return mszHost; }
  // The message id followed by the record.
  const char* GetBody() const { return mBody; }
  std::uint16_t GetBodyLength() const { return musBodyLength; }
  std::uint8_t GetKind() const { return mucKind; }
  // Up to 32 characters, zero-terminated.
  const char* GetSessionKey() const { return mszSessionKey; }
  // The message id written in clear in front of the ciphertext.
  std::uint16_t GetClearMsgId() const { return musClearMsgId; }

  std::int32_t GetResendInterval() const { return miResendInterval; }
  std::int32_t GetRetriesLeft() const { return miRetriesLeft; }
  std::int32_t GetLastSendTime() const { return miLastSendTime; }
  void SetResendInterval(std::int32_t aiSeconds) { miResendInterval = aiSeconds; }
  void SetRetriesLeft(std::int32_t aiRetries) { miRetriesLeft = aiRetries; }
  void SetLastSendTime(std::int32_t aiSeconds) { miLastSendTime = aiSeconds; }

 protected:
  COPack() = default;
  // Copies at most `auiMaxLength` characters of `apHost` (null: empty).
  void AssignHost(const char* apHost, std::size_t auiMaxLength);
  // Copies at most 32 characters of `apKey` (null: empty).
  void AssignSessionKey(const char* apKey);

  std::uint8_t mucReplyType = 0;
  bool mbNeedReply = false;
  std::uint64_t muiUserId = 0;
  std::uint16_t musPort = 0;
  std::uint16_t musSeq = 0;
  char mszHost[omg::kHostCapacity] = {};
  char mBody[omg::kBodyCapacity] = {};
  std::uint16_t musBodyLength = 0;  // never above kBodyCapacity
  std::uint8_t mucKind = 0;
  char mszSessionKey[omg::kSessionKeyLength + 1] = {};
  std::uint16_t musClearMsgId = 0;
  std::int32_t miResendInterval = 0;
  std::int32_t miRetriesLeft = 0;
  std::int32_t miLastSendTime = 0;
};
