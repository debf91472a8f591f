#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace mirvo {

// Reads a subcommand's words with its CLI11 app. Empty when the command goes
// on; else its exit code: 0 after --help (the help on `out`), 2 for a wrong
// command line (the reason and where to look, under the name `command`, on
// `err`), so every command answers in the same form.
std::optional<int> ParseSubcommandWords(CLI::App& app, const std::vector<std::string>& args, const std::string& command,
                                        std::FILE* out, std::FILE* err);

// The line of a wrong command line, in that same form; gives 2.
int WrongCommandLine(const std::string& command, const std::string& problem, std::FILE* err);

}  // namespace mirvo
