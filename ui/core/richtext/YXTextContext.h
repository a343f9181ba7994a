#pragma once

#include <filesystem>
#include <string>

namespace qv::ui {

class IFontSystem;

// What labels need from outside the core, made once by the window layer.
// It and its font system must outlive every label made with it.
struct YXTextContext {
  // Measures fonts and names the system font.
  const IFontSystem& fonts;
  // The generated pictures; bundled names in image sources are looked up
  // under <artDir>/app/ (applicationImagePath) and resolved by the chat
  // documents against that folder.
  std::filesystem::path artDir;
  // The service's emotion-image server, "http://host[:port]", with no "/" at
  // the end: faces are served under "/zell/EmotionsImage/".
  std::string emotionImageServer;
};

}  // namespace qv::ui
