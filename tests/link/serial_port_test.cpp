// The termios port over a pseudo-terminal.

#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include "comm/serial_port.hpp"
#include "link_harness.hpp"
#include "virtual_radio/pseudo_terminal.hpp"

namespace korvane::testing {
namespace {

TEST(SerialPort, OpensRaw8N1WithoutFlowControlOrHangUpOnClose) {
    auto pty = tools::PseudoTerminal::open();
    ASSERT_TRUE(pty) << pty.error();
    struct Case {
        std::uint32_t requested;
        speed_t speed;
    };
    // Rates between or beyond the standard ones are expected to land on a fixed speed: 100000 on
    // B115200, 0 on B1200 and 4,000,000,000 on B921600.
    for (const auto [requested, speed] :
         {Case{4800, B4800}, Case{9600, B9600}, Case{19200, B19200}, Case{38400, B38400}, Case{57600, B57600},
          Case{115200, B115200}, Case{100000, B115200}, Case{0, B1200}, Case{4'000'000'000u, B921600}}) {
        auto port = SerialPort::open(pty->slave_path(), requested);
        ASSERT_TRUE(port) << port.error();
        termios settings{};
        ASSERT_EQ(tcgetattr(port->native_handle(), &settings), 0);
        EXPECT_EQ(cfgetospeed(&settings), speed) << requested;
        EXPECT_EQ(cfgetispeed(&settings), speed) << requested;
        EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        // No parity, one stop bit, no RTS/CTS, and HUPCL clear so closing the port does not hang
        // up the line; the CLOCAL check below makes modem lines ignored.
        EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
        EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
        // Raw mode both ways: no XON/XOFF, CR translation, bit stripping, line editing, echo,
        // signals or output processing, so frames pass byte for byte.
        EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    }
}

TEST(SerialPort, ReadsBytesTimesOutQuietlyAndReportsAHangUp) {
    auto pty = tools::PseudoTerminal::open();
    ASSERT_TRUE(pty) << pty.error();
    auto port = SerialPort::open(pty->slave_path(), 115200);
    ASSERT_TRUE(port) << port.error();
    std::array<std::uint8_t, 64> chunk{};

    // Nothing there: a time-out, not an error.
    auto nothing = port->read_some(chunk);
    ASSERT_TRUE(nothing) << nothing.error();
    // A time-out with no data is a success carrying zero, so an idle line is told from a failure
    // by the result, not by the count.
    EXPECT_EQ(*nothing, 0u);

    // Bytes written whole arrive untouched, CR and LF included.
    const Bytes sent{0xFE, 0xFE, 0x0D, 0x0A, 0x00, 0xFD};
    ASSERT_EQ(::write(pty->master(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    Bytes got;
    // Bytes may arrive over several reads, so each pass appends what came until all six are in or
    // a second has passed.
    ASSERT_TRUE(wait_until(
        [&] {
            auto read = port->read_some(chunk);
            if (read) got.insert(got.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*read));
            return got.size() >= sent.size();
        },
        1000ms));
    EXPECT_EQ(got, sent);
    const Bytes reply{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    ASSERT_TRUE(port->write_all(reply));
    std::array<std::uint8_t, 16> at_master{};
    ASSERT_TRUE(wait_until([&] { return ::read(pty->master(), at_master.data(), at_master.size()) == 6; }, 1000ms));

    // The far end goes away: an error with text, not an endless run of empty reads.
    pty->close();
    // With the master closed the slave sees a hang-up, which read_some must report as an error
    // with text instead of yet another empty read.
    auto lost = port->read_some(chunk);
    ASSERT_FALSE(lost);
    EXPECT_FALSE(lost.error().empty());
    EXPECT_FALSE(port->write_all(reply));
}

TEST(SerialPort, OpenFailsWithTheSystemsText) {
    auto absent = SerialPort::open("/dev/korvane-no-such-port", 115200);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), "No such file or directory");
    // /dev/null opens but is not a terminal, so configuring it fails with the system's ioctl
    // message.
    auto not_a_terminal = SerialPort::open("/dev/null", 115200);
    ASSERT_FALSE(not_a_terminal);
    EXPECT_EQ(not_a_terminal.error(), "Inappropriate ioctl for device");
}

} // namespace
} // namespace korvane::testing
