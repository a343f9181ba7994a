#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "client/model/QVFaceTable.h"
#include "tests/client/support/TempDir.h"
#include "ui/core/input/QMFaceAttachment.h"

namespace qv::ui::testing {

// A small face table whose pictures are bundled in a scratch art folder,
// with the default face picture beside them; faces live on
// "http://faces.test".
struct FaceFixture {
  FaceFixture() {
    std::filesystem::create_directories(art.path() / "app");
    for (const QVFaceTable::Face& face : table.faces()) touch(face.imageName + ".png");
    touch(std::string(QMFaceAttachment::kDefaultPicture));
    // Another of the application's pictures, named like a face could be.
    touch("Icon_notFound.png");
  }

  void touch(const std::string& name) const { std::ofstream(art.path() / "app" / name) << "PIC " << name; }
  std::filesystem::path picture(const std::string& name) const { return art.path() / "app" / name; }

  qv::testing::TempDir art;
  const QVFaceTable table{{{"5", "/cool"}, {"12", "/kiss"}, {"3", "/wink"}, {"0", "/smile"}}};
  const QMFaceContext context{table, art.path(), "http://faces.test"};
};

}  // namespace qv::ui::testing
