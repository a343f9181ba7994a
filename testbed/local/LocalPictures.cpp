/*
 * Publishes a folder's files on the fake web server. A recursive walk visits each entry, and every
 * regular file that reads without error becomes a route at its path relative to the folder. The
 * reply body is the file's bytes, with a Content-Type taken from those bytes rather than from the
 * extension.
 */
#include "testbed/local/LocalPictures.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace testbed::local {
namespace {

// By the bytes, not the name: a room's picture is asked for as ".jpg" but
// drawn as a PNG.
std::string ContentType(const std::string& aBytes) {
  // A file matching none of the known leading signatures is served as generic binary data.
  if (aBytes.starts_with("\x89PNG")) return "image/png";
  if (aBytes.starts_with("GIF8")) return "image/gif";
  if (aBytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  return "application/octet-stream";
}

}  // namespace

std::size_t ServePictures(FakeWebServer& aWeb, const std::filesystem::path& aFolder) {
  std::error_code error;
  std::filesystem::recursive_directory_iterator walk(aFolder, error);
  // A folder that cannot be opened routes nothing and returns 0 without throwing.
  if (error) return 0;
  std::size_t served = 0;
  for (const auto& entry : walk) {
    if (!entry.is_regular_file(error)) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Reaching end of file is the normal end of the istreambuf read; any other failure skips the
    // file.
    if (!file.good() && !file.eof()) continue;
    // The type is taken before the bytes are moved into the reply.
    const std::string type = ContentType(bytes);
    WebReply reply = WebReply::Ok(std::move(bytes));
    reply.mHeaders.emplace_back("Content-Type", type);
    // For folder "pics" and file "pics/a/b.gif", the route is "/a/b.gif"; generic_string uses
    // forward slashes on every platform.
    aWeb.Route((std::filesystem::path("/") / entry.path().lexically_relative(aFolder)).generic_string(),
               std::move(reply));
    ++served;
  }
  return served;
}

}  // namespace testbed::local
