/*
 * Implements the Rijndael block cipher for keys and blocks of 16, 24 or 32 bytes. A 16-byte block
 * runs through two libcrypto AES-ECB contexts, one per direction. Wider blocks use S-boxes, round
 * tables and round constants derived at compile time, plus round keys expanded here. SetKey must
 * succeed before anything else does work: it builds either the contexts or the round keys and
 * resets the chaining block. The buffer methods then chain CBC and CFB block by block through the
 * single mChain, which encryption and decryption share.
 */
#include "RoomKernel/base/Rijndael.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

using Word = std::uint32_t;

// ---- Tables, derived at compile time from the field arithmetic ----------

constexpr std::uint8_t Xtime(std::uint8_t auyValue) {
  // Multiplies by x in GF(2^8): shift left, and fold in 0x1B when the top bit falls out. For
  // example 0x80 becomes 0x100 ^ 0x1B, which the cast truncates to 0x1B.
  return static_cast<std::uint8_t>(auyValue << 1 ^ ((auyValue & 0x80) ? 0x1B : 0));
}

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t Multiply(std::uint8_t auyA, std::uint8_t auyB) {
  std::uint8_t product = 0;
  // Shift-and-add: each set bit of b adds the current a, which doubles every step. Multiply(s, 3)
  // is thus Xtime(s) ^ s.
  for (; auyB != 0; auyB >>= 1, auyA = Xtime(auyA)) {
    if (auyB & 1) product ^= auyA;
  }
  return product;
}

constexpr auto kSbox = [] {
  // Inverses through powers of the generator 3: inverse(3^i) = 3^(255 - i).
  std::array<std::uint8_t, 255> power{};
  std::array<int, 256> logarithm{};
  std::uint8_t value = 1;
  // 3 generates the 255 non-zero bytes, so every one gets a logarithm exactly once. logarithm[0]
  // is never read, because x == 0 is handled apart.
  for (int i = 0; i < 255; ++i) {
    power[i] = value;
    logarithm[value] = i;
    value = Multiply(value, 3);
  }
  std::array<std::uint8_t, 256> box{};
  for (int x = 0; x < 256; ++x) {
    // The multiplicative inverse (0 maps to 0), then the affine map.
    const std::uint8_t inverse = x == 0 ? 0 : power[(255 - logarithm[x]) % 255];
    const auto rot = [inverse](int aiBits) {
      // inverse is promoted to int, so the cast drops the bits shifted above bit 7, leaving an
      // 8-bit rotation.
      return static_cast<std::uint8_t>(inverse << aiBits | inverse >> (8 - aiBits));
    };
    box[x] = static_cast<std::uint8_t>(inverse ^ rot(1) ^ rot(2) ^ rot(3) ^ rot(4) ^ 0x63);
  }
  return box;
}();
// Published S-box entries, so a wrong derivation fails to compile rather than encrypt wrongly.
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xED);

constexpr auto kInverseSbox = [] {
  std::array<std::uint8_t, 256> box{};
  // kSbox is a permutation, so every slot of the inverse is written exactly once.
  for (int x = 0; x < 256; ++x) box[kSbox[x]] = static_cast<std::uint8_t>(x);
  return box;
}();

constexpr Word Column(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return static_cast<Word>(a) << 24 | static_cast<Word>(b) << 16 | static_cast<Word>(c) << 8 | d;
}

// Te[k][x]: SubBytes and MixColumns of byte x in row k, as a column word.
constexpr auto kEncryptTables = [] {
  std::array<std::array<Word, 256>, 4> tables{};
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t s = kSbox[x];
    // MixColumns multiplies row 0 by 2 and the other rows by 1, 1, 3. Rotating right by 8k gives
    // the contribution of a byte sitting in row k.
    const Word word = Column(Multiply(s, 2), s, s, Multiply(s, 3));
    for (int k = 0; k < 4; ++k) tables[k][x] = std::rotr(word, 8 * k);
  }
  return tables;
}();

// Td[k][x]: InvSubBytes and InvMixColumns of byte x in row k.
constexpr auto kDecryptTables = [] {
  std::array<std::array<Word, 256>, 4> tables{};
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t s = kInverseSbox[x];
    // The InvMixColumns coefficients 14, 9, 13, 11, applied to the inverse S-box output.
    const Word word = Column(Multiply(s, 14), Multiply(s, 9), Multiply(s, 13), Multiply(s, 11));
    for (int k = 0; k < 4; ++k) tables[k][x] = std::rotr(word, 8 * k);
  }
  return tables;
}();

// Round constants 1, 2, 4, ..., 0x80, 0x1B, 0x36, ... as many as a 4-word
// key needs for a 32-byte block (120 schedule words).
constexpr auto kRoundConstants = [] {
  // With a 4-word key and 120 schedule words, the largest index read is 116 / 4 - 1 = 28. After
  // 0x80, Xtime wraps to 0x1B.
  std::array<Word, 30> constants{};
  std::uint8_t value = 1;
  for (auto& constant : constants) {
    constant = static_cast<Word>(value) << 24;
    value = Xtime(value);
  }
  return constants;
}();

constexpr const auto& Te0 = kEncryptTables[0];
constexpr const auto& Te1 = kEncryptTables[1];
constexpr const auto& Te2 = kEncryptTables[2];
constexpr const auto& Te3 = kEncryptTables[3];
constexpr const auto& Td0 = kDecryptTables[0];
constexpr const auto& Td1 = kDecryptTables[1];
constexpr const auto& Td2 = kDecryptTables[2];
constexpr const auto& Td3 = kDecryptTables[3];

// Index 0 is the most significant byte, matching the order Column packs.
constexpr std::uint8_t Byte(Word auiWord, int aiIndex) {
  return static_cast<std::uint8_t>(auiWord >> (24 - 8 * aiIndex));
}

Word SubWord(Word auiWord) {
  return Column(kSbox[Byte(auiWord, 0)], kSbox[Byte(auiWord, 1)], kSbox[Byte(auiWord, 2)],
                kSbox[Byte(auiWord, 3)]);
}

Word InvMixColumn(Word auiWord) {
  // Td undoes the S-box too, so feed it S-boxed bytes.
  return Td0[kSbox[Byte(auiWord, 0)]] ^ Td1[kSbox[Byte(auiWord, 1)]] ^
         Td2[kSbox[Byte(auiWord, 2)]] ^ Td3[kSbox[Byte(auiWord, 3)]];
}

Word LoadBe32(const std::uint8_t* apBytes) {
  return Column(apBytes[0], apBytes[1], apBytes[2], apBytes[3]);
}

void StoreBe32(Word auiValue, std::uint8_t* apBytes) {
  for (int i = 0; i < 4; ++i) apBytes[i] = Byte(auiValue, i);
}

bool IsSupportedLength(int aiLength) { return aiLength == 16 || aiLength == 24 || aiLength == 32; }

// Row shifts of the wide blocks: 1, 2, 3 for up to six columns, 1, 3, 4 for eight.
struct Shifts {
  int c1;
  int c2;
  int c3;
};
// Only called for 6 or 8 columns, since 16-byte blocks never reach the wide code.
Shifts ShiftsFor(int aiColumns) { return aiColumns == 8 ? Shifts{1, 3, 4} : Shifts{1, 2, 3}; }

void XorBlock(std::uint8_t* apTo, const std::uint8_t* apFrom, std::size_t auiLength) {
  for (std::size_t i = 0; i < auiLength; ++i) apTo[i] ^= apFrom[i];
}

// The standard expansion for the wider blocks into one run of words, cut
// into rounds, and the equivalent inverse cipher's keys: those in reverse
// round order, the inner ones passed through InvMixColumns.
void ExpandKey(const std::uint8_t* apKey, int aiKeyWords, int aiColumns, int aiRounds,
               Word (&aEncryptKeys)[CRijndael::kMaxRounds + 1][CRijndael::kMaxBlockWords],
               Word (&aDecryptKeys)[CRijndael::kMaxRounds + 1][CRijndael::kMaxBlockWords]) {
  // For example, a 32-byte key with a 24-byte block has 6 columns and 14 rounds, giving 90 words.
  // The buffer holds up to 15 * 8 = 120.
  const int total = aiColumns * (aiRounds + 1);
  Word schedule[(CRijndael::kMaxRounds + 1) * CRijndael::kMaxBlockWords];
  for (int i = 0; i < aiKeyWords; ++i) schedule[i] = LoadBe32(apKey + 4 * i);
  for (int i = aiKeyWords; i < total; ++i) {
    Word temp = schedule[i - 1];
    // Every keyWords-th word is rotated, substituted and given a round constant. Only 8-word keys
    // take the extra SubWord at offset 4 of each group.
    if (i % aiKeyWords == 0) {
      temp = SubWord(std::rotl(temp, 8)) ^ kRoundConstants[i / aiKeyWords - 1];
    } else if (aiKeyWords > 6 && i % aiKeyWords == 4) {
      temp = SubWord(temp);
    }
    schedule[i] = schedule[i - aiKeyWords] ^ temp;
  }
  // Cut into rows of aiColumns words; for 6 columns the last two words of each row stay unused.
  for (int round = 0; round <= aiRounds; ++round) {
    for (int j = 0; j < aiColumns; ++j) aEncryptKeys[round][j] = schedule[round * aiColumns + j];
  }
  for (int round = 0; round <= aiRounds; ++round) {
    for (int j = 0; j < aiColumns; ++j) {
      const Word key = aEncryptKeys[aiRounds - round][j];
      // The equivalent inverse cipher's first and last key additions see no InvMixColumns, so
      // those keys are taken as they are.
      aDecryptKeys[round][j] = (round == 0 || round == aiRounds) ? key : InvMixColumn(key);
    }
  }
}

// Callers have already limited the length to 16, 24 or 32, so the default branch means 32.
const EVP_CIPHER* AesEcb(int aiKeyLength) {
  switch (aiKeyLength) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    default:
      return EVP_aes_256_ecb();
  }
}

// ECB over whole blocks; libcrypto takes apIn == apOut. It counts in int,
// so a buffer beyond 2 GiB goes in pieces.
void RunEcb(EVP_CIPHER_CTX* apContext, const std::uint8_t* apIn, std::uint8_t* apOut,
            std::size_t auiLength) {
  // 2^30 is a multiple of 16, so every piece is whole blocks and its count fits in int.
  constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
  while (auiLength > 0) {
    const std::size_t piece = std::min(auiLength, kMaxPiece);
    int written = 0;
    // Cannot fail for whole blocks without padding in a keyed context.
    EVP_CipherUpdate(apContext, apOut, &written, apIn, static_cast<int>(piece));
    apIn += piece;
    apOut += piece;
    auiLength -= piece;
  }
}

}  // namespace

void CRijndael::CipherFree::operator()(evp_cipher_ctx_st* apContext) const {
  EVP_CIPHER_CTX_free(apContext);
}

// A context keyed for ECB one way, null when libcrypto cannot make one.
CRijndael::Cipher CRijndael::NewAes(const std::uint8_t* apKey, int aiKeyLength, bool abEncrypt) {
  // On any failure, returning null destroys `context`, so CipherFree releases a partly set-up
  // context.
  Cipher context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_CipherInit_ex(context.get(), AesEcb(aiKeyLength), nullptr, apKey, nullptr,
                        abEncrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    return nullptr;
  }
  return context;
}

CRijndael::CRijndael() = default;

CRijndael::~CRijndael() = default;

void CRijndael::SetKey(const std::uint8_t* apKey, const std::uint8_t* apChain, int aiKeyLength,
                       int aiBlockLength) {
  // A refusal touches nothing: the previous key, lengths and chaining block stay in force.
  if (apKey == nullptr || !IsSupportedLength(aiKeyLength) || !IsSupportedLength(aiBlockLength)) {
    return;
  }
  Cipher encrypt;
  Cipher decrypt;
  // For wider blocks both contexts stay null, and the moves below free any AES contexts left from
  // an earlier key.
  if (aiBlockLength == 16) {
    encrypt = NewAes(apKey, aiKeyLength, true);
    decrypt = NewAes(apKey, aiKeyLength, false);
    // Refused like a bad length, leaving the object as it was.
    if (!encrypt || !decrypt) return;
  }
  mAesEncrypt = std::move(encrypt);
  mAesDecrypt = std::move(decrypt);
  miKeyLength = aiKeyLength;
  miBlockLength = aiBlockLength;
  // Zeroing first makes a null chain all zeros and clears the tail beyond a shorter block. Every
  // successful SetKey restarts mChain from the initial chain.
  std::memset(mInitialChain, 0, sizeof(mInitialChain));
  if (apChain != nullptr)
    std::memcpy(mInitialChain, apChain, static_cast<std::size_t>(aiBlockLength));
  std::memcpy(mChain, mInitialChain, sizeof(mChain));

  const int keyWords = aiKeyLength / 4;
  const int columns = aiBlockLength / 4;
  // For example, a 24-byte key with a 32-byte block gives max(6, 8) + 6 = 14 rounds.
  miRounds = (keyWords > columns ? keyWords : columns) + 6;  // 10, 12 or 14
  // libcrypto holds the 16-byte block's round keys.
  if (aiBlockLength != 16) {
    ExpandKey(apKey, keyWords, columns, miRounds, mEncryptKeys, mDecryptKeys);
  }
  mbKeyed = true;
}

void CRijndael::EncryptBlock(const std::uint8_t* apIn, std::uint8_t* apOut) const {
  if (!mbKeyed) return;
  if (miBlockLength == 16) {
    // libcrypto accepts apIn == apOut, which is what allows the same block for input and output.
    RunEcb(mAesEncrypt.get(), apIn, apOut, 16);
  } else {
    EncryptBlockWide(apIn, apOut);
  }
}

void CRijndael::DecryptBlock(const std::uint8_t* apIn, std::uint8_t* apOut) const {
  if (!mbKeyed) return;
  if (miBlockLength == 16) {
    RunEcb(mAesDecrypt.get(), apIn, apOut, 16);
  } else {
    DecryptBlockWide(apIn, apOut);
  }
}

// The general form for any column count: column j of a round takes row k
// from column j + ck (encrypting) or j - ck (decrypting).
void CRijndael::EncryptBlockWide(const std::uint8_t* apIn, std::uint8_t* apOut) const {
  // Always 6 or 8 columns here.
  const int columns = miBlockLength / 4;
  const Shifts shift = ShiftsFor(columns);
  Word state[kMaxBlockWords];
  Word next[kMaxBlockWords];
  for (int j = 0; j < columns; ++j) state[j] = LoadBe32(apIn + 4 * j) ^ mEncryptKeys[0][j];
  for (int round = 1; round < miRounds; ++round) {
    for (int j = 0; j < columns; ++j) {
      // One table lookup per row combines SubBytes, ShiftRows, MixColumns and the key addition.
      // For 8 columns and j = 7, row 3 comes from column (7 + 4) % 8 = 3.
      next[j] = Te0[state[j] >> 24] ^ Te1[(state[(j + shift.c1) % columns] >> 16) & 0xFF] ^
                Te2[(state[(j + shift.c2) % columns] >> 8) & 0xFF] ^
                Te3[state[(j + shift.c3) % columns] & 0xFF] ^ mEncryptKeys[round][j];
    }
    // A separate `next` is needed because each new column reads several old columns.
    std::memcpy(state, next, sizeof(Word) * static_cast<std::size_t>(columns));
  }
  // The last round has no MixColumns, so plain S-box bytes are packed and keyed.
  for (int j = 0; j < columns; ++j) {
    const Word word =
        Column(kSbox[state[j] >> 24], kSbox[(state[(j + shift.c1) % columns] >> 16) & 0xFF],
               kSbox[(state[(j + shift.c2) % columns] >> 8) & 0xFF],
               kSbox[state[(j + shift.c3) % columns] & 0xFF]);
    StoreBe32(word ^ mEncryptKeys[miRounds][j], apOut + 4 * j);
  }
}

void CRijndael::DecryptBlockWide(const std::uint8_t* apIn, std::uint8_t* apOut) const {
  const int columns = miBlockLength / 4;
  const Shifts shift = ShiftsFor(columns);
  const auto from = [columns](int aiColumn, int aiShift) {
    // Adding `columns` keeps the left side non-negative before %. For j = 0, shift 4 and 8 columns
    // this gives (0 - 4 + 8) % 8 = 4.
    return (aiColumn - aiShift + columns) % columns;
  };
  Word state[kMaxBlockWords];
  Word next[kMaxBlockWords];
  for (int j = 0; j < columns; ++j) state[j] = LoadBe32(apIn + 4 * j) ^ mDecryptKeys[0][j];
  for (int round = 1; round < miRounds; ++round) {
    for (int j = 0; j < columns; ++j) {
      // The decrypt keys are in equivalent-inverse form, so this loop has the same shape as
      // encryption, with Td tables and reversed shifts.
      next[j] = Td0[state[j] >> 24] ^ Td1[(state[from(j, shift.c1)] >> 16) & 0xFF] ^
                Td2[(state[from(j, shift.c2)] >> 8) & 0xFF] ^ Td3[state[from(j, shift.c3)] & 0xFF] ^
                mDecryptKeys[round][j];
    }
    std::memcpy(state, next, sizeof(Word) * static_cast<std::size_t>(columns));
  }
  for (int j = 0; j < columns; ++j) {
    const Word word =
        Column(kInverseSbox[state[j] >> 24], kInverseSbox[(state[from(j, shift.c1)] >> 16) & 0xFF],
               kInverseSbox[(state[from(j, shift.c2)] >> 8) & 0xFF],
               kInverseSbox[state[from(j, shift.c3)] & 0xFF]);
    StoreBe32(word ^ mDecryptKeys[miRounds][j], apOut + 4 * j);
  }
}

void CRijndael::EncryptBuffer(const std::uint8_t* apIn, std::uint8_t* apOut, std::size_t auiLength,
                              int aiMode) {
  const auto block = static_cast<std::size_t>(miBlockLength);
  // Rejected buffers leave the output and mChain untouched; nothing is partly processed.
  if (!mbKeyed || auiLength == 0 || auiLength % block != 0) return;
  // Any mode other than CBC or CFB is ECB. For 16-byte blocks it goes to libcrypto in one pass,
  // while CBC and CFB stay in the loop because the chain lives here.
  if (block == 16 && aiMode != kCbc && aiMode != kCfb) {
    RunEcb(mAesEncrypt.get(), apIn, apOut, auiLength);
    return;
  }
  std::uint8_t work[kMaxBlockSize];
  for (std::size_t offset = 0; offset < auiLength; offset += block) {
    const std::uint8_t* in = apIn + offset;
    std::uint8_t* out = apOut + offset;
    switch (aiMode) {
      case kCbc:
        // CBC folds the plaintext into the chain, encrypts it, and keeps the ciphertext as the
        // next chain. `in` is read before `out` is written, so the two may alias.
        XorBlock(mChain, in, block);
        EncryptBlock(mChain, out);
        std::memcpy(mChain, out, block);
        break;
      case kCfb:
        // CFB only ever encrypts the chain, in both directions. The ciphertext becomes the next
        // chain.
        EncryptBlock(mChain, work);
        for (std::size_t i = 0; i < block; ++i) out[i] = work[i] ^ in[i];
        std::memcpy(mChain, out, block);
        break;
      default:
        EncryptBlock(in, out);
        break;
    }
  }
}

void CRijndael::DecryptBuffer(const std::uint8_t* apIn, std::uint8_t* apOut, std::size_t auiLength,
                              int aiMode) {
  const auto block = static_cast<std::size_t>(miBlockLength);
  if (!mbKeyed || auiLength == 0 || auiLength % block != 0) return;
  if (block == 16 && aiMode != kCbc && aiMode != kCfb) {
    RunEcb(mAesDecrypt.get(), apIn, apOut, auiLength);
    return;
  }
  std::uint8_t work[kMaxBlockSize];
  std::uint8_t cipher[kMaxBlockSize];
  for (std::size_t offset = 0; offset < auiLength; offset += block) {
    const std::uint8_t* in = apIn + offset;
    std::uint8_t* out = apOut + offset;
    switch (aiMode) {
      case kCbc:
        // Copied first because decrypting in place would destroy the ciphertext, which must become
        // the next chain.
        std::memcpy(cipher, in, block);  // `out` may overwrite it
        DecryptBlock(in, out);
        XorBlock(out, mChain, block);
        std::memcpy(mChain, cipher, block);
        break;
      case kCfb:
        // Saved for the same reason: `out` may overwrite `in` before it is needed as the chain.
        std::memcpy(cipher, in, block);
        EncryptBlock(mChain, work);
        for (std::size_t i = 0; i < block; ++i) out[i] = work[i] ^ cipher[i];
        std::memcpy(mChain, cipher, block);
        break;
      default:
        DecryptBlock(in, out);
        break;
    }
  }
}
