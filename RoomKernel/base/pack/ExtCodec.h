#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

// The extensible encoding of the room messages 5571 to 5591: fixed-width
// little-endian integers, length-prefixed strings and arrays, nested records
// that carry their own length, and tagged fields that a reader which does not
// know them skips.
//
//   integer          1, 2, 4 or 8 bytes, little-endian
//   buffer           uint32 byte length L, then L bytes
//   String<N>        a buffer of characters (no terminator on the wire)
//   Array<T,N>       a buffer of count x wire size of T, the items' bytes
//   nested record    uint32 body length B, then B bytes: fixed fields, then
//                    tagged fields up to the end of the B bytes
//   extension block  uint32 length E, then E bytes of tagged fields
//   tagged field     tag byte (field number << 3 | wire type), then the value
//
// Records are loaded from a Reader and saved into a Writer by one field list
// (a record's `Fields`), so a save mirrors its load field for field.
namespace Dp {

// Wire types of a tagged field or of a list schema entry; 5 to 7 carry no
// bytes.
enum WireType : std::uint8_t {
  kWireByte = 0,
  kWireWord = 1,
  kWireDword = 2,
  kWireQword = 3,
  kWireBuffer = 4,
};
inline constexpr unsigned kTagFieldShift = 3;
inline constexpr std::uint8_t kTagWireMask = 0x07;

constexpr std::uint8_t MakeTag(unsigned auiField, WireType aType) {
  return static_cast<std::uint8_t>(auiField << kTagFieldShift | aType);
}

// Bytes the writer holds before it moves to growable storage, and what it
// reserves when it does.
inline constexpr std::uint32_t kWriterInlineBytes = 8192;
inline constexpr std::uint32_t kWriterHeapReserve = 16384;

// Most wire types a list's schema keeps.
inline constexpr std::size_t kMaxSchemaEntries = 32;

// A text of at most N characters, kept zero-terminated.
template <std::size_t N>
struct String {
  std::uint32_t muiLength = 0;
  char mszText[N + 1] = {};

  // Takes `apText` (may be null), cut to N characters.
  void assign(const char* apText) {
    const std::size_t length = apText == nullptr ? 0 : strnlen(apText, N);
    std::memcpy(mszText, apText == nullptr ? "" : apText, length);
    mszText[length] = '\0';
    muiLength = static_cast<std::uint32_t>(length);
  }
  const char* c_str() const { return mszText; }
};

// Up to N items; `muiCount` of them are in use.
template <typename T, std::size_t N>
struct Array {
  static constexpr std::size_t kCapacity = N;
  std::uint32_t muiCount = 0;
  std::array<T, N> mItems{};
};

// A view of `muiCount` items inside the reader's bytes (no copy).
template <typename T>
struct Buffer {
  const std::uint8_t* mpData = nullptr;
  std::uint32_t muiCount = 0;
};

namespace detail {

template <typename T>
concept WireInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Array items are integers or small records that say how they look on the
// wire (`kWireSize`, `from_wire`, `to_wire`).
template <typename T>
constexpr std::uint32_t WireSize() {
  if constexpr (WireInteger<T>) {
    return sizeof(T);
  } else {
    return T::kWireSize;
  }
}

template <WireInteger T>
T LoadLe(const std::uint8_t* apBytes) {
  std::make_unsigned_t<T> value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(apBytes[i])
                                                  << (8 * i));
  }
  return static_cast<T>(value);
}

template <WireInteger T>
void StoreLe(T aValue, std::uint8_t* apBytes) {
  const auto value = static_cast<std::make_unsigned_t<T>>(aValue);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    apBytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

template <typename T>
T DecodeItem(const std::uint8_t* apBytes) {
  if constexpr (WireInteger<T>) {
    return LoadLe<T>(apBytes);
  } else {
    return T::from_wire(apBytes);
  }
}

template <typename T>
void EncodeItem(const T& aItem, std::uint8_t* apBytes) {
  if constexpr (WireInteger<T>) {
    StoreLe<T>(aItem, apBytes);
  } else {
    aItem.to_wire(apBytes);
  }
}

}  // namespace detail

class Reader;
class Writer;

// A record that loads itself from a reader and saves itself into a writer.
template <typename R>
concept Record = requires(R& aRecord, const R& aConst, Reader& aReader, Writer& aWriter) {
  { aRecord.load(aReader) } -> std::same_as<bool>;
  aConst.save(aWriter);
};

// Reads one message from a received body. The first read that lacks bytes
// clears ok() and leaves the position where that value began; every later
// read does nothing. The bytes must outlive the reader.
class Reader {
 public:
  static constexpr bool kLoading = true;

  Reader(const void* apData, std::uint32_t auiLength)
      : mpData(static_cast<const std::uint8_t*>(apData)), muiLength(auiLength) {}

  bool ok() const { return mbOk; }
  std::uint32_t pos() const { return muiPos; }

  template <detail::WireInteger T>
  void field(T& aValue) {
    const std::uint8_t* bytes = Take(sizeof(T));
    if (mbOk) {
      aValue = detail::LoadLe<T>(bytes);
    }
  }

  // Points `aBuffer` at the next buffer's bytes and steps past them.
  template <typename T>
  void field(Buffer<T>& aBuffer) {
    const std::uint32_t start = muiPos;
    std::uint32_t length = 0;
    field(length);
    const std::uint8_t* bytes = Take(length);
    if (!mbOk) {
      Rewind(start);
      return;
    }
    aBuffer.mpData = bytes;
    aBuffer.muiCount = length / detail::WireSize<T>();
  }

  // A longer text is cut to N characters.
  template <std::size_t N>
  void field(String<N>& aText) {
    Buffer<char> text;
    field(text);
    if (!mbOk) {
      return;
    }
    const std::uint32_t kept = std::min<std::uint32_t>(text.muiCount, N);
    std::memcpy(aText.mszText, text.mpData, kept);
    aText.mszText[kept] = '\0';
    aText.muiLength = kept;
  }

  // Items beyond N are stepped over.
  template <typename T, std::size_t N>
  void field(Array<T, N>& aArray) {
    Buffer<T> items;
    field(items);
    if (!mbOk) {
      return;
    }
    const std::uint32_t kept = std::min<std::uint32_t>(items.muiCount, N);
    for (std::uint32_t i = 0; i < kept; ++i) {
      aArray.mItems[i] = detail::DecodeItem<T>(items.mpData + i * detail::WireSize<T>());
    }
    aArray.muiCount = kept;
  }

  template <Record R>
  void field(R& aRecord) {
    aRecord.load(*this);
  }

  // A message's trailing extension block: its length, then tagged fields
  // that this reader does not know.
  void extension();

  // Steps over one value of the given wire type.
  void skip_value(std::uint8_t aucWireType);
  // Steps over tagged fields until the position reaches `auiEnd`.
  void skip_tagged(std::uint64_t auiEnd);

 private:
  // The next `auiCount` bytes, consumed; null (and ok cleared, position
  // kept) when they are not all there or an earlier read failed. Callers
  // that may take 0 bytes test ok(), not the pointer.
  const std::uint8_t* Take(std::uint32_t auiCount) {
    if (!mbOk || auiCount > muiLength - muiPos) {
      mbOk = false;
      return nullptr;
    }
    const std::uint8_t* bytes = mpData + muiPos;
    muiPos += auiCount;
    return bytes;
  }
  void Rewind(std::uint32_t auiPos) { muiPos = auiPos; }

  const std::uint8_t* const mpData;
  const std::uint32_t muiLength;
  std::uint32_t muiPos = 0;
  bool mbOk = true;
};

// Builds one message. Small messages stay in an inline buffer; a message
// that reaches kWriterInlineBytes moves to growable storage. Writing never
// fails.
class Writer {
 public:
  static constexpr bool kLoading = false;

  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void put(const void* apBytes, std::uint32_t auiCount);
  // Reserves `auiCount` bytes (zeroed) to be filled in later.
  void skip(std::uint32_t auiCount);

  std::uint32_t size() const {
    return OnHeap() ? static_cast<std::uint32_t>(mvecHeap.size()) : muiInlineCount;
  }
  const std::uint8_t* data() const { return OnHeap() ? mvecHeap.data() : mInline.data(); }
  // True once the message has outgrown the inline buffer.
  bool OnHeap() const { return !mvecHeap.empty(); }

  template <detail::WireInteger T>
  void field(const T& aValue) {
    detail::StoreLe<T>(aValue, Extend(sizeof(T)));
  }

  template <std::size_t N>
  void field(const String<N>& aText) {
    const std::uint32_t length = std::min<std::uint32_t>(aText.muiLength, N);
    field(length);
    put(aText.mszText, length);
  }

  template <typename T, std::size_t N>
  void field(const Array<T, N>& aArray) {
    const std::uint32_t count = std::min<std::uint32_t>(aArray.muiCount, N);
    const std::uint32_t itemSize = detail::WireSize<T>();
    field(static_cast<std::uint32_t>(count * itemSize));
    std::uint8_t* bytes = Extend(count * itemSize);
    for (std::uint32_t i = 0; i < count; ++i) {
      detail::EncodeItem<T>(aArray.mItems[i], bytes + i * itemSize);
    }
  }

  template <Record R>
  void field(const R& aRecord) {
    aRecord.save(*this);
  }

  // An empty extension block.
  void extension() { field(std::uint32_t{0}); }

  // A length placeholder: BeginLength() remembers where the length goes and
  // reserves it; EndLength() stores the bytes written since.
  std::uint32_t BeginLength();
  void EndLength(std::uint32_t auiAt);

 private:
  // Room for `auiCount` more bytes at the end of the message.
  std::uint8_t* Extend(std::uint32_t auiCount);
  std::uint8_t* MutableData() { return OnHeap() ? mvecHeap.data() : mInline.data(); }

  std::vector<std::uint8_t> mvecHeap;
  std::uint32_t muiInlineCount = 0;
  std::array<std::uint8_t, kWriterInlineBytes> mInline;  // first muiInlineCount bytes in use
};

// Loads a nested record: its body length, then `aLoadFixed(reader)` for the
// fixed fields, then tagged fields up to the end of the body.
// `aLoadTagged(reader, field number)` reads a field it knows and returns
// true, or returns false to have the field skipped by its wire type.
template <typename LoadFixed, typename LoadTagged>
bool load_nested(Reader& aReader, LoadFixed&& aLoadFixed, LoadTagged&& aLoadTagged) {
  std::uint32_t bodyLength = 0;
  aReader.field(bodyLength);
  const std::uint64_t end = std::uint64_t{aReader.pos()} + bodyLength;
  aLoadFixed(aReader);
  while (aReader.ok() && aReader.pos() < end) {
    std::uint8_t tag = 0;
    aReader.field(tag);
    if (aReader.ok() && !aLoadTagged(aReader, tag >> kTagFieldShift)) {
      aReader.skip_value(tag & kTagWireMask);
    }
  }
  return aReader.ok();
}

// A nested record with no tagged field that this side knows.
template <typename LoadFixed>
bool load_nested(Reader& aReader, LoadFixed&& aLoadFixed) {
  return load_nested(aReader, aLoadFixed, [](Reader&, unsigned) { return false; });
}

// Saves a nested record: a length placeholder around `aSaveBody(writer)`.
template <typename SaveBody>
void save_nested(Writer& aWriter, SaveBody&& aSaveBody) {
  const std::uint32_t at = aWriter.BeginLength();
  aSaveBody(aWriter);
  aWriter.EndLength(at);
}

// A list with a type schema: uint32 item count, an Array<uint8,32> of the
// wire types of the untagged extra fields behind each item's fixed fields,
// then the items as nested records. T has `load_fixed` and `save_fixed`.
//
// Keeps the first N items and reads and drops the rest. False when an item
// is short of bytes or its extra fields do not end exactly at its body's
// end; the items kept before it stay.
template <typename T, std::size_t N>
bool load_some(Reader& aReader, Array<T, N>& aList) {
  aList.muiCount = 0;
  std::uint32_t count = 0;
  Array<std::uint8_t, kMaxSchemaEntries> schema;
  aReader.field(count);
  aReader.field(schema);
  if (!aReader.ok()) {
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t bodyLength = 0;
    aReader.field(bodyLength);
    const std::uint64_t end = std::uint64_t{aReader.pos()} + bodyLength;
    T item{};
    item.load_fixed(aReader);
    if (!aReader.ok()) {
      return false;
    }
    for (std::uint32_t s = 0; s < schema.muiCount; ++s) {
      aReader.skip_value(schema.mItems[s]);
    }
    if (!aReader.ok() || aReader.pos() != end) {
      return false;
    }
    if (aList.muiCount < N) {
      aList.mItems[aList.muiCount++] = item;
    }
  }
  return true;
}

// Writes the count, an empty schema, and each item's fixed fields as a
// nested record.
template <typename T, std::size_t N>
void save_some(Writer& aWriter, const Array<T, N>& aList) {
  const std::uint32_t count = std::min<std::uint32_t>(aList.muiCount, N);
  aWriter.field(count);
  aWriter.field(std::uint32_t{0});
  for (std::uint32_t i = 0; i < count; ++i) {
    save_nested(aWriter, [&](Writer& aInner) { aList.mItems[i].save_fixed(aInner); });
  }
}

// A raw list: uint32 item count, then the items as the record's own nested
// form. Reads at most N items, leaving any further ones unread in the body.
// Returns the number announced but not read, or -1 when an item fails.
template <typename T, std::size_t N>
std::int64_t raw_load_some(Reader& aReader, Array<T, N>& aList) {
  aList.muiCount = 0;
  std::uint32_t count = 0;
  aReader.field(count);
  while (aList.muiCount < count && aList.muiCount < N) {
    T item{};
    if (!item.load(aReader)) {
      return -1;
    }
    aList.mItems[aList.muiCount++] = item;
  }
  return std::int64_t{count} - aList.muiCount;
}

template <typename T, std::size_t N>
void raw_save_some(Writer& aWriter, const Array<T, N>& aList) {
  const std::uint32_t count = std::min<std::uint32_t>(aList.muiCount, N);
  aWriter.field(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    aList.mItems[i].save(aWriter);
  }
}

}  // namespace Dp
