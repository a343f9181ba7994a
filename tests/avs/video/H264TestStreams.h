#pragma once
// H.264 streams made with bare x264 for the decoder tests, so the decoder is
// not checked against our own encoder wrapper.

#include <cstdint>
#include <vector>

// x264.h needs the fixed-width integer types declared first.
#include <x264.h>

#include "tests/avs/video/VideoTestSupport.h"

namespace videotest {

struct StreamSpec {
  int width = 176;
  int height = 144;
  int csp = X264_CSP_I420;  // X264_CSP_I444 or X264_CSP_I400 for other layouts
  int bitDepth = 8;
  int frames = 3;
};

// One coded frame per picture, Annex B, each frame on its own; empty when x264
// refuses the requested layout.
inline std::vector<Bytes> EncodeStream(const StreamSpec& aSpec) {
  x264_param_t param;
  x264_param_default_preset(&param, "ultrafast", "zerolatency");
  param.i_threads = 1;
  param.i_width = aSpec.width;
  param.i_height = aSpec.height;
  param.i_csp = aSpec.csp | (aSpec.bitDepth > 8 ? X264_CSP_HIGH_DEPTH : 0);
  param.i_bitdepth = aSpec.bitDepth;
  param.i_log_level = X264_LOG_NONE;
  param.i_fps_num = 15;
  param.i_fps_den = 1;
  const char* profile = aSpec.csp == X264_CSP_I444                         ? "high444"
                        : aSpec.bitDepth > 8 || aSpec.csp == X264_CSP_I400 ? "high10"
                                                                           : "baseline";
  if (aSpec.csp == X264_CSP_I400 && aSpec.bitDepth == 8) profile = "high";
  std::vector<Bytes> frames;
  if (x264_param_apply_profile(&param, profile) < 0) return frames;
  x264_t* encoder = x264_encoder_open(&param);
  if (encoder == nullptr) return frames;

  x264_picture_t picture;
  if (x264_picture_alloc(&picture, param.i_csp, aSpec.width, aSpec.height) < 0) {
    x264_encoder_close(encoder);
    return frames;
  }
  for (int index = 0; index < aSpec.frames; ++index) {
    for (int plane = 0; plane < picture.img.i_plane; ++plane) {
      const int bytesPerSample = aSpec.bitDepth > 8 ? 2 : 1;
      const int rows = plane == 0 || aSpec.csp == X264_CSP_I444 ? aSpec.height : aSpec.height / 2;
      for (int row = 0; row < rows; ++row) {
        std::uint8_t* line = picture.img.plane[plane] + row * picture.img.i_stride[plane];
        for (int b = 0; b < picture.img.i_stride[plane] / bytesPerSample; ++b) {
          const int value = (row * 3 + b * 2 + index * 5 + plane * 40) % 200 + 20;
          if (bytesPerSample == 2) {
            reinterpret_cast<std::uint16_t*>(line)[b] = static_cast<std::uint16_t>(value * 4);
          } else {
            line[b] = static_cast<std::uint8_t>(value);
          }
        }
      }
    }
    picture.i_pts = index;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t coded;
    if (x264_encoder_encode(encoder, &nals, &count, &picture, &coded) < 0) break;
    Bytes frame;
    for (int i = 0; i < count; ++i)
      frame.insert(frame.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
    frames.push_back(frame);
  }
  x264_picture_clean(&picture);
  x264_encoder_close(encoder);
  return frames;
}

// The NAL units of an Annex B frame, each with its start code.
inline std::vector<Bytes> SplitNals(const Bytes& aFrame) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 2 < aFrame.size(); ++i) {
    if (aFrame[i] == 0 && aFrame[i + 1] == 0 && aFrame[i + 2] == 1) {
      starts.push_back(i > 0 && aFrame[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<Bytes> nals;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : aFrame.size();
    nals.emplace_back(aFrame.begin() + std::ptrdiff_t(starts[k]),
                      aFrame.begin() + std::ptrdiff_t(end));
  }
  return nals;
}

inline int NalType(const Bytes& aNal) {
  const std::size_t header = aNal[2] == 1 ? 3 : 4;
  return aNal[header] & 0x1F;
}

}  // namespace videotest
