/*
 * Turns the program's arguments and environment into a CommandLine, then carries it out before any
 * window opens. read_command_line gathers argv past the program name and the two environment
 * variables and hands them to parse_command_line. That parser stops at the first help, version or
 * usage problem; otherwise it records serve mode and at most one data folder. settle_command_line
 * then prints help, version or the error, or creates and enters the data folder, and returns
 * nothing only when the program may go on to run.
 */
#include "app/command_line.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "app/app_state.hpp"

namespace korvane {

namespace {

namespace fs = std::filesystem;

// Builds a fresh command, so anything parsed before an early exit, such as --serve or a folder, is
// dropped.
CommandLine with_action(StartAction action, std::string why = {}) {
    CommandLine command;
    command.action = action;
    command.error = std::move(why);
    return command;
}

CommandLine usage_error(std::string why) { return with_action(StartAction::UsageError, std::move(why)); }

// Treats an empty variable like an unset one, so it falls through to the next choice.
std::optional<std::string> non_empty(const std::optional<std::string> &value) {
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// The XDG base directory rule: a relative XDG_DATA_HOME is ignored, as is an empty one.
std::optional<fs::path> user_data_dir(const CommandEnvironment &env) {
    // XDG_DATA_HOME=/data gives /data/korvane; XDG_DATA_HOME=data is relative and falls back to
    // HOME, so /home/u gives /home/u/.local/share/korvane.
    if (const auto xdg = non_empty(env.xdg_data_home); xdg && fs::path(*xdg).is_absolute())
        return fs::path(*xdg) / "korvane";
    if (const auto home = non_empty(env.home)) return fs::path(*home) / ".local" / "share" / "korvane";
    return std::nullopt;
}

std::optional<std::string> environment(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

} // namespace

CommandLine parse_command_line(const std::vector<std::string_view> &args, const CommandEnvironment &env) {
    CommandLine command;
    bool folder_given = false;
    // Arguments are read in order, so "--bogus --help" is a usage error while "--help --bogus"
    // prints the help.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") return with_action(StartAction::Help);
        if (arg == "--version") return with_action(StartAction::Version);
        if (arg == "--serve") {
            command.serve = true;
            continue;
        }

        const bool data_dir = arg == "--data-dir" || arg.starts_with("--data-dir=");
        const bool user_data = arg == "--user-data";
        if (!data_dir && !user_data) {
            if (arg.starts_with("-")) return usage_error("option inconnue « " + std::string(arg) + " »");
            return usage_error("argument inattendu « " + std::string(arg) + " »");
        }
        // A second folder option of either kind is refused, even --data-dir twice with the same
        // folder.
        if (folder_given) return usage_error("un seul dossier de données : --data-dir ou --user-data, une fois");
        folder_given = true;

        if (user_data) {
            command.data_dir = user_data_dir(env);
            command.user_data = true;
            // A missing folder is not a usage error: the action becomes Fail but parsing goes on,
            // so a later bad argument or --help still replaces it.
            if (!command.data_dir) {
                command.action = StartAction::Fail;
                command.error = "ni XDG_DATA_HOME ni HOME ne sont définis : dossier de données introuvable";
            }
            continue;
        }
        std::string_view dir;
        if (arg == "--data-dir") {
            // With an argument after it, --data-dir takes that argument as the folder even when it
            // starts with a dash; as the last argument it has nothing to take.
            if (i + 1 == args.size()) return usage_error("--data-dir attend un dossier");
            dir = args[++i];
        } else {
            dir = arg.substr(std::string_view("--data-dir=").size());
        }
        // Both "--data-dir=" and --data-dir followed by an empty argument end here.
        if (dir.empty()) return usage_error("--data-dir attend un dossier");
        command.data_dir = fs::path(dir);
    }
    return command;
}

CommandLine read_command_line(int argc, const char *const *argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    // An unset variable becomes nullopt and an empty one an empty string; parse_command_line
    // treats both the same.
    return parse_command_line(args, {environment("XDG_DATA_HOME"), environment("HOME")});
}

std::string usage_text() {
    return "Usage : korvane [--serve] [--user-data | --data-dir DOSSIER]\n"
           "Panneau de commande du transceiver Icom IC-7300.\n"
           "\n"
           "  --serve              sans fenêtre : la liaison radio, le partage rigctl et l'accès à\n"
           "                       distance par navigateur, jusqu'à Ctrl+C ou SIGTERM\n"
           "  --user-data          garder les données dans le dossier de l'utilisateur :\n"
           "                       ${XDG_DATA_HOME:-$HOME/.local/share}/korvane\n"
           "  --data-dir DOSSIER   garder les données dans DOSSIER (créé s'il manque)\n"
           "  -h, --help           afficher cette aide et quitter\n"
           "  --version            afficher la version et quitter\n"
           "\n"
           "Sans option, memories.db, info.txt et les sauvegardes CSV sont dans le dossier courant.\n";
}

std::string version_text() { return "korvane " + std::string(app_version) + "\n"; }

std::optional<std::string> enter_data_dir(const fs::path &dir, bool private_folder) {
    // Each missing level is made here rather than by create_directories, so a private folder is never
    // readable by others, not even for a moment.
    fs::path level;
    // Iterating the path yields its elements from the root, so /a/b tries /, /a, then /a/b. EEXIST
    // is accepted at each level, and a folder that already exists keeps its permissions. A plain
    // file at the last level also passes here and is caught by the is_directory check.
    for (const auto &part : dir) {
        level /= part;
        if (::mkdir(level.c_str(), private_folder ? 0700 : 0777) != 0 && errno != EEXIST) {
            return "impossible de créer le dossier de données « " + dir.string() + " » : " + std::strerror(errno);
        }
    }
    std::error_code error;
    // The error_code form does not throw; any failure to stat reads as not a folder.
    if (!fs::is_directory(dir, error))
        return "impossible de créer le dossier de données « " + dir.string() + " » : ce n'est pas un dossier";
    // Entering the folder is what places the relative files (memories.db, info.txt, the backups)
    // inside it.
    if (::chdir(dir.c_str()) != 0)
        return "impossible d'entrer dans le dossier de données « " + dir.string() + " » : " + std::strerror(errno);
    return std::nullopt;
}

std::optional<int> settle_command_line(const CommandLine &command, std::ostream &out, std::ostream &err) {
    // Help and version end with status 0. A usage error ends with 2 and reprints the usage. A
    // failure ends with 1.
    switch (command.action) {
    case StartAction::Help: out << usage_text() << std::flush; return 0;
    case StartAction::Version: out << version_text() << std::flush; return 0;
    case StartAction::UsageError:
        err << "korvane : " << command.error << "\n\n" << usage_text() << std::flush;
        return 2;
    case StartAction::Fail: err << "korvane : " << command.error << '\n' << std::flush; return 1;
    case StartAction::Run: break;
    }
    // Run with no folder leaves the working directory as it is.
    if (command.data_dir) {
        if (const auto problem = enter_data_dir(*command.data_dir, command.user_data)) {
            err << "korvane : " << *problem << '\n' << std::flush;
            return 1;
        }
    }
    return std::nullopt;
}

} // namespace korvane
