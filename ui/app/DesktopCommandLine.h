#pragma once

#include <QCommandLineParser>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/platform/CommandLine.h"

namespace qv::ui {

// The desktop program's command line: its own options as CommandLine
// describes them (the same help, version and statuses), and beside them
// Qt's standard options ("-platform xcb", "-display :1", "-style fusion",
// "-reverse", with one dash or two) and "--webEngineArgs" with everything
// after it, which are kept for Qt and the web engine. Read before anything
// opens a display, so that --help and --version need none.
class DesktopCommandLine {
 public:
  explicit DesktopCommandLine(CommandLine::Description description);
  DesktopCommandLine(const DesktopCommandLine&) = delete;
  DesktopCommandLine& operator=(const DesktopCommandLine&) = delete;

  // As CommandLine::parse: nullopt to go on, or the status to end with.
  std::optional<int> parse(int argc, char** argv);

  bool has(std::string_view name) const;
  std::optional<std::string> value(std::string_view name) const;

  // Qt's options as given, each in the form Qt reads ("-platform", "xcb").
  const std::vector<std::string>& qtOptions() const { return mQtOptions; }
  // The command line for the QApplication: the program's name, Qt's options
  // and the web engine's part. Valid while this object lives (Qt keeps both).
  int& qtArgc() { return mQtArgc; }
  char** qtArgv() { return mQtArgv.data(); }

 private:
  const CommandLine mText;
  QCommandLineParser mParser;
  std::vector<std::string> mQtOptions;
  std::vector<std::string> mQtWords;
  std::vector<char*> mQtArgv;
  int mQtArgc = 0;
};

}  // namespace qv::ui
