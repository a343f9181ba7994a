#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "ui/core/QVImageViewLoader.h"

namespace qv::ui {

class Picture;
class QMViewUitily;

// An image view that shows a picture by address: the cached file at once, or
// the download once it comes (ImageCache.h, QMViewUitily.h). Callers show a
// default picture first; a failed download leaves it. The picture is drawn
// scaled down to fit, keeping its proportions. What the view shows is its
// "imageSource": the file it came from, the address it was downloaded from,
// or empty. GUI thread only.
class QVImageView final : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString imageSource READ imageSource NOTIFY imageChanged)

 public:
  // `viewUitily` must outlive the view.
  explicit QVImageView(QMViewUitily& viewUitily, QWidget* parent = nullptr);

  // An empty address changes nothing.
  void setImageViewWithPath(const std::string& address, std::int32_t saveType);
  // An application picture by name, with or without its type
  // ("Default_user_photo"); none when there is no such picture.
  void setImageNamed(const QString& name);
  void setImage(const QImage& image, const QString& source);
  void clearImage();

  QString imageSource() const { return mSource; }
  const QImage& image() const { return mImage; }
  // The picture that came with the last download notification.
  const std::shared_ptr<const Picture>& willImage() const { return mWillImage; }
  // The address waited for; empty when none.
  QString waitingFor() const { return QString::fromStdString(mLoader.waitingFor()); }

  QSize sizeHint() const override;

 signals:
  void imageChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showFile(const std::string& path);
  void updateImageWithNoti(const std::shared_ptr<const Picture>& picture, const std::string& address);

  QImage mImage;
  QString mSource;
  std::shared_ptr<const Picture> mWillImage;
  // Last, so it stops observing before the rest of the view goes.
  QVImageViewLoader mLoader;
};

}  // namespace qv::ui
