/*
 * Tests CRijndael against three independent references: fixed AES vectors, OpenSSL's EVP ciphers,
 * and a slow byte-wise Rijndael built here. OpenSSL covers 16-byte blocks in ECB, CBC and
 * full-block CFB; the byte-wise version covers the 24- and 32-byte blocks that OpenSSL lacks.
 * ReferenceRijndael takes its S-boxes from the shared Boxes() object, expands the key into a word
 * schedule, and transforms the state column by column. Random inputs come from seeded mt19937
 * generators, so every run sees the same bytes. A digest test fixes the exact output of all three
 * modes, and a last test expects unkeyed objects, refused keys and partial-block lengths to leave
 * the output untouched.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RoomKernel/base/Rijndael.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two hex digits at a time; a trailing odd digit is dropped and an empty string gives no
// bytes. Input that is not hex makes std::stoi throw.
Bytes FromHex(const std::string& astrHex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < astrHex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(astrHex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Keeps only the low 8 bits of each 32-bit draw, so a given seed always yields the same bytes.
Bytes RandomBytes(std::mt19937& aRandom, std::size_t auiLength) {
  Bytes bytes(auiLength);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(aRandom());
  return bytes;
}

// ---- A byte-at-a-time Rijndael written from the published description, as
// an oracle for the block sizes that OpenSSL does not offer. -----------------

std::uint8_t GfMultiply(std::uint8_t a, std::uint8_t b) {
  // Shift-and-add multiplication in GF(2^8): each set bit of b adds the current a, and a is
  // doubled each step, XORing in 0x1B when its top bit falls off. For a = 0x80 and b = 2, the
  // first step only doubles a to 0x1B, and the second adds it, giving 0x1B.
  std::uint8_t product = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) product ^= a;
    const bool carry = a & 0x80;
    a = static_cast<std::uint8_t>(a << 1);
    if (carry) a ^= 0x1B;
    b >>= 1;
  }
  return product;
}

// Builds the S-box and its inverse from their definition rather than from a table, so the
// reference shares no data with the code under test.
struct ReferenceBoxes {
  std::array<std::uint8_t, 256> mForward{};
  std::array<std::uint8_t, 256> mInverse{};
  ReferenceBoxes() {
    for (int x = 0; x < 256; ++x) {
      std::uint8_t inverse = 0;
      // Finds the multiplicative inverse by trying every y. Zero has no inverse and keeps 0, so
      // mForward[0] comes out as 0x63 after the affine step.
      for (int y = 1; y < 256 && x != 0; ++y) {
        if (GfMultiply(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
          inverse = static_cast<std::uint8_t>(y);
        }
      }
      std::uint8_t s = 0x63;
      for (int bit = 0; bit < 8; ++bit) {
        // Affine map: bit i of the result XORs bits i, i+4, i+5, i+6 and i+7 (mod 8) of the
        // inverse, on top of the constant 0x63 that s starts from.
        const int b =
            ((inverse >> bit) ^ (inverse >> ((bit + 4) % 8)) ^ (inverse >> ((bit + 5) % 8)) ^
             (inverse >> ((bit + 6) % 8)) ^ (inverse >> ((bit + 7) % 8))) &
            1;
        s ^= static_cast<std::uint8_t>(b << bit);
      }
      mForward[x] = s;
    }
    // Inverts the permutation; this relies on mForward being a bijection on all 256 values.
    for (int x = 0; x < 256; ++x) mInverse[mForward[x]] = static_cast<std::uint8_t>(x);
  }
};

// Function-local static, built once on the first call with thread-safe initialisation and then
// shared by every ReferenceRijndael.
const ReferenceBoxes& Boxes() {
  static const ReferenceBoxes boxes;
  return boxes;
}

class ReferenceRijndael {
 public:
  // Sizes are counted in 4-byte words, and the round count is the larger count plus 6. A 16-byte
  // key with a 32-byte block gives Nb 8, Nk 4, 14 rounds and 8 × 15 = 120 schedule words.
  ReferenceRijndael(const Bytes& aKey, int aiBlockBytes)
      : miNb(aiBlockBytes / 4), miNk(static_cast<int>(aKey.size()) / 4) {
    miRounds = std::max(miNb, miNk) + 6;
    const int total = miNb * (miRounds + 1);
    mSchedule.assign(static_cast<std::size_t>(total), {});
    for (int i = 0; i < miNk; ++i) {
      for (int r = 0; r < 4; ++r) mSchedule[i][r] = aKey[4 * i + r];
    }
    // rcon starts at 1 and is doubled in the field after each use, so the k-th use XORs in
    // 2^(k-1).
    std::uint8_t rcon = 1;
    for (int i = miNk; i < total; ++i) {
      std::array<std::uint8_t, 4> temp = mSchedule[i - 1];
      // Every Nk-th word is rotated one byte left, passed through the S-box and XORed with rcon.
      // Of the key sizes used here, only 32-byte keys (Nk 8) also pass the words at i mod 8 = 4
      // through the S-box.
      if (i % miNk == 0) {
        temp = {Boxes().mForward[temp[1]], Boxes().mForward[temp[2]], Boxes().mForward[temp[3]],
                Boxes().mForward[temp[0]]};
        temp[0] ^= rcon;
        rcon = GfMultiply(rcon, 2);
      } else if (miNk > 6 && i % miNk == 4) {
        for (auto& byte : temp) byte = Boxes().mForward[byte];
      }
      // Each new word is the word Nk places back XORed with the transformed previous word.
      for (int r = 0; r < 4; ++r) mSchedule[i][r] = mSchedule[i - miNk][r] ^ temp[r];
    }
    // Row shifts are 0, 1, 2, 3 for 4- and 6-word blocks and 0, 1, 3, 4 for 8-word blocks.
    mShift = {0, 1, miNb == 8 ? 3 : 2, miNb == 8 ? 4 : 3};
  }

  // Adds round key 0 first, then runs SubBytes, ShiftRows, MixColumns and AddRoundKey in each
  // round, skipping MixColumns in the last round.
  Bytes Encrypt(const Bytes& aBlock) const {
    Bytes state = aBlock;
    AddRoundKey(state, 0);
    for (int round = 1; round <= miRounds; ++round) {
      for (auto& byte : state) byte = Boxes().mForward[byte];
      ShiftRows(state, false);
      if (round != miRounds) MixColumns(state, {2, 3, 1, 1});
      AddRoundKey(state, round);
    }
    return state;
  }

  // Runs the steps backwards using the inverse S-box, the inverse shifts and the inverse
  // MixColumns coefficients 14, 11, 13, 9. MixColumns is undone after every round key except key
  // 0, mirroring its absence from Encrypt's last round.
  Bytes Decrypt(const Bytes& aBlock) const {
    Bytes state = aBlock;
    AddRoundKey(state, miRounds);
    for (int round = miRounds - 1; round >= 0; --round) {
      ShiftRows(state, true);
      for (auto& byte : state) byte = Boxes().mInverse[byte];
      AddRoundKey(state, round);
      if (round != 0) MixColumns(state, {14, 11, 13, 9});
    }
    return state;
  }

 private:
  // Byte r of column c sits at 4c + r.
  void AddRoundKey(Bytes& aState, int aiRound) const {
    for (int c = 0; c < miNb; ++c) {
      // Round key aiRound is schedule words aiRound*Nb through aiRound*Nb+Nb-1, one word per
      // column.
      for (int r = 0; r < 4; ++r) aState[4 * c + r] ^= mSchedule[aiRound * miNb + c][r];
    }
  }
  void ShiftRows(Bytes& aState, bool abInverse) const {
    // Reads from a copy because the rotation overwrites bytes that are still to be read; row 0
    // never moves, so r starts at 1.
    const Bytes old = aState;
    for (int r = 1; r < 4; ++r) {
      for (int c = 0; c < miNb; ++c) {
        // The forward shift rotates each row left, with column c taking from c + shift. The
        // inverse takes from c - shift, adding Nb so the modulo stays non-negative.
        const int from = abInverse ? (c - mShift[r] + miNb) % miNb : (c + mShift[r]) % miNb;
        aState[4 * c + r] = old[4 * from + r];
      }
    }
  }
  void MixColumns(Bytes& aState, std::array<std::uint8_t, 4> aRow) const {
    for (int c = 0; c < miNb; ++c) {
      std::array<std::uint8_t, 4> column{};
      for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k) {
          // Multiplies the column by the circulant matrix whose first row is aRow: entry (r, k) is
          // aRow[(k - r) mod 4]. For the forward step, row 0 uses 2, 3, 1, 1 and row 1 uses 1, 2,
          // 3, 1.
          column[r] ^= GfMultiply(aRow[(k - r + 4) % 4], aState[4 * c + k]);
        }
      }
      for (int r = 0; r < 4; ++r) aState[4 * c + r] = column[r];
    }
  }

  int miNb;
  int miNk;
  int miRounds = 0;
  // Expanded key held as 4-byte words, Nb × (rounds + 1) of them.
  std::vector<std::array<std::uint8_t, 4>> mSchedule;
  std::array<int, 4> mShift{};
};

// ---- OpenSSL for the AES sizes ------------------------------------------------

struct CipherCtxFree {
  // Deleter that lets the unique_ptr in OpenSslRun free the context when it leaves scope.
  void operator()(EVP_CIPHER_CTX* apCtx) const { EVP_CIPHER_CTX_free(apCtx); }
};

// Picks the EVP cipher by key size, any size other than 16 or 24 getting the 256-bit one. kCfb
// maps to full-block CFB, and every mode other than kCbc and kCfb maps to ECB.
const EVP_CIPHER* OpenSslCipher(std::size_t auiKeyBytes, int aiMode) {
  switch (aiMode) {
    case CRijndael::kCbc:
      return auiKeyBytes == 16   ? EVP_aes_128_cbc()
             : auiKeyBytes == 24 ? EVP_aes_192_cbc()
                                 : EVP_aes_256_cbc();
    case CRijndael::kCfb:
      return auiKeyBytes == 16   ? EVP_aes_128_cfb128()
             : auiKeyBytes == 24 ? EVP_aes_192_cfb128()
                                 : EVP_aes_256_cfb128();
    default:
      return auiKeyBytes == 16   ? EVP_aes_128_ecb()
             : auiKeyBytes == 24 ? EVP_aes_192_ecb()
                                 : EVP_aes_256_ecb();
  }
}

Bytes OpenSslRun(bool abEncrypt, const Bytes& aKey, const Bytes& aIv, int aiMode,
                 const Bytes& aIn) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  EXPECT_EQ(1,
            EVP_CipherInit_ex(ctx.get(), OpenSslCipher(aKey.size(), aiMode), nullptr, aKey.data(),
                              aiMode == CRijndael::kEcb ? nullptr : aIv.data(), abEncrypt ? 1 : 0));
  // Padding is switched off, so no padding block is added to the whole-block inputs.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  Bytes out(aIn.size() + 32);
  int length = 0;
  EXPECT_EQ(1, EVP_CipherUpdate(ctx.get(), out.data(), &length, aIn.data(),
                                static_cast<int>(aIn.size())));
  // Trims the 32 spare bytes back to the length that EVP_CipherUpdate reports.
  out.resize(static_cast<std::size_t>(length));
  return out;
}

TEST(CRijndaelTest, Fips197Vectors) {
  const struct {
    const char* mpKey;
    const char* mpPlain;
    const char* mpCipher;
  } kCases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.mpKey);
    const Bytes key = FromHex(test.mpKey);
    const Bytes plain = FromHex(test.mpPlain);
    const Bytes cipher = FromHex(test.mpCipher);
    CRijndael aes;
    // A null chaining block is passed because only single blocks and ECB are run here; IsKeyed and
    // GetKeyLength confirm that the key was taken.
    aes.SetKey(key.data(), nullptr, static_cast<int>(key.size()), 16);
    ASSERT_TRUE(aes.IsKeyed());
    EXPECT_EQ(aes.GetKeyLength(), static_cast<int>(key.size()));

    Bytes out(16);
    aes.EncryptBlock(plain.data(), out.data());
    EXPECT_EQ(out, cipher);
    aes.DecryptBlock(cipher.data(), out.data());
    EXPECT_EQ(out, plain);
    aes.EncryptBuffer(plain.data(), out.data(), out.size(), CRijndael::kEcb);
    EXPECT_EQ(out, cipher);
    // Using the same pointer for input and output checks that deciphering in place works.
    aes.DecryptBuffer(out.data(), out.data(), out.size(), CRijndael::kEcb);  // in place
    EXPECT_EQ(out, plain);
  }
}

// Each mode against OpenSSL over random keys and data, the buffer fed in two
// calls: the chaining block must carry over from the first to the second.
TEST(CRijndaelTest, ModesMatchOpenSslAcrossCalls) {
  // Fixed seed; each key size and mode draws its own key, chaining block and 80-byte, five-block
  // input.
  std::mt19937 random(4);
  for (const std::size_t keyBytes : {16u, 24u, 32u}) {
    for (const int mode : {int{CRijndael::kEcb}, int{CRijndael::kCbc}, int{CRijndael::kCfb}, 7}) {
      SCOPED_TRACE(testing::Message() << "key " << keyBytes << " mode " << mode);
      const Bytes key = RandomBytes(random, keyBytes);
      const Bytes iv = RandomBytes(random, 16);
      const Bytes plain = RandomBytes(random, 80);
      const int openSslMode = mode == 7 ? CRijndael::kEcb : mode;  // unknown modes are ECB
      const Bytes expected = OpenSslRun(true, key, iv, openSslMode, plain);

      CRijndael encryptor;
      encryptor.SetKey(key.data(), iv.data(), static_cast<int>(keyBytes), 16);
      Bytes cipher(plain.size());
      // Encryption is split 32 + 48 and decryption 16 + 64, both on block boundaries, so a
      // chaining block not carried between calls would change the blocks after the split.
      encryptor.EncryptBuffer(plain.data(), cipher.data(), 32, mode);
      encryptor.EncryptBuffer(plain.data() + 32, cipher.data() + 32, 48, mode);
      EXPECT_EQ(cipher, expected);

      // A separate object deciphers, because the encryptor's chaining block has moved on after the
      // two calls.
      CRijndael decryptor;
      decryptor.SetKey(key.data(), iv.data(), static_cast<int>(keyBytes), 16);
      Bytes back = cipher;
      decryptor.DecryptBuffer(back.data(), back.data(), 16, mode);
      decryptor.DecryptBuffer(back.data() + 16, back.data() + 16, 64, mode);
      EXPECT_EQ(back, plain);
    }
  }
}

// Covers all nine key and block size pairs with four random blocks each, checked against
// ReferenceRijndael in both directions; the reference's own Decrypt must also undo its Encrypt.
TEST(CRijndaelTest, EveryKeyAndBlockSizeMatchesTheReference) {
  std::mt19937 random(11);
  for (const int keyBytes : {16, 24, 32}) {
    for (const int blockBytes : {16, 24, 32}) {
      SCOPED_TRACE(testing::Message() << "key " << keyBytes << " block " << blockBytes);
      const Bytes key = RandomBytes(random, static_cast<std::size_t>(keyBytes));
      const ReferenceRijndael reference(key, blockBytes);
      CRijndael cipher;
      cipher.SetKey(key.data(), nullptr, keyBytes, blockBytes);
      ASSERT_TRUE(cipher.IsKeyed());
      for (int i = 0; i < 4; ++i) {
        const Bytes block = RandomBytes(random, static_cast<std::size_t>(blockBytes));
        Bytes out(block.size());
        cipher.EncryptBlock(block.data(), out.data());
        ASSERT_EQ(out, reference.Encrypt(block));
        ASSERT_EQ(reference.Decrypt(out), block);
        cipher.DecryptBlock(out.data(), out.data());
        ASSERT_EQ(out, block);
      }
      // CBC over wide blocks comes back too.
      const Bytes chain = RandomBytes(random, static_cast<std::size_t>(blockBytes));
      const Bytes plain = RandomBytes(random, 3 * static_cast<std::size_t>(blockBytes));
      CRijndael encryptor;
      encryptor.SetKey(key.data(), chain.data(), keyBytes, blockBytes);
      Bytes buffer = plain;
      encryptor.EncryptBuffer(buffer.data(), buffer.data(), buffer.size(), CRijndael::kCbc);
      // CBC's first output block must be the reference encryption of the first plaintext block
      // XORed with the chaining block.
      Bytes firstBlock(plain.begin(), plain.begin() + blockBytes);
      for (int j = 0; j < blockBytes; ++j) firstBlock[j] ^= chain[j];
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + blockBytes), reference.Encrypt(firstBlock));
      CRijndael decryptor;
      decryptor.SetKey(key.data(), chain.data(), keyBytes, blockBytes);
      decryptor.DecryptBuffer(buffer.data(), buffer.data(), buffer.size(), CRijndael::kCbc);
      EXPECT_EQ(buffer, plain);
    }
  }
}

// The AES block sizes go through libcrypto; these are the bytes the
// table-driven code that came before it gave, for each key and length: the
// first 16 bytes of the SHA-256 of the outputs of ECB, CBC and CFB, each
// enciphering and then deciphering the same input (a fresh object per
// mode, the chaining block 000102...0f).
TEST(CRijndaelTest, KeepsTheBytesOfTheTableCode) {
  const struct {
    const char* mpKey;
    std::size_t muiLength;
    const char* mpDigest;
  } kCases[] = {
      // clang-format off
      {"000102030405060708090a0b0c0d0e0f", 16, "eeb988152f87925f64e4d30bffb8ef9e"},
      {"000102030405060708090a0b0c0d0e0f", 48, "247d044807ed43ab4b29c90e3e77ffda"},
      {"000102030405060708090a0b0c0d0e0f", 4096, "025c874e2e435830de7794e408a574b0"},
      {"ffffffffffffffffffffffffffffffff", 16, "4d1562211092fda422f638f8dc51835d"},
      {"ffffffffffffffffffffffffffffffff", 4096, "cf67e2c9dd7a8ce36087284709beeaad"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 16,
       "191397dd3afc6150a108ebc619e0f0c9"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 4096,
       "20e1fb368077374e484d12369ad07faa"},
      {"000000000000000000000000000000000000000000000000", 48,
       "8ceb8eb4d87553371345c74ba415d0b8"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 16,
       "578c5e0cf86b5668dcf18c9d223d6afa"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 4096,
       "c87380110fa42592e2098d6601c369af"},
      {"8000000000000000000000000000000000000000000000000000000000000001", 48,
       "2d6a1a9e9b7fca25357179a32d29a271"},
      // clang-format on
  };
  const Bytes chain = FromHex("000102030405060708090a0b0c0d0e0f");
  for (const auto& test : kCases) {
    SCOPED_TRACE(testing::Message() << test.mpKey << ", " << test.muiLength << " bytes");
    const Bytes key = FromHex(test.mpKey);
    // The input is seeded by its length, so each length gets its own fixed input and cases sharing
    // a length share it.
    std::mt19937 random(static_cast<std::uint32_t>(test.muiLength));
    const Bytes input = RandomBytes(random, test.muiLength);
    Bytes outputs;
    // New objects for each mode and direction keep chaining state from carrying over. The digest
    // depends on the order ECB, CBC, CFB, with encryption before decryption in each mode.
    for (const int mode : {int{CRijndael::kEcb}, int{CRijndael::kCbc}, int{CRijndael::kCfb}}) {
      Bytes out(input.size());
      CRijndael encryptor;
      encryptor.SetKey(key.data(), chain.data(), static_cast<int>(key.size()), 16);
      encryptor.EncryptBuffer(input.data(), out.data(), out.size(), mode);
      outputs.insert(outputs.end(), out.begin(), out.end());
      CRijndael decryptor;
      decryptor.SetKey(key.data(), chain.data(), static_cast<int>(key.size()), 16);
      // Deciphers the original input rather than the ciphertext, so the decrypt direction is
      // pinned independently of encryption.
      decryptor.DecryptBuffer(input.data(), out.data(), out.size(), mode);
      outputs.insert(outputs.end(), out.begin(), out.end());
    }
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(outputs.data(), outputs.size(), digest);
    // Only the first 16 of the 32 digest bytes are compared.
    EXPECT_EQ(Bytes(digest, digest + 16), FromHex(test.mpDigest));
  }
}

// Misuse leaves the output as it was.
TEST(CRijndaelTest, MisuseIsSilentAndHarmless) {
  const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
  const Bytes input(32, 0x11);
  const Bytes untouched(32, 0xAB);

  CRijndael unkeyed;
  EXPECT_FALSE(unkeyed.IsKeyed());
  EXPECT_EQ(unkeyed.GetKeyLength(), 0);
  Bytes out = untouched;
  // With no key set, both calls must return without writing anything.
  unkeyed.DecryptBuffer(input.data(), out.data(), 32, CRijndael::kEcb);
  unkeyed.EncryptBlock(input.data(), out.data());
  EXPECT_EQ(out, untouched);

  // Each refused setting: a 20-byte key, a 20-byte block, a zero-length key, and a null key with a
  // valid length.
  const struct {
    const std::uint8_t* mpKey;
    int miKeyLength;
    int miBlockLength;
  } kBadKeys[] = {
      {key.data(), 20, 16}, {key.data(), 16, 20}, {key.data(), 0, 16}, {nullptr, 16, 16}};
  for (const auto& bad : kBadKeys) {
    SCOPED_TRACE(testing::Message() << bad.miKeyLength << "/" << bad.miBlockLength);
    CRijndael cipher;
    cipher.SetKey(bad.mpKey, nullptr, bad.miKeyLength, bad.miBlockLength);
    EXPECT_FALSE(cipher.IsKeyed());
    out = untouched;
    cipher.DecryptBuffer(input.data(), out.data(), 32, CRijndael::kEcb);
    EXPECT_EQ(out, untouched);
  }

  CRijndael keyed;
  keyed.SetKey(key.data(), nullptr, 16, 16);
  // None of these lengths is a whole, nonzero number of 16-byte blocks, and none may touch the
  // output in either direction or mode.
  for (const std::size_t length : {0u, 1u, 15u, 20u, 31u}) {
    SCOPED_TRACE(length);
    out = untouched;
    keyed.DecryptBuffer(input.data(), out.data(), length, CRijndael::kEcb);
    keyed.EncryptBuffer(input.data(), out.data(), length, CRijndael::kCbc);
    EXPECT_EQ(out, untouched);
  }
  // A refused key leaves the earlier one in place.
  keyed.SetKey(key.data(), nullptr, 20, 16);
  EXPECT_EQ(keyed.GetKeyLength(), 16);
}

}  // namespace
