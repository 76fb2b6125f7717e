// Start-up and exit on a memories.db that cannot serve: a directory without write permission, a file that is
// not a database, a file held locked by another connection. The user must learn it in the window and on stderr,
// and nothing already on disk may be overwritten.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/app_state.hpp"
#include "app/settings_catalogue.hpp"
#include "database/database.hpp"
#include "database/raw_sqlite.hpp"
#include "database/settings_store.hpp"
#include "radio/tuning.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"
#include "wiring/shutdown.hpp"
#include "wiring/startup.hpp"

namespace korvane {
namespace {

using testing::file_bytes;
using testing::RawDatabase;
using testing::StderrCapture;
using testing::TempWorkDir;
using Ms = std::chrono::duration<double, std::milli>;

constexpr const char *not_saved_prefix = "Erreur : réglages non enregistrés à la fermeture (";

std::vector<std::string> directory_listing() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// What one start and close showed the user.
struct Session {
    std::string status;
    std::string stderr_at_start;
    std::string stderr_at_exit;
    std::size_t memories = 0;
};

// Starts the panel, tunes as a user would, and closes it.
Session start_tune_and_close() {
    Session run;
    std::unique_ptr<AppState> state;
    {
        StderrCapture capture;
        state = build_app_state();
        run.stderr_at_start = capture.text();
    }
    run.status = state->status_message;
    run.memories = state->memory_list.size();
    set_frequency(*state, 7'100'000);
    StderrCapture capture;
    save_all_settings(*state);
    run.stderr_at_exit = capture.text();
    return run;
}

TEST(UnusableDatabase, AFileThatIsNotADatabaseIsLeftAsItWas) {
    struct Case {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        {"8 KiB of noise", noise(8192, 7)},
        {"a text file", "Ceci n'est pas une base de données.\n"},
        {"a header alone", std::string("SQLite format 3\0", 16) + noise(84, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        { std::ofstream("memories.db", std::ios::binary) << c.bytes; }
        const Session run = start_tune_and_close();
        const std::string expected = "Erreur : memories.db inutilisable (file is not a database) — fichier laissé tel "
                                     "quel, mémoires et réglages ne seront pas enregistrés";
        EXPECT_EQ(run.status, expected);
        EXPECT_EQ(run.stderr_at_start, expected + "\n");
        EXPECT_EQ(run.memories, 0u);
        EXPECT_EQ(run.stderr_at_exit, std::string(not_saved_prefix) + "file is not a database)\n");
        // Not overwritten, not migrated, not seeded, and no journal left beside it.
        EXPECT_EQ(file_bytes("memories.db"), c.bytes);
        EXPECT_EQ(directory_listing(), (std::vector<std::string>{"info.txt", "memories.db"}));
    }
}

// Runs the body in a child process as the unprivileged user nobody: root ignores directory modes. The body's
// text comes back through a pipe; the parent makes the checks.
std::optional<std::string> run_as_nobody(const std::function<std::string()> &body) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(90);
        const std::string text = body();
        const ssize_t written = write(pipe_ends[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 91);
    }
    close(pipe_ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

TEST(UnusableDatabase, NoWritePermission) {
    struct Case {
        const char *name;
        bool earlier_run;
        std::filesystem::perms directory;
        std::filesystem::perms file;
        std::string sqlite_text;
        std::size_t memories_shown;
    };
    using std::filesystem::perms;
    const Case cases[] = {
        {"directory, first start", false, perms(0555), perms::none, "unable to open database file", 0},
        {"directory, files of an earlier run", true, perms(0555), perms(0666), "attempt to write a readonly database",
         0},
        // Still readable: the memories are shown, and the user learns that nothing will be kept.
        {"file", true, perms(0777), perms(0444), "attempt to write a readonly database", 23},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        if (c.earlier_run) {
            build_app_state();
            std::filesystem::permissions("memories.db", c.file);
        }
        const auto listing = directory_listing();
        const std::string db_before = file_bytes("memories.db");
        std::filesystem::permissions(dir.path(), c.directory);

        const auto report = run_as_nobody([] {
            const Session run = start_tune_and_close();
            return run.status + '\x1f' + run.stderr_at_start + '\x1f' + std::to_string(run.memories) + '\x1f' +
                   run.stderr_at_exit;
        });
        ASSERT_TRUE(report.has_value()) << "the run as nobody failed";
        const std::string expected = "Erreur : memories.db inutilisable (" + c.sqlite_text +
                                     ") — mémoires et réglages ne seront pas enregistrés";
        const std::string expected_report = expected + '\x1f' + expected + "\n\x1f" + std::to_string(c.memories_shown) +
                                            '\x1f' + not_saved_prefix + c.sqlite_text + ")\n";
        EXPECT_EQ(*report, expected_report);
        // SQLite may leave its log beside a read-only file; nothing else appears.
        auto after = directory_listing();
        std::erase_if(after, [](const std::string &name) { return name.starts_with("memories.db-"); });
        EXPECT_EQ(after, listing);
        EXPECT_EQ(file_bytes("memories.db"), db_before);
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0700));
    }
}

// Stored values the locked start cannot read; the close must not replace them with defaults.
const SettingsPairs stored_settings{{"af_gain", "99"}, {"port_name", "/dev/ttyUSB7"}, {"frequency_a", "3650000"}};

TEST(LockedDatabase, StartsAtOnceAndTriesAgainLater) {
    struct Case {
        const char *name;
        const char *hold; // run by the other connection, which keeps its lock until closed
        bool reads_blocked;
    };
    const Case cases[] = {
        {"write transaction in the log", "BEGIN IMMEDIATE; INSERT INTO settings VALUES ('other', '1');", false},
        {"exclusive lock on the log",
         "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO settings VALUES "
         "('other', '1');",
         true},
        {"exclusive lock, rollback journal", "PRAGMA journal_mode = DELETE; BEGIN EXCLUSIVE;", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        build_app_state();
        ASSERT_TRUE(save_settings(stored_settings).has_value());
        std::optional<RawDatabase> other;
        other.emplace();
        other->exec(c.hold);

        std::unique_ptr<AppState> state;
        std::string stderr_at_start;
        {
            StderrCapture capture;
            testing::UiHarness harness;
            const auto started = std::chrono::steady_clock::now();
            state = build_app_state();
            const auto built = std::chrono::steady_clock::now();
            harness.frame(*state);
            const auto drawn = std::chrono::steady_clock::now();
            stderr_at_start = capture.text();
            std::printf("[ measured ] %s: first frame drawn %.0f ms after the start (loading %.0f ms, frame %.0f ms; "
                        "busy time-out %d ms)\n",
                        c.name, Ms(drawn - started).count(), Ms(built - started).count(), Ms(drawn - built).count(),
                        busy_timeout_ms);
        }

        if (c.reads_blocked) {
            const std::string expected = "Attention : memories.db occupé par un autre programme (database is "
                                         "locked) — chargement incomplet, nouvel essai à la prochaine action";
            EXPECT_EQ(state->status_message, expected);
            EXPECT_EQ(stderr_at_start, expected + "\n");
            EXPECT_TRUE(state->memory_list.empty());
            EXPECT_EQ(state->af_gain, 60);
            EXPECT_TRUE(state->settings_not_read.has_value());
        } else {
            // Readers pass a writer in the log: nothing changes.
            EXPECT_EQ(state->status_message, "Prêt (memories.db actif)");
            EXPECT_EQ(stderr_at_start, "");
            EXPECT_EQ(state->memory_list.size(), 23u);
            EXPECT_EQ(state->af_gain, 99);
            EXPECT_FALSE(state->settings_not_read.has_value());
        }

        // Closing while the lock is held: the save waits the normal time, fails, and says why.
        {
            StderrCapture capture;
            const auto closing = std::chrono::steady_clock::now();
            save_all_settings(*state);
            std::printf("[ measured ] %s: exit save gave up after %.0f ms\n", c.name,
                        Ms(std::chrono::steady_clock::now() - closing).count());
            EXPECT_EQ(capture.text(), std::string(not_saved_prefix) + "database is locked)\n");
        }

        // Once the other program lets go, later actions succeed.
        other.reset();
        EXPECT_EQ(init_and_load_memories().size(), 23u);
        set_frequency(*state, 7'100'000);
        {
            StderrCapture capture;
            save_all_settings(*state);
            EXPECT_EQ(capture.text(), "");
        }
        const SettingsMap saved = load_settings();
        EXPECT_EQ(saved.at("frequency_a"), "7100000");
        EXPECT_EQ(saved.at("af_gain"), "99");
        if (c.reads_blocked) {
            // Values the start could not read stay as they were.
            EXPECT_EQ(saved.at("port_name"), "/dev/ttyUSB7");
        }
    }
}

TEST(LockedDatabase, ADatabaseInOrderSavesEveryKey) {
    TempWorkDir dir;
    const Session run = start_tune_and_close();
    EXPECT_EQ(run.status, "Prêt (memories.db actif)");
    EXPECT_EQ(run.stderr_at_start, "");
    EXPECT_EQ(run.stderr_at_exit, "");
    EXPECT_EQ(run.memories, 23u);
    EXPECT_EQ(load_settings().size(), settings_key_count);
}

} // namespace
} // namespace korvane
