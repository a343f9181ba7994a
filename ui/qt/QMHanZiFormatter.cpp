/*
 * Checks each edit by passing the field's whole text, as UTF-8, to isHanZiPartialStringValid; the
 * answer is only Acceptable or Invalid, never Intermediate.
 */
#include "ui/qt/QMHanZiFormatter.h"

#include "ui/core/HanZiRule.h"

namespace qv::ui {

QMHanZiFormatter::QMHanZiFormatter(QObject* parent) : QValidator(parent) {}

QValidator::State QMHanZiFormatter::validate(QString& input, int& /*position*/) const {
  const QByteArray text = input.toUtf8();
  return isHanZiPartialStringValid(std::string_view(text.constData(), static_cast<std::size_t>(text.size())))
             ? Acceptable
             : Invalid;
}

}  // namespace qv::ui
