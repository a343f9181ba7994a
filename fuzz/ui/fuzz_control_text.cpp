// A chat text and its control string as a peer can shape them, rebuilt for
// the input views. Whatever they hold, the reader must not fail, every text
// it gives back must be a stretch of the text, and every face must stay a
// face of the emotion-image folder: no other picture, no other address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/model/QVFaceTable.h"
#include "ui/core/input/QMControlTextModel.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kFolder = "http://faces.test/zell/EmotionsImage/";

}  // namespace

// Input: the text, a zero byte, the control string.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const std::string_view text = input.substr(0, zero);
  const std::string control(zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1));

  static const qv::QVFaceTable table{{{"5", "/cool"}, {"12", "/kiss"}}};
  static const qv::ui::QMFaceContext context{table, {}, "http://faces.test"};
  qv::ui::QMControlTextModel model(context);
  for (const qv::ui::QMControlTextPiece& piece : model.mutStringPieces(text, control)) {
    require(piece.text.has_value() != piece.face.has_value());
    if (piece.text) {
      require(!piece.text->empty() && text.find(*piece.text) != std::string_view::npos);
      continue;
    }
    const qv::ui::QMFaceAttachment& face = *piece.face;
    require(face.imageName.find('/') == std::string::npos);
    require(!face.picture);  // no art folder: nothing bundled can be named
    if (face.downloadAddress) {
      require(face.size == qv::ui::QMControlTextModel::kServerFaceSize);
      const std::string_view address = *face.downloadAddress;
      require(address.starts_with(kFolder));
      const std::string_view name = address.substr(kFolder.size());
      require(!name.empty() && name != "." && name != "..");
      require(name.find_first_of("/?#\\") == std::string_view::npos);
    } else {
      require(face.size == qv::ui::QMControlTextModel::kTableFaceSize);
      require(face.imageName == "5.png" || face.imageName == "12.png");
    }
  }
  return 0;
}
