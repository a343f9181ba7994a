#!/usr/bin/env bash
# Records the media engine's benchmarks in one file: the engine end to end
# on loopback (mouth-to-ear latency against the jitter delay, CPU of 1 and
# 16 received mics against one core), the residual loss after repair on the
# engine's threads against its expectation, idle and beside busy loops on the
# same cores, and the encode and decode cost per
# frame of the video and audio codecs against bare x264, FFmpeg and
# libswscale. Builds the release preset; the file is the first argument
# (default: build/release/engine-bench.txt). Each "ratio" below 1 meets its
# goal or beats its anchor.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/release/engine-bench.txt}
cmake --preset release >/dev/null
cmake --build --preset release -j4 --target avs_room_bench avs_repair_load_bench avs_video_bench avs_audio_bench
bin=build/release/bench/avs
# Off the cores kept for timing runs elsewhere (BENCH_CPUS="" runs anywhere).
cpus=${BENCH_CPUS-2-7}
pin=()
if [[ -n $cpus ]] && command -v taskset >/dev/null; then pin=(taskset -c "$cpus"); fi
mkdir -p "$(dirname "$out")"
{
  echo "# engine benchmarks, $(date -u +%Y-%m-%dT%H:%M:%SZ), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "## end to end (goals: latency <= jitter + 60 ms; no pump underrun in a minute; 16 mics at 320x240, 15 fps within one core)"
  "${pin[@]}" "$bin/room/avs_room_bench" 2>/dev/null | grep -v '^\[aac'
  echo "## repair: residual loss against p (1 - q)^5 on the engine's threads, idle and loaded (goal: ratio near 1 in both)"
  "${pin[@]}" "$bin/transfer/avs_repair_load_bench" 2>/dev/null
  echo "## video: encode and decode per frame against bare x264, FFmpeg and libswscale"
  "${pin[@]}" "$bin/video/avs_video_bench" 2>/dev/null
  echo "## audio: AAC encode and decode per frame against bare FFmpeg fed the same frames"
  "${pin[@]}" "$bin/audio/avs_audio_bench" 2>/dev/null
} | tee "$out"
echo "recorded in $out" >&2
