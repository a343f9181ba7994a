#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Moves the fields of one room record in or out of a body, in field order; a
// record's own Serialize routine runs the same calls in both directions.
//
// Integers (1, 2, 4 or 8 bytes) are little-endian. One that does not fit in
// what is left is skipped: when reading it keeps the value the caller cleared
// it to (a record may end early), and so does every field after it, since
// the bytes left are a fragment of the missing one; when writing the record
// is marked failed.
// Texts are a uint16 count and the bytes, without the terminating zero, and
// must stay below their field's size.
//
// Failed() is sticky: once a field could not be moved as a whole, the caller
// drops the record (reading) or does not send it (writing).
class CStandardSerialize {
 public:
  enum Mode : int { kLoad = 0, kStore = 1 };

  // Named rather than overloaded on constness, so that a mutable body meant
  // for reading can never become a writer by accident.
  // Writing into `apBuffer`, which holds `aiCapacity` bytes.
  static CStandardSerialize Writer(char* apBuffer, int aiCapacity) {
    return CStandardSerialize(apBuffer, aiCapacity, kStore);
  }
  // Reading `aiLength` bytes of `apBuffer`.
  static CStandardSerialize Reader(const char* apBuffer, int aiLength) {
    return CStandardSerialize(const_cast<char*>(apBuffer), aiLength, kLoad);
  }

  template <typename T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
  void Serialize(T& aValue) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    MoveScalar(&aValue, sizeof(T));
  }

  // A text field of `aiSize` bytes (room for `aiSize - 1` characters and the
  // zero). Writing: a longer text is cut to at most `aiSize - 1` bytes, on a
  // GB18030 character boundary. Reading: a count of `aiSize` or more, or past
  // the body, fails the record (the text is left empty); a text missing at
  // the end of the body (no room for its count) keeps its value, like an
  // integer. Returns 1, or -1 when the text was not moved.
  int SerializeString(char* apText, int aiSize);
  template <std::size_t S>
  int SerializeString(char (&aText)[S]) {
    return SerializeString(aText, static_cast<int>(S));
  }

  // `aiLength` raw bytes; -1 (and failed) when they pass the end, or when
  // `aiLength` exceeds `aiBound`.
  int SerializeRaw(void* apBytes, int aiLength, int aiBound);
  int SerializeRaw(void* apBytes, int aiLength);

  bool IsLoading() const { return miMode == kLoad; }
  // Bytes written so far, or consumed so far.
  int GetPos() const { return miPos; }
  // Bytes left to read (none once the body has ended inside a field), or
  // room left to write.
  int Remaining() const { return miLength - miPos; }
  bool Failed() const { return mbFailed; }
  // Marks the record failed, for checks a record makes itself (a count that
  // exceeds what is left, say).
  void Fail() { mbFailed = true; }

 private:
  void MoveScalar(void* apValue, int aiSize);
  // Reading: a field ran past the end of the body, so the bytes after
  // miPos are a fragment of it; nothing more is read from them.
  void EndBodyHere();

  CStandardSerialize(char* apBuffer, int aiLength, Mode aeMode);

  int miMode;
  int miPos = 0;
  char* mpBuffer;  // written only in kStore mode
  int miLength;    // reading: the bytes that may still be read, up to the body's end
  bool mbFailed = false;
};
