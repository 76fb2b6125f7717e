#pragma once
// The program's command line: what it asks for (help, version, a data folder) and what it prints.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class StartAction { Run, Help, Version, UsageError, Fail };

struct CommandLine {
    StartAction action = StartAction::Run;
    // Where memories.db, info.txt and the default backups live; absent: the working directory.
    std::optional<std::filesystem::path> data_dir;
    // --user-data: the folder is the user's own, so it is created private.
    bool user_data = false;
    // --serve: no window; the link, the sharing server and the remote access run until SIGINT or SIGTERM.
    bool serve = false;
    // Why the command line cannot be followed (UsageError, Fail).
    std::string error;
};

// The environment variables the command line depends on; absent when unset.
struct CommandEnvironment {
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
};

// Reads the arguments after the program name. Pure: the environment is given.
CommandLine parse_command_line(const std::vector<std::string_view> &args, const CommandEnvironment &env);

// The same for main()'s arguments and the process's environment.
CommandLine read_command_line(int argc, const char *const *argv);

std::string usage_text();
std::string version_text();

// Creates the folder when missing and makes it the working directory; the error says why it could not.
// Private folders are created readable by their owner only.
std::optional<std::string> enter_data_dir(const std::filesystem::path &dir, bool private_folder);

// Does what the command line asks before any window: prints help, version or the usage error, enters the
// data folder. Returns the process status when the program ends here, nothing when the window may open.
std::optional<int> settle_command_line(const CommandLine &command, std::ostream &out, std::ostream &err);

} // namespace korvane
