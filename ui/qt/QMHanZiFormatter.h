#pragma once

#include <QValidator>

namespace qv::ui {

// A field's validator that admits only letters, digits and Chinese
// characters, at most 20 (see isHanZiPartialStringValid); any other edit is
// refused outright.
class QMHanZiFormatter : public QValidator {
  Q_OBJECT

 public:
  explicit QMHanZiFormatter(QObject* parent = nullptr);
  State validate(QString& input, int& position) const override;
};

}  // namespace qv::ui
