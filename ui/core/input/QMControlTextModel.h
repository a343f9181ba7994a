#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/input/QMFaceAttachment.h"
#include "ui/core/richtext/YXAttribution.h"

namespace qv::ui {

// One thing the control text view appends when it rebuilds a chat text.
struct QMControlTextPiece {
  // Characters, in the view's own colour and font; nothing else is set.
  std::optional<std::string> text;
  // Or a face.
  std::optional<QMFaceAttachment> face;
};

// The input side's reader of a chat control string: it turns a text and its
// control string back into text and faces for an editable view. Unlike the
// chat lines' reader (YXTextStyleParse), text runs are always read, their
// lengths are decimal, a run of length 0 is kept, and a face splitting a
// run leaves a tail that carries only the colour "0". Fonts and colours of
// the runs are read and not used. The control string comes from peers: any
// text gives some set of pieces, never a failure. Main thread only.
class QMControlTextModel {
 public:
  // A face of the table, shown from its bundled picture.
  static constexpr YXSize kTableFaceSize{25, 25};
  // A face the table does not hold, fetched from the emotion-image server.
  static constexpr YXSize kServerFaceSize{30, 30};

  // `context` must outlive the model.
  explicit QMControlTextModel(const QMFaceContext& context);

  // Reads `control` into attributionList(); nothing without one.
  void parse(const std::optional<std::string>& control);
  void parseText(std::string_view textPart);
  void parseTextPart(std::string_view run);
  void parseImage(std::string_view imagePart);
  void parseImagePart(std::string_view run);
  // qv::ui::addAttribute with the colour-only tail.
  void addAttribute(std::shared_ptr<YXAttribution> attribution);

  // Reads `control` and walks the attributions: each run gives the part of
  // `text` it covers (up to the text's end), each face a face.
  std::vector<QMControlTextPiece> mutStringPieces(std::string_view text, const std::optional<std::string>& control);

  const YXAttributionList& attributionList() const { return mAttributionList; }
  const std::shared_ptr<YXAttributionText>& currentTextAtt() const { return mCurrentTextAtt; }

 private:
  const QMFaceContext& mContext;
  YXAttributionList mAttributionList;
  // The run read last; it marks where the next run starts.
  std::shared_ptr<YXAttributionText> mCurrentTextAtt;
};

}  // namespace qv::ui
