// The account cipher's buffer format against OpenSSL's Blowfish in ECB mode
// over the same number of blocks, and a whole datagram (frame, cipher,
// prefix, then every check on the way back) against the bare cipher work.
// Each is reported as a ratio of two times measured in this run.

#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "omgSDK/RoomKernel/base/OConfig.h"
#include "omgSDK/RoomKernel/base/pack/COBlowfish.h"
#include "omgSDK/RoomKernel/base/pack/CRecvPack.h"
#include "omgSDK/RoomKernel/base/pack/CSendPack.h"
#include "omgSDK/RoomKernel/base/pack/OFrameFormat.h"

namespace {

// A heartbeat's plain frame, the largest body the send buffer takes, and
// the largest plain frame a received datagram carries.
const int kSizes[] = {61, 1014, 2038};

// Deterministic content: byte i is i * 31, keeping its low 8 bits, so i = 9 gives 279 - 256 = 23.
std::vector<char> Plain(int aiLength) {
  std::vector<char> plain(static_cast<std::size_t>(aiLength));
  for (int i = 0; i < aiLength; ++i) plain[static_cast<std::size_t>(i)] = static_cast<char>(i * 31);
  return plain;
}

// The cost of a block does not depend on the key, only the work compared.
BF_KEY OpenSslKey() {
  BF_KEY key;
  // Uses the same key material the account cipher uses.
  BF_set_key(&key, omg::kAccountFrameKeyLength,
             reinterpret_cast<const unsigned char*>(omg::kAccountFrameKey));
  return key;
}

// Encrypts the same plain buffer every iteration. Bytes processed counts the plain length, not the
// padded one, as the OpenSSL benchmark does, so the throughputs compare directly.
void OursEncrypt(benchmark::State& aState, int aiLength) {
  const COBlowfish& cipher = AccountFrameCipher();
  const std::vector<char> plain = Plain(aiLength);
  std::vector<char> sealed(omg::CipherLengthFor(static_cast<std::size_t>(aiLength)));
  std::uint16_t length = 0;
  for (auto _ : aState) {
    cipher.Encrypt(plain.data(), static_cast<std::uint32_t>(aiLength), sealed.data(), &length);
    benchmark::DoNotOptimize(sealed.data());
  }
  aState.SetBytesProcessed(static_cast<std::int64_t>(aState.iterations()) * aiLength);
}

void OursDecrypt(benchmark::State& aState, int aiLength) {
  const COBlowfish& cipher = AccountFrameCipher();
  const std::vector<char> plain = Plain(aiLength);
  std::vector<char> sealed(omg::CipherLengthFor(static_cast<std::size_t>(aiLength)));
  std::uint16_t length = 0;
  // Enciphered once outside the timed loop to get a valid ciphertext and its length. The loop only
  // deciphers.
  cipher.Encrypt(plain.data(), static_cast<std::uint32_t>(aiLength), sealed.data(), &length);
  std::vector<char> opened(sealed.size());
  std::uint16_t openedLength = 0;
  for (auto _ : aState) {
    cipher.Decrypt(sealed.data(), length, opened.data(), &openedLength);
    benchmark::DoNotOptimize(opened.data());
  }
  aState.SetBytesProcessed(static_cast<std::int64_t>(aState.iterations()) * aiLength);
}

// OpenSSL gets the padded buffer ready-made: strictly less work than ours.
void OpenSslEcb(benchmark::State& aState, int aiLength, int aiMode) {
  const BF_KEY key = OpenSslKey();
  // The input is already at the padded length, so only block enciphering is timed.
  std::vector<unsigned char> in(omg::CipherLengthFor(static_cast<std::size_t>(aiLength)), 0x5A);
  std::vector<unsigned char> out(in.size());
  for (auto _ : aState) {
    // Blowfish works on 8-byte blocks, so each call handles one block.
    for (std::size_t offset = 0; offset < in.size(); offset += 8) {
      BF_ecb_encrypt(in.data() + offset, out.data() + offset, &key, aiMode);
    }
    benchmark::DoNotOptimize(out.data());
  }
  aState.SetBytesProcessed(static_cast<std::int64_t>(aState.iterations()) * aiLength);
}

// Anchor for a datagram: OpenSSL enciphering and deciphering its blocks.
void OpenSslRoundTrip(benchmark::State& aState, int aiPlainLength) {
  const BF_KEY key = OpenSslKey();
  std::vector<unsigned char> in(omg::CipherLengthFor(static_cast<std::size_t>(aiPlainLength)),
                                0x5A);
  std::vector<unsigned char> sealed(in.size());
  std::vector<unsigned char> opened(in.size());
  for (auto _ : aState) {
    for (std::size_t offset = 0; offset < in.size(); offset += 8) {
      BF_ecb_encrypt(in.data() + offset, sealed.data() + offset, &key, BF_ENCRYPT);
    }
    for (std::size_t offset = 0; offset < in.size(); offset += 8) {
      BF_ecb_encrypt(sealed.data() + offset, opened.data() + offset, &key, BF_DECRYPT);
    }
    benchmark::DoNotOptimize(opened.data());
  }
  // One datagram per iteration is reported as one item, as DatagramRoundTrip does, so the two
  // rates compare directly.
  aState.SetItemsProcessed(static_cast<std::int64_t>(aState.iterations()));
}

void DatagramRoundTrip(benchmark::State& aState, int aiPlainLength) {
  // The body is the plain frame size less the frame's overhead, so the framed plain frame comes
  // out at the size named in kSizes.
  const int bodyLength = aiPlainLength - static_cast<int>(omg::kPlainOverhead);
  const std::vector<char> body = Plain(bodyLength);
  // The send pack is built once. The loop times packing the datagram and unpacking it into a fresh
  // CRecvPack.
  const CSendPack pack("127.0.0.1", 8007, body.data(), static_cast<std::uint16_t>(bodyLength),
                       0x1234, 0, 2, true, 123456789, omg::kDefaultSessionKey, 605);
  // Room for the length prefix plus the largest frame a received datagram carries.
  std::vector<char> datagram(omg::kLengthPrefixSize + omg::kMaxReceivedFrameLength);
  for (auto _ : aState) {
    std::uint16_t length = 0;
    pack.PackDatagram(datagram.data(), &length, static_cast<std::uint16_t>(datagram.size()));
    CRecvPack received("127.0.0.1", 8007);
    received.UnpackDatagram(datagram.data(), length);
    benchmark::DoNotOptimize(received.GetBody());
  }
  aState.SetItemsProcessed(static_cast<std::int64_t>(aState.iterations()));
}


// Gives names such as "encrypt/ours/61". Registration and the ratio lookups both build names here,
// so they match.
std::string Name(const std::string& astrWhat, int aiLength) {
  return astrWhat + "/" + std::to_string(aiLength);
}

}  // namespace

int main(int argc, char** argv) {
  // Three pairs per size: ours and OpenSSL for enciphering, for deciphering, and for a datagram
  // against bare block work.
  for (int size : kSizes) {
    benchmark::RegisterBenchmark(Name("encrypt/ours", size).c_str(), OursEncrypt, size);
    benchmark::RegisterBenchmark(Name("encrypt/openssl", size).c_str(), OpenSslEcb, size,
                                 BF_ENCRYPT);
    benchmark::RegisterBenchmark(Name("decrypt/ours", size).c_str(), OursDecrypt, size);
    benchmark::RegisterBenchmark(Name("decrypt/openssl", size).c_str(), OpenSslEcb, size,
                                 BF_DECRYPT);
    benchmark::RegisterBenchmark(Name("datagram/ours", size).c_str(), DatagramRoundTrip, size);
    benchmark::RegisterBenchmark(Name("datagram/openssl_blocks", size).c_str(), OpenSslRoundTrip,
                                 size);
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Each ratio pairs a subject with its OpenSSL counterpart at the same size.
  for (int size : kSizes) {
    reporter.PrintRatio(Name("encrypt/ours", size), Name("encrypt/openssl", size));
    reporter.PrintRatio(Name("decrypt/ours", size), Name("decrypt/openssl", size));
    reporter.PrintRatio(Name("datagram/ours", size), Name("datagram/openssl_blocks", size));
  }
  benchmark::Shutdown();
  return 0;
}
