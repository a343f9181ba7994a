#pragma once

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

namespace qv {

// One archived object per file: its JSON, written atomically and readable by
// the owner only. Whatever cannot be read or parsed reads as nothing, which
// callers take for an empty list.
std::optional<nlohmann::json> readArchive(const std::filesystem::path& file);
bool writeArchive(const std::filesystem::path& file, const nlohmann::json& object);

}  // namespace qv
