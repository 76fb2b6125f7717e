// `korvane --serve`, the real program with no display, against the virtual radio: it connects, serves the page
// over HTTPS, prints what a user needs, and SIGTERM ends it with the transmitter released and the settings saved.

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "comm/civ_codec.hpp"
#include "database/database.hpp"
#include "database/settings_store.hpp"
#include "support/temp_dir.hpp"
#include "virtual_radio/virtual_radio.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// The program on its own process, its standard output kept as it comes.
class Program {
  public:
    explicit Program(const std::vector<std::string> &args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::unsetenv("DISPLAY"); // it must not need one
            ::unsetenv("WAYLAND_DISPLAY");
            // GLib's and GnuTLS's lasting allocations are not this program's leaks.
            const char *options = std::getenv("ASAN_OPTIONS");
            const std::string asan = std::string(options != nullptr ? options : "") + ":detect_leaks=0";
            ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
            std::vector<char *> argv;
            for (const auto &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        ::fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    ~Program() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    // Reads what came until the text appears (true) or the limit passes.
    bool wait_for(const std::string &text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (output_.find(text) == std::string::npos) {
            pollfd wait{out_, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return output_.find(text) != std::string::npos;
            output_.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }
    // Sends the signal and waits for the end: the exit status, or -1 when killed.
    int end_with(int signal, std::chrono::milliseconds limit) {
        ::kill(pid_, signal);
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() > end) return -1;
            (void)wait_for("\x01", 20ms); // drains the output meanwhile
        }
        ended_ = true;
        (void)wait_for("\x01", 0ms);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string &output() const { return output_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
    std::string output_;
};

TEST(ServeMode, ServesWithoutADisplayAndSigtermUnkeysAndSaves) {
    TempWorkDir dir;
    auto radio = tools::VirtualRadio::create();
    ASSERT_TRUE(radio) << radio.error();
    (*radio)->start();
    // The radio's port and free ports for the servers, as a user would have left them.
    (void)init_and_load_memories();
    ASSERT_TRUE(save_settings({{"port_name", (*radio)->port_path()},
                               {"remote_port", "0"},
                               {"remote_listen", "127.0.0.1"},
                               {"rig_server_port", "0"}}));
    Program program({KORVANE_PROGRAM, "--serve", "--data-dir", dir.path().string()});
    ASSERT_TRUE(program.wait_for("radio connectée", 20s)) << program.output();
    EXPECT_NE(program.output().find("accès à distance : https://127.0.0.1:"), std::string::npos) << program.output();
    EXPECT_NE(program.output().find("empreinte du certificat (SHA-256) : "), std::string::npos);
    EXPECT_NE(program.output().find("code d'installation (premier compte) : "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "acces-distant-cle.pem"));
    EXPECT_EQ(std::filesystem::status(dir.path() / "acces-distant-cle.pem").permissions() &
                  (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    const std::size_t before = (*radio)->received().size();

    EXPECT_EQ(program.end_with(SIGTERM, 30s), 0) << program.output();
    bool unkeyed = false;
    for (const auto &frame : (*radio)->received_since(before)) {
        const Bytes unkey{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD};
        unkeyed = unkeyed || frame.bytes == unkey;
    }
    EXPECT_TRUE(unkeyed) << "no 1C 00 00 after SIGTERM";
    const auto settings = load_settings();
    ASSERT_EQ(settings.count("port_name"), 1u) << "settings not saved";
    EXPECT_EQ(settings.at("port_name"), (*radio)->port_path());
    // Serving without a window changed none of the stored switches.
    EXPECT_EQ(settings.at("remote_enabled"), "0");
    EXPECT_EQ(settings.at("rig_server_enabled"), "0");
    EXPECT_NE(program.output().find("arrêt"), std::string::npos);
}

} // namespace
} // namespace korvane::testing
