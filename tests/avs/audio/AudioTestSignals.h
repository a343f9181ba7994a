#pragma once

// Signals and measurements shared by the audio tests: tones as 16-bit PCM,
// an FFmpeg decoder and encoder that know nothing of our wrappers, and the figures a
// round trip is judged by (frequency, SNR against a fitted sine, onset).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace avs::test {

// Interleaved 16-bit PCM; a channel's samples start at aiFrom.
inline std::vector<std::int16_t> Tone(double adHz, int aiRate, int aiChannels, int aiFrames,
                                      double adAmplitude, std::int64_t aiFrom = 0) {
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(aiFrames) * aiChannels);
  for (int frame = 0; frame < aiFrames; ++frame) {
    const double t = static_cast<double>(aiFrom + frame) / aiRate;
    const auto value = static_cast<std::int16_t>(
        std::lround(adAmplitude * std::sin(2 * std::numbers::pi * adHz * t)));
    for (int channel = 0; channel < aiChannels; ++channel)
      pcm[frame * aiChannels + channel] = value;
  }
  return pcm;
}

inline const std::uint8_t* Bytes(const std::vector<std::int16_t>& aPcm) {
  return reinterpret_cast<const std::uint8_t*>(aPcm.data());
}

inline std::vector<double> Channel(const std::vector<std::int16_t>& aPcm, int aiChannels,
                                   int aiChannel) {
  std::vector<double> out;
  for (std::size_t index = aiChannel; index < aPcm.size(); index += aiChannels) {
    out.push_back(aPcm[index]);
  }
  return out;
}

// Least-squares fit of a sine of the given frequency (with offset) over the
// samples; the rest is counted as noise.
struct SFit {
  double dAmplitude = 0;
  double dSnrDb = 0;
};
// `aLeftOut`, when not empty, marks samples the fit ignores (stretches a
// player filled in); the sine still runs through them, so a shift of what
// follows shows as noise.
inline SFit FitSine(const std::vector<double>& aSamples, double adHz, int aiRate,
                    const std::vector<bool>& aLeftOut = {}) {
  const double w = 2 * std::numbers::pi * adHz / aiRate;
  const auto leftOut = [&](std::size_t n) { return n < aLeftOut.size() && aLeftOut[n]; };
  // Normal equations of [cos, sin, 1].
  double m[3][4] = {};
  for (std::size_t n = 0; n < aSamples.size(); ++n) {
    if (leftOut(n)) continue;
    const double basis[3] = {std::cos(w * n), std::sin(w * n), 1.0};
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) m[row][col] += basis[row] * basis[col];
      m[row][3] += basis[row] * aSamples[n];
    }
  }
  for (int pivot = 0; pivot < 3; ++pivot) {
    for (int row = 0; row < 3; ++row) {
      if (row == pivot) continue;
      const double factor = m[row][pivot] / m[pivot][pivot];
      for (int col = 0; col < 4; ++col) m[row][col] -= factor * m[pivot][col];
    }
  }
  const double a = m[0][3] / m[0][0];
  const double b = m[1][3] / m[1][1];
  const double c = m[2][3] / m[2][2];
  double signal = 0;
  double noise = 0;
  for (std::size_t n = 0; n < aSamples.size(); ++n) {
    if (leftOut(n)) continue;
    const double fit = a * std::cos(w * n) + b * std::sin(w * n);
    signal += fit * fit;
    const double error = aSamples[n] - fit - c;
    noise += error * error;
  }
  SFit result;
  result.dAmplitude = std::hypot(a, b);
  result.dSnrDb = 10 * std::log10(signal / std::max(noise, 1e-9));
  return result;
}

// Where a player filled in for lost audio: every run of at least
// `aiMinRun` samples of exact silence, and the `aiSettle` samples after it
// that a decoder needs to recover its overlap.
inline std::vector<bool> FilledIn(const std::vector<double>& aSamples, std::size_t aiMinRun,
                                  std::size_t aiSettle) {
  std::vector<bool> marked(aSamples.size(), false);
  std::size_t n = 0;
  while (n < aSamples.size()) {
    std::size_t end = n;
    while (end < aSamples.size() && aSamples[end] == 0) ++end;
    if (end - n >= aiMinRun) {
      const std::size_t until = std::min(aSamples.size(), end + aiSettle);
      for (std::size_t i = n; i < until; ++i) marked[i] = true;
    }
    n = end == n ? n + 1 : end;
  }
  return marked;
}

// The frequency of the strongest sine near a guess, to a twentieth of a
// hertz: a coarse scan, then a fine one around its best.
inline double PeakHz(const std::vector<double>& aSamples, int aiRate, double adGuessHz) {
  const auto power = [&](double adHz) {
    const double w = 2 * std::numbers::pi * adHz / aiRate;
    double re = 0;
    double im = 0;
    for (std::size_t n = 0; n < aSamples.size(); ++n) {
      re += aSamples[n] * std::cos(w * n);
      im += aSamples[n] * std::sin(w * n);
    }
    return re * re + im * im;
  };
  const auto scan = [&](double adFrom, double adTo, double adStep) {
    double best = adFrom;
    double bestPower = -1;
    for (double hz = adFrom; hz <= adTo; hz += adStep) {
      const double p = power(hz);
      if (p > bestPower) {
        bestPower = p;
        best = hz;
      }
    }
    return best;
  };
  const double coarse = scan(adGuessHz - 20, adGuessHz + 20, 1.0);
  return scan(coarse - 1, coarse + 1, 0.05);
}

// First sample whose 1 ms RMS reaches half of aLevel (a sine's amplitude).
inline std::int64_t Onset(const std::vector<double>& aSamples, int aiRate, double adAmplitude) {
  const std::size_t window = static_cast<std::size_t>(aiRate / 1000);
  const double threshold = 0.5 * adAmplitude / std::sqrt(2.0);
  double sum = 0;
  for (std::size_t n = 0; n < aSamples.size(); ++n) {
    sum += aSamples[n] * aSamples[n];
    if (n >= window) sum -= aSamples[n - window] * aSamples[n - window];
    if (n + 1 >= window && std::sqrt(sum / window) >= threshold) {
      return static_cast<std::int64_t>(n + 1 - window);
    }
  }
  return -1;
}

// FFmpeg's own AAC decoder, configured from an AudioSpecificConfig: the
// reference that our stream must play on.
class CReferenceDecoder {
 public:
  explicit CReferenceDecoder(const std::vector<std::uint8_t>& aConfig) {
    const AVCodec* decoder = avcodec_find_decoder_by_name("aac");
    mpContext = avcodec_alloc_context3(decoder);
    mpContext->extradata =
        static_cast<std::uint8_t*>(av_mallocz(aConfig.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(mpContext->extradata, aConfig.data(), aConfig.size());
    mpContext->extradata_size = static_cast<int>(aConfig.size());
    mbOpen = avcodec_open2(mpContext, decoder, nullptr) >= 0;
    mpFrame = av_frame_alloc();
    mpPacket = av_packet_alloc();
  }
  ~CReferenceDecoder() {
    av_packet_free(&mpPacket);
    av_frame_free(&mpFrame);
    avcodec_free_context(&mpContext);
  }
  CReferenceDecoder(const CReferenceDecoder&) = delete;
  CReferenceDecoder& operator=(const CReferenceDecoder&) = delete;

  bool IsOpen() const { return mbOpen; }
  int Rate() const { return mnRate; }
  int Channels() const { return mnChannels; }

  // Decodes raw access units; appends the output as float samples per
  // channel and returns the number of frames it gave, or -1 on an error.
  int Decode(const std::uint8_t* apData, int aiLength) {
    if (av_new_packet(mpPacket, aiLength) < 0) return -1;
    std::memcpy(mpPacket->data, apData, static_cast<std::size_t>(aiLength));
    int result = avcodec_send_packet(mpContext, mpPacket);
    av_packet_unref(mpPacket);
    if (result < 0) return -1;
    int frames = 0;
    while ((result = avcodec_receive_frame(mpContext, mpFrame)) >= 0) {
      ++frames;
      mnRate = mpFrame->sample_rate;
      mnChannels = mpFrame->ch_layout.nb_channels;
      mvecSamples.resize(static_cast<std::size_t>(mnChannels));
      for (int channel = 0; channel < mnChannels; ++channel) {
        const auto* plane = reinterpret_cast<const float*>(mpFrame->extended_data[channel]);
        for (int n = 0; n < mpFrame->nb_samples; ++n) {
          mvecSamples[channel].push_back(plane[n] * 32768.0);
        }
      }
      av_frame_unref(mpFrame);
    }
    return result == AVERROR(EAGAIN) ? frames : -1;
  }
  const std::vector<double>& Samples(int aiChannel) const { return mvecSamples[aiChannel]; }

 private:
  AVCodecContext* mpContext = nullptr;
  AVFrame* mpFrame = nullptr;
  AVPacket* mpPacket = nullptr;
  bool mbOpen = false;
  int mnRate = 0;
  int mnChannels = 0;
  std::vector<std::vector<double>> mvecSamples;
};

// FFmpeg's own AAC-LC encoder with nothing of our wrappers: raw access
// units of 1024 samples at the rate and channel count given, as a sender
// of raw units (an HE stream's core, say) would make them.
class CReferenceEncoder {
 public:
  CReferenceEncoder(int aiRate, int aiChannels, int aiBitRate) : mnChannels(aiChannels) {
    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    mpContext = avcodec_alloc_context3(encoder);
    mpContext->sample_fmt = AV_SAMPLE_FMT_FLTP;
    mpContext->sample_rate = aiRate;
    mpContext->time_base = AVRational{1, aiRate};
    av_channel_layout_default(&mpContext->ch_layout, aiChannels);
    mpContext->bit_rate = aiBitRate;
    mbOpen = avcodec_open2(mpContext, encoder, nullptr) >= 0;
    mpFrame = av_frame_alloc();
    mpFrame->format = AV_SAMPLE_FMT_FLTP;
    mpFrame->sample_rate = aiRate;
    mpFrame->nb_samples = 1024;
    av_channel_layout_copy(&mpFrame->ch_layout, &mpContext->ch_layout);
    mbOpen = mbOpen && av_frame_get_buffer(mpFrame, 0) >= 0;
    mpPacket = av_packet_alloc();
  }
  ~CReferenceEncoder() {
    av_packet_free(&mpPacket);
    av_frame_free(&mpFrame);
    avcodec_free_context(&mpContext);
  }
  CReferenceEncoder(const CReferenceEncoder&) = delete;
  CReferenceEncoder& operator=(const CReferenceEncoder&) = delete;

  bool IsOpen() const { return mbOpen; }

  // 1024 interleaved 16-bit frames in; the units the encoder gave back
  // (none for the first call).
  std::vector<std::vector<std::uint8_t>> Encode(const std::vector<std::int16_t>& aFrame) {
    std::vector<std::vector<std::uint8_t>> units;
    if (!mbOpen || aFrame.size() != 1024u * static_cast<std::size_t>(mnChannels) ||
        av_frame_make_writable(mpFrame) < 0) {
      return units;
    }
    for (int channel = 0; channel < mnChannels; ++channel) {
      auto* plane = reinterpret_cast<float*>(mpFrame->extended_data[channel]);
      for (int n = 0; n < 1024; ++n) plane[n] = aFrame[n * mnChannels + channel] / 32768.0f;
    }
    mpFrame->pts = mnPts;
    mnPts += 1024;
    if (avcodec_send_frame(mpContext, mpFrame) < 0) return units;
    while (avcodec_receive_packet(mpContext, mpPacket) >= 0) {
      units.emplace_back(mpPacket->data, mpPacket->data + mpPacket->size);
      av_packet_unref(mpPacket);
    }
    return units;
  }

 private:
  AVCodecContext* mpContext = nullptr;
  AVFrame* mpFrame = nullptr;
  AVPacket* mpPacket = nullptr;
  bool mbOpen = false;
  int mnChannels = 0;
  std::int64_t mnPts = 0;
};

}  // namespace avs::test
