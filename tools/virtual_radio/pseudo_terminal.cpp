/*
 * Opens and owns a pseudo-terminal pair for the virtual radio. The master is opened, granted and
 * unlocked; the slave's path is read; then the slave is opened and kept here, in raw mode, so the
 * line has settings before any client opens it. Any failing step returns that call's name with
 * errno's text. The local object is then destroyed, and its destructor closes whatever was already
 * opened. Moves hand both descriptors over and leave -1 behind, so only one object ever closes
 * them.
 */
#include "virtual_radio/pseudo_terminal.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace korvane::tools {

namespace {
// Must be called right after the failing call, before anything else can change errno.
std::string system_error(const char *what) { return std::string(what) + ": " + std::strerror(errno); }
} // namespace

tl::expected<PseudoTerminal, std::string> PseudoTerminal::open() {
    PseudoTerminal pty;
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
    pty.master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master_ < 0) return tl::unexpected(system_error("posix_openpt"));
    if (grantpt(pty.master_) != 0) return tl::unexpected(system_error("grantpt"));
    if (unlockpt(pty.master_) != 0) return tl::unexpected(system_error("unlockpt"));
    std::array<char, 128> name{};
    // The reentrant form writes into the caller's 128-byte buffer instead of a shared static one.
    if (ptsname_r(pty.master_, name.data(), name.size()) != 0) return tl::unexpected(system_error("ptsname_r"));
    pty.slave_path_ = name.data();

    pty.slave_keeper_ = ::open(pty.slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave_keeper_ < 0) return tl::unexpected(system_error("open slave"));
    // A fresh terminal echoes and translates; the bus must carry bytes untouched from the start.
    termios settings{};
    if (tcgetattr(pty.slave_keeper_, &settings) != 0) return tl::unexpected(system_error("tcgetattr"));
    cfmakeraw(&settings);
    if (tcsetattr(pty.slave_keeper_, TCSANOW, &settings) != 0) return tl::unexpected(system_error("tcsetattr"));
    // The device side never waits on a peer that stopped reading.
    const int flags = fcntl(pty.master_, F_GETFL);
    // With O_NONBLOCK, a write into a full buffer returns EAGAIN instead of blocking the device
    // side.
    if (flags < 0 || fcntl(pty.master_, F_SETFL, flags | O_NONBLOCK) != 0) return tl::unexpected(system_error("fcntl"));
    return pty;
}

PseudoTerminal::PseudoTerminal(PseudoTerminal &&other) noexcept
    : master_(std::exchange(other.master_, -1)), slave_keeper_(std::exchange(other.slave_keeper_, -1)),
      slave_path_(std::move(other.slave_path_)) {}

PseudoTerminal &PseudoTerminal::operator=(PseudoTerminal &&other) noexcept {
    if (this != &other) {
        // Releases this object's own descriptors first, so overwriting them cannot leak.
        close();
        master_ = std::exchange(other.master_, -1);
        slave_keeper_ = std::exchange(other.slave_keeper_, -1);
        slave_path_ = std::move(other.slave_path_);
    }
    return *this;
}

PseudoTerminal::~PseudoTerminal() { close(); }

void PseudoTerminal::close() {
    // The slave is closed before the master, and each descriptor is set to -1 as it is closed, so
    // calling close() a second time does nothing.
    if (slave_keeper_ >= 0) ::close(std::exchange(slave_keeper_, -1));
    if (master_ >= 0) ::close(std::exchange(master_, -1));
}

} // namespace korvane::tools
