#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace qv {

// The container functions the music decoder uses, from libavformat loaded on
// the first call rather than at start: with the libraries it brings (network
// protocols, tracker and game-music formats...) it costs about 3 MB in every
// process that maps it, and most sessions never play a music file.
struct FormatLibrary {
  decltype(&avformat_open_input) openInput;
  decltype(&avformat_find_stream_info) findStreamInfo;
  decltype(&av_find_best_stream) findBestStream;
  decltype(&av_read_frame) readFrame;
  decltype(&avformat_close_input) closeInput;
};

// The loaded library, or nullptr (logged once) where it cannot be loaded or
// is not the version this program was built against. Thread-safe.
const FormatLibrary* formatLibrary();

}  // namespace qv
