/*
 * Converts the tapped music into the mic's block format in three steps: put reads each source
 * sample as 16-bit and builds stereo frames in mStereo, resample runs them through the
 * libsamplerate converter only when the source and mic rates differ, and toOutput writes them in
 * the mic's channels and sample size into mBytes. setSourceFormat must come before put, since it
 * makes the converter and decides how sampleAt reads bytes. setOutputFormat may come at any time
 * and resets the converter when the rate changes. finish flushes the converter's tail and resets
 * it for the next track.
 */
#include "client/services/media/MusicIntake.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/platform/Log.h"

namespace qv {
namespace {

// The range of mic rates that isValid accepts; a rate outside it refuses the whole format.
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;

// Reads the index-th T from a byte buffer through memcpy, so the samples need not be aligned for
// T.
template <typename T>
T load(const void* buffer, std::size_t index) {
  T value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(buffer) + index * sizeof(T), sizeof(T));
  return value;
}

}  // namespace

bool MusicBlockFormat::isValid() const {
  return sampleRate >= kMinRate && sampleRate <= kMaxRate && (channels == 1 || channels == 2) &&
         (bitsPerSample == 8 || bitsPerSample == 16);
}

MusicIntake::MusicIntake() = default;

MusicIntake::~MusicIntake() { deleteConverter(); }

bool MusicIntake::setSourceFormat(int sampleRate, int channels, int bitsPerChannel, bool isFloat,
                                  bool isNonInterleaved) {
  // Cleared first, so every refusal below leaves put returning nothing. The converter is made anew
  // even for a format that is then refused, and a failure to make it refuses the format too. The
  // ratio checked is mic rate over source rate, e.g. 48000 / 44100 ≈ 1.088.
  mFormatType = kUnsupported;
  mSourceRate = sampleRate;
  mSourceChannels = channels;
  mNonInterleaved = isNonInterleaved;
  int type = kUnsupported;
  if (isFloat) {
    if (bitsPerChannel == 32) type = kFloat32;
  } else if (bitsPerChannel == 8) {
    type = kInt8;
  } else if (bitsPerChannel == 16) {
    type = kInt16;
  } else if (bitsPerChannel == 32) {
    type = kInt32;
  }
  if (!makeConverter()) return false;
  if (type == kUnsupported || channels <= 0 || sampleRate <= 0 ||
      !src_is_valid_ratio(static_cast<double>(mOutput.sampleRate) / sampleRate)) {
    return false;
  }
  mFormatType = type;
  return true;
}

bool MusicIntake::setOutputFormat(const MusicBlockFormat& format) {
  if (!format.isValid()) return false;
  // Only a rate change touches the converter; a change of channels or sample size only affects
  // toOutput.
  if (format.sampleRate != mOutput.sampleRate && mConverter != nullptr) {
    // What the converter holds was computed for the old ratio.
    src_reset(mConverter);
    // A ratio the converter cannot reach stops intake until setSourceFormat is called again,
    // though the new format is still kept.
    if (mSourceRate > 0 && !src_is_valid_ratio(static_cast<double>(format.sampleRate) / mSourceRate)) {
      mFormatType = kUnsupported;
    }
  }
  mOutput = format;
  return true;
}

bool MusicIntake::makeConverter() {
  deleteConverter();
  int error = 0;
  // The intake is always stereo, whatever the source's channel count.
  mConverter = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
  if (mConverter == nullptr) {
    Log("music: the sample-rate converter cannot be made: %s", src_strerror(error));
    return false;
  }
  return true;
}

void MusicIntake::deleteConverter() {
  if (mConverter != nullptr) src_delete(mConverter);
  mConverter = nullptr;
}

void MusicIntake::reset() {
  deleteConverter();
  mFormatType = kUnsupported;
  mSourceRate = 0;
  mSourceChannels = 0;
}

bool MusicIntake::usesConverter() const {
  // Equal rates bypass the converter, so put returns exactly as many frames as it was given.
  return mFormatType != kUnsupported && mConverter != nullptr && mSourceRate != mOutput.sampleRate;
}

std::int16_t MusicIntake::sampleAt(const void* buffer, std::size_t index) const {
  switch (mFormatType) {
    // Floats are scaled by 32767, clamped and truncated, e.g. 0.5 gives 16383 and 1.5 gives 32767;
    // NaN and infinities become silence.
    case kFloat32: {
      const float value = load<float>(buffer, index);
      if (!std::isfinite(value)) return 0;
      return static_cast<std::int16_t>(std::clamp(value * 32767.0f, -32768.0f, 32767.0f));
    }
    case kInt8:
      // Unsigned with 128 as silence.
      return static_cast<std::int16_t>((load<std::uint8_t>(buffer, index) - 128) * 256);
    case kInt16:
      return load<std::int16_t>(buffer, index);
    case kInt32:
      // Keeps the high 16 bits, e.g. 0x12340000 gives 0x1234.
      return static_cast<std::int16_t>(load<std::int32_t>(buffer, index) >> 16);
    default:
      return 0;
  }
}

std::span<const std::uint8_t> MusicIntake::put(const void* left, const void* right, std::uint32_t frames) {
  if (mFormatType == kUnsupported || left == nullptr || frames == 0) return {};
  // mStereo holds two 16-bit samples per frame, whatever the source's channel count.
  mStereo.resize(static_cast<std::size_t>(frames) * 2);
  const auto channels = static_cast<std::size_t>(mSourceChannels);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    std::int16_t first;
    std::int16_t second;
    // Non-interleaved: one sample per frame in each buffer; a null right buffer duplicates the
    // left channel into both.
    if (mNonInterleaved) {
      first = sampleAt(left, frame);
      second = right != nullptr ? sampleAt(right, frame) : first;
    } else {
      // Interleaved: frame f starts at f × channels and only the first two channels are read, e.g.
      // with 6 channels frame 3 reads indexes 18 and 19; mono is duplicated.
      first = sampleAt(left, frame * channels);
      second = channels >= 2 ? sampleAt(left, frame * channels + 1) : first;
    }
    mStereo[frame * 2] = first;
    mStereo[frame * 2 + 1] = second;
  }
  std::size_t out = frames;
  if (usesConverter()) {
    resample(frames, false);
    // The converter may hold back or add frames, so the count is taken from what resample left in
    // mStereo.
    out = mStereo.size() / 2;
  }
  return toOutput(out);
}

std::span<const std::uint8_t> MusicIntake::finish() {
  // Without the converter nothing is held back, so there is nothing to flush.
  if (!usesConverter()) return {};
  resample(0, true);
  // Resetting after the flush starts the next track without the old one's filter state.
  src_reset(mConverter);
  return toOutput(mStereo.size() / 2);
}

void MusicIntake::resample(std::size_t frames, bool endOfInput) {
  const double ratio = static_cast<double>(mOutput.sampleRate) / mSourceRate;
  if (mSrcIn.size() < frames * 2) mSrcIn.resize(frames * 2);
  // On a flush frames is 0, so nothing is converted and only the converter's held samples come
  // out.
  src_short_to_float_array(mStereo.data(), mSrcIn.data(), static_cast<int>(frames * 2));
  std::size_t consumed = 0;
  std::size_t produced = 0;
  for (;;) {
    // Room for the remaining input at this ratio plus 256 frames of slack, e.g. 1024 frames from
    // 44100 to 48000 Hz: ceil(1024 × 1.0884) = 1115, plus 256 gives 1371.
    const std::size_t capacity =
        static_cast<std::size_t>(std::ceil(static_cast<double>(frames - consumed) * ratio)) + 256;
    if (mSrcOut.size() < (produced + capacity) * 2) mSrcOut.resize((produced + capacity) * 2);
    SRC_DATA data{};
    data.data_in = mSrcIn.data() + consumed * 2;
    data.data_out = mSrcOut.data() + produced * 2;
    data.input_frames = static_cast<long>(frames - consumed);
    data.output_frames = static_cast<long>(capacity);
    data.end_of_input = endOfInput ? 1 : 0;
    data.src_ratio = ratio;
    const int error = src_process(mConverter, &data);
    if (error != 0) {
      Log("music: resampling failed: %s", src_strerror(error));
      break;
    }
    consumed += static_cast<std::size_t>(data.input_frames_used);
    produced += static_cast<std::size_t>(data.output_frames_gen);
    // No progress means the converter has nothing more to give, which is how a flush ends; without
    // end of input the loop ends once all input is consumed, leaving what the converter keeps for
    // the next call.
    if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
    if (consumed >= frames && !endOfInput) break;
  }
  // mStereo is reused as the output, so toOutput reads resampled frames the same way as
  // unconverted ones.
  mStereo.resize(produced * 2);
  src_float_to_short_array(mSrcOut.data(), mStereo.data(), static_cast<int>(produced * 2));
}

std::span<const std::uint8_t> MusicIntake::toOutput(std::size_t frames) {
  if (frames == 0) return {};
  const int bytesPerFrame = mOutput.bytesPerFrame();
  mBytes.resize(frames * static_cast<std::size_t>(bytesPerFrame));
  // The intake's own layout already is 16-bit stereo, so the bytes are copied unchanged.
  if (mOutput.channels == 2 && mOutput.bitsPerSample == 16) {
    std::memcpy(mBytes.data(), mStereo.data(), mBytes.size());
    return mBytes;
  }
  std::uint8_t* out = mBytes.data();
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const int first = mStereo[frame * 2];
    const int second = mStereo[frame * 2 + 1];
    // Mono averages the two channels, e.g. 1000 and 3000 give 2000; stereo keeps both.
    const int values[2] = {mOutput.channels == 1 ? (first + second) / 2 : first, second};
    for (int channel = 0; channel < mOutput.channels; ++channel) {
      // 8-bit output is unsigned: the high byte offset by 128, e.g. -32768 gives 0 and 0 gives
      // 128.
      if (mOutput.bitsPerSample == 8) {
        *out++ = static_cast<std::uint8_t>((values[channel] >> 8) + 128);
      } else {
        const auto value = static_cast<std::int16_t>(values[channel]);
        std::memcpy(out, &value, 2);
        out += 2;
      }
    }
  }
  return mBytes;
}

}  // namespace qv
