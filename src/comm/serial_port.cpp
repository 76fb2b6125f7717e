#include "comm/serial_port.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace korvane {

namespace {

struct StandardSpeed {
    std::uint32_t baud;
    speed_t code;
};

constexpr std::array<StandardSpeed, 11> standard_speeds{{
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {921600, B921600},
}};

const StandardSpeed &nearest_speed(std::uint32_t requested) {
    const StandardSpeed *best = &standard_speeds.front();
    for (const auto &speed : standard_speeds) {
        const auto distance = [&](std::uint32_t baud) {
            return baud > requested ? baud - requested : requested - baud;
        };
        if (distance(speed.baud) < distance(best->baud)) best = &speed;
    }
    return *best;
}

std::string system_error(int code) { return std::strerror(code); }

// A far end that stops reading must not stall the worker: a frame that cannot leave in this time is dropped.
constexpr int write_stall_limit_ms = 200;

} // namespace

std::uint32_t supported_baud_rate(std::uint32_t requested) { return nearest_speed(requested).baud; }

tl::expected<SerialPort, std::string> SerialPort::open(const std::string &name, std::uint32_t baud_rate) {
    auto port = open_exclusive(name, baud_rate);
    if (!port) return tl::unexpected(std::move(port.error().text));
    return std::move(*port);
}

tl::expected<SerialPort, PortOpenFailure> SerialPort::open_exclusive(const std::string &name, std::uint32_t baud_rate) {
    const auto failure = [](int code) { return tl::unexpected(PortOpenFailure{code, system_error(code)}); };
    // Non-blocking so the open does not wait for a carrier; reads and writes wait with poll().
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    SerialPort port(fd);
    // Keep a second program off the line while we own it: two controllers on one CI-V bus talk over each
    // other. Marked at once, so nobody slips in while the line is set up.
    (void)ioctl(fd, TIOCEXCL);
    // The system raises DTR and RTS on open; a radio keyed by either line would transmit, so they are
    // dropped first of all. A pseudo-terminal has no modem lines and refuses the request, harmlessly.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &lines);

    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return failure(errno);
    cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    const speed_t speed = nearest_speed(baud_rate).code;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) return failure(errno);
    // Leaving a zero speed raises the lines again.
    (void)ioctl(fd, TIOCMBIC, &lines);

    // Old bytes from before the open would be taken for replies.
    (void)tcflush(fd, TCIFLUSH);
    return port;
}

SerialPort::SerialPort(SerialPort &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SerialPort &SerialPort::operator=(SerialPort &&other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SerialPort::~SerialPort() { close(); }

void SerialPort::close() {
    if (fd_ < 0) return;
    // The exclusive mark outlives us when someone else still holds the device open.
    (void)ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

tl::expected<std::size_t, std::string> SerialPort::read_some(std::span<std::uint8_t> buffer) {
    return read_some(buffer, read_timeout);
}

tl::expected<std::size_t, std::string> SerialPort::read_some(std::span<std::uint8_t> buffer,
                                                             std::chrono::milliseconds wait) {
    if (fd_ < 0) return tl::unexpected(system_error(EBADF));
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(wait.count()));
    if (ready < 0) {
        if (errno == EINTR) return 0;
        return tl::unexpected(system_error(errno));
    }
    if (ready == 0) return 0;
    if ((waiting.revents & POLLIN) != 0) {
        const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
        if (count > 0) return static_cast<std::size_t>(count);
        // Readable with nothing to read: the far end is gone (a blocking read would spin here).
        if (count == 0) return tl::unexpected(std::string("port fermé ou débranché"));
        if (errno == EAGAIN || errno == EINTR) return 0;
        return tl::unexpected(system_error(errno));
    }
    if ((waiting.revents & POLLNVAL) != 0) return tl::unexpected(system_error(EBADF));
    if ((waiting.revents & (POLLHUP | POLLERR)) != 0) return tl::unexpected(std::string("port fermé ou débranché"));
    return 0;
}

tl::expected<void, std::string> SerialPort::write_all(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return tl::unexpected(system_error(EBADF));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno != EAGAIN) return tl::unexpected(system_error(errno));
        // Output buffer full: wait a little for room, then give up on this frame.
        pollfd waiting{fd_, POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, write_stall_limit_ms);
        if (ready == 0) return tl::unexpected(system_error(ETIMEDOUT));
        if (ready < 0 && errno != EINTR) return tl::unexpected(system_error(errno));
        if (ready > 0 && (waiting.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return tl::unexpected(std::string("port fermé ou débranché"));
    }
    return {};
}

} // namespace korvane
