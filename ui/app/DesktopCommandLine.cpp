#include "DesktopCommandLine.h"

#include <QCommandLineOption>
#include <QStringList>

#include <iterator>

namespace qv::ui {

namespace {

// Qt's standard options (of QGuiApplication, QApplication and the X11
// platform), as Qt 6 reads them.
struct QtOption {
  const char* name;
  bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"geometry", true},       {"qwindowicon", true},   {"icon", true},
    {"qwindowtitle", true}, {"title", true},             {"session", true},       {"reverse", false},
    {"testability", false}, {"style", true},             {"stylesheet", true},    {"widgetcount", false},
    {"display", true},    {"name", true},                {"visual", true},        {"nograb", false},
    {"dograb", false},
};
// Everything after it is the web engine's (Chromium's switches).
constexpr char kWebEngineArguments[] = "--webEngineArgs";

// The parser sees each byte of an argument as one Latin-1 character, so that
// what it hands back is the bytes as given: a file name need not be UTF-8.
QString fromBytes(const char* bytes) { return QString::fromLatin1(bytes); }
std::string bytesOf(const QString& text) { return text.toLatin1().toStdString(); }

// How the user wrote an option the parser did not know: "--name" or "-name".
std::string asGiven(const QStringList& arguments, const QString& name) {
  const QString doubleDash = QStringLiteral("--") + name;
  for (const QString& argument : arguments) {
    if (argument == doubleDash || argument.startsWith(doubleDash + QLatin1Char('='))) return bytesOf(doubleDash);
  }
  return "-" + bytesOf(name);
}

}  // namespace

DesktopCommandLine::DesktopCommandLine(CommandLine::Description description) : mText(description) {
  // "-platform xcb" is one option with its value, as Qt reads it, not the
  // letters p, l, a, ...
  mParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const CommandLine::Option& option : description.options) {
    mParser.addOption(QCommandLineOption(QString::fromStdString(option.name), QString::fromStdString(option.help),
                                         QString::fromStdString(option.value)));
  }
  mParser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QString()));
  mParser.addOption(QCommandLineOption({QStringLiteral("V"), QStringLiteral("version")}, QString()));
  for (const QtOption& qt : kQtOptions) {
    QCommandLineOption option(QString::fromLatin1(qt.name), QString(),
                              qt.takesValue ? QStringLiteral("value") : QString());
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    mParser.addOption(option);
  }
}

std::optional<int> DesktopCommandLine::parse(int argc, char** argv) {
  QStringList arguments;
  std::vector<std::string> webEngine;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::string_view(argv[i]) == kWebEngineArguments) {
      webEngine.assign(argv + i, argv + argc);
      break;
    }
    arguments.push_back(fromBytes(argv[i]));
  }
  const bool parsed = mParser.parse(arguments);
  // Asked for help, the user gets it whatever else was typed.
  if (mParser.isSet(QStringLiteral("help"))) return mText.answer(mText.helpText());
  if (mParser.isSet(QStringLiteral("version"))) return mText.answer(mText.versionText());
  if (!parsed) {
    const QStringList unknown = mParser.unknownOptionNames();
    if (!unknown.isEmpty()) return mText.refuse("unknown option '" + asGiven(arguments, unknown.front()) + "'");
    QString why = mParser.errorText();
    if (why.endsWith(QLatin1Char('.'))) why.chop(1);
    if (!why.isEmpty()) why[0] = why[0].toLower();
    return mText.refuse(bytesOf(why));
  }
  if (const QStringList stray = mParser.positionalArguments(); !stray.isEmpty()) {
    return mText.refuse("unexpected argument '" + bytesOf(stray.front()) + "'");
  }

  for (const QtOption& qt : kQtOptions) {
    const QString name = QString::fromLatin1(qt.name);
    if (!mParser.isSet(name)) continue;
    if (!qt.takesValue) {
      mQtOptions.push_back(std::string("-") + qt.name);
      continue;
    }
    for (const QString& value : mParser.values(name)) {
      mQtOptions.push_back(std::string("-") + qt.name);
      mQtOptions.push_back(bytesOf(value));
    }
  }
  mQtWords.push_back(argc > 0 ? argv[0] : "quaver");
  mQtWords.insert(mQtWords.end(), mQtOptions.begin(), mQtOptions.end());
  mQtWords.insert(mQtWords.end(), webEngine.begin(), webEngine.end());
  for (std::string& word : mQtWords) mQtArgv.push_back(word.data());
  mQtArgc = static_cast<int>(mQtWords.size());
  mQtArgv.push_back(nullptr);
  return std::nullopt;
}

bool DesktopCommandLine::has(std::string_view name) const {
  return mParser.isSet(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

std::optional<std::string> DesktopCommandLine::value(std::string_view name) const {
  const QString option = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  if (!mParser.isSet(option)) return std::nullopt;
  const QStringList values = mParser.values(option);
  return values.isEmpty() ? std::string() : bytesOf(values.back());
}

}  // namespace qv::ui
