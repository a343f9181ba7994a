#pragma once

namespace avs::ffmpeg {

// From the first call on, FFmpeg's messages, from every codec and thread of
// the process, go to the engine's log (StdoutLogSink: the program's log once
// it keeps one) at FFmpeg's own level (av_log_get_level), each message
// whole, with control characters shown as "?". A message is logged the first
// time and then each time its count doubles, with the count: a peer's broken
// stream, which makes the decoders say the same few things for every packet,
// adds a few dozen lines at most. Call it before opening a codec; it sets
// FFmpeg's callback once per process, so later calls cost nothing. Any thread.
void RouteMessages();

}  // namespace avs::ffmpeg
