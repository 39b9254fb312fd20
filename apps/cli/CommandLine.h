// cli::CommandLine: a program's options, defined once with CLI11, read in the program's words.
//
// Each option is defined here with its meaning; the same definitions parse the command line and
// write the --help text. Values are read as texts, so each program converts and checks them
// itself and its messages stay its own; what CLI11 decides is which option a word is, and
// whether a value follows. Two problems come back as a Problem for the program to word: a word
// that is no option, and an option without a value (given last, followed by another option, or
// given an empty text); anything else CLI11 refuses (a value for a switch) comes as its text.
//
// Plain object, one per parse; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace cli {

struct Problem {
  enum class Kind { UnknownOption, MissingValue, Other };
  Kind kind;
  std::string option;  // the word as given, the option's name, or (Other) CLI11's message
};

class CommandLine {
 public:
  // `usage`: the lines that open the help text ("usage: NAME ..."); `footer`: the lines that
  // close it (keys, exit codes).
  CommandLine(std::string usage, std::string footer);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // "--name VALUE": the text goes to `value`. Given twice, the last one counts.
  CLI::Option* Value(const std::string& name, const std::string& valueName, const std::string& meaning,
                     std::string& value);
  // "--name VALUE", repeatable: every text goes to `values`, in order.
  CLI::Option* Values(const std::string& name, const std::string& valueName, const std::string& meaning,
                      std::vector<std::string>& values);
  // A switch without a value ("-h,--help" names two spellings).
  CLI::Option* Flag(const std::string& names, const std::string& meaning, bool& flag);

  // Reads the arguments (without the program name); the first problem found, if any.
  std::optional<Problem> Parse(const std::vector<std::string>& arguments);
  // The help text: the usage lines, every option with its meaning, the footer.
  std::string Help() const;

 private:
  CLI::App _app;
  std::vector<CLI::Option*> _valued;
};

}  // namespace cli
