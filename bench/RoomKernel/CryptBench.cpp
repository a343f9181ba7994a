// Speed of the key exchange's arithmetic and of the envelope cipher, each as
// a ratio against OpenSSL on the same inputs in the same run:
//   ratio <ours> / <OpenSSL> = <time ratio>
// and, for the envelope, the two interleaved in one benchmark
// (bench/PairedRun.h), which a busy machine sways far less:
//   ratio AesEnvelope_CRijndael_vs_OpenSSL = <median ratio>
// Above 1 means slower than OpenSSL.

#include <benchmark/benchmark.h>
#include <openssl/aes.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/PairedRun.h"
#include "RoomKernel/base/MyCryptLib.h"
#include "RoomKernel/base/Rijndael.h"

namespace {

using Word = MyCryptLib::Word;
using Number = std::array<Word, 4>;

// Times modular exponentiation on four-word numbers, and AES-128 decryption of one block and of a
// 4096-byte buffer, each implementation beside OpenSSL. All benchmarks read the same lazily built
// Inputs, so both sides of a pair get identical base, exponent, modulus, key and ciphertext. The
// reporter collects the runs and, once all have finished, prints the ratios of the named pairs and
// of the interleaved envelope benchmark.
constexpr std::size_t kEnvelopeBytes = 4096;

struct Inputs {
  Number mPrime{};  // 2^128 - 159
  Number mBase{};
  Number mExponent{};
  std::array<std::uint8_t, 16> mKey{};
  std::vector<std::uint8_t> mEnvelope = std::vector<std::uint8_t>(kEnvelopeBytes);

  Inputs() {
    // Words are stored least significant first, the order ToBn reads them in.
    mPrime = {0xFFFFFF61u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    // The fixed seed gives every run and both sides of each pair the same numbers, key and
    // ciphertext.
    std::mt19937 random(5);
    for (auto& word : mBase) word = static_cast<Word>(random());
    // Clearing the top bit of the most significant word keeps the base below the modulus, whose
    // top word is all ones.
    mBase[3] &= 0x7FFFFFFFu;
    for (auto& word : mExponent) word = static_cast<Word>(random());
    for (auto& byte : mKey) byte = static_cast<std::uint8_t>(random());
    for (auto& byte : mEnvelope) byte = static_cast<std::uint8_t>(random());
  }
};

const Inputs& TheInputs() {
  // A function-local static is built once, on first use, so no benchmark pays for input setup
  // inside its timed loop.
  static const Inputs inputs;
  return inputs;
}

// Byte i takes bits 8*(i%4) and up of word i/4. For example, i = 5 takes bits 8..15 of word 1,
// giving 16 little-endian bytes. The caller owns and frees the returned BIGNUM.
BIGNUM* ToBn(const Number& aNumber) {
  std::uint8_t bytes[16];
  for (std::size_t i = 0; i < 16; ++i)
    bytes[i] = static_cast<std::uint8_t>(aNumber[i / 4] >> (8 * (i % 4)));
  return BN_lebin2bn(bytes, sizeof(bytes), nullptr);
}

void BM_ModExp128_MyCryptLib(benchmark::State& aState) {
  const Inputs& in = TheInputs();
  Number result{};
  for (auto _ : aState) {
    // The final 4 is the operand length in words, matching Number.
    MyCryptLib::BNModExp(result.data(), in.mBase.data(), in.mExponent.data(), in.mPrime.data(), 4);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ModExp128_MyCryptLib);

void BM_ModExp128_OpenSSL(benchmark::State& aState) {
  const Inputs& in = TheInputs();
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* base = ToBn(in.mBase);
  BIGNUM* exponent = ToBn(in.mExponent);
  BIGNUM* prime = ToBn(in.mPrime);
  BIGNUM* result = BN_new();
  for (auto _ : aState) {
    BN_mod_exp(result, base, exponent, prime, ctx);
    benchmark::DoNotOptimize(result);
  }
  // Freed only after the loop, so neither allocation nor release is timed.
  for (BIGNUM* bn : {base, exponent, prime, result}) BN_free(bn);
  BN_CTX_free(ctx);
}
BENCHMARK(BM_ModExp128_OpenSSL);

void BM_AesBlock_CRijndael(benchmark::State& aState) {
  const Inputs& in = TheInputs();
  CRijndael cipher;
  cipher.SetKey(in.mKey.data(), nullptr, 16, 16);
  std::array<std::uint8_t, 16> block{};
  std::copy_n(in.mEnvelope.begin(), 16, block.begin());
  for (auto _ : aState) {
    // Decrypting in place makes each iteration's input the previous iteration's output, so the
    // loop never reuses one block.
    cipher.DecryptBlock(block.data(), block.data());
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_AesBlock_CRijndael);

// OpenSSL's one-block interface: its portable table code, no AES-NI.
void BM_AesBlock_OpenSSL(benchmark::State& aState) {
  const Inputs& in = TheInputs();
  AES_KEY key;
  AES_set_decrypt_key(in.mKey.data(), 128, &key);
  std::array<std::uint8_t, 16> block{};
  std::copy_n(in.mEnvelope.begin(), 16, block.begin());
  for (auto _ : aState) {
    AES_decrypt(block.data(), block.data(), &key);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_AesBlock_OpenSSL);

void BM_AesEnvelope_CRijndael(benchmark::State& aState) {
  const Inputs& in = TheInputs();
  CRijndael cipher;
  cipher.SetKey(in.mKey.data(), nullptr, 16, 16);
  std::vector<std::uint8_t> plain(kEnvelopeBytes);
  for (auto _ : aState) {
    // The input buffer stays the same on every iteration; only plain is overwritten.
    cipher.DecryptBuffer(in.mEnvelope.data(), plain.data(), plain.size(), CRijndael::kEcb);
    benchmark::DoNotOptimize(plain.data());
  }
  // Reporting bytes gives a throughput figure alongside time per call.
  aState.SetBytesProcessed(static_cast<std::int64_t>(aState.iterations() * kEnvelopeBytes));
}
BENCHMARK(BM_AesEnvelope_CRijndael);

// OpenSSL's EVP path, which uses the processor's AES instructions if any.
void BM_AesEnvelope_OpenSSL(benchmark::State& aState) {
  const Inputs& in = TheInputs();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, in.mKey.data(), nullptr);
  // With padding off and 4096 a multiple of 16, each DecryptUpdate returns every byte instead of
  // holding back a final block.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::vector<std::uint8_t> plain(kEnvelopeBytes);
  int length = 0;
  for (auto _ : aState) {
    // DecryptFinal is never called. In ECB each call decrypts the whole buffer independently of
    // the one before.
    EVP_DecryptUpdate(ctx, plain.data(), &length, in.mEnvelope.data(),
                      static_cast<int>(kEnvelopeBytes));
    benchmark::DoNotOptimize(plain.data());
  }
  aState.SetBytesProcessed(static_cast<std::int64_t>(aState.iterations() * kEnvelopeBytes));
  EVP_CIPHER_CTX_free(ctx);
}
BENCHMARK(BM_AesEnvelope_OpenSSL);

// The two envelopes above, interleaved call by call.
void AesEnvelope_CRijndael_vs_OpenSSL(benchmark::State& aState) {
  const Inputs& in = TheInputs();
  CRijndael cipher;
  cipher.SetKey(in.mKey.data(), nullptr, 16, 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, in.mKey.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // Separate outputs keep one side's writes from sitting in the other's destination.
  std::vector<std::uint8_t> ours(kEnvelopeBytes), theirs(kEnvelopeBytes);
  // Both lambdas are set up before the call, so only decryption falls inside the timed region.
  RunPaired(
      aState, 1,
      [&](int) {
        cipher.DecryptBuffer(in.mEnvelope.data(), ours.data(), ours.size(), CRijndael::kEcb);
        benchmark::DoNotOptimize(ours.data());
      },
      [&](int) {
        int length = 0;
        EVP_DecryptUpdate(ctx, theirs.data(), &length, in.mEnvelope.data(),
                          static_cast<int>(kEnvelopeBytes));
        benchmark::DoNotOptimize(theirs.data());
      });
  EVP_CIPHER_CTX_free(ctx);
}
// Manual time, because the paired runner supplies each iteration's time itself.
BENCHMARK(AesEnvelope_CRijndael_vs_OpenSSL)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Leftover flags that the benchmark library did not consume end the program with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CPairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Ratios are printed only after every benchmark has run, since the reporter needs both named
  // results.
  reporter.PrintRatio("BM_ModExp128_MyCryptLib", "BM_ModExp128_OpenSSL");
  reporter.PrintRatio("BM_AesBlock_CRijndael", "BM_AesBlock_OpenSSL");
  reporter.PrintRatio("BM_AesEnvelope_CRijndael", "BM_AesEnvelope_OpenSSL");
  reporter.PrintPairs();
  benchmark::Shutdown();
  return 0;
}
