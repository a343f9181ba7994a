#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A program's command line in the usual form: "--name", "--name VALUE" or
// "--name=VALUE", and "-h"/"--help" and "-V"/"--version", which every
// program answers on standard output before it opens anything. Whatever
// else is given is an error (status 2). Read left to right, as getopt_long
// reads (which also takes an unambiguous beginning of a name).
class CommandLine {
 public:
  struct Option {
    std::string name;   // without the dashes
    std::string value;  // what it takes ("FILE"), empty for a switch
    std::string help;
  };
  struct Variable {
    std::string name;
    std::string help;
  };
  struct Description {
    std::string program;
    std::string version;
    std::string summary;  // one line: what the program is
    std::vector<Option> options;
    std::vector<Variable> environment;
    // A paragraph of the help after the options (others the program takes).
    std::string moreOptions;
  };

  explicit CommandLine(Description description);

  // Reads argv. nullopt: the program goes on with the options read. A
  // status: the program ends with it at once, having printed its help or
  // version (0) or its error with a pointer to --help (2).
  std::optional<int> parse(int argc, char** argv);

  bool has(std::string_view name) const { return mGiven.contains(std::string(name)); }
  // The value of an option that takes one, when given (the last one counts).
  std::optional<std::string> value(std::string_view name) const;

  std::string helpText() const;
  std::string versionText() const;
  // Says `why` on standard error with the way to the help: answers 2.
  int refuse(const std::string& why) const;
  // Prints the help or the version: answers 0, or 1 when it cannot be
  // written, which is said on standard error.
  int answer(const std::string& text) const;

 private:
  Description mDescription;
  std::map<std::string, std::string> mGiven;
};

// The environment variables both programs read, for their help.
std::vector<CommandLine::Variable> sharedEnvironmentHelp();

}  // namespace qv
