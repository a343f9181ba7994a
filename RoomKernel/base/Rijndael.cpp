#include "RoomKernel/base/Rijndael.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

using Word = std::uint32_t;

// ---- Tables, derived at compile time from the field arithmetic ----------

constexpr std::uint8_t Xtime(std::uint8_t auyValue) {
  return static_cast<std::uint8_t>(auyValue << 1 ^ ((auyValue & 0x80) ? 0x1B : 0));
}

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t Multiply(std::uint8_t auyA, std::uint8_t auyB) {
  std::uint8_t product = 0;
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
      return static_cast<std::uint8_t>(inverse << aiBits | inverse >> (8 - aiBits));
    };
    box[x] = static_cast<std::uint8_t>(inverse ^ rot(1) ^ rot(2) ^ rot(3) ^ rot(4) ^ 0x63);
  }
  return box;
}();
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xED);

constexpr auto kInverseSbox = [] {
  std::array<std::uint8_t, 256> box{};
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
    const Word word = Column(Multiply(s, 14), Multiply(s, 9), Multiply(s, 13), Multiply(s, 11));
    for (int k = 0; k < 4; ++k) tables[k][x] = std::rotr(word, 8 * k);
  }
  return tables;
}();

// Round constants 1, 2, 4, ..., 0x80, 0x1B, 0x36, ... as many as a 4-word
// key needs for a 32-byte block (120 schedule words).
constexpr auto kRoundConstants = [] {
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
Shifts ShiftsFor(int aiColumns) { return aiColumns == 8 ? Shifts{1, 3, 4} : Shifts{1, 2, 3}; }

void XorBlock(std::uint8_t* apTo, const std::uint8_t* apFrom, std::size_t auiLength) {
  for (std::size_t i = 0; i < auiLength; ++i) apTo[i] ^= apFrom[i];
}

}  // namespace

CRijndael::CRijndael() = default;

CRijndael::~CRijndael() = default;

void CRijndael::SetKey(const std::uint8_t* apKey, const std::uint8_t* apChain, int aiKeyLength,
                       int aiBlockLength) {
  if (apKey == nullptr || !IsSupportedLength(aiKeyLength) || !IsSupportedLength(aiBlockLength)) {
    return;
  }
  miKeyLength = aiKeyLength;
  miBlockLength = aiBlockLength;
  std::memset(mInitialChain, 0, sizeof(mInitialChain));
  if (apChain != nullptr)
    std::memcpy(mInitialChain, apChain, static_cast<std::size_t>(aiBlockLength));
  std::memcpy(mChain, mInitialChain, sizeof(mChain));

  const int keyWords = aiKeyLength / 4;
  const int columns = aiBlockLength / 4;
  miRounds = (keyWords > columns ? keyWords : columns) + 6;  // 10, 12 or 14

  // The standard expansion into one run of words, then cut into rounds.
  const int total = columns * (miRounds + 1);
  Word schedule[(kMaxRounds + 1) * kMaxBlockWords];
  for (int i = 0; i < keyWords; ++i) schedule[i] = LoadBe32(apKey + 4 * i);
  for (int i = keyWords; i < total; ++i) {
    Word temp = schedule[i - 1];
    if (i % keyWords == 0) {
      temp = SubWord(std::rotl(temp, 8)) ^ kRoundConstants[i / keyWords - 1];
    } else if (keyWords > 6 && i % keyWords == 4) {
      temp = SubWord(temp);
    }
    schedule[i] = schedule[i - keyWords] ^ temp;
  }
  for (int round = 0; round <= miRounds; ++round) {
    for (int j = 0; j < columns; ++j) mEncryptKeys[round][j] = schedule[round * columns + j];
  }

  // The equivalent inverse cipher: keys in reverse round order, the inner
  // ones passed through InvMixColumns.
  for (int round = 0; round <= miRounds; ++round) {
    for (int j = 0; j < columns; ++j) {
      const Word key = mEncryptKeys[miRounds - round][j];
      mDecryptKeys[round][j] = (round == 0 || round == miRounds) ? key : InvMixColumn(key);
    }
  }
  mbKeyed = true;
}

void CRijndael::EncryptBlock(const std::uint8_t* apIn, std::uint8_t* apOut) const {
  if (!mbKeyed) return;
  if (miBlockLength == 16) {
    EncryptBlock128(apIn, apOut);
  } else {
    EncryptBlockWide(apIn, apOut);
  }
}

void CRijndael::DecryptBlock(const std::uint8_t* apIn, std::uint8_t* apOut) const {
  if (!mbKeyed) return;
  if (miBlockLength == 16) {
    DecryptBlock128(apIn, apOut);
  } else {
    DecryptBlockWide(apIn, apOut);
  }
}

void CRijndael::EncryptBlock128(const std::uint8_t* apIn, std::uint8_t* apOut) const {
  const Word(*rk)[kMaxBlockWords] = mEncryptKeys;
  Word s0 = LoadBe32(apIn) ^ rk[0][0];
  Word s1 = LoadBe32(apIn + 4) ^ rk[0][1];
  Word s2 = LoadBe32(apIn + 8) ^ rk[0][2];
  Word s3 = LoadBe32(apIn + 12) ^ rk[0][3];
  for (int round = 1; round < miRounds; ++round) {
    const Word t0 = Te0[s0 >> 24] ^ Te1[(s1 >> 16) & 0xFF] ^ Te2[(s2 >> 8) & 0xFF] ^
                    Te3[s3 & 0xFF] ^ rk[round][0];
    const Word t1 = Te0[s1 >> 24] ^ Te1[(s2 >> 16) & 0xFF] ^ Te2[(s3 >> 8) & 0xFF] ^
                    Te3[s0 & 0xFF] ^ rk[round][1];
    const Word t2 = Te0[s2 >> 24] ^ Te1[(s3 >> 16) & 0xFF] ^ Te2[(s0 >> 8) & 0xFF] ^
                    Te3[s1 & 0xFF] ^ rk[round][2];
    const Word t3 = Te0[s3 >> 24] ^ Te1[(s0 >> 16) & 0xFF] ^ Te2[(s1 >> 8) & 0xFF] ^
                    Te3[s2 & 0xFF] ^ rk[round][3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const Word* last = rk[miRounds];
  const auto finalColumn = [](Word a, Word b, Word c, Word d, Word key) {
    return Column(kSbox[a >> 24], kSbox[(b >> 16) & 0xFF], kSbox[(c >> 8) & 0xFF],
                  kSbox[d & 0xFF]) ^
           key;
  };
  StoreBe32(finalColumn(s0, s1, s2, s3, last[0]), apOut);
  StoreBe32(finalColumn(s1, s2, s3, s0, last[1]), apOut + 4);
  StoreBe32(finalColumn(s2, s3, s0, s1, last[2]), apOut + 8);
  StoreBe32(finalColumn(s3, s0, s1, s2, last[3]), apOut + 12);
}

void CRijndael::DecryptBlock128(const std::uint8_t* apIn, std::uint8_t* apOut) const {
  const Word(*rk)[kMaxBlockWords] = mDecryptKeys;
  Word s0 = LoadBe32(apIn) ^ rk[0][0];
  Word s1 = LoadBe32(apIn + 4) ^ rk[0][1];
  Word s2 = LoadBe32(apIn + 8) ^ rk[0][2];
  Word s3 = LoadBe32(apIn + 12) ^ rk[0][3];
  for (int round = 1; round < miRounds; ++round) {
    const Word t0 = Td0[s0 >> 24] ^ Td1[(s3 >> 16) & 0xFF] ^ Td2[(s2 >> 8) & 0xFF] ^
                    Td3[s1 & 0xFF] ^ rk[round][0];
    const Word t1 = Td0[s1 >> 24] ^ Td1[(s0 >> 16) & 0xFF] ^ Td2[(s3 >> 8) & 0xFF] ^
                    Td3[s2 & 0xFF] ^ rk[round][1];
    const Word t2 = Td0[s2 >> 24] ^ Td1[(s1 >> 16) & 0xFF] ^ Td2[(s0 >> 8) & 0xFF] ^
                    Td3[s3 & 0xFF] ^ rk[round][2];
    const Word t3 = Td0[s3 >> 24] ^ Td1[(s2 >> 16) & 0xFF] ^ Td2[(s1 >> 8) & 0xFF] ^
                    Td3[s0 & 0xFF] ^ rk[round][3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  const Word* last = rk[miRounds];
  const auto finalColumn = [](Word a, Word b, Word c, Word d, Word key) {
    return Column(kInverseSbox[a >> 24], kInverseSbox[(b >> 16) & 0xFF],
                  kInverseSbox[(c >> 8) & 0xFF], kInverseSbox[d & 0xFF]) ^
           key;
  };
  StoreBe32(finalColumn(s0, s3, s2, s1, last[0]), apOut);
  StoreBe32(finalColumn(s1, s0, s3, s2, last[1]), apOut + 4);
  StoreBe32(finalColumn(s2, s1, s0, s3, last[2]), apOut + 8);
  StoreBe32(finalColumn(s3, s2, s1, s0, last[3]), apOut + 12);
}

// The general form for any column count: column j of a round takes row k
// from column j + ck (encrypting) or j - ck (decrypting).
void CRijndael::EncryptBlockWide(const std::uint8_t* apIn, std::uint8_t* apOut) const {
  const int columns = miBlockLength / 4;
  const Shifts shift = ShiftsFor(columns);
  Word state[kMaxBlockWords];
  Word next[kMaxBlockWords];
  for (int j = 0; j < columns; ++j) state[j] = LoadBe32(apIn + 4 * j) ^ mEncryptKeys[0][j];
  for (int round = 1; round < miRounds; ++round) {
    for (int j = 0; j < columns; ++j) {
      next[j] = Te0[state[j] >> 24] ^ Te1[(state[(j + shift.c1) % columns] >> 16) & 0xFF] ^
                Te2[(state[(j + shift.c2) % columns] >> 8) & 0xFF] ^
                Te3[state[(j + shift.c3) % columns] & 0xFF] ^ mEncryptKeys[round][j];
    }
    std::memcpy(state, next, sizeof(Word) * static_cast<std::size_t>(columns));
  }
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
    return (aiColumn - aiShift + columns) % columns;
  };
  Word state[kMaxBlockWords];
  Word next[kMaxBlockWords];
  for (int j = 0; j < columns; ++j) state[j] = LoadBe32(apIn + 4 * j) ^ mDecryptKeys[0][j];
  for (int round = 1; round < miRounds; ++round) {
    for (int j = 0; j < columns; ++j) {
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
  if (!mbKeyed || auiLength == 0 || auiLength % block != 0) return;
  std::uint8_t work[kMaxBlockSize];
  for (std::size_t offset = 0; offset < auiLength; offset += block) {
    const std::uint8_t* in = apIn + offset;
    std::uint8_t* out = apOut + offset;
    switch (aiMode) {
      case kCbc:
        XorBlock(mChain, in, block);
        EncryptBlock(mChain, out);
        std::memcpy(mChain, out, block);
        break;
      case kCfb:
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
  std::uint8_t work[kMaxBlockSize];
  std::uint8_t cipher[kMaxBlockSize];
  for (std::size_t offset = 0; offset < auiLength; offset += block) {
    const std::uint8_t* in = apIn + offset;
    std::uint8_t* out = apOut + offset;
    switch (aiMode) {
      case kCbc:
        std::memcpy(cipher, in, block);  // `out` may overwrite it
        DecryptBlock(in, out);
        XorBlock(out, mChain, block);
        std::memcpy(mChain, cipher, block);
        break;
      case kCfb:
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
