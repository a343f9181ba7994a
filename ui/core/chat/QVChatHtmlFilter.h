#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::ui {

// Markup that the service sends ready-made (the HTML loudspeaker line),
// reduced to what a chat line may hold before it meets a chat document:
// div, p, b, i, br, span, font, a with an http or https href, img with an
// http or https src or a bundled picture's name, and on any of them class
// and style, the style keeping only plain declarations (no functions, no
// quotes) of colours, font and text decoration, with font sizes held to a
// readable range; nothing that places or sizes a box. Every other element is dropped; a script, style, frame or
// object with all it holds, anything else keeping its text. Text and
// attribute values are written escaped. `artDir` is where bundled pictures
// are looked up.
std::string filterChatHtml(std::string_view html, const std::filesystem::path& artDir);

}  // namespace qv::ui
