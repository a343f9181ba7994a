#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

// One archived object per file: its JSON, written atomically and readable by
// the owner only. Whatever cannot be read or parsed reads as nothing, which
// callers take for an empty list.
std::optional<nlohmann::json> readArchive(const std::filesystem::path& file);
// The bytes of an archived object, for a writer that puts them in its file
// later (WriteBehindFiles).
std::string archiveBytes(const nlohmann::json& object);
// The object of an archive's bytes; `file` names them in the log.
std::optional<nlohmann::json> parseArchive(std::string_view bytes, const std::filesystem::path& file);

}  // namespace qv
