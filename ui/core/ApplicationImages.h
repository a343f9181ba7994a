#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qv::ui {

// The application's own pictures are generated into <art>/app/ and found by
// file name, with or without their type ("Btn_apply_mic",
// "Icon_network3.png"). The file, or nothing when `name` is not one plain
// file name or no such picture exists.
std::optional<std::filesystem::path> applicationImagePath(const std::filesystem::path& artDir,
                                                          std::string_view name);

}  // namespace qv::ui
