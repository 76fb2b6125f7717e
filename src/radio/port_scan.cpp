/*
 * Lists the serial ports libserialport reports, pairing each with its stable by-id link. It also
 * answers what a connect attempt asks about one device file: whether it exists, which other
 * process has it open and which group owns it. Library errors come back as texts; file-system
 * errors end a scan quietly with whatever was found.
 */
#include "radio/port_scan.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <libserialport.h>

namespace korvane {

namespace {

namespace fs = std::filesystem;

std::string serial_library_error() {
    char *message = sp_last_error_message();
    // The message is copied before it is freed; a null message reads as an unknown error.
    std::string text = message != nullptr ? message : "erreur inconnue";
    sp_free_error_message(message);
    return text;
}

// The library's strings belong to the port structure; absent ones become empty texts.
std::string text_of(const char *text) { return text != nullptr ? text : ""; }

} // namespace

std::map<std::string, std::string> stable_port_names(const fs::path &by_id_dir) {
    std::vector<fs::path> links;
    std::error_code error;
    // An unreadable or missing folder ends the loop with what it has, possibly nothing; entries
    // that are not links are skipped.
    for (fs::directory_iterator it(by_id_dir, error), end; !error && it != end; it.increment(error))
        if (it->is_symlink(error)) links.push_back(it->path());
    // Sorting first, with emplace keeping an existing key, makes the first link in path order win
    // for a device with several.
    std::sort(links.begin(), links.end());
    std::map<std::string, std::string> names;
    for (const auto &link : links) {
        const fs::path target = fs::read_symlink(link, error);
        if (error) continue;
        // udev's links are relative ("../../ttyUSB0"); the device need not be resolved any further.
        const fs::path device = (target.is_absolute() ? target : by_id_dir / target).lexically_normal();
        names.emplace(device.string(), link.string());
    }
    return names;
}

tl::expected<std::vector<DescribedPort>, std::string> describe_serial_ports(const fs::path &by_id_dir) {
    sp_port **ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK) return tl::unexpected(serial_library_error());
    const auto stable = stable_port_names(by_id_dir);
    std::vector<DescribedPort> described;
    for (sp_port **port = ports; *port != nullptr; ++port) {
        const char *name = sp_get_port_name(*port);
        if (name == nullptr) continue;
        DescribedPort d;
        d.device = name;
        // Matched on the exact path text, so a device whose name differs from the normalised link
        // target gets no stable name.
        if (const auto found = stable.find(d.device); found != stable.end()) d.stable_name = found->second;
        d.usb = sp_get_port_transport(*port) == SP_TRANSPORT_USB;
        if (d.usb) {
            d.product = text_of(sp_get_port_usb_product(*port));
            d.serial = text_of(sp_get_port_usb_serial(*port));
            d.manufacturer = text_of(sp_get_port_usb_manufacturer(*port));
        }
        described.push_back(std::move(d));
    }
    // Freed only after every string has been copied into the descriptions.
    sp_free_port_list(ports);
    return described;
}

bool port_present(const std::string &name) {
    struct stat info {};
    // stat follows links, so a link to a vanished device reads as absent.
    return !name.empty() && ::stat(name.c_str(), &info) == 0;
}

std::optional<std::string> port_holder(const std::string &name) {
    std::error_code error;
    // Resolving links lets a stable name match the device path that descriptors point at; a
    // missing device gives no holder.
    const fs::path device = fs::canonical(name, error);
    if (error) return std::nullopt;
    // Whoever plays the device behind a pseudo-terminal (a virtual radio, a network bridge) holds it open
    // by design; the exclusive mark alone guards those.
    struct stat info {};
    if (::stat(device.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && major(info.st_rdev) >= 136 &&
        major(info.st_rdev) <= 143)
        return std::nullopt;
    const std::string self = std::to_string(::getpid());
    for (fs::directory_iterator proc("/proc", error), end; !error && proc != end; proc.increment(error)) {
        const std::string pid = proc->path().filename().string();
        // Only all-digit /proc entries are processes, and this process is skipped.
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            pid == self)
            continue;
        // Links are read, never followed: a descriptor on a hung network file must not stall the connect.
        std::error_code unreadable; // another user's process, or one that just ended
        for (fs::directory_iterator fd(proc->path() / "fd", unreadable), fd_end; !unreadable && fd != fd_end;
             fd.increment(unreadable)) {
            std::error_code link_error;
            // The first descriptor pointing at the device names its process, by its comm line or,
            // when that is empty, by pid.
            if (fs::read_symlink(fd->path(), link_error) != device) continue;
            std::ifstream comm(proc->path() / "comm");
            std::string command;
            std::getline(comm, command);
            return command.empty() ? "pid " + pid : command;
        }
    }
    return std::nullopt;
}

std::string port_group(const std::string &name) {
    struct stat info {};
    // A stat failure or a root-owned file names dialout instead.
    if (::stat(name.c_str(), &info) != 0 || info.st_gid == 0) return "dialout";
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 4096));
    group entry{};
    group *found = nullptr;
    // A failed lookup, including a buffer too small for the entry, also falls back to dialout.
    if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return "dialout";
    return found->gr_name;
}

} // namespace korvane
