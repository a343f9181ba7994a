/*
 * Builds the 44-byte RIFF/WAVE header little-endian in memory, appends the PCM bytes, and writes
 * the whole file at once.
 */
#include "tests/client/support/WavFile.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace qv::testing {
namespace {

void put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}
void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>(value >> 8));
}

}  // namespace

void writeWav(const std::filesystem::path& file, const WavFormat& format, const std::vector<std::uint8_t>& pcm) {
  // Bytes per frame, e.g. 2 channels × 16 bits / 8 = 4.
  const auto blockAlign = static_cast<std::uint16_t>(format.channels * format.bitsPerSample / 8);
  std::string out = "RIFF";
  // 36 is the header bytes after this field up to the data: "WAVE" (4) + fmt chunk (24) + data
  // chunk header (8).
  put32(out, static_cast<std::uint32_t>(36 + pcm.size()));
  out += "WAVEfmt ";
  put32(out, 16);
  // Format tag 3 marks IEEE float samples, 1 integer PCM.
  put16(out, format.isFloat ? 3 : 1);
  put16(out, static_cast<std::uint16_t>(format.channels));
  put32(out, static_cast<std::uint32_t>(format.sampleRate));
  // Byte rate, e.g. 44100 × 4 = 176400.
  put32(out, static_cast<std::uint32_t>(format.sampleRate) * blockAlign);
  put16(out, blockAlign);
  put16(out, static_cast<std::uint16_t>(format.bitsPerSample));
  out += "data";
  put32(out, static_cast<std::uint32_t>(pcm.size()));
  out.append(reinterpret_cast<const char*>(pcm.data()), pcm.size());
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(out.data(), static_cast<std::streamsize>(out.size()));
  // Checked once after writing; a failed open also leaves the stream failed.
  if (!stream) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace qv::testing
