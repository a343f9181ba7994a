// Qt's own dialogs speak the application's language.
#include <QColorDialog>
#include <QCoreApplication>
#include <QFontDialog>
#include <QTranslator>

#include <gtest/gtest.h>

#include "ui/qt/AppSetup.h"

namespace qv::ui {
namespace {

bool hasHanZi(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  }
  return false;
}

TEST(QtTranslationsTest, TheFontAndColourDialogsAreChinese) {
  QTranslator* translator = installQtTranslations();
  ASSERT_NE(translator, nullptr) << "Qt's Chinese translations are missing (tools/setup.sh installs them)";
  {
    QFontDialog font;
    QColorDialog colour;
    EXPECT_TRUE(hasHanZi(font.windowTitle())) << font.windowTitle().toStdString();
    EXPECT_TRUE(hasHanZi(colour.windowTitle())) << colour.windowTitle().toStdString();
  }
  // The other tests see Qt's words as they were.
  QCoreApplication::removeTranslator(translator);
  delete translator;
}

}  // namespace
}  // namespace qv::ui
