#pragma once
// Small sysfs trees made in a temporary folder, laid out as the kernel lays out the IC-7300's: its serial bridge
// (a CP2102) and its audio codec (a PCM2901) behind one internal hub.

#include <filesystem>
#include <fstream>
#include <string>

namespace korvane::testing {

class FakeSysfs {
  public:
    explicit FakeSysfs(std::filesystem::path root) : root_(std::move(root)) {
        std::filesystem::create_directories(root_ / "class" / "tty");
        std::filesystem::create_directories(root_ / "class" / "sound");
        std::filesystem::create_directories(root_ / "dev");
        usb_device(bus(), "1d6b", "09"); // the computer's root hub
    }
    const std::filesystem::path &root() const { return root_; }
    std::filesystem::path bus() const { return root_ / "devices/pci0000:00/0000:00:14.0/usb1"; }

    // A USB device with its vendor and class.
    void usb_device(const std::filesystem::path &dir, const std::string &vendor, const std::string &device_class) {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "idVendor") << vendor << "\n";
        std::ofstream(dir / "bDeviceClass") << device_class << "\n";
    }
    // A serial port ttyUSBn on the USB device at `usb` (interface :1.0), with its /dev file and by-id link.
    std::filesystem::path serial_port(const std::filesystem::path &usb, const std::string &tty) {
        const auto port = usb / (usb.filename().string() + ":1.0") / tty;
        std::filesystem::create_directories(port);
        std::filesystem::create_directories(root_ / "class" / "tty" / tty);
        std::filesystem::create_directory_symlink(port, root_ / "class" / "tty" / tty / "device");
        std::ofstream(root_ / "dev" / tty) << "";
        std::filesystem::create_directories(root_ / "by-id");
        const auto link = root_ / "by-id" / ("usb-Silicon_Labs_CP2102_" + tty + "-if00-port0");
        std::filesystem::create_symlink(root_ / "dev" / tty, link);
        return link;
    }
    // Sound card n with its id on the USB device at `usb`.
    void sound_card(const std::filesystem::path &usb, int n, const std::string &id) {
        const auto interface = usb / (usb.filename().string() + ":1.0");
        const auto card = "card" + std::to_string(n);
        std::filesystem::create_directories(interface / "sound" / card);
        std::filesystem::create_directories(root_ / "class" / "sound" / card);
        std::filesystem::create_directory_symlink(interface, root_ / "class" / "sound" / card / "device");
        std::ofstream(root_ / "class" / "sound" / card / "id") << id << "\n";
    }
    // An IC-7300 on hub port `hub` of the root hub: its hub, bridge (port .3, ttyUSBn) and, unless told
    // otherwise, its codec (port .2, card n). Returns the by-id link of its serial port.
    std::filesystem::path radio(int hub, const std::string &tty, int card, bool with_codec = true) {
        const auto hub_dir = bus() / ("1-" + std::to_string(hub));
        usb_device(hub_dir, "0451", "09");
        const auto bridge = hub_dir / ("1-" + std::to_string(hub) + ".3");
        usb_device(bridge, "10c4", "00");
        const auto link = serial_port(bridge, tty);
        if (with_codec) {
            const auto codec = hub_dir / ("1-" + std::to_string(hub) + ".2");
            usb_device(codec, "08bb", "00");
            sound_card(codec, card, card == 1 ? "CODEC" : "CODEC_" + std::to_string(card - 1));
        }
        return link;
    }

  private:
    std::filesystem::path root_;
};

} // namespace korvane::testing
