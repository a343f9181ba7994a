/*
 * A plain-text editor that holds faces as inline images and converts between its document and
 * lists of pieces, each either text or a face. A face becomes an image character whose format
 * carries its name, type, size and optional download address. pictureResource gives each distinct
 * file or address one resource name in the document and starts a download for addresses, and
 * showDownloaded later swaps the result in. piecesBetween reads a range back into pieces for
 * inputText, copying and dragging, while insertPieces and insertFromMimeData write pieces back in,
 * rebuilding each face from the face context.
 */
#include "ui/qt/QMControlTextView.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QVariantMap>

#include <utility>

#include "ui/core/ImageCache.h"
#include "ui/core/QVImageViewLoader.h"
#include "ui/qt/QtImageDecoder.h"

namespace qv::ui {

namespace {

// The character a text document puts in place of each inline image; it is stripped from inserted
// text so a stray one cannot pass for a face.
constexpr QChar kObjectReplacement(0xFFFC);

// A selection of this view, faces and all: pasted or dropped into a view of
// this process it brings its faces along; anywhere else it is plain text.
class QMFaceMimeData final : public QMimeData {
 public:
  // Only text pieces reach the plain text, so pieces "hi", a face and "!" give "hi!".
  explicit QMFaceMimeData(std::vector<QMControlTextPiece> pieces) : mPieces(std::move(pieces)) {
    QString plain;
    for (const QMControlTextPiece& piece : mPieces) {
      if (piece.text) plain += QString::fromStdString(*piece.text);
    }
    setText(plain);
  }
  const std::vector<QMControlTextPiece>& pieces() const { return mPieces; }

 private:
  const std::vector<QMControlTextPiece> mPieces;
};

// The parameter is taken by value, so removing characters leaves the caller's string untouched.
QString withoutObjects(QString text) { return text.remove(kObjectReplacement); }

// Uses the view's explicit length, so the bytes need no terminating null.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The format typed text would take at the cursor, without what a face left
// in it.
QTextCharFormat plainFormatAt(const QTextCursor& cursor) {
  // Starts from the format at the cursor so inserted text keeps the surrounding font and colour.
  QTextCharFormat format = cursor.charFormat();
  // Beside a face the cursor reports the face's image format; replacing it whole keeps plain text
  // from becoming an image.
  if (format.isImageFormat()) format = QTextCharFormat();
  format.clearProperty(QTextFormat::ObjectType);
  format.clearProperty(QMControlTextView::kFileAttributesProperty);
  format.clearProperty(QMControlTextView::kDownloadAddressProperty);
  return format;
}

// What a face's character says of it; its picture is found again from its
// name when it is inserted.
QMFaceAttachment faceOf(const QTextImageFormat& format) {
  // Reads back the map attributedStringWithAttachment stored; a missing key gives an empty string.
  const QVariantMap attributes = format.property(QMControlTextView::kFileAttributesProperty).toMap();
  QMFaceAttachment face;
  face.imageName = attributes.value(qs(QMFaceAttachment::kImageNameKey)).toString().toStdString();
  face.fileType = attributes.value(qs(QMFaceAttachment::kFileTypeKey)).toString().toStdString();
  face.size = {format.width(), format.height()};
  if (format.hasProperty(QMControlTextView::kDownloadAddressProperty)) {
    face.downloadAddress = format.stringProperty(QMControlTextView::kDownloadAddressProperty).toStdString();
  }
  return face;
}

}  // namespace

QMControlTextView::QMControlTextView(QMViewUitily& viewUitily, const QMFaceContext& faces, QWidget* parent)
    : QTextEdit(parent), mViewUitily(viewUitily), mFaces(faces), mModel(faces) {
  // Rich text from other programs is refused; faces come in only through this view's own mime
  // data.
  setAcceptRichText(false);
}

QMControlTextView::~QMControlTextView() = default;

QTextImageFormat QMControlTextView::attributedStringWithAttachment(const QMFaceAttachment& face) {
  QTextImageFormat format;
  // The image name is the resource pictureResource keeps for this face's file or address, so
  // identical faces share one picture.
  format.setName(pictureResource(face).toString());
  // Without a positive width and height no size is set, and the image shows at its picture's own
  // size.
  if (face.size.width > 0 && face.size.height > 0) {
    format.setWidth(face.size.width);
    format.setHeight(face.size.height);
  }
  QVariantMap attributes;
  attributes.insert(qs(QMFaceAttachment::kImageNameKey), QString::fromStdString(face.imageName));
  attributes.insert(qs(QMFaceAttachment::kFileTypeKey), QString::fromStdString(face.fileType));
  // Its value is its own name, as faces have always carried it.
  attributes.insert(qs(QMFaceAttachment::kPosixPermissionsKey), qs(QMFaceAttachment::kPosixPermissionsKey));
  format.setProperty(kFileAttributesProperty, attributes);
  // Kept in the format so faceOf can recover the address, and insertion can restart its download,
  // from the document alone.
  if (face.downloadAddress) {
    format.setProperty(kDownloadAddressProperty, QString::fromStdString(*face.downloadAddress));
  }
  return format;
}

void QMControlTextView::addImageAttachment(const QMFaceAttachment& face) {
  // Always appends at the document's end, wherever the user's cursor stands.
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  insertFace(cursor, face);
}

QMControlTextView::TextAttributes QMControlTextView::textAttributes(const std::optional<QFont>& font,
                                                                    const QColor& color) {
  TextAttributes attributes;
  attributes.character.setForeground(color);
  if (font) attributes.character.setFont(*font);
  // Auto direction lets each paragraph follow its own text, so right-to-left text lays out right
  // to left.
  attributes.paragraph.setAlignment(Qt::AlignLeading);
  attributes.paragraph.setLayoutDirection(Qt::LayoutDirectionAuto);
  return attributes;
}

void QMControlTextView::addTextAttachment(const QString& text, const QColor& color, const std::optional<QFont>& font) {
  const TextAttributes attributes = textAttributes(font, color);
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  // Merging applies the alignment and direction to the last paragraph while keeping its other
  // block properties.
  cursor.mergeBlockFormat(attributes.paragraph);
  cursor.insertText(withoutObjects(text), attributes.character);
}

// Each string starts on a new line, so in an empty document the first line stays blank; text
// pieces use the palette's text colour and the view's font.
void QMControlTextView::addMutString(const std::string& text, const std::optional<std::string>& control) {
  const QColor color = palette().color(QPalette::Text);
  addTextAttachment(QStringLiteral("\n"), color, font());
  for (const QMControlTextPiece& piece : mModel.mutStringPieces(text, control)) {
    if (piece.text) {
      addTextAttachment(QString::fromStdString(*piece.text), color, font());
    } else {
      addImageAttachment(*piece.face);
    }
  }
}

// Flattens the whole document into text with one object character per face, plus a list of
// attachments in the same order.
QMInputText QMControlTextView::inputText() const {
  QMInputText input;
  // characterCount includes the document's final paragraph separator, so the range stops just
  // before it.
  for (const QMControlTextPiece& piece : piecesBetween(0, document()->characterCount() - 1)) {
    if (piece.face) {
      input.text += QMInputText::kObjectReplacement;
      // One entry per object character, in order, so the n-th object in the text matches the n-th
      // attachment; a face with no name gives nullopt.
      input.attachments.push_back(piece.face->imageName.empty() ? std::nullopt
                                                                : std::optional<std::string>(piece.face->imageName));
      continue;
    }
    const QString text = QString::fromStdString(*piece.text);
    // Object characters that are no faces still stand in the text.
    input.attachments.insert(input.attachments.end(), static_cast<std::size_t>(text.count(kObjectReplacement)),
                             std::nullopt);
    input.text += *piece.text;
  }
  return input;
}

void QMControlTextView::deleteTextFrom(int position) {
  QTextCursor cursor(document());
  cursor.setPosition(position);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

std::vector<QMControlTextPiece> QMControlTextView::piecesBetween(int from, int to) const {
  std::vector<QMControlTextPiece> pieces;
  QString text;
  // Emits the buffered text as one piece, so neighbouring text fragments with different formats
  // merge and empty runs never become pieces.
  const auto flush = [&] {
    if (!text.isEmpty()) pieces.push_back({text.toStdString(), std::nullopt});
    text.clear();
  };
  // Starts at the block holding `from` and stops at the first block that begins after `to`.
  for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
       block = block.next()) {
    // The separator before this block stands at the position before it.
    if (block.position() - 1 >= from) text += QLatin1Char('\n');
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      // Clips the fragment to the range; a fragment at 3 of length 4 with `from` 5 and `to` 10
      // keeps positions 5 and 6.
      const int start = std::max(fragment.position(), from);
      const int end = std::min(fragment.position() + fragment.length(), to);
      if (start >= end) continue;
      // Neighbouring identical faces can share one fragment, so one piece is pushed for each
      // character covered.
      if (fragment.charFormat().isImageFormat()) {
        // Text gathered so far goes out first so the pieces keep document order.
        flush();
        const QMFaceAttachment face = faceOf(fragment.charFormat().toImageFormat());
        for (int at = start; at < end; ++at) pieces.push_back({std::nullopt, face});
        continue;
      }
      QString part = fragment.text().mid(start - fragment.position(), end - start);
      // What the plain text of the view says for them.
      part.replace(QChar::LineSeparator, QLatin1Char('\n'));
      part.replace(QChar::Nbsp, QLatin1Char(' '));
      text += part;
    }
  }
  flush();
  return pieces;
}

void QMControlTextView::insertPieces(QTextCursor& cursor, const std::vector<QMControlTextPiece>& pieces) {
  for (const QMControlTextPiece& piece : pieces) {
    if (piece.text) {
      // Uses the cursor's plain format so text pasted beside a face does not become an image.
      cursor.insertText(withoutObjects(QString::fromStdString(*piece.text)), plainFormatAt(cursor));
    } else {
      const QMFaceAttachment& face = *piece.face;
      // A copied piece carries no picture, since faceOf never sets one, so the face is rebuilt
      // through faceAttachment from the face context and the copied name, type, size and address.
      insertFace(cursor, faceAttachment(mFaces, face.imageName, face.fileType, face.size, face.downloadAddress));
    }
  }
}

void QMControlTextView::insertFace(QTextCursor& cursor, const QMFaceAttachment& face) {
  cursor.insertImage(attributedStringWithAttachment(face));
}

QUrl QMControlTextView::pictureResource(const QMFaceAttachment& face) {
  // Faces are told apart by download address first, then by picture file; faces with neither share
  // one key.
  const std::string key = face.downloadAddress ? "address " + *face.downloadAddress
                                               : "file " + (face.picture ? face.picture->string() : std::string());
  auto found = mResources.find(key);
  if (found == mResources.end()) {
    // Names are numbered by the map's size at insertion, so the third distinct key gets
    // quaver-face:2.
    found = mResources.emplace(key, QUrl(QStringLiteral("quaver-face:%1").arg(mResources.size()))).first;
  }
  const QUrl name = found->second;
  // Clearing the text drops its pictures too.
  if (!document()->resource(QTextDocument::ImageResource, name).isNull()) return name;
  // A face with only an address gets a null image until its download arrives.
  const QImage picture =
      face.picture ? QtImageDecoder::readFile(QString::fromStdString(face.picture->string())) : QImage();
  document()->addResource(QTextDocument::ImageResource, name, picture);
  // One loader per address; a repeat asks the existing loader to load again instead of making
  // another.
  if (face.downloadAddress && !mDownloads.contains(*face.downloadAddress)) {
    const std::string address = *face.downloadAddress;
    auto loader = std::make_unique<QVImageViewLoader>(
        mViewUitily,
        QVImageViewLoader::Sink{
            [this, address](const std::string& path) {
              // Both sinks end in showDownloaded; a decoded picture that is not a QtPicture is
              // dropped.
              showDownloaded(address, QtImageDecoder::readFile(QString::fromStdString(path)));
            },
            [this, address](const std::shared_ptr<const Picture>& downloaded, const std::string&) {
              if (const auto* decoded = dynamic_cast<const QtPicture*>(downloaded.get())) {
                showDownloaded(address, decoded->image);
              }
            }});
    // Storing the loader in mDownloads before it starts keeps it alive as long as the view.
    QVImageViewLoader& started = *mDownloads.emplace(address, std::move(loader)).first->second;
    started.setImageViewWithPath(address, save_type::kEmotions);
  } else if (face.downloadAddress) {
    mDownloads.at(*face.downloadAddress)->setImageViewWithPath(*face.downloadAddress, save_type::kEmotions);
  }
  return name;
}

void QMControlTextView::showDownloaded(const std::string& address, const QImage& image) {
  const auto found = mResources.find("address " + address);
  // A failed decode, or an address never given a name, leaves the current picture in place.
  if (image.isNull() || found == mResources.end()) return;
  // Replacing the resource under the same name updates every face that uses it; marking the
  // contents dirty relays the text in case the size changed.
  document()->addResource(QTextDocument::ImageResource, found->second, image);
  document()->markContentsDirty(0, document()->characterCount());
  viewport()->update();
}

bool QMControlTextView::canInsertFromMimeData(const QMimeData* source) const {
  // Accepts this view's own selections and any source that has text.
  return dynamic_cast<const QMFaceMimeData*>(source) != nullptr || source->hasText();
}

void QMControlTextView::insertFromMimeData(const QMimeData* source) {
  QTextCursor cursor = textCursor();
  // The edit block makes the deletion and the insertion a single undo step.
  cursor.beginEditBlock();
  cursor.removeSelectedText();
  if (const auto* faces = dynamic_cast<const QMFaceMimeData*>(source)) {
    insertPieces(cursor, faces->pieces());
  } else if (source->hasText()) {
    cursor.insertText(withoutObjects(source->text()), plainFormatAt(cursor));
  }
  cursor.endEditBlock();
  // The cursor, now past the inserted content, becomes the view's, so typing continues after the
  // paste.
  setTextCursor(cursor);
  ensureCursorVisible();
}

QMimeData* QMControlTextView::createMimeDataFromSelection() const {
  const QTextCursor cursor = textCursor();
  // Copies and drags carry faces as pieces rather than as rich text.
  return new QMFaceMimeData(piecesBetween(cursor.selectionStart(), cursor.selectionEnd()));
}

// Returns nothing for any resource not already added, so the document never loads pictures itself;
// they come only from addResource in pictureResource and showDownloaded.
QVariant QMControlTextView::loadResource(int /*type*/, const QUrl& /*name*/) { return {}; }

}  // namespace qv::ui
