// The command line: each option read from a table, then what the program does with it before any window.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/command_line.hpp"
#include "support/temp_dir.hpp"

namespace korvane {
namespace {

using testing::TempWorkDir;

// Each case runs parse_command_line on its arguments and environment, then checks the action, the
// folder it resolved, and that an error message is present exactly when the action is UsageError
// or Fail.
TEST(CommandLine, ReadsEachOption) {
    // The first field acts as XDG_DATA_HOME and the second as HOME: with this pair --user-data
    // gives /home/f4abc/.data plus /korvane, while home_only falls back to HOME plus
    // /.local/share/korvane.
    const CommandEnvironment xdg{"/home/f4abc/.data", "/home/f4abc"};
    const CommandEnvironment home_only{std::nullopt, "/home/f4abc"};
    // Neither variable is set, so --user-data has no base to build on, and the table expects Fail
    // rather than a usage error.
    const CommandEnvironment nothing{};
    struct Case {
        const char *name;
        std::vector<std::string_view> args;
        CommandEnvironment env;
        StartAction action;
        // Empty when the command names no folder: a plain run, help, version and every error.
        std::optional<std::string> data_dir;
    };
    const std::vector<Case> cases{
        {"no option: the working directory", {}, xdg, StartAction::Run, std::nullopt},
        {"help", {"--help"}, xdg, StartAction::Help, std::nullopt},
        {"short help", {"-h"}, xdg, StartAction::Help, std::nullopt},
        {"version", {"--version"}, xdg, StartAction::Version, std::nullopt},
        {"help wins over what follows", {"--help", "--bogus"}, xdg, StartAction::Help, std::nullopt},
        {"data folder", {"--data-dir", "/srv/shack"}, xdg, StartAction::Run, "/srv/shack"},
        {"data folder joined", {"--data-dir=radio/db"}, xdg, StartAction::Run, "radio/db"},
        {"data folder with spaces",
         {"--data-dir", "/home/f4abc/Ma station"},
         xdg,
         StartAction::Run,
         "/home/f4abc/Ma station"},
        {"user data under XDG_DATA_HOME", {"--user-data"}, xdg, StartAction::Run, "/home/f4abc/.data/korvane"},
        {"user data under HOME", {"--user-data"}, home_only, StartAction::Run, "/home/f4abc/.local/share/korvane"},
        {"empty XDG_DATA_HOME is unset",
         {"--user-data"},
         {"", "/home/f4abc"},
         StartAction::Run,
         "/home/f4abc/.local/share/korvane"},
        {"relative XDG_DATA_HOME is ignored",
         {"--user-data"},
         {"data", "/home/f4abc"},
         StartAction::Run,
         "/home/f4abc/.local/share/korvane"},
        {"user data without HOME", {"--user-data"}, nothing, StartAction::Fail, std::nullopt},
        {"unknown option", {"--frobnicate"}, xdg, StartAction::UsageError, std::nullopt},
        {"unknown short option", {"-x"}, xdg, StartAction::UsageError, std::nullopt},
        {"a stray argument", {"memories.db"}, xdg, StartAction::UsageError, std::nullopt},
        {"data folder missing", {"--data-dir"}, xdg, StartAction::UsageError, std::nullopt},
        {"data folder empty", {"--data-dir="}, xdg, StartAction::UsageError, std::nullopt},
        {"two data folders", {"--user-data", "--data-dir", "/tmp/x"}, xdg, StartAction::UsageError, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine command = parse_command_line(c.args, c.env);
        EXPECT_EQ(command.action, c.action);
        // The folder is compared as its string, so a relative radio/db and a name with spaces must
        // come back exactly as given.
        EXPECT_EQ(command.data_dir ? std::optional<std::string>(command.data_dir->string()) : std::nullopt, c.data_dir);
        const bool failed = c.action == StartAction::UsageError || c.action == StartAction::Fail;
        EXPECT_EQ(!command.error.empty(), failed) << command.error;
    }
}

// A status means the program ends with that exit code; nullopt means startup goes on.
struct Settled {
    std::optional<int> status;
    std::string out;
    std::string err;
};

// Parses and settles in one call and captures both streams; the default environment is empty, so a
// bare --user-data here ends in the missing-home error.
Settled settle(const std::vector<std::string_view> &args, const CommandEnvironment &env = {}) {
    std::ostringstream out;
    std::ostringstream err;
    const auto status = settle_command_line(parse_command_line(args, env), out, err);
    return {status, out.str(), err.str()};
}

TEST(CommandLine, PrintsAndEndsBeforeAnyWindow) {
    const auto help = settle({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage_text());
    EXPECT_NE(help.out.find("--user-data"), std::string::npos);
    EXPECT_TRUE(help.err.empty());

    const auto version = settle({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korvane 14.53.0\n");

    const auto unknown = settle({"--frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.out.empty());
    // A usage error goes to the error stream as its message, a blank line and the full usage text,
    // with status 2; the missing-home error below gets status 1 and no usage.
    EXPECT_EQ(unknown.err, "korvane : option inconnue « --frobnicate »\n\n" + usage_text());

    const auto homeless = settle({"--user-data"});
    EXPECT_EQ(homeless.status, 1);
    EXPECT_EQ(homeless.err, "korvane : ni XDG_DATA_HOME ni HOME ne sont définis : dossier de données introuvable\n");
}

TEST(CommandLine, EntersTheDataFolderCreatingWhatIsMissing) {
    TempWorkDir dir;
    const auto home = dir.path() / "home";
    // HOME points into the temporary folder but does not exist yet, so every level from it down to
    // korvane must be created before the process can enter it.
    const auto settled = settle({"--user-data"}, {std::nullopt, home.string()});
    EXPECT_EQ(settled.status, std::nullopt) << settled.err;
    const auto data = home / ".local/share/korvane";
    EXPECT_EQ(std::filesystem::current_path(), data);
    // The user's own folders, created private.
    for (const auto &folder : {home, home / ".local", home / ".local/share", data}) {
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
        // Only the permission bits are compared: each created level is owner-only.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }

    // An existing folder is entered as it is.
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directory("shack");
    // A relative --data-dir is taken from the current directory, which the previous settle moved,
    // hence the step back to the temporary root first.
    EXPECT_EQ(settle({"--data-dir", "shack"}).status, std::nullopt);
    EXPECT_EQ(std::filesystem::current_path(), dir.path() / "shack");
}

TEST(CommandLine, AnImpossibleDataFolderSaysWhyAndEnds) {
    TempWorkDir dir;
    std::ofstream("a_file") << "not a folder\n";
    struct Case {
        const char *name;
        std::string dir;
        std::string reason;
    };
    // Two reasons are the system's texts for the failed creation; an existing file where the
    // folder should be gets the program's own French reason.
    for (const auto &c : {Case{"under a file", "a_file/korvane", "Not a directory"},
                          Case{"a file itself", "a_file", "ce n'est pas un dossier"},
                          Case{"in /proc", "/proc/korvane", "No such file or directory"}}) {
        SCOPED_TRACE(c.name);
        const auto settled = settle({"--data-dir", c.dir});
        EXPECT_EQ(settled.status, 1);
        EXPECT_EQ(settled.err,
                  "korvane : impossible de créer le dossier de données « " + c.dir + " » : " + c.reason + "\n");
        // A failed folder leaves the process where it was, so each case starts from the temporary
        // root.
        EXPECT_EQ(std::filesystem::current_path(), dir.path());
    }
}

} // namespace
} // namespace korvane
