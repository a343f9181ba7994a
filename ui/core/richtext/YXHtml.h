#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The one place where texts, some of them from peers, become HTML for the
// chat documents. Whatever a text holds, what is written here stays text:
// element content and attribute values are escaped, attribute values are
// quoted, style values keep only what a colour, a size or a family name
// needs, and only addresses that lead somewhere harmless are written at all.
namespace qv::ui::yxhtml {

// The mark a user's name link carries: the user id, then this. The room
// window recognises it when the link is clicked.
inline constexpr std::string_view kUserLinkMarker = "(QuaverMACUserID)";

// & < > " ' as character references; usable in content and in quoted
// attribute values alike.
std::string escape(std::string_view text);
// A value for a style declaration: letters, digits, spaces, "#", ".", ","
// "_", "-" and non-ASCII characters; the rest (";", ":", quotes, brackets,
// backslashes) could start a declaration or a function and is dropped.
std::string styleValue(std::string_view value);

// An http or https address: what follows the scheme cannot turn it into a
// script or a local file.
bool isWebAddress(std::string_view address);

// The value to write for href: an http or https address, or a user link
// (digits and the marker); nothing for anything else (javascript:, data:,
// file:, relative paths, the empty link).
std::optional<std::string> linkTarget(std::string_view link);
// The value to write for an image's src: an http or https address, or the
// file name of a bundled picture under `artDir` (see applicationImagePath);
// nothing for anything else.
std::optional<std::string> imageSource(std::string_view source, const std::filesystem::path& artDir);

// Appends a closing tag for each table or centring tag the fragment opens
// and never closes: for each pair, when the opening text occurs and the
// closing text occurs nowhere, one closing text is appended. The test is
// case-sensitive and does not count.
std::string closeUnbalancedTags(std::string fragment);

}  // namespace qv::ui::yxhtml
