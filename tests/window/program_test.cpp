// Black-box tests of the real program in a real window (under Xvfb): start it in an empty directory,
// close it as a window manager does, and look at what it left on disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <grp.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_state.hpp"
#include "app/settings_catalogue.hpp"
#include "build_paths.hpp"
#include "support/temp_dir.hpp"
#include "x11_window.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::file_bytes;
using testing::TempWorkDir;

// Opens the X connection named by DISPLAY when constructed and closes it when destroyed; the
// handle can be null, and SetUp skips the test in that case.
class Display {
  public:
    Display() : display_(XOpenDisplay(nullptr)) {}
    ~Display() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    ::Display *get() const { return display_; }

    // The window with the title that belongs to the process, searched through the whole tree.
    std::optional<Window> find(const std::string &title, pid_t pid) const {
        // The search starts at the root, so a window nested under a window manager's frame is
        // still found.
        return x11::find_window(display_, DefaultRootWindow(display_), title, pid);
    }

    struct Size {
        int width;
        int height;
    };
    Size size(Window window) const {
        // The attributes are zero-initialised, so a failed query reports a 0 by 0 size.
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        return {attributes.width, attributes.height};
    }
    XSizeHints size_hints(Window window) const {
        XSizeHints hints{};
        long supplied = 0;
        // The flags in supplied are ignored; the zeroed hints leave min_width at 0 until the
        // program has set its limits.
        XGetWMNormalHints(display_, window, &hints, &supplied);
        return hints;
    }

    // What a window manager sends when the user clicks the close box.
    void close(Window window) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // The event goes straight to the client window, the same as a window manager's delete
        // request.
        XSendEvent(display_, window, False, NoEventMask, &event);
        // Xlib buffers requests, so the flush sends the close before the test starts waiting for
        // exit.
        XFlush(display_);
    }

  private:
    ::Display *display_;
};

// The fields are filled in order by brace initialisers further down, so reordering them changes
// what those tests pass.
struct ProgramOptions {
    // Runs as the unprivileged user nobody: root ignores directory modes.
    bool as_nobody = false;
    // Where the program's standard error goes; -1 keeps the test's.
    int stderr_fd = -1;
    std::vector<std::string> args = {};
    // Variables set in the program's environment.
    std::vector<std::pair<std::string, std::string>> env = {};
};

class Program {
  public:
    explicit Program(ProgramOptions run_as = {}) {
        // The child sets up its environment and then replaces itself with the program; only the
        // parent returns from this constructor with pid_ set.
        pid_ = fork();
        if (pid_ == 0) {
            if (run_as.stderr_fd >= 0) dup2(run_as.stderr_fd, STDERR_FILENO);
            // Supplementary groups and the group id are dropped before the user id, because once
            // the user id is dropped the process can no longer change its groups; any failure
            // exits with 126.
            if (run_as.as_nobody && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                                     setresuid(65534, 65534, 65534) != 0))
                _exit(126);
            // In a sanitized build, the software OpenGL driver leaves a few blocks from its JIT-compiled
            // code at exit that cannot be attributed; leaks of the panel's own code are checked by the
            // in-process tests. Memory errors and undefined behaviour are still checked here.
            const char *options = std::getenv("ASAN_OPTIONS");
            // The leak flag is appended to any options already set, so they are kept.
            const std::string asan = std::string(options != nullptr ? options : "") + ":detect_leaks=0";
            setenv("ASAN_OPTIONS", asan.c_str(), 1);
            for (const auto &[name, value] : run_as.env)
                setenv(name.c_str(), value.c_str(), 1);
            std::vector<char *> argv{const_cast<char *>(KORVANE_PROGRAM)};
            for (auto &arg : run_as.args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(KORVANE_PROGRAM, argv.data());
            // 127 marks a failed exec, so it is told apart from 126, a failed privilege drop.
            _exit(127);
        }
    }
    ~Program() {
        // status_ is set only after the process has been reaped, so a process a test already
        // waited for is never killed.
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The exit status, waiting at most the limit.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // A death by signal maps to 128 plus the signal number, so SIGKILL (9) reads as
                // 137.
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            std::this_thread::sleep_for(20ms);
        }
        // On timeout the child is still running and nullopt is returned, so comparing it with 0
        // fails.
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

std::optional<Window> wait_for_window(const Display &display, pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // The window must have the program's title and belong to this pid, so a leftover window
        // from another run is not picked up.
        if (auto window = display.find(std::string(window_title), pid)) return window;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// Every row of a query, as text, in order.
std::vector<std::string> rows(const char *sql) {
    sqlite3 *db = nullptr;
    std::vector<std::string> out;
    // memories.db is opened read-only in the current directory; on failure the handle is still
    // closed and the result is empty.
    if (sqlite3_open_v2("memories.db", &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto *text = sqlite3_column_text(stmt, c);
                // Columns are joined with "|" and SQL NULL is written as "NULL", so key "mode"
                // with value "USB" reads "mode|USB".
                row +=
                    (c > 0 ? "|" : "") + std::string(text != nullptr ? reinterpret_cast<const char *>(text) : "NULL");
            }
            out.push_back(row);
        }
    }
    // The statement is finalised even when prepare failed, and finalising a null statement is
    // harmless in SQLite.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without a display every window test would fail, so they are skipped instead.
        if (std::getenv("DISPLAY") == nullptr || display_.get() == nullptr) GTEST_SKIP() << "no display";
    }
    Display display_;
};

TEST_F(ProgramTest, FirstStartThenCloseLeavesTheFilesAndASecondRunChangesNothing) {
    TempWorkDir dir;
    {
        Program program;
        const auto window = wait_for_window(display_, program.pid(), 20s);
        ASSERT_TRUE(window.has_value()) << "the window did not appear";
        // The size limits follow the window's creation: waited for, however busy the machine.
        XSizeHints hints{};
        const auto hints_end = std::chrono::steady_clock::now() + 20s;
        // The zeroed hints read min_width 0 until the program has published its limits, so the
        // loop polls until that changes or the time runs out.
        while ((hints = display_.size_hints(*window)).min_width == 0 && std::chrono::steady_clock::now() < hints_end)
            std::this_thread::sleep_for(20ms);
        const auto size = display_.size(*window);
        EXPECT_EQ(size.width, 1200);
        EXPECT_EQ(size.height, 800);
        EXPECT_EQ(hints.min_width, 950);
        EXPECT_EQ(hints.min_height, 600);
        display_.close(*window);
        EXPECT_EQ(program.wait_exit(10s), 0);
    }
    EXPECT_EQ(file_bytes("info.txt"), default_wiki_text);
    // SQLite's own sqlite_ tables are left out, so only the program's schema is compared.
    const auto schema = rows("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
    // The remote access's three tables are made at start, switched on or not.
    EXPECT_EQ(schema, (std::vector<std::string>{"table|cw_macros", "table|eibi", "index|idx_eibi_freq",
                                                "table|memories", "table|remote_accounts", "table|remote_audit",
                                                "table|remote_sessions", "table|settings"}));
    EXPECT_EQ(rows("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    const auto memories = rows("SELECT * FROM memories ORDER BY id");
    EXPECT_EQ(memories.size(), 23u);
    const auto settings = rows("SELECT key, value FROM settings ORDER BY key");
    // The settings table must hold exactly the catalogue's number of keys.
    ASSERT_EQ(settings.size(), settings_key_count);
    const std::map<std::string, std::string> expected_defaults{{"baud_rate", "115200"},
                                                               {"frequency", "14074000"},
                                                               {"mode", "USB"},
                                                               {"filter", "1"},
                                                               {"is_data_mode", "0"},
                                                               {"vfo_step", "10"},
                                                               {"af_gain", "60"},
                                                               {"rf_gain", "255"},
                                                               {"squelch", "0"},
                                                               {"agc", "2"},
                                                               {"tx_lock", "0"},
                                                               {"active_vfo", "0"},
                                                               {"frequency_b", "14074000"},
                                                               {"mode_b", "USB"},
                                                               {"rig_server_enabled", "0"},
                                                               {"rig_server_port", "4532"},
                                                               {"scope_enabled", "1"},
                                                               {"scope_half_span", "25000"},
                                                               {"scope_mode", "CENTER"},
                                                               {"scope_ref", "0.0"}};
    // Each row is split at its first "|"; keys missing from the map are only counted above, not
    // checked.
    for (const auto &row : settings) {
        const auto bar = row.find('|');
        const auto it = expected_defaults.find(row.substr(0, bar));
        if (it != expected_defaults.end()) {
            EXPECT_EQ(row.substr(bar + 1), it->second) << row;
        }
    }

    // A second run on those files changes nothing.
    {
        Program program;
        const auto window = wait_for_window(display_, program.pid(), 20s);
        ASSERT_TRUE(window.has_value());
        std::this_thread::sleep_for(300ms);
        display_.close(*window);
        EXPECT_EQ(program.wait_exit(10s), 0);
    }
    EXPECT_EQ(file_bytes("info.txt"), default_wiki_text);
    // The second run is compared row for row with what the first run left.
    EXPECT_EQ(rows("SELECT * FROM memories ORDER BY id"), memories);
    EXPECT_EQ(rows("SELECT key, value FROM settings ORDER BY key"), settings);
}

TEST_F(ProgramTest, TerminationSignalsCloseThePanelAndSave) {
    // Each signal gets a fresh directory and process; status 0 means the program ended normally
    // instead of being killed by the signal.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TempWorkDir dir;
        Program program;
        ASSERT_TRUE(wait_for_window(display_, program.pid(), 20s).has_value());
        kill(program.pid(), signal);
        EXPECT_EQ(program.wait_exit(10s), 0);
        EXPECT_EQ(rows("SELECT key FROM settings").size(), settings_key_count);
    }
}

TEST_F(ProgramTest, ADirectoryWithoutWritePermissionIsReportedAndLeftAsItWas) {
    TempWorkDir dir;
    // The directory is read-only, and the program runs as an unprivileged user so the mode applies
    // to it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0555));
    char path[] = "/tmp/korvane-stderr-XXXXXX";
    const int stderr_fd = mkstemp(path);
    ASSERT_GE(stderr_fd, 0);
    // Unlinking the file at once leaves it reachable only through the descriptor, which the child
    // inherits as its standard error.
    unlink(path);
    {
        Program program(ProgramOptions{true, stderr_fd});
        const auto window = wait_for_window(display_, program.pid(), 20s);
        ASSERT_TRUE(window.has_value()) << "the window did not appear";
        std::this_thread::sleep_for(300ms);
        display_.close(*window);
        EXPECT_EQ(program.wait_exit(20s), 0);
    }
    std::string output;
    char buffer[4096];
    // The child's writes moved the shared file offset to the end, so pread reads from offset 0
    // without depending on it.
    for (off_t offset = 0;;) {
        const ssize_t n = pread(stderr_fd, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    close(stderr_fd);
    // At start-up the same line as the status line; at the close, why the settings were not saved.
    EXPECT_NE(output.find("Erreur : memories.db inutilisable (unable to open database file) — mémoires et réglages "
                          "ne seront pas enregistrés\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Erreur : réglages non enregistrés à la fermeture (unable to open database file)\n"),
              std::string::npos)
        << output;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // Write permission is restored so the temporary directory can be removed.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0700));
}

TEST_F(ProgramTest, UserDataKeepsTheFilesInTheUsersDataFolder) {
    TempWorkDir dir;
    std::filesystem::create_directories("home");
    std::filesystem::create_directories("cwd");
    const auto home = dir.path() / "home";
    // The program starts in cwd, so any file it wrongly writes to its working directory would show
    // up there.
    std::filesystem::current_path("cwd");
    {
        // XDG_DATA_HOME is set empty, which the XDG base directory rules treat as unset, so the
        // data goes under HOME/.local/share.
        Program program(ProgramOptions{false, -1, {"--user-data"}, {{"HOME", home.string()}, {"XDG_DATA_HOME", ""}}});
        const auto window = wait_for_window(display_, program.pid(), 20s);
        ASSERT_TRUE(window.has_value()) << "the window did not appear";
        display_.close(*window);
        EXPECT_EQ(program.wait_exit(10s), 0);
    }
    const auto data = home / ".local/share/korvane";
    EXPECT_TRUE(std::filesystem::exists(data / "memories.db"));
    EXPECT_EQ(file_bytes(data / "info.txt"), default_wiki_text);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "cwd"));
}

// What the command line asks is done before any window: these need no display.
TEST(ProgramCommandLine, AnswersAndEndsWithoutAWindow) {
    TempWorkDir dir;
    // a_file is a regular file, so a data folder under it cannot be created.
    std::ofstream("a_file") << "not a folder\n";
    struct Case {
        const char *args;
        int status;
        const char *out_start;
        const char *err_start;
    };
    for (const auto &c : {Case{"--help", 0, "Usage : korvane", ""}, Case{"--version", 0, "korvane 14.53.0\n", ""},
                          Case{"--frobnicate", 2, "", "korvane : option inconnue « --frobnicate »"},
                          Case{"--data-dir a_file/korvane", 1, "",
                               "korvane : impossible de créer le dossier de données « a_file/korvane » : "}}) {
        SCOPED_TRACE(c.args);
        // Removing both display variables makes any attempt to open a window fail, so each case
        // must end before that point.
        const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY " KORVANE_PROGRAM " ") + c.args +
                                    " 2>stderr.txt >stdout.txt";
        const int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        // Outputs are checked by prefix, and an empty prefix matches any output.
        EXPECT_EQ(file_bytes("stdout.txt").rfind(c.out_start, 0), 0u) << file_bytes("stdout.txt");
        EXPECT_EQ(file_bytes("stderr.txt").rfind(c.err_start, 0), 0u) << file_bytes("stderr.txt");
        // None of these cases may create the database.
        EXPECT_FALSE(std::filesystem::exists("memories.db"));
    }
}

TEST(ProgramWithoutDisplay, SaysSoInOneLineAndFails) {
    TempWorkDir dir;
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " KORVANE_PROGRAM " 2>&1";
    // Standard error is folded into the pipe, so the message's single line is counted together
    // with any other output.
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output.rfind("korvane: impossible d'ouvrir la fenêtre : ", 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
    // No record is built without a window.
    EXPECT_FALSE(std::filesystem::exists("memories.db"));
}

} // namespace
} // namespace korvane
