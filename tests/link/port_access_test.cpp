// Opening the radio's port as a user meets it: refused by the file's permissions, held by another
// program, or gone from where the settings say while the radio sits on another socket.

#include <array>
#include <cerrno>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_state.hpp"
#include "link_harness.hpp"
#include "radio/connection.hpp"
#include "support/file_holder.hpp"
#include "support/temp_dir.hpp"
#include "virtual_radio/pseudo_terminal.hpp"

namespace korvane::testing {
namespace {

// Used as user and group id alike, so that neither root's rights nor root's groups reach the open.
constexpr uid_t nobody = 65534;

// What one child attempt reports: connected comes from its exit code, status from the status pipe
// and stderr_text from everything the child wrote to standard error.
struct Attempt {
    bool connected = false;
    std::string status;
    std::string stderr_text;
};

// Collects until end of file, a read error, or ten seconds with nothing to read, whichever comes
// first; a poll error ends it the same way. End of file arrives only once every write end is
// closed, so the caller must close its own copies first.
std::string read_all(int fd) {
    std::string text;
    std::array<char, 1024> chunk{};
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 10'000) <= 0) break; // a stuck child must not hang the run
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n <= 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return text;
}

// Runs the panel's connect action on the port as the unprivileged user nobody (root opens any file and
// ignores an exclusive mark), in a child process that reports its status line and standard error back.
Attempt connect_as_nobody(const std::string &port, bool reconnect_at_once = false) {
    int status_pipe[2];
    int stderr_pipe[2];
    // On failure no child is started, connected stays false and the status "pipe" marks the cause.
    if (::pipe(status_pipe) != 0 || ::pipe(stderr_pipe) != 0) return {false, "pipe", ""};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(status_pipe[0]);
        ::close(stderr_pipe[0]);
        ::dup2(stderr_pipe[1], STDERR_FILENO);
        // Groups are changed first, because once the user id is nobody the process may no longer
        // change them. Clearing the supplementary list keeps root's groups, dialout among them,
        // from granting access.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(126);
        // A fresh state with only the port set, as the panel has it before its first connect.
        AppState state;
        state.port_name = port;
        connect_radio(state);
        // Disconnects and connects again straight away, so the second open may meet the first
        // link's port not yet let go.
        if (reconnect_at_once) {
            disconnect_radio(state);
            connect_radio(state);
        }
        // Read before the link is ended, so the result is that of the connect. The exit code
        // carries it: 1 connected, 0 not, 126 could not become nobody; _exit skips the forked
        // process's atexit handlers and stdio flushing.
        const bool connected = state.connected;
        end_link_and_wait(state);
        (void)!::write(status_pipe[1], state.status_message.data(), state.status_message.size());
        ::_exit(connected ? 1 : 0);
    }
    ::close(status_pipe[1]);
    ::close(stderr_pipe[1]);
    // Status is read to its end before standard error. Both reach end of file when the child
    // exits, which is why the parent closed its write ends just above.
    Attempt attempt;
    attempt.status = read_all(status_pipe[0]);
    attempt.stderr_text = read_all(stderr_pipe[0]);
    ::close(status_pipe[0]);
    ::close(stderr_pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that crashed or was killed counts as not connected.
    attempt.connected = WIFEXITED(status) && WEXITSTATUS(status) == 1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 126) << "the child could not become nobody";
    return attempt;
}

class PortAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp means the body never runs and pty_ stays empty.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        auto pty = tools::PseudoTerminal::open();
        ASSERT_TRUE(pty) << pty.error();
        pty_.emplace(std::move(*pty));
    }
    // Valid only once SetUp has opened the pseudo-terminal; its slave end stands for the radio's
    // device.
    const std::string &port() const { return pty_->slave_path(); }
    std::optional<tools::PseudoTerminal> pty_;
};

TEST_F(PortAccess, APortTheUserMayNotOpenNamesTheGroupToJoin) {
    // As a USB serial port is on Debian: root:dialout, 0660.
    const group *dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    // Owner root and group dialout. Nobody, holding no groups, falls to the other-users bits,
    // which 0660 leaves empty, so the open is refused for permissions.
    ASSERT_EQ(::chown(port().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(port().c_str(), 0660), 0);

    const Attempt attempt = connect_as_nobody(port());
    EXPECT_FALSE(attempt.connected);
    // The same text must reach the status line and, with a trailing newline, standard error; it
    // includes the port's path.
    const std::string expected = "Erreur d'ouverture: Accès refusé à " + port() +
                                 " : ajoutez votre compte au groupe dialout (sudo usermod -aG dialout $USER), puis "
                                 "reconnectez-vous";
    EXPECT_EQ(attempt.status, expected);
    EXPECT_EQ(attempt.stderr_text, expected + "\n");
}

TEST_F(PortAccess, APortHeldByAnotherProgramPointsToSharing) {
    ASSERT_EQ(::chmod(port().c_str(), 0666), 0);
    struct Holder {
        const char *name;
        bool the_panel;
    };
    // Both holders must lead to the same message, so the panel's own open is expected to refuse a
    // second program just as an exclusive mark does.
    for (const auto [name, the_panel] : {Holder{"a program that marks it exclusive", false},
                                         Holder{"the panel itself, for any second program", true}}) {
        SCOPED_TRACE(name);
        std::optional<SerialPort> panel_port;
        int held = -1;
        if (the_panel) {
            auto opened = SerialPort::open(port(), 115200);
            ASSERT_TRUE(opened) << opened.error();
            panel_port.emplace(std::move(*opened));
        } else {
            // TIOCEXCL makes any further open of the terminal fail for an unprivileged process
            // while this descriptor holds it.
            held = ::open(port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(::ioctl(held, TIOCEXCL), 0);
        }

        const Attempt attempt = connect_as_nobody(port());
        EXPECT_FALSE(attempt.connected);
        EXPECT_THAT(attempt.status, ::testing::StartsWith("Erreur d'ouverture: Port " + port() +
                                                          " déjà utilisé par un autre programme"));
        EXPECT_THAT(attempt.status, ::testing::HasSubstr("« Partager la radio »"));
        EXPECT_EQ(attempt.stderr_text, attempt.status + "\n");

        // The mark is cleared and the descriptor closed, or the panel's port released, before the
        // last connect; otherwise that connect would be refused as well.
        if (held >= 0) {
            ::ioctl(held, TIOCNXCL);
            ::close(held);
        }
        panel_port.reset();
        // Once the holder lets go, the port opens.
        EXPECT_TRUE(connect_as_nobody(port()).connected);
    }
}

TEST_F(PortAccess, AQuickReconnectIsNotTakenForAnotherProgram) {
    // The former worker may still hold the port, exclusively, when the new connect opens it.
    ASSERT_EQ(::chmod(port().c_str(), 0666), 0);
    // The child disconnects and connects again at once, and the second connect must succeed.
    const Attempt attempt = connect_as_nobody(port(), true);
    EXPECT_TRUE(attempt.connected) << attempt.status;
}

TEST(PortInUse, AProgramThatDidNotMarkThePortIsFoundBeforeAnythingIsWritten) {
    // Hamlib's rigctld, and so WSJT-X or fldigi with their own CAT, open the port without the exclusive
    // mark. A plain file stands for the device: a pseudo-terminal's holder is its device end, left out.
    TempWorkDir dir;
    // An empty file in the temporary working folder; the relative name resolves there.
    std::ofstream("ttyUSB9") << "";
    // Keeps the file open for the rest of the test, with no exclusive mark.
    FileHolder rival("ttyUSB9");
    ASSERT_TRUE(rival.holding());
    AppState state;
    state.port_name = "ttyUSB9";
    ::testing::internal::CaptureStderr();
    connect_radio(state);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(state.connected);
    EXPECT_THAT(
        state.status_message,
        ::testing::StartsWith("Erreur d'ouverture: Port ttyUSB9 déjà utilisé par un autre programme (test_link)"));
    EXPECT_EQ(written, state.status_message + "\n");
    // The file is still empty: connect_radio gave up before sending a single byte.
    EXPECT_EQ(file_bytes("ttyUSB9"), "");
}

// A port entry as the scanner lists one for the radio's USB bridge; only the device path and the
// serial differ between calls.
DescribedPort radio_on(const std::string &device, std::string serial) {
    return {device, "", true, "CP2102 USB to UART Bridge Controller", std::move(serial), "Silicon Labs"};
}

TEST(PortChoice, AGoneStoredPortGivesWayToTheOneIc7300Attached) {
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    AppState state;
    const std::string gone =
        "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_IC-7300_03001234-if00-port0";
    state.port_name = gone;
    // The scanner is replaced, so the choice rests on these two entries alone: one port that is
    // not the radio and one radio.
    state.port_scanner = [&] {
        return tl::expected<std::vector<DescribedPort>, std::string>(std::vector<DescribedPort>{
            {"/dev/ttyS0", "", false, "", "", ""}, radio_on(radio->port_path(), "IC-7300 03001234")});
    };
    connect_radio(state);
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.port_name, radio->port_path());
    // The status names both the missing stored path and the serial and path of the port used
    // instead.
    EXPECT_EQ(state.status_message, "Port " + gone + " absent : connexion à IC-7300 03001234 — " + radio->port_path());
    // The scan's whole list is kept, including the entry that is not a radio.
    EXPECT_EQ(state.port_list.size(), 2u);
    // Something reached the virtual radio, so the link really runs on the chosen port.
    EXPECT_TRUE(wait_until([&] { return !radio->received().empty(); }, 2s));
    EXPECT_TRUE(end_link_and_wait(state, 2000ms));
}

TEST(PortChoice, NoGuessWithTwoRadiosOrWhenTheStoredPortIsThere) {
    auto first = start_radio();
    auto second = start_radio();
    ASSERT_TRUE(first && second);
    // Two entries alike but for their serials: with both present, no port can be picked in place
    // of the missing one.
    const std::vector<DescribedPort> two{radio_on(first->port_path(), "IC-7300 03001234"),
                                         radio_on(second->port_path(), "IC-7300 03009999")};
    {
        AppState state;
        state.port_name = "/dev/korvane-no-such-port";
        state.port_scanner = [&] { return tl::expected<std::vector<DescribedPort>, std::string>(two); };
        ::testing::internal::CaptureStderr();
        connect_radio(state);
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(state.connected);
        EXPECT_EQ(state.port_name, "/dev/korvane-no-such-port");
        // The status carries the system's text for a missing file.
        EXPECT_EQ(state.status_message, "Erreur d'ouverture: No such file or directory");
    }
    {
        // The stored port is there: it is the one opened, whatever else is attached.
        AppState state;
        state.port_name = second->port_path();
        // The stored port exists while the scanner lists only the other radio. The stored one must
        // win, and the status stays as it started.
        state.port_scanner = [&] {
            return tl::expected<std::vector<DescribedPort>, std::string>(
                std::vector<DescribedPort>{radio_on(first->port_path(), "IC-7300 03001234")});
        };
        connect_radio(state);
        EXPECT_TRUE(state.connected);
        EXPECT_EQ(state.port_name, second->port_path());
        EXPECT_EQ(state.status_message, initial_status_message);
        EXPECT_TRUE(end_link_and_wait(state, 2000ms));
    }
}

} // namespace
} // namespace korvane::testing
