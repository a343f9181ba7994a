#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The face table ("QVChatFaceList" among the application's resources): face
// picture names and the codes by which each face travels inside a chat text.
// Its order decides between codes that begin alike: the first one listed
// wins.
//
// File: [{"image": picture name, "code": face code}, ...].
class QVFaceTable {
 public:
  struct Face {
    std::string imageName;
    std::string code;
  };

  QVFaceTable() = default;
  explicit QVFaceTable(std::vector<Face> faces) : mFaces(std::move(faces)) {}
  // A missing or unreadable file gives an empty table; malformed entries are
  // skipped.
  static QVFaceTable load(const std::filesystem::path& file);

  const std::vector<Face>& faces() const { return mFaces; }
  bool empty() const { return mFaces.empty(); }

  // The picture name of `code`; "Icon_notFound" when no face has it.
  std::string imageNameForCode(std::string_view code) const;
  bool containsImageName(std::string_view imageName) const;
  std::optional<std::string> codeForImageName(std::string_view imageName) const;

 private:
  std::vector<Face> mFaces;
};

}  // namespace qv
