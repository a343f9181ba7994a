#pragma once

#include <cstddef>
#include <filesystem>

#include "testbed/web/FakeWebServer.h"

namespace testbed::local {

// Routes every file under `aFolder` on `aWeb` by its path inside the folder
// ("zell/EmotionsImage/3.gif" at "/zell/EmotionsImage/3.gif"), with the
// picture's content type: the image hosts of the local service. Returns how
// many files it routed; none when the folder is missing.
std::size_t ServePictures(FakeWebServer& aWeb, const std::filesystem::path& aFolder);

}  // namespace testbed::local
