#pragma once

#include <cstdint>

#include "RoomKernel/base/CBlowfish.h"
#include "RoomKernel/base/Lock.h"

// Result codes of the frame codecs.
enum NetPackResult : int {
  kNetPackIncomplete = 0,    // Unpack: wait for more bytes
  kNetPackTaken = 1,         // Unpack: one frame taken
  kNetPackTooLong = -1,      // Pack: body too long for the frame or the output
  kNetPackNoRoom = -2,       // Pack: frame longer than the output
  kNetPackBadHead = -3,      // Unpack: head bytes wrong (Pack: enciphering failed)
  kNetPackBadTail = -5,      // Unpack: tail bytes wrong
  kNetPackBadLength = -6,    // Unpack: trailing length differs
  kNetPackBadCipher = -7,    // Unpack: deciphering failed
  kNetPackOversize = -8,     // Unpack: frame announces more than the output holds
};

// Turns a body into a frame and takes the first complete frame off the front
// of a receive cache.
class CNetPack {
 public:
  // The receive loop extracts frames only while it holds more bytes than this.
  static constexpr int kMinFrameLength = 13;

  virtual ~CNetPack() = default;
  virtual bool CheckPack() { return true; }
  // Writes one frame for `apBody` into `apOut`. On success stores the frame
  // length in `*apCapacity` (which holds the room in `apOut` on entry) and
  // returns it; on failure returns a negative code and leaves it unchanged.
  virtual int Pack(const char* apBody, int aiBodyLength, char* apOut, int* apCapacity) = 0;
  // Looks at the first frame of `apData`: kNetPackTaken with the body in
  // `apOut` (`*apOutLength` holds its capacity on entry and the body length
  // on return) and the frame length in `*apConsumed`; kNetPackIncomplete; or
  // a negative code when the stream is broken. Nothing is written past the
  // capacity; on anything but kNetPackTaken both counts stay as they were
  // (the bytes in `apOut` are then unspecified). A frame announcing more than
  // the capacity is refused as soon as its length is readable, before the
  // rest arrives.
  virtual int Unpack(const char* apData, int aiDataLength, char* apOut, int* apOutLength,
                     int* apConsumed) = 0;
};

// The room frame: head 01 02 03, cipher length, flag, sequence, Blowfish
// cipher, tail 04 05 06, cipher length again (little-endian).
class CNetPackCRS final : public CNetPack {
 public:
  CNetPackCRS();  // keyed with the room-frame key
  int Pack(const char* apBody, int aiBodyLength, char* apOut, int* apCapacity) override;
  int Unpack(const char* apData, int aiDataLength, char* apOut, int* apOutLength,
             int* apConsumed) override;

 private:
  COCriticalSection mLock;
  std::uint16_t musSequence = 0;  // guarded by mLock; numbers every frame sent
  CBlowfish mBlowfish;
};

// The push frame: head 03, big-endian total length, two zero bytes, the
// payload, tail 07. No cipher.
class CNetPackMPS final : public CNetPack {
 public:
  int Pack(const char* apBody, int aiBodyLength, char* apOut, int* apCapacity) override;
  int Unpack(const char* apData, int aiDataLength, char* apOut, int* apOutLength,
             int* apConsumed) override;
};
