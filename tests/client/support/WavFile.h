#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace qv::testing {

// Music fixtures made at test time: a RIFF/WAVE file around PCM bytes given
// as they are to be stored (little-endian, channels interleaved).
struct WavFormat {
  int sampleRate = 44100;
  int channels = 2;
  int bitsPerSample = 16;
  bool isFloat = false;
};

void writeWav(const std::filesystem::path& file, const WavFormat& format, const std::vector<std::uint8_t>& pcm);

// The bytes of samples as they lie in memory (the host is little-endian).
template <typename T>
std::vector<std::uint8_t> pcmBytes(const std::vector<T>& samples) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
  return std::vector<std::uint8_t>(bytes, bytes + samples.size() * sizeof(T));
}

}  // namespace qv::testing
