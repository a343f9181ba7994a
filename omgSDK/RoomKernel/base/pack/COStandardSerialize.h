#pragma once

#include <cstddef>
#include <cstdint>

// Moves the fields of one account record in or out of a body, in wire order;
// a record's Serialize routine makes the same calls in both directions.
//
// Integers are little-endian with their natural width; a bool is one byte,
// 0 or 1. A text field of size S is a uint16 count n < S and the n bytes,
// without the terminating zero (in memory a zero-terminated char[S]).
//
// Storing: a field that does not fit what is left, or a text of S or more
// characters, fails the record; nothing is written after it and the caller
// does not send it (a record is never sent cut short).
// Loading: a record may end early (an older or newer peer): the first field
// that the bytes left cannot hold, and every field behind it, keep the values
// the caller zeroed them to. A text whose count is not below its field size
// or runs past the end, or a list count that the bytes left cannot hold,
// fails the record: the bytes behind it could not be trusted to be where the
// later fields are.
class COStandardSerialize {
 public:
  enum Mode : int { kLoad = 0, kStore = 1 };

  // Starts at position 0. Storing writes into `apBuffer`; loading reads it.
  void Init(char* apBuffer, int aiLength, int aiMode);
  // Starts loading `aiLength` bytes at position 0.
  void Init(const char* apBuffer, int aiLength);

  // Each returns 1, or -1 when the field was not moved.
  int Serialize(std::uint8_t& aValue);
  int Serialize(std::uint16_t& aValue);
  int Serialize(std::uint32_t& aValue);
  int Serialize(std::int32_t& aValue);
  int Serialize(std::int64_t& aValue);
  int Serialize(bool& abValue);

  // A text field of `ausFieldSize` bytes.
  int SerializeString(char* apText, std::uint16_t ausFieldSize);
  template <std::size_t S>
  int SerializeString(char (&aText)[S]) {
    static_assert(S > 0 && S <= 0xFFFF);
    return SerializeString(aText, static_cast<std::uint16_t>(S));
  }

  // `ausCount` raw bytes; the second form also fails when the count exceeds
  // `ausCapacity`, the room at `apBytes`.
  int SerializeBytes(void* apBytes, std::uint16_t ausCount);
  int SerializeBytes(void* apBytes, std::uint16_t ausCount, std::uint16_t ausCapacity);

  // Loading: checks a list count read from the peer before the record makes
  // room for its entries. Fails the record and returns false when `auiCount`
  // entries of at least `auiMinEntrySize` bytes cannot fit what is left.
  bool CheckCount(std::size_t auiCount, std::size_t auiMinEntrySize);

  bool IsLoading() const { return miMode == kLoad; }
  int GetPos() const { return miPos; }
  int Remaining() const { return miLength - miPos; }
  // The record failed: not to be sent (storing) or to be dropped (loading).
  bool Failed() const { return mbFailed; }
  // Loading ran out of bytes before the record's last field.
  bool Ended() const { return mbEnded; }
  // Fails the record for a check the record makes itself.
  void Fail() { mbFailed = true; }

 private:
  template <typename T>
  int MoveInteger(T& aValue);
  // False once the record failed or ended; nothing moves after that.
  bool Active() const { return !mbFailed && !mbEnded; }
  // A field does not fit what is left.
  int Short();

  int miMode = kLoad;
  int miPos = 0;
  char* mpOut = nullptr;       // storing
  const char* mpIn = nullptr;  // loading
  int miLength = 0;
  bool mbFailed = false;
  bool mbEnded = false;
};
