// CBlowfish's buffer cipher against OpenSSL's Blowfish in ECB mode over the
// same buffers, reported as a ratio of the two times measured in this run,
// plus room frames packed and unpacked per second.

#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "RoomKernel/base/CBlowfish.h"
#include "RoomKernel/base/KernelConfig.h"
#include "RoomKernel/base/pack/NetPack.h"

namespace {

// Buffer lengths in bytes; each length gets an encrypt and a decrypt pair.
const int kSizes[] = {64, 1024, 2558};

// Deterministic content: byte i is i × 31 truncated to a char, so i = 9 gives 279, stored as 23.
std::vector<char> Plain(int aiLength) {
  std::vector<char> plain(static_cast<std::size_t>(aiLength));
  for (int i = 0; i < aiLength; ++i) plain[static_cast<std::size_t>(i)] = static_cast<char>(i * 31);
  return plain;
}

// OpenSSL keyed with the room key's bytes: the cost of a block does not
// depend on the key, only the comparison of work does.
BF_KEY OpenSslKey() {
  BF_KEY key;
  // The key is set once per benchmark, outside the timed loop.
  BF_set_key(&key, roomkernel::kRoomFrameKeyLength,
             reinterpret_cast<const unsigned char*>(roomkernel::kRoomFrameKey));
  return key;
}

void OursEncrypt(benchmark::State& aState, int aiLength) {
  // Built before the loop, so only Encrypt is timed.
  const CBlowfish cipher;
  const std::vector<char> plain = Plain(aiLength);
  std::vector<char> sealed(CBlowfish::CipherLength(static_cast<std::uint32_t>(aiLength)));
  std::uint16_t length = 0;
  for (auto _ : aState) {
    cipher.Encrypt(plain.data(), static_cast<std::uint32_t>(aiLength), sealed.data(), &length);
    benchmark::DoNotOptimize(sealed.data());
  }
  // Counts plaintext bytes, as OpenSslEcb does, so the throughputs compare the same amount of
  // data.
  aState.SetBytesProcessed(static_cast<std::int64_t>(aState.iterations()) * aiLength);
}

void OursDecrypt(benchmark::State& aState, int aiLength) {
  const CBlowfish cipher;
  const std::vector<char> plain = Plain(aiLength);
  std::vector<char> sealed(CBlowfish::CipherLength(static_cast<std::uint32_t>(aiLength)));
  std::uint16_t length = 0;
  // One encryption before the loop supplies the sealed input and its length for the timed
  // decryption.
  cipher.Encrypt(plain.data(), static_cast<std::uint32_t>(aiLength), sealed.data(), &length);
  std::vector<char> opened(sealed.size());
  std::uint16_t openedLength = 0;
  for (auto _ : aState) {
    cipher.Decrypt(sealed.data(), length, opened.data(), &openedLength);
    benchmark::DoNotOptimize(opened.data());
  }
  aState.SetBytesProcessed(static_cast<std::int64_t>(aState.iterations()) * aiLength);
}

// OpenSSL gets the padded buffer ready-made, so it does strictly less work
// than the buffer cipher it is compared with.
void OpenSslEcb(benchmark::State& aState, int aiLength, int aiMode) {
  // One function serves both directions: aiMode is BF_ENCRYPT or BF_DECRYPT.
  const BF_KEY key = OpenSslKey();
  std::vector<unsigned char> in(CBlowfish::CipherLength(static_cast<std::uint32_t>(aiLength)),
                                0x5A);
  std::vector<unsigned char> out(in.size());
  for (auto _ : aState) {
    // One BF_ecb_encrypt call per 8-byte block of the padded buffer.
    for (std::size_t offset = 0; offset < in.size(); offset += 8) {
      BF_ecb_encrypt(in.data() + offset, out.data() + offset, &key, aiMode);
    }
    benchmark::DoNotOptimize(out.data());
  }
  aState.SetBytesProcessed(static_cast<std::int64_t>(aState.iterations()) * aiLength);
}

// Each iteration is one pack followed by one unpack, counted as one item.
void RoomFramePackUnpack(benchmark::State& aState, int aiLength) {
  CNetPackCRS codec;
  const std::vector<char> body = Plain(aiLength);
  std::vector<char> frame(2560 + 13);
  std::vector<char> out(2560);
  for (auto _ : aState) {
    // Both lengths are reset each iteration, so each call starts from the full buffer size.
    int frameLength = static_cast<int>(frame.size());
    codec.Pack(body.data(), aiLength, frame.data(), &frameLength);
    int outLength = static_cast<int>(out.size());
    int consumed = 0;
    codec.Unpack(frame.data(), frameLength, out.data(), &outLength, &consumed);
    benchmark::DoNotOptimize(out.data());
  }
  aState.SetItemsProcessed(static_cast<std::int64_t>(aState.iterations()));
}


// Name("encrypt/ours", 64) gives "encrypt/ours/64", the name PrintRatio later looks up.
std::string Name(const char* apWhat, int aiLength) {
  return std::string(apWhat) + "/" + std::to_string(aiLength);
}

}  // namespace

int main(int argc, char** argv) {
  for (int size : kSizes) {
    benchmark::RegisterBenchmark(Name("encrypt/ours", size).c_str(), OursEncrypt, size);
    benchmark::RegisterBenchmark(Name("encrypt/openssl", size).c_str(), OpenSslEcb, size,
                                 BF_ENCRYPT);
    benchmark::RegisterBenchmark(Name("decrypt/ours", size).c_str(), OursDecrypt, size);
    benchmark::RegisterBenchmark(Name("decrypt/openssl", size).c_str(), OpenSslEcb, size,
                                 BF_DECRYPT);
  }
  for (int size : {16, 1024}) {
    benchmark::RegisterBenchmark(Name("room_frame_pack_unpack", size).c_str(), RoomFramePackUnpack,
                                 size);
  }

  benchmark::Initialize(&argc, argv);
  // Any unknown flag ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Passing this reporter to the run is what records the times PrintRatio reads.
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // One ratio line per size and direction; a pair with a side missing or failed prints nothing.
  for (int size : kSizes) {
    for (const char* direction : {"encrypt", "decrypt"}) {
      reporter.PrintRatio(Name((std::string(direction) + "/ours").c_str(), size),
                          Name((std::string(direction) + "/openssl").c_str(), size));
    }
  }
  benchmark::Shutdown();
  return 0;
}
