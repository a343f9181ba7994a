#pragma once

// Console lines of the audio part of the engine. They go to standard error
// unless a sink is set, so tests can read what the codec and its helpers
// reported. Never given anything a peer could use to reach the user.

#include <functional>
#include <string_view>

namespace avs {

using AudioLogSink = std::function<void(std::string_view aLine)>;

// Replaces the sink for every later line; an empty sink restores standard
// error. The sink may be called from any thread, one line at a time.
void SetAudioLogSink(AudioLogSink aSink);

// One line; a trailing newline in the format is not doubled.
void AudioLog(const char* apFormat, ...) __attribute__((format(printf, 1, 2)));

}  // namespace avs
