#include "app/subcommand_words.h"

#include <CLI/CLI.hpp>

namespace mirvo {

std::optional<int> ParseSubcommandWords(CLI::App& app, const std::vector<std::string>& args, const std::string& command,
                                        std::FILE* out, std::FILE* err) {
  // CLI11 takes its words last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    return 0;
  } catch (const CLI::ParseError& e) {
    return WrongCommandLine(command, e.what(), err);
  }
  return std::nullopt;
}

int WrongCommandLine(const std::string& command, const std::string& problem, std::FILE* err) {
  std::fprintf(err, "%s: %s\nTry \"%s --help\".\n", command.c_str(), problem.c_str(), command.c_str());
  return 2;
}

}  // namespace mirvo
