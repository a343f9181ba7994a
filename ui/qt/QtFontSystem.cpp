/*
 * Answers font questions from the application's current Qt font. The system font takes that font's
 * family, and text is measured with QFontMetricsF after any family or size given in the attributes
 * replaces the application font's own.
 */
#include "ui/qt/QtFontSystem.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QString>

namespace qv::ui {

Font QtFontSystem::systemFontOfSize(double pointSize) const {
  return {QApplication::font().family().toStdString(), pointSize};
}

TextSize QtFontSystem::sizeOfText(std::string_view text, const TextAttributes& attributes) const {
  QFont font = QApplication::font();
  if (attributes.font) {
    if (!attributes.font->familyName.empty()) font.setFamily(QString::fromStdString(attributes.font->familyName));
    // A size of zero or below keeps the application font's size.
    if (attributes.font->pointSize > 0) font.setPointSizeF(attributes.font->pointSize);
  }
  const QFontMetricsF metrics(font);
  const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return {metrics.horizontalAdvance(line), metrics.height()};
}

}  // namespace qv::ui
