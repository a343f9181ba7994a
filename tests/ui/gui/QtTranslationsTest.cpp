// Qt's own dialogs speak the application's language.
#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QLocale>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "tests/client/support/TempDir.h"
#include "ui/qt/AppSetup.h"

namespace qv::ui {
namespace {

// Upper bound in milliseconds for the wait below; the file model lists a folder in the background,
// so its row count starts at zero and fills in later.
constexpr int kWaitMs = 20'000;

// True when any UTF-16 unit falls in U+4E00..U+9FFF; an empty string gives false.
bool hasHanZi(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  }
  return false;
}

// Installs the translations for one test; the other tests see Qt's words
// and the default locale as they were.
class QtTranslationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    translator = installQtTranslations();
    // A null translator means Qt's translation files were not found; the failed assertion ends the
    // test before its body runs.
    ASSERT_NE(translator, nullptr) << "Qt's Chinese translations are missing (tools/setup.sh installs them)";
  }
  void TearDown() override {
    delete translator;
    QLocale::setDefault(before);
  }

  // Captured when the fixture is built, before SetUp, so TearDown can put back the default locale
  // as it was.
  const QLocale before;
  QTranslator* translator = nullptr;
};

TEST_F(QtTranslationsTest, TheFontAndColourDialogsAreChinese) {
  QFontDialog font;
  QColorDialog colour;
  EXPECT_TRUE(hasHanZi(font.windowTitle())) << font.windowTitle().toStdString();
  EXPECT_TRUE(hasHanZi(colour.windowTitle())) << colour.windowTitle().toStdString();
}

// What Qt's file dialog lists of a folder: its kind and its date.
TEST_F(QtTranslationsTest, TheFileDialogsCallAFolderOneAndWriteItsDateTheChineseWay) {
  qv::testing::TempDir dir;
  const QString root = QString::fromStdString(dir.path().string());
  ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("歌曲")));
  QFileDialog dialog;
  // Only Qt's own widget dialog has the "treeView" child and file model inspected below.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  writeDatesTheApplicationsWay(&dialog);
  dialog.setViewMode(QFileDialog::Detail);
  dialog.setDirectory(root);
  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(details, nullptr);
  auto* files = qobject_cast<QFileSystemModel*>(details->model());
  ASSERT_NE(files, nullptr);
  // Asking for the root's index makes the model list it; its one row should be the folder made
  // above.
  const QModelIndex parent = files->index(root);
  ASSERT_TRUE(testing::waitFor([&] { return files->rowCount(parent) == 1; }, kWaitMs));
  const QModelIndex folder = files->index(0, 0, parent);
  // Column 2 is the kind column, which for a folder should read as Qt's Chinese word.
  EXPECT_EQ(files->data(folder.siblingAtColumn(2)).toString(), QStringLiteral("文件夹"));
  auto* dates = qobject_cast<FileDateDelegate*>(details->itemDelegateForColumn(3));
  ASSERT_NE(dates, nullptr);
  // The expected date is built with an explicit zh_CN locale, so it does not depend on the default
  // locale.
  EXPECT_EQ(dates->dateText(folder.siblingAtColumn(3)),
            QLocale(QLocale::Chinese, QLocale::China).toString(files->lastModified(folder), QLocale::ShortFormat));
  EXPECT_TRUE(hasHanZi(files->headerData(2, Qt::Horizontal).toString()))
      << files->headerData(2, Qt::Horizontal).toString().toStdString();
}

}  // namespace
}  // namespace qv::ui
