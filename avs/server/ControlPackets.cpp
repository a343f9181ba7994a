/*
 * Gives each control record its wire layout as one Body method: the order of its stream calls is
 * the order of fields after the type, and the same method serves SerializeControl and
 * DeserializeControl. Trailing fields a packet may omit sit inside Optional, so a short packet
 * still reads or writes successfully.
 */
#include "avs/server/ControlPackets.h"

namespace avs {

void STRU_AVS_ALIVE::Body(CByteStream& aStream) {
  aStream.U64(&mui64UserId);
  aStream.U16(&musKind);
  // A 12-byte alive reads without error and leaves the token as the record held it.
  aStream.Optional([&] { aStream.U32(&muiToken); });
}

void STRU_AVS_PACKET_2::Body(CByteStream& aStream) {
  aStream.U64(&mui64Value);
  aStream.U16(&musValue1);
  aStream.U16(&musValue2);
  aStream.U16(&musValue3);
  aStream.U32(&muiValue);
}

void STRU_AVS_PACKET_3::Body(CByteStream& aStream) {
  aStream.U8(&mucValue1);
  aStream.U8(&mucValue2);
  aStream.U32(&muiValue);
  aStream.U8(&mucValue3);
}

void STRU_AVS_PACKET_4::Body(CByteStream& aStream) {
  aStream.U32(&muiValue1);
  aStream.U32(&muiValue2);
}

void STRU_AVS_PACKET_5::Body(CByteStream& aStream) { aStream.U64(&mui64Value); }

void STRU_AVS_PACKET_10::Body(CByteStream& aStream) {
  aStream.U64(&mui64Value);
  aStream.Optional([&] { aStream.U16(&musValue); });
}

void STRU_AVS_JOIN_RQ::Body(CByteStream& aStream) {
  // The whole body is optional: a join request of only its type still reads, and fields read
  // before the first missing one are kept.
  aStream.Optional([&] {
    aStream.U64(&mui64UserId);
    aStream.U16(&musConstant);
    aStream.U32(&muiToken);
  });
}

// Same type number as STRU_AVS_JOIN_STATE with another layout; the caller chooses which record
// reads it.
void STRU_AVS_PACKET_20::Body(CByteStream& aStream) {
  aStream.U16(&musValue1);
  aStream.U64(&mui64Value);
  aStream.U8(&mucValue);
  aStream.U32(&muiValue);
  aStream.U16(&musValue2);
  aStream.U16(&musValue3);
  aStream.U16(&musValue4);
}

void STRU_AVS_JOIN_STATE::Body(CByteStream& aStream) {
  aStream.U64(&mui64UserId);
  aStream.U16(&musJoinState);
}

void STRU_AVS_JOIN_RS::Body(CByteStream& aStream) {
  aStream.U64(&mui64UserId);
  aStream.U16(&musJoinState);
  aStream.U32(&muiToken);
}

void STRU_AVS_LEAVE::Body(CByteStream& aStream) {
  aStream.U64(&mui64UserId);
  aStream.Optional([&] { aStream.U32(&muiToken); });
}

void STRU_AVS_ALIVE_RS::Body(CByteStream& aStream) {
  aStream.U64(&mui64UserId);
  aStream.U16(&musValue);
  aStream.U32(&muiValue1);
  aStream.U32(&muiValue2);
}

void STRU_AVS_TOKEN_NOTIFY::Body(CByteStream& aStream) {
  aStream.U64(&mui64UserId);
  aStream.U16(&musJoinState);
  aStream.U32(&muiNewToken);
  aStream.U32(&muiValue1);
  aStream.U32(&muiValue2);
}

// Shared by both receive-state packets: 2 + 8 + 5 × 4 = 30 bytes.
void SAvsRecvStateFields::Body(CByteStream& aStream) {
  aStream.U64(&mui64UserId);
  aStream.U32(&muiMic);
  aStream.U32(&muiChannelId);
  aStream.U32(&muiMediaKind);
  aStream.U32(&muiState);
  aStream.U32(&muiCounter);
}

void STRU_AVS_JOIN_NAME_RS::Body(CByteStream& aStream) {
  aStream.U64(&mui64UserId);
  aStream.U16(&musValue);
  aStream.U32(&muiToken);
  // A fixed 64-byte block, not a counted text, ending at offset 80.
  aStream.Bytes(mName, sizeof(mName), sizeof(mName));
  aStream.U32(&muiJoinState);
}

void STRU_AVS_JOIN_NAME_RQ::Body(CByteStream& aStream) {
  aStream.U64(&mui64UserId);
  aStream.U16(&musConstant);
  aStream.U32(&muiToken);
  aStream.Bytes(mName, sizeof(mName), sizeof(mName));
  aStream.U32(&muiExtraValue);
}

void STRU_AVS_MIC_NOTIFY_RS::Body(CByteStream& aStream) {
  aStream.U64(&mui64UserId);
  aStream.U32(&muiSequence);
}

}  // namespace avs
