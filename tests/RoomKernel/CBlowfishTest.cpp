#include "RoomKernel/base/CBlowfish.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/base/BlowfishTables.h"
#include "RoomKernel/base/KernelConfig.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The folded key words written out from their closed form: the first byte of
// each group of four falls off the top, the other three land in bits 31-8,
// each sign-extended before it is placed. Deliberately not the loop the
// library uses, so a slip in either shows up.
std::array<std::uint32_t, 18> ReferenceFold(const std::string& astrKey) {
  std::array<std::uint32_t, 18> words{};
  const auto signExtended = [&](std::size_t aIndex) {
    const auto byte = static_cast<signed char>(astrKey[aIndex % astrKey.size()]);
    return static_cast<std::int64_t>(byte);
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::size_t group = 4 * i;
    const std::int64_t word = signExtended(group + 1) * (1LL << 24) |
                              signExtended(group + 2) * (1LL << 16) |
                              signExtended(group + 3) * (1LL << 8);
    words[i] = static_cast<std::uint32_t>(word);
  }
  return words;
}

// OpenSSL's standard schedule XORs P[i] with key bytes 4i..4i+3 read
// big-endian, so the folded words written big-endian as a 72-byte key give
// the same P array, and from there the same expansion.
BF_KEY OpenSslKey(const std::string& astrKey) {
  std::uint8_t material[72];
  const auto words = ReferenceFold(astrKey);
  for (std::size_t i = 0; i < words.size(); ++i) {
    material[4 * i] = static_cast<std::uint8_t>(words[i] >> 24);
    material[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 16);
    material[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 8);
    material[4 * i + 3] = static_cast<std::uint8_t>(words[i]);
  }
  BF_KEY key;
  BF_set_key(&key, sizeof(material), material);
  return key;
}

// The buffer format built by hand: uint16 length (little-endian), the bytes,
// zero padding to whole blocks, each block enciphered by OpenSSL with its
// halves read little-endian.
Bytes OpenSslEncrypt(const BF_KEY& aKey, const Bytes& aPlain) {
  Bytes buffer(aPlain.size() + 2);
  buffer[0] = static_cast<std::uint8_t>(aPlain.size());
  buffer[1] = static_cast<std::uint8_t>(aPlain.size() >> 8);
  std::copy(aPlain.begin(), aPlain.end(), buffer.begin() + 2);
  buffer.resize((buffer.size() + 7) / 8 * 8, 0);
  for (std::size_t offset = 0; offset < buffer.size(); offset += 8) {
    BF_LONG halves[2];
    for (int h = 0; h < 2; ++h) {
      const std::uint8_t* p = &buffer[offset + 4 * h];
      halves[h] = p[0] | p[1] << 8 | p[2] << 16 | static_cast<BF_LONG>(p[3]) << 24;
    }
    BF_encrypt(halves, &aKey);
    for (int h = 0; h < 2; ++h) {
      for (int b = 0; b < 4; ++b) {
        buffer[offset + 4 * h + b] = static_cast<std::uint8_t>(halves[h] >> (8 * b));
      }
    }
  }
  return buffer;
}

std::string RandomPrintableKey(std::mt19937& aRandom, std::size_t aLength) {
  std::uniform_int_distribution<int> printable(0x20, 0x7E);
  std::string key(aLength, ' ');
  for (char& c : key) c = static_cast<char>(printable(aRandom));
  return key;
}

Bytes RandomBytes(std::mt19937& aRandom, std::size_t aLength) {
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(aLength);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(aRandom));
  return bytes;
}

Bytes Encrypt(const CBlowfish& aCipher, const Bytes& aPlain) {
  Bytes cipher(CBlowfish::CipherLength(static_cast<std::uint32_t>(aPlain.size())));
  std::uint16_t length = 0;
  EXPECT_EQ(aCipher.Encrypt(reinterpret_cast<const char*>(aPlain.data()),
                            static_cast<std::uint32_t>(aPlain.size()), cipher.data(), &length),
            1);
  EXPECT_EQ(length, cipher.size());
  return cipher;
}

std::array<std::uint32_t, 18> Fold(const std::string& astrKey) {
  std::array<std::uint32_t, 18> words{};
  BlowfishFoldKey(astrKey.data(), static_cast<int>(astrKey.size()), words.data());
  return words;
}

TEST(CBlowfishTest, ZeroKeyGivesThePublishedVector) {
  const char zeroKey[8] = {};
  const CBlowfish cipher(zeroKey, sizeof(zeroKey));
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  cipher.EncryptBlock(&left, &right);
  EXPECT_EQ(left, 0x4EF99745u);
  EXPECT_EQ(right, 0x6198DD78u);
  cipher.DecryptBlock(&left, &right);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(right, 0u);

  // An empty buffer is one block of zeros (the length prefix is 0), so its
  // ciphertext is the same vector with each half stored little-endian.
  // clang-format off
  const Bytes expected = {
      0x45, 0x97, 0xF9, 0x4E,  // left half 0x4EF99745
      0x78, 0xDD, 0x98, 0x61,  // right half 0x6198DD78
  };
  // clang-format on
  EXPECT_EQ(Encrypt(cipher, {}), expected);
}

TEST(CBlowfishTest, DefaultConstructorUsesTheRoomFrameKey) {
  const CBlowfish keyed(roomkernel::kRoomFrameKey, roomkernel::kRoomFrameKeyLength);
  const CBlowfish byDefault;
  const Bytes plain = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(Encrypt(byDefault, plain), Encrypt(keyed, plain));
}

// The process's object is built once, whichever thread asks first, and is
// keyed with the room-frame key.
TEST(CBlowfishTest, ProcessObjectIsOneAndKeyedWithTheRoomFrameKey) {
  std::vector<const CBlowfish*> seen(4, nullptr);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&seen, i] { seen[i] = &ProcessBlowfish(); });
    }
  }
  for (const CBlowfish* each : seen) EXPECT_EQ(each, &ProcessBlowfish());

  const CBlowfish keyed(roomkernel::kRoomFrameKey, roomkernel::kRoomFrameKeyLength);
  const Bytes plain = {'r', 'e', 'l', 'a', 'y'};
  EXPECT_EQ(Encrypt(ProcessBlowfish(), plain), Encrypt(keyed, plain));
}

TEST(CBlowfishTest, MatchesOpenSslOnTheFoldedSchedule) {
  std::mt19937 random(20240611);
  for (std::size_t keyLength = 1; keyLength <= 16; ++keyLength) {
    const std::string key = RandomPrintableKey(random, keyLength);
    SCOPED_TRACE("key '" + key + "'");
    const CBlowfish ours(key.data(), static_cast<int>(key.size()));
    const BF_KEY reference = OpenSslKey(key);

    for (int i = 0; i < 8; ++i) {
      std::uint32_t left = static_cast<std::uint32_t>(random());
      std::uint32_t right = static_cast<std::uint32_t>(random());
      BF_LONG data[2] = {left, right};
      BF_encrypt(data, &reference);
      ours.EncryptBlock(&left, &right);
      EXPECT_EQ(left, data[0]);
      EXPECT_EQ(right, data[1]);
      BF_decrypt(data, &reference);
      ours.DecryptBlock(&left, &right);
      EXPECT_EQ(left, data[0]);
      EXPECT_EQ(right, data[1]);
    }

    for (std::size_t length : {0u, 1u, 5u, 6u, 7u, 8u, 13u, 14u, 100u, 2558u}) {
      SCOPED_TRACE("length " + std::to_string(length));
      const Bytes plain = RandomBytes(random, length);
      EXPECT_EQ(Encrypt(ours, plain), OpenSslEncrypt(reference, plain));
    }
  }
}

// Each case: a key and the first three folded words it must give.
struct FoldCase {
  const char* name;
  std::string key;
  std::array<std::uint32_t, 3> words;
};

TEST(CBlowfishTest, KeyFoldingQuirks) {
  // clang-format off
  const FoldCase cases[] = {
      {"first byte of a group shifted out", "ABCD",
       {0x42434400, 0x42434400, 0x42434400}},
      {"index runs on across words", "ABCDE",
       {0x42434400,    // A B C D: A falls off
        0x41424300,    // E A B C: E falls off
        0x45414200}},  // D E A B: D falls off
      {"0xFF first has no effect", std::string("\xFF" "BCD"),
       {0x42434400, 0x42434400, 0x42434400}},
      {"0xFF third fills bits 31-16", std::string("AB\xFF" "D"),
       {0xFFFF4400, 0xFFFF4400, 0xFFFF4400}},
      {"0x80 second sets only bit 31", std::string("\x00\x80\x00\x00", 4),
       {0x80000000, 0x80000000, 0x80000000}},
      {"0x80 fourth fills bits 31-15", std::string("\x00\x00\x00\x80", 4),
       {0xFFFF8000, 0xFFFF8000, 0xFFFF8000}},
      {"one byte repeats", "Z",
       {0x5A5A5A00, 0x5A5A5A00, 0x5A5A5A00}},
  };
  // clang-format on
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto words = Fold(c.key);
    EXPECT_EQ(words[0], c.words[0]);
    EXPECT_EQ(words[1], c.words[1]);
    EXPECT_EQ(words[2], c.words[2]);
    EXPECT_EQ(words, ReferenceFold(c.key));
  }
}

// Which key bytes reach the schedule at all, seen through the cipher.
TEST(CBlowfishTest, KeyBytesThatNeverReachTheSchedule) {
  const auto cipherOf = [](const std::string& astrKey) {
    return Encrypt(CBlowfish(astrKey.data(), static_cast<int>(astrKey.size())), {1, 2, 3});
  };
  EXPECT_EQ(cipherOf("abcd"), cipherOf("Xbcd"));
  // Length 8: every group starts at index 0 or 4.
  EXPECT_EQ(cipherOf("Qmu;7zoK"), cipherOf("Xmu;YzoK"));
  for (std::size_t i = 1; i < 8; ++i) {
    if (i == 4) continue;
    std::string changed = "Qmu;7zoK";
    changed[i] = '#';
    EXPECT_NE(cipherOf(changed), cipherOf("Qmu;7zoK")) << "byte " << i;
  }
  // Length 5: groups start everywhere, so every byte counts.
  for (std::size_t i = 0; i < 5; ++i) {
    std::string changed = "abcde";
    changed[i] = '#';
    EXPECT_NE(cipherOf(changed), cipherOf("abcde")) << "byte " << i;
  }
}

TEST(CBlowfishTest, CipherLengths) {
  const struct {
    std::uint32_t plain;
    std::uint16_t cipher;
  } cases[] = {{0, 8},   {6, 8},       {7, 16},      {14, 16},
               {15, 24}, {2558, 2560}, {2559, 2568}, {CBlowfish::kMaxPlainLength, 65528}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(CBlowfish::CipherLength(c.plain), c.cipher);
    std::mt19937 random(c.plain);
    EXPECT_EQ(Encrypt(CBlowfish(), RandomBytes(random, c.plain)).size(), c.cipher);
  }
}

TEST(CBlowfishTest, EncryptRefusesLengthsTheUint16PrefixCannotCarry) {
  const CBlowfish cipher;
  const Bytes plain(CBlowfish::kMaxPlainLength + 1, 0x5A);
  Bytes out(70000, 0xEE);
  std::uint16_t length = 77;
  EXPECT_EQ(cipher.Encrypt(reinterpret_cast<const char*>(plain.data()),
                           static_cast<std::uint32_t>(plain.size()), out.data(), &length),
            -1);
  EXPECT_EQ(length, 77);
  EXPECT_EQ(out, Bytes(70000, 0xEE));
}

TEST(CBlowfishTest, DecryptReturnsWhatWasEnciphered) {
  const CBlowfish cipher("a key", 5);
  std::mt19937 random(7);
  for (std::size_t length = 0; length <= 40; ++length) {
    SCOPED_TRACE(length);
    const Bytes plain = RandomBytes(random, length);
    const Bytes sealed = Encrypt(cipher, plain);
    // One guard byte past the body: only the stored length is written.
    Bytes out(length + 1, 0xEE);
    std::uint16_t outLength = 0xFFFF;
    ASSERT_EQ(cipher.Decrypt(sealed.data(), static_cast<std::uint32_t>(sealed.size()), out.data(),
                             &outLength),
              1);
    EXPECT_EQ(outLength, length);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), plain);
    EXPECT_EQ(out.back(), 0xEE);
  }
}

TEST(CBlowfishTest, DecryptRejectsMalformedCiphertexts) {
  const CBlowfish cipher;
  // One enciphered block whose stored length is `ausStored`.
  const auto blockClaiming = [&](std::uint16_t ausStored) {
    std::uint32_t left = ausStored;  // bytes 0-1 of the block
    std::uint32_t right = 0;
    cipher.EncryptBlock(&left, &right);
    Bytes block(8);
    for (int b = 0; b < 4; ++b) {
      block[b] = static_cast<std::uint8_t>(left >> (8 * b));
      block[4 + b] = static_cast<std::uint8_t>(right >> (8 * b));
    }
    return block;
  };
  const Bytes sixStored = blockClaiming(6);
  const Bytes sevenStored = blockClaiming(7);
  const Bytes sixteenZeros(16, 0);
  // Read as a uint16 this length would be 8, and the first block alone
  // would pass.
  Bytes bigBuffer(65544, 0);
  std::copy(sixStored.begin(), sixStored.end(), bigBuffer.begin());

  const struct {
    const char* name;
    const void* source;
    std::uint32_t length;
    int result;
  } cases[] = {
      {"stored length fills the block", sixStored.data(), 8, 1},
      {"stored length past the block", sevenStored.data(), 8, -1},
      {"12 bytes", sixteenZeros.data(), 12, -1},
      {"0 bytes", sixteenZeros.data(), 0, -1},
      {"null source", nullptr, 8, -1},
      {"more than a uint16 can count", bigBuffer.data(), 65544, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(65536, 0xEE);
    std::uint16_t length = 77;
    EXPECT_EQ(cipher.Decrypt(c.source, c.length, out.data(), &length), c.result);
    if (c.result < 0) {
      EXPECT_EQ(length, 77);
      EXPECT_EQ(out, Bytes(65536, 0xEE));
    } else {
      EXPECT_EQ(length, 6);
    }
  }
}

}  // namespace
