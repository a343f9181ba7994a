#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/input/QMControlTextModel.h"
#include "ui/core/input/QMFaceAttachment.h"

class QTextCursor;

namespace qv::ui {

class QMViewUitily;
class QVImageViewLoader;

// An editable text with faces: each face is one U+FFFC drawn as the face's
// picture, whose format carries the face's file attributes ("imageName",
// "NSFileType", "NSFilePosixPermissions") the way a file wrapper would, so a
// sender can read back which face stands where. It can also rebuild a chat
// text from its control string.
//
// Only plain text and this view's own faces are ever inserted: a paste or a
// drop from elsewhere arrives as plain text (no outside markup, pictures or
// addresses), and an object character without a face is taken out of it.
// GUI thread only.
class QMControlTextView : public QTextEdit {
  Q_OBJECT

 public:
  // A face's file attributes (QVariantMap) in its character's format.
  static constexpr int kFileAttributesProperty = QTextFormat::UserProperty + 1;
  // Where a face that is not bundled is fetched from (QString).
  static constexpr int kDownloadAddressProperty = QTextFormat::UserProperty + 2;

  // The paragraph and character attributes of appended text.
  struct TextAttributes {
    QTextCharFormat character;
    QTextBlockFormat paragraph;
  };

  // `viewUitily` and `faces` must outlive the view.
  QMControlTextView(QMViewUitily& viewUitily, const QMFaceContext& faces, QWidget* parent = nullptr);
  ~QMControlTextView() override;

  // The format of a face's one character: its picture at its size, and its
  // attributes.
  QTextImageFormat attributedStringWithAttachment(const QMFaceAttachment& face);
  // Appends a face at the end of the text.
  void addImageAttachment(const QMFaceAttachment& face);
  // `color`, the font when given, natural alignment and writing direction.
  static TextAttributes textAttributes(const std::optional<QFont>& font, const QColor& color);
  // Appends `text` in `color` and the font at the end of the text.
  void addTextAttachment(const QString& text, const QColor& color, const std::optional<QFont>& font);
  // Appends a line break, then the chat text `text` (UTF-8, faces as
  // placeholders) as its control string describes it: its runs in the view's
  // own colour and font, its faces as faces.
  void addMutString(const std::string& text, const std::optional<std::string>& control);

  // The text as written, each face one U+FFFC with its "imageName".
  QMInputText inputText() const;
  // Removes everything from UTF-16 position `position` on; what stays keeps
  // its faces.
  void deleteTextFrom(int position);

  // The reader of the last rebuilt control string.
  const QMControlTextModel& model() const { return mModel; }

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  QMimeData* createMimeDataFromSelection() const override;
  // Pictures come only from the view itself; a name it did not add loads
  // nothing (no file and no address is ever read on a name's say-so).
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  // What stands between two positions: text, and faces as attachments.
  std::vector<QMControlTextPiece> piecesBetween(int from, int to) const;
  void insertPieces(QTextCursor& cursor, const std::vector<QMControlTextPiece>& pieces);
  void insertFace(QTextCursor& cursor, const QMFaceAttachment& face);
  // The document's name of a picture, made (with its image) on first use.
  QUrl pictureResource(const QMFaceAttachment& face);
  void showDownloaded(const std::string& address, const QImage& image);

  QMViewUitily& mViewUitily;
  const QMFaceContext& mFaces;
  QMControlTextModel mModel;
  // Document names by bundled file or by address.
  std::map<std::string, QUrl> mResources;
  // One per address of a face that is fetched.
  std::map<std::string, std::unique_ptr<QVImageViewLoader>> mDownloads;
};

}  // namespace qv::ui
