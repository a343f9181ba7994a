/*
 * Loads libavformat when it is first needed, using the soname for the major version the headers
 * describe. It confirms the library reports that same major version, then resolves the five
 * container functions into a FormatLibrary. The result, or the failure, is kept in a
 * function-local static, so loading and its log lines happen once per process.
 */
#include "client/services/media/FormatLibrary.h"

#include <dlfcn.h>

#include <optional>
#include <string>

#include "client/platform/Log.h"

namespace qv {
namespace {

// Converts the dlsym result to the exact pointer type it is stored in. A missing symbol leaves the
// pointer null and is logged by name.
template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function == nullptr) Log("music: %s lacks %s", LIBAVFORMAT_IDENT, name);
  return function != nullptr;
}

std::optional<FormatLibrary> load() {
  // The soname of the major version the headers describe: another major may
  // lay its structures out differently.
  const std::string soname = "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
  // Never closed: decoders hold its code until the process ends.
  void* library = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    Log("music: %s cannot be loaded: %s", soname.c_str(), why != nullptr ? why : "unknown error");
    return std::nullopt;
  }
  decltype(&avformat_version) version = nullptr;
  if (!resolve(library, "avformat_version", version)) return std::nullopt;
  // Example: headers at major 60 load "libavformat.so.60"; if that file reports major 61, it is
  // refused.
  if (AV_VERSION_MAJOR(version()) != LIBAVFORMAT_VERSION_MAJOR) {
    Log("music: %s is version %u, not %d", soname.c_str(), AV_VERSION_MAJOR(version()), LIBAVFORMAT_VERSION_MAJOR);
    return std::nullopt;
  }
  // Value-initialised, so every pointer starts null. All five must resolve, or the whole library
  // is refused.
  FormatLibrary functions{};
  if (!resolve(library, "avformat_open_input", functions.openInput) ||
      !resolve(library, "avformat_find_stream_info", functions.findStreamInfo) ||
      !resolve(library, "av_find_best_stream", functions.findBestStream) ||
      !resolve(library, "av_read_frame", functions.readFrame) ||
      !resolve(library, "avformat_close_input", functions.closeInput)) {
    return std::nullopt;
  }
  return functions;
}

}  // namespace

const FormatLibrary* formatLibrary() {
  // C++ runs this initialiser once; callers that arrive during the first load wait for it to
  // finish.
  static const std::optional<FormatLibrary> loaded = load();
  return loaded ? &*loaded : nullptr;
}

}  // namespace qv
