/*
 * Finds the radio's sound card by walking sysfs from the serial port up to its USB device and that
 * device's parent hub, then scanning the sound cards for one whose USB device hangs from the same
 * hub. Exactly one match is returned; none or several give a French problem text instead.
 * codec_source then maps that card to a sound-server source by sysfs path, falling back to the
 * ALSA card number.
 */
#include "audio/codec_walk.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace korvane {

namespace {

namespace fs = std::filesystem;

std::string first_line(const fs::path &file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The USB device a sysfs device directory belongs to: itself or the nearest parent with an idVendor file.
std::optional<fs::path> usb_device_of(fs::path dir, const fs::path &root) {
    std::error_code error;
    // Stops at the sysfs root or the filesystem root so the walk never leaves the tree; an
    // unreadable idVendor counts as absent.
    while (!dir.empty() && dir != root && dir != dir.root_path()) {
        if (fs::exists(dir / "idVendor", error)) return dir;
        dir = dir.parent_path();
    }
    return std::nullopt;
}

// A hub inside the radio, not the computer's root hub ("usb1") nor a device that is no hub.
bool is_inner_hub(const fs::path &dir) {
    std::error_code error;
    if (!fs::exists(dir / "idVendor", error)) return false;
    // Root hubs are named "usbN"; bDeviceClass "09" is the USB hub class.
    if (dir.filename().string().starts_with("usb")) return false;
    return first_line(dir / "bDeviceClass") == "09";
}

// "/devices/…" as the sound server writes sysfs paths: relative to the sysfs root, with a leading slash.
std::string as_sysfs_path(const fs::path &dir, const fs::path &root) {
    // With root "/sys", "/sys/devices/pci0000:00/usb1/1-1" becomes "/devices/pci0000:00/usb1/1-1".
    return "/" + dir.lexically_relative(root).generic_string();
}

} // namespace

CodecSearch find_radio_codec(const std::string &port, const fs::path &sysfs_root) {
    std::error_code error;
    const fs::path root = fs::weakly_canonical(sysfs_root, error);
    // Resolves a /dev/serial/by-id link to the real device, whose name ("ttyUSB0") indexes sysfs's
    // tty class.
    const fs::path device = fs::canonical(port, error);
    if (error) return {std::nullopt, "port « " + port + " » introuvable"};
    const std::string tty = device.filename().string();
    const fs::path tty_device = fs::canonical(root / "class" / "tty" / tty / "device", error);
    if (error) return {std::nullopt, "le port « " + port + " » n'est pas un port USB"};
    const auto bridge = usb_device_of(tty_device, root);
    if (!bridge) return {std::nullopt, "le port « " + port + " » n'est pas un port USB"};
    const fs::path hub = bridge->parent_path();
    if (!is_inner_hub(hub))
        return {std::nullopt,
                "le port « " + port + " » n'est pas celui d'un IC-7300 (pas de concentrateur USB interne)"};

    std::vector<CodecCard> found;
    // An iterator error ends the scan quietly; entries not named cardN are skipped.
    for (fs::directory_iterator it(root / "class" / "sound", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("card")) continue;
        int number = -1;
        try {
            number = std::stoi(name.substr(4));
        } catch (...) {
            continue;
        }
        std::error_code unreadable;
        const fs::path card_device = fs::canonical(it->path() / "device", unreadable);
        if (unreadable) continue;
        const auto usb = usb_device_of(card_device, root);
        // Only cards whose USB device's direct parent is the radio's hub count.
        if (!usb || usb->parent_path() != hub) continue;
        found.push_back({number, first_line(it->path() / "id"), as_sysfs_path(*usb, root)});
    }
    if (found.size() == 1) return {found.front(), {}};
    if (found.empty()) return {std::nullopt, "aucune carte son sur le concentrateur USB de la radio"};
    std::sort(found.begin(), found.end(), [](const CodecCard &a, const CodecCard &b) { return a.card < b.card; });
    return {std::nullopt, "plusieurs cartes son sur le concentrateur USB de la radio"};
}

std::optional<SoundSource> codec_source(const std::vector<SoundSource> &sources, const CodecCard &card) {
    // The "/" guard keeps ".../1-1.2" from matching a source under ".../1-1.20".
    for (const SoundSource &source : sources)
        if (!source.monitor && !card.usb_device.empty() &&
            (source.sysfs_path == card.usb_device || source.sysfs_path.starts_with(card.usb_device + "/")))
            return source;
    // Second pass: by ALSA card number, for sources that carry no sysfs path.
    for (const SoundSource &source : sources)
        if (!source.monitor && card.card >= 0 && source.alsa_card == card.card) return source;
    return std::nullopt;
}

} // namespace korvane
