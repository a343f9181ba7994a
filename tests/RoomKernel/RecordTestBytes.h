#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Byte helpers for the room record tests. Golden bodies are written out by
// hand; these little-endian writers build the damaged variants (long texts,
// wrong counts) independently of the serializer under test.
namespace recordtest {

using Bytes = std::vector<std::uint8_t>;

inline void Append(Bytes& aOut, const Bytes& aMore) {
  aOut.insert(aOut.end(), aMore.begin(), aMore.end());
}

inline Bytes Cat(std::initializer_list<Bytes> aParts) {
  Bytes out;
  for (const Bytes& part : aParts) Append(out, part);
  return out;
}

template <typename T>
Bytes Le(T aValue) {
  Bytes out;
  auto value = static_cast<std::uint64_t>(aValue);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return out;
}
inline Bytes U8(std::uint8_t aValue) { return Le(aValue); }
inline Bytes U16(std::uint16_t aValue) { return Le(aValue); }
inline Bytes I16(std::int16_t aValue) { return Le(aValue); }
inline Bytes U32(std::uint32_t aValue) { return Le(aValue); }
inline Bytes I32(std::int32_t aValue) { return Le(aValue); }
inline Bytes I64(std::int64_t aValue) { return Le(aValue); }

inline Bytes Raw(const std::string& aText) { return Bytes(aText.begin(), aText.end()); }
// A text field: a uint16 count and the bytes.
inline Bytes Text(const std::string& aText) {
  return Cat({U16(static_cast<std::uint16_t>(aText.size())), Raw(aText)});
}

// Fills a record's text field; the text must fit.
template <std::size_t S>
void SetText(char (&aField)[S], const std::string& aText) {
  ASSERT_LT(aText.size(), S);
  std::copy(aText.begin(), aText.end(), aField);
  aField[aText.size()] = '\0';
}

inline const char* Data(const Bytes& aBytes) {
  return reinterpret_cast<const char*>(aBytes.data());
}
inline int Size(const Bytes& aBytes) { return static_cast<int>(aBytes.size()); }

// Packs into the senders' 6144-byte buffer; empty when Pack fails.
template <typename R>
Bytes Pack(R& aRecord, int aiCapacity = 6144) {
  std::vector<char> buffer(static_cast<std::size_t>(aiCapacity));
  const int length = aRecord.Pack(buffer.data(), aiCapacity);
  if (length < 0) return {};
  return Bytes(buffer.begin(), buffer.begin() + length);
}

// Unpacks a body as record R and returns Unpack's result.
template <typename R>
int UnpackAs(const Bytes& aBody) {
  R record;
  return record.Unpack(Data(aBody), Size(aBody));
}

// A record the client sends, with the body it must pack to.
struct SendCase {
  std::string name;
  Bytes golden;
  std::function<Bytes(int)> pack;       // packs into the given capacity
  std::function<Bytes(const Bytes&)> repack;  // unpacks, then packs again
};

template <typename R>
SendCase Send(std::string aName, R aRecord, Bytes aGolden) {
  return SendCase{std::move(aName), std::move(aGolden),
                  [aRecord](int aiCapacity) mutable { return Pack(aRecord, aiCapacity); },
                  [](const Bytes& aBody) {
                    R record;
                    if (record.Unpack(Data(aBody), Size(aBody)) != 1) return Bytes{};
                    return Pack(record);
                  }};
}

// Golden bytes both ways: packing gives exactly the body, every smaller
// buffer makes Pack fail rather than send a cut record, and the body reads
// back into a record that packs the same.
inline void CheckSendCases(const std::vector<SendCase>& aCases) {
  for (const SendCase& sendCase : aCases) {
    SCOPED_TRACE(sendCase.name);
    EXPECT_EQ(sendCase.pack(6144), sendCase.golden);
    for (int capacity = 0; capacity < Size(sendCase.golden); ++capacity) {
      EXPECT_TRUE(sendCase.pack(capacity).empty()) << "capacity " << capacity;
    }
    EXPECT_EQ(sendCase.repack(sendCase.golden), sendCase.golden);
  }
}

// A body the client receives and what its fields must read as.
struct ReceiveCase {
  std::string name;
  Bytes golden;
  std::function<void(const Bytes&)> check;  // unpacks and checks the fields
  std::function<int(const Bytes&)> unpack;  // unpacks only, for the sweeps
};

template <typename R>
ReceiveCase Receive(std::string aName, Bytes aGolden, std::function<void(const R&)> aCheck) {
  return ReceiveCase{std::move(aName), std::move(aGolden),
                     [aCheck](const Bytes& aBody) {
                       R record;
                       ASSERT_EQ(record.Unpack(Data(aBody), Size(aBody)), 1);
                       aCheck(record);
                     },
                     UnpackAs<R>};
}

inline void CheckReceiveCases(const std::vector<ReceiveCase>& aCases) {
  for (const ReceiveCase& receiveCase : aCases) {
    SCOPED_TRACE(receiveCase.name);
    receiveCase.check(receiveCase.golden);
  }
}

// Every prefix of every body either reads (fields the prefix lacks stay
// zero) or fails; none reads past the prefix, which lives in a buffer of
// exactly its own size so that ASan sees any overrun.
inline void CheckEveryPrefix(const std::vector<ReceiveCase>& aCases) {
  for (const ReceiveCase& receiveCase : aCases) {
    SCOPED_TRACE(receiveCase.name);
    for (std::size_t length = 0; length <= receiveCase.golden.size(); ++length) {
      const Bytes prefix(receiveCase.golden.begin(), receiveCase.golden.begin() + length);
      const int result = receiveCase.unpack(prefix);
      EXPECT_TRUE(result == 1 || result == -1) << "length " << length << " gave " << result;
    }
  }
}

}  // namespace recordtest
