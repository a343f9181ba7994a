/*
 * Reads and sets the volume of PulseAudio's default source, with a fresh mainloop and context for
 * each call. PulseSession connects in its constructor and then sends one introspection request per
 * method. It drives the mainloop itself in waitFor until a callback marks the answer done or the
 * deadline set at construction passes. Every wait of a session, connecting included, shares that
 * one deadline. volume() averages the channels against PA_VOLUME_NORM, and setVolume() reads the
 * current volume first, to learn the channel count, before writing one level to all channels.
 */
#include "client/platform/media/PulseInputVolume.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "client/platform/Log.h"

namespace qv {
namespace {

// PulseAudio's own name for whatever source is the default at the moment.
constexpr const char* kDefaultSource = "@DEFAULT_SOURCE@";

// Deleters that let the unique_ptrs below release the loop and the context with PulseAudio's own
// calls.
struct MainloopFree {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextClose {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};
// An answer still outstanding is cancelled, so its callback can never reach
// the caller's finished stack frame.
struct OperationUnref {
  void operator()(pa_operation* operation) const {
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    pa_operation_unref(operation);
  }
};
using Operation = std::unique_ptr<pa_operation, OperationUnref>;

// Filled in by the source-info callback: found and volume are set by the source's entry, and done
// by the end-of-list call or a missing entry.
struct SourceVolume {
  bool done = false;
  bool found = false;
  pa_cvolume volume{};
};

// Filled in by the set-volume callback; done stays false until the server answers.
struct SetResult {
  bool done = false;
  bool success = false;
};

// One short conversation with the sound server, never longer than its
// time-out in all.
class PulseSession {
 public:
  PulseSession(const std::string& server, std::chrono::milliseconds timeout)
      : mDeadline(std::chrono::steady_clock::now() + timeout), mLoop(pa_mainloop_new()) {
    // Every failure leaves mContext empty, and the request methods take an empty context as "no
    // server".
    if (!mLoop) return;
    mContext.reset(pa_context_new(pa_mainloop_get_api(mLoop.get()), "Quaver"));
    if (!mContext) return;
    // No autospawn: asking for a volume must not start a sound server.
    if (pa_context_connect(mContext.get(), server.empty() ? nullptr : server.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      Log("input volume: no sound server (%s)", pa_strerror(pa_context_errno(mContext.get())));
      mContext.reset();
      return;
    }
    // Waits until the context is either ready or in a state that PA_CONTEXT_IS_GOOD rejects
    // (failed or terminated).
    const bool settled = waitFor([this] {
      const pa_context_state_t state = pa_context_get_state(mContext.get());
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    // There are two cases here: the state settled on a failure, whose error the context reports,
    // or the deadline passed first.
    if (!settled || pa_context_get_state(mContext.get()) != PA_CONTEXT_READY) {
      Log("input volume: no sound server (%s)",
          settled ? pa_strerror(pa_context_errno(mContext.get())) : "timed out");
      mContext.reset();
    }
  }

  std::optional<pa_cvolume> defaultSourceVolume() {
    if (!mContext) return std::nullopt;
    SourceVolume answer;
    // A lambda without captures converts to the C callback pointer, and the answer reaches it
    // through userdata.
    Operation operation(pa_context_get_source_info_by_name(
        mContext.get(), kDefaultSource,
        [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
          auto* answer = static_cast<SourceVolume*>(userdata);
          // After the source's entry, the callback is called once more with eol set, or with eol
          // set and no entry on an error. Only that call ends the wait.
          if (eol != 0 || info == nullptr) {
            answer->done = true;
            return;
          }
          answer->found = true;
          answer->volume = info->volume;
        },
        &answer));
    if (!operation || !waitFor([&] { return answer.done; }) || !answer.found ||
        !pa_cvolume_valid(&answer.volume)) {
      return std::nullopt;
    }
    return answer.volume;
  }

  bool setDefaultSourceVolume(pa_cvolume volume) {
    if (!mContext) return false;
    SetResult result;
    Operation operation(pa_context_set_source_volume_by_name(
        mContext.get(), kDefaultSource, &volume,
        [](pa_context*, int success, void* userdata) {
          auto* result = static_cast<SetResult*>(userdata);
          result->done = true;
          result->success = success != 0;
        },
        &result));
    // False when the request could not be sent, when the deadline passed, or when the server
    // refused the change.
    return operation && waitFor([&] { return result.done; }) && result.success;
  }

 private:
  // Runs one mainloop iteration (prepare, poll, dispatch) at a time, until done() holds. Each poll
  // is limited to the microseconds left before mDeadline; the default of 1000 ms is 1000000 µs,
  // which fits the int.
  bool waitFor(const std::function<bool()>& done) {
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          mDeadline - std::chrono::steady_clock::now());
      // Checked before every iteration, so a deadline that has already passed returns without
      // polling.
      if (left.count() <= 0) return false;
      // Any mainloop error ends the wait as a failure, just as the time-out does.
      if (pa_mainloop_prepare(mLoop.get(), static_cast<int>(left.count())) < 0 ||
          pa_mainloop_poll(mLoop.get()) < 0 || pa_mainloop_dispatch(mLoop.get()) < 0) {
        return false;
      }
    }
    return true;
  }

  const std::chrono::steady_clock::time_point mDeadline;
  std::unique_ptr<pa_mainloop, MainloopFree> mLoop;
  // Declared after the loop so it is closed before the loop is freed.
  std::unique_ptr<pa_context, ContextClose> mContext;
};

}  // namespace

PulseInputVolume::PulseInputVolume(std::string server, std::chrono::milliseconds timeout)
    : mServer(std::move(server)), mTimeout(timeout) {}

std::optional<float> PulseInputVolume::volume() {
  PulseSession session(mServer, mTimeout);
  const std::optional<pa_cvolume> volume = session.defaultSourceVolume();
  if (!volume) return std::nullopt;
  // Channels at PA_VOLUME_NORM and at half of it average to 0.75 of normal, which gives 0.75. A
  // boost above normal would exceed 1 and is clamped.
  const float ratio = static_cast<float>(pa_cvolume_avg(&*volume)) / static_cast<float>(PA_VOLUME_NORM);
  return std::clamp(ratio, 0.0f, 1.0f);
}

bool PulseInputVolume::setVolume(float value) {
  PulseSession session(mServer, mTimeout);
  // The write below goes through this same session, so reading and setting together stay within
  // one time-out.
  std::optional<pa_cvolume> volume = session.defaultSourceVolume();
  if (!volume) return false;
  // Every channel of the source gets the same level, as the desktop mixer's
  // locked slider does.
  const auto level = static_cast<pa_volume_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * PA_VOLUME_NORM));
  pa_cvolume_set(&*volume, volume->channels, level);
  return session.setDefaultSourceVolume(*volume);
}

}  // namespace qv
