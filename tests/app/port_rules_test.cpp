// The port list's labels, the names stored, and the port the panel takes by itself, over ports as the
// system describes them; and the by-id folder read into stable names.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "comm/port_rules.hpp"
#include "radio/port_scan.hpp"
#include "support/file_holder.hpp"
#include "support/temp_dir.hpp"

namespace korvane {
namespace {

// This by-id path carries the IC-7300 and its serial in its name; the IC-7300 cases use it as
// their stable name.
const std::string radio_by_id =
    "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_IC-7300_03001234-if00-port0";

// Builds a USB CP2102 port described as an IC-7300; the parameters let a case move it to another
// device, drop its stable name or blank its serial.
DescribedPort ic7300(std::string device = "/dev/ttyUSB0", std::string stable = radio_by_id,
                     std::string serial = "IC-7300 03001234") {
    return {std::move(device), std::move(stable), true, "CP2102 USB to UART Bridge Controller",
            std::move(serial), "Silicon Labs"};
}
const DescribedPort ftdi{"/dev/ttyUSB1", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                         true,           "FT232R USB UART",
                         "A50285BI",     "FTDI"};
// A built-in port has no USB flag, no strings and no stable name; like a USB port without strings,
// it is labelled série.
const DescribedPort native{"/dev/ttyS0", "", false, "", "", ""};
const DescribedPort usb_without_strings{"/dev/ttyACM0", "", true, "", "", ""};

// As the cases show, the label is "IC-7300 <serial>" when the serial or the stable name carries
// it, otherwise the product, otherwise série, then the device path; the stored name is the stable
// name when there is one, otherwise the device path.
TEST(PortRules, LabelsAndStoredNames) {
    struct Case {
        const char *name;
        DescribedPort port;
        std::string label;
        std::string stored;
    };
    const std::vector<Case> cases{
        {"IC-7300 by its serial string", ic7300(), "IC-7300 03001234 — /dev/ttyUSB0", radio_by_id},
        {"IC-7300 known only by its stable name", ic7300("/dev/ttyUSB2", radio_by_id, ""),
         "IC-7300 03001234 — /dev/ttyUSB2", radio_by_id},
        {"IC-7300 without a stable name", ic7300("/dev/ttyUSB0", ""), "IC-7300 03001234 — /dev/ttyUSB0",
         "/dev/ttyUSB0"},
        {"another adapter by its product", ftdi, "FT232R USB UART — /dev/ttyUSB1", ftdi.stable_name},
        {"a built-in port", native, "série — /dev/ttyS0", "/dev/ttyS0"},
        {"a USB port without strings", usb_without_strings, "série — /dev/ttyACM0", "/dev/ttyACM0"},
        {"a CP2102 that is not a radio",
         {"/dev/ttyUSB3", "/dev/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0", true,
          "CP2102 USB to UART Bridge Controller", "0001", "Silicon Labs"},
         "CP2102 USB to UART Bridge Controller — /dev/ttyUSB3",
         "/dev/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(port_label(c.port), c.label);
        EXPECT_EQ(stored_port_name(c.port), c.stored);
        // port_entries pairs each port's stored name with its label.
        EXPECT_EQ(port_entries({c.port}), (std::vector<PortEntry>{{c.stored, c.label}}));
    }
}

// In these cases replacement_port offers a port only when the stored one is absent and exactly one
// IC-7300 is found; default_port_name prefers an IC-7300, then the first port, and gives COM3 when
// there is no port.
TEST(PortRules, WhichPortThePanelTakesByItself) {
    const PortEntry radio{radio_by_id, "IC-7300 03001234 — /dev/ttyUSB0"};
    const DescribedPort second_radio = ic7300(
        "/dev/ttyUSB4", "/dev/serial/by-id/usb-Silicon_Labs_CP2102_IC-7300_03009999-if00-port0", "IC-7300 03009999");
    struct Case {
        const char *name;
        std::vector<DescribedPort> ports;
        bool stored_present;
        std::optional<PortEntry> replacement;
        std::string first_start;
    };
    const std::vector<Case> cases{
        {"no port", {}, false, std::nullopt, "COM3"},
        {"one IC-7300, stored port gone", {native, ic7300()}, false, radio, radio_by_id},
        {"one IC-7300, stored port there", {native, ic7300()}, true, std::nullopt, radio_by_id},
        {"the stored by-id name vanished, the radio is back on another socket",
         {ic7300("/dev/ttyUSB1", "", "IC-7300 03001234")},
         false,
         PortEntry{"/dev/ttyUSB1", "IC-7300 03001234 — /dev/ttyUSB1"},
         "/dev/ttyUSB1"},
        {"two IC-7300: no guess", {ic7300(), second_radio}, false, std::nullopt, radio_by_id},
        {"no IC-7300, other ports", {native, ftdi}, false, std::nullopt, "/dev/ttyS0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replacement_port(c.stored_present, c.ports), c.replacement);
        EXPECT_EQ(default_port_name(c.ports), c.first_start);
    }
}

// shown_port gives the listed entry's label for a known name and returns any other name, the empty
// one included, unchanged.
TEST(PortRules, TheDropDownAndTheTopBarShowTheLabelOfTheStoredName) {
    const auto entries = port_entries({native, ic7300()});
    EXPECT_EQ(shown_port(entries, radio_by_id), "IC-7300 03001234 — /dev/ttyUSB0");
    EXPECT_EQ(shown_port(entries, "/dev/pts/7"), "/dev/pts/7");
    EXPECT_EQ(shown_port({}, ""), "");
    // The top bar: a stable name by its label when listed; other names, and an unlisted stable name, as they are.
    EXPECT_EQ(port_in_top_bar(entries, radio_by_id), "IC-7300 03001234 — /dev/ttyUSB0");
    EXPECT_EQ(port_in_top_bar({}, radio_by_id), radio_by_id);
    // /dev/ttyS0 is listed but is not a by-id name, so the top bar shows it as it is.
    EXPECT_EQ(port_in_top_bar({{"/dev/ttyS0", "série — /dev/ttyS0"}}, "/dev/ttyS0"), "/dev/ttyS0");
}

// EACCES puts the group into the usermod hint; EBUSY adds the holder in parentheses when one is
// known and then the sharing remedy; any other error passes the system's text through.
TEST(PortRules, OpenFailuresNameTheCauseAndTheRemedy) {
    const std::string sharing = " : fermez-le, ou laissez le port au panneau et donnez la radio aux autres programmes "
                                "avec « Partager la radio » (Paramètres de Communication)";
    struct Case {
        int error_number;
        const char *group;
        const char *holder;
        std::string text;
    };
    for (const auto &c : {
             Case{EACCES, "dialout", "",
                  "Accès refusé à /dev/ttyUSB0 : ajoutez votre compte au groupe dialout (sudo usermod -aG dialout "
                  "$USER), puis reconnectez-vous"},
             Case{EACCES, "uucp", "",
                  "Accès refusé à /dev/ttyUSB0 : ajoutez votre compte au groupe uucp (sudo usermod -aG uucp $USER), "
                  "puis reconnectez-vous"},
             Case{EBUSY, "dialout", "", "Port /dev/ttyUSB0 déjà utilisé par un autre programme" + sharing},
             Case{EBUSY, "dialout", "rigctld",
                  "Port /dev/ttyUSB0 déjà utilisé par un autre programme (rigctld)" + sharing},
             Case{ENOENT, "dialout", "", "texte du système"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(open_failure_text(c.error_number, "/dev/ttyUSB0", c.group, c.holder, "texte du système"), c.text);
    }
}

// stable_port_names maps each resolved device to a by-id link: relative targets resolve from the
// by-id folder, so ../../ttyUSB0 lands in the temporary directory, absolute targets stay as
// written, and a subdirectory is skipped.
TEST(PortScan, StableNamesComeFromTheByIdLinks) {
    testing::TempWorkDir dir;
    const auto by_id = dir.path() / "serial/by-id";
    std::filesystem::create_directories(by_id);
    // udev's relative links; a device with two names keeps the first in order.
    std::filesystem::create_symlink("../../ttyUSB0", by_id / "usb-Silicon_Labs_CP2102_IC-7300_03001234-if00-port0");
    // B is created before A, yet A is kept, so "first in order" means name order, not creation
    // order.
    std::filesystem::create_symlink("../../ttyUSB1", by_id / "usb-FTDI_B-if00-port0");
    std::filesystem::create_symlink("../../ttyUSB1", by_id / "usb-FTDI_A-if00-port0");
    std::filesystem::create_symlink("/dev/ttyACM0", by_id / "usb-absolute-if00");
    std::filesystem::create_directory(by_id / "not-a-link");
    const auto names = stable_port_names(by_id);
    const std::string dev = dir.path().string();
    EXPECT_EQ(names, (std::map<std::string, std::string>{
                         {dev + "/ttyUSB0", (by_id / "usb-Silicon_Labs_CP2102_IC-7300_03001234-if00-port0").string()},
                         {dev + "/ttyUSB1", (by_id / "usb-FTDI_A-if00-port0").string()},
                         {"/dev/ttyACM0", (by_id / "usb-absolute-if00").string()},
                     }));
    // No folder at all (no USB serial port plugged in since boot).
    EXPECT_TRUE(stable_port_names(dir.path() / "absent").empty());
}

// The temporary directory is the current one here, so the relative names reach files inside it.
TEST(PortScan, AnotherProgramHoldingThePortIsNamed) {
    testing::TempWorkDir dir;
    std::ofstream("ttyUSB9") << "";
    std::filesystem::create_symlink(dir.path() / "ttyUSB9", "by-id-link");
    EXPECT_EQ(port_holder("ttyUSB9"), std::nullopt);
    {
        // The panel's own descriptors do not count.
        const int own = ::open("ttyUSB9", O_RDWR);
        EXPECT_EQ(port_holder("ttyUSB9"), std::nullopt);
        ::close(own);
    }
    {
        // While the FileHolder keeps the file open, port_holder reports test_app, through the
        // by-id link as well, and reports no one again once it goes out of scope.
        testing::FileHolder other("ttyUSB9");
        ASSERT_TRUE(other.holding());
        EXPECT_EQ(port_holder("ttyUSB9"), "test_app");
        EXPECT_EQ(port_holder("by-id-link"), "test_app");
    }
    EXPECT_EQ(port_holder("ttyUSB9"), std::nullopt);
    EXPECT_EQ(port_holder("absent"), std::nullopt);

    // A pseudo-terminal's other end is its device, not a rival.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    {
        testing::FileHolder other(slave);
        ASSERT_TRUE(other.holding());
        EXPECT_EQ(port_holder(slave), std::nullopt);
    }
    ::close(master);
}

} // namespace
} // namespace korvane
