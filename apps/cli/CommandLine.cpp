#include "apps/cli/CommandLine.h"

#include <algorithm>
#include <utility>

namespace cli {
namespace {

// The usage lines come as the program writes them, not as CLI11 would sum the options up.
class UsageFormatter : public CLI::Formatter {
 public:
  explicit UsageFormatter(std::string usage) : _usage(std::move(usage)) { column_width(26); }
  std::string make_usage(const CLI::App*, std::string) const override { return _usage; }

 private:
  std::string _usage;
};

}  // namespace

CommandLine::CommandLine(std::string usage, std::string footer) : _app("", "") {
  _app.set_help_flag();  // each program defines its own and decides what it does
  _app.allow_extras();   // words no option takes are reported by Parse, in order
  if (!usage.empty() && usage.back() != '\n') usage += '\n';
  _app.formatter(std::make_shared<UsageFormatter>(std::move(usage)));
  if (!footer.empty()) _app.footer(std::move(footer));
}

CLI::Option* CommandLine::Value(const std::string& name, const std::string& valueName, const std::string& meaning,
                                std::string& value) {
  // Zero or one value: an option without one is still read, so Parse can name it.
  CLI::Option* option = _app.add_option(name, value, meaning)->expected(0, 1)->type_name(valueName);
  option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  _valued.push_back(option);
  return option;
}

CLI::Option* CommandLine::Values(const std::string& name, const std::string& valueName, const std::string& meaning,
                                 std::vector<std::string>& values) {
  CLI::Option* option = _app.add_option(name, values, meaning)->expected(0, 1)->take_all()->type_name(valueName);
  _valued.push_back(option);
  return option;
}

CLI::Option* CommandLine::Flag(const std::string& names, const std::string& meaning, bool& flag) {
  return _app.add_flag(names, flag, meaning);
}

std::optional<Problem> CommandLine::Parse(const std::vector<std::string>& arguments) {
  // CLI11 reads the arguments back to front.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    _app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return Problem{Problem::Kind::Other, error.what()};
  }
  const std::vector<std::string> extras = _app.remaining();
  if (!extras.empty()) return Problem{Problem::Kind::UnknownOption, extras.front()};
  for (const CLI::Option* option : _valued) {
    const auto& results = option->results();
    if (option->count() > 0 && std::any_of(results.begin(), results.end(), [](const std::string& r) { return r.empty(); }))
      return Problem{Problem::Kind::MissingValue, option->get_name()};
  }
  return std::nullopt;
}

std::string CommandLine::Help() const { return _app.help(); }

}  // namespace cli
