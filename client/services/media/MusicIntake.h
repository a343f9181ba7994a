#pragma once

// Turns tapped music samples into the bytes of the outgoing audio block: any
// of the accepted source formats becomes 16-bit stereo, is resampled with
// libsamplerate's medium sinc converter when the source's rate differs from
// the speaking mic's, and is written in the mic's channels and sample size.
// The converter keeps its state from one call to the next, so the blocks
// join without a seam; it is flushed only at the end of the track.
//
// Not thread-safe: the music player serialises every call.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct SRC_STATE_tag;

namespace qv {

// The mic's outgoing audio: the format of every block in the music ring.
struct MusicBlockFormat {
  int sampleRate = 44100;
  int channels = 2;        // 1 or 2
  int bitsPerSample = 16;  // 8 (unsigned) or 16 (signed)

  bool operator==(const MusicBlockFormat&) const = default;
  bool isValid() const;
  int bytesPerFrame() const { return channels * bitsPerSample / 8; }
};

class MusicIntake {
 public:
  // The accepted source sample formats.
  enum FormatType : int { kFloat32 = 1, kInt8 = 2, kInt16 = 3, kInt32 = 5, kUnsupported = 0 };

  MusicIntake();
  ~MusicIntake();
  MusicIntake(const MusicIntake&) = delete;
  MusicIntake& operator=(const MusicIntake&) = delete;

  // The source's format; the converter is made anew. False (and nothing is
  // taken in until the next call) for a sample format other than 32-bit
  // float and 8-, 16- and 32-bit integers, for no channels, or for a rate
  // the converter cannot reach the mic's rate from.
  bool setSourceFormat(int sampleRate, int channels, int bitsPerChannel, bool isFloat,
                       bool isNonInterleaved);
  // The mic's format; a converter in use restarts with the new ratio.
  // False, keeping the old format, for a format that is not valid.
  bool setOutputFormat(const MusicBlockFormat& format);
  const MusicBlockFormat& outputFormat() const { return mOutput; }

  // `frames` frames laid out as the source format says (see
  // MYAudioTabProcessorDelegate::putOplayerData). Returns the bytes in the
  // mic's format, valid until the next call; empty without an accepted format.
  std::span<const std::uint8_t> put(const void* left, const void* right, std::uint32_t frames);
  // The end of the track: what the converter still holds.
  std::span<const std::uint8_t> finish();
  // Drops the converter and the source format (deleteSampleRate).
  void reset();

  int formatType() const { return mFormatType; }
  int sourceSampleRate() const { return mSourceRate; }
  // Whether samples go through the converter (the rates differ).
  bool usesConverter() const;

 private:
  bool makeConverter();
  void deleteConverter();
  std::int16_t sampleAt(const void* buffer, std::size_t index) const;
  // Resamples mStereo's `frames` frames (or flushes) into mStereo.
  void resample(std::size_t frames, bool endOfInput);
  std::span<const std::uint8_t> toOutput(std::size_t frames);

  MusicBlockFormat mOutput;
  int mFormatType = kUnsupported;
  int mSourceRate = 0;
  int mSourceChannels = 0;
  bool mNonInterleaved = false;

  SRC_STATE_tag* mConverter = nullptr;
  // Reused buffers; they only grow.
  std::vector<std::int16_t> mStereo;  // 16-bit stereo frames
  std::vector<float> mSrcIn;
  std::vector<float> mSrcOut;
  std::vector<std::uint8_t> mBytes;
};

}  // namespace qv
