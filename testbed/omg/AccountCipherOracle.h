#pragma once

#include <array>
#include <cstdint>
#include <vector>

// An independent account cipher for tests: each block goes through OpenSSL's
// Blowfish over tables rewritten so that its round function equals the
// account variant's (see the .cpp), and the key schedule is driven from key
// words the test writes out by hand.
class AccountCipherOracle {
 public:
  using PArray = std::array<std::uint32_t, 18>;
  using SBoxes = std::array<std::array<std::uint32_t, 256>, 4>;

  // The tables as they are.
  AccountCipherOracle(const PArray& aP, const SBoxes& aS);
  // The published tables with `aWords` XOR-ed into P, then expanded by the
  // chain of blocks from zero.
  static AccountCipherOracle FromKeyWords(const PArray& aWords);

  void EncryptBlock(std::uint32_t* apLeft, std::uint32_t* apRight) const;
  void DecryptBlock(std::uint32_t* apLeft, std::uint32_t* apRight) const;
  // Whole buffers in place, 8-byte blocks with little-endian halves.
  void EncryptBlocks(std::vector<std::uint8_t>& aBytes) const;
  void DecryptBlocks(std::vector<std::uint8_t>& aBytes) const;

  const PArray& P() const { return mP; }
  const SBoxes& S() const { return mS; }

 private:
  PArray mP;
  SBoxes mS;
};
