#pragma once
// An open serial port: raw 8N1, no flow control, reads that give up after 10 ms. POSIX termios, so the
// same code drives a USB adapter and a pseudo-terminal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <tl/expected.hpp>

namespace korvane {

// The speed a port is really set to for a requested baud rate: the nearest standard rate.
std::uint32_t supported_baud_rate(std::uint32_t requested);

// Why a port did not open: the system's error number (EACCES, EBUSY, ENOENT…) and its text.
struct PortOpenFailure {
    int error_number = 0;
    std::string text;
};

class SerialPort {
  public:
    static constexpr std::chrono::milliseconds read_timeout{10};

    // Opens the port by name (such as "/dev/ttyUSB0") for this process alone: another program that tries
    // to open it meanwhile is refused (EBUSY), unless it runs as root.
    static tl::expected<SerialPort, PortOpenFailure> open_exclusive(const std::string &name, std::uint32_t baud_rate);
    // The same with the system's text as the error.
    static tl::expected<SerialPort, std::string> open(const std::string &name, std::uint32_t baud_rate);

    SerialPort(SerialPort &&other) noexcept;
    SerialPort &operator=(SerialPort &&other) noexcept;
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;
    ~SerialPort();

    // Bytes read into the buffer, 0 when nothing came within the read time-out, or the error text.
    tl::expected<std::size_t, std::string> read_some(std::span<std::uint8_t> buffer);
    // The same with another wait; zero takes only what is there already.
    tl::expected<std::size_t, std::string> read_some(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait);
    // Writes every byte, or fails with the error text.
    tl::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes);
    // Releases the port at once; later reads and writes fail.
    void close();

    bool is_open() const { return fd_ >= 0; }
    int native_handle() const { return fd_; }

  private:
    explicit SerialPort(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace korvane
