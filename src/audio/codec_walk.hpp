#pragma once
// Which sound card is the radio's own codec. The IC-7300 puts its serial bridge and its audio codec behind
// one internal USB hub: from the serial port, sysfs leads up to the bridge's USB device and its hub, and the
// codec is the sound card whose USB device hangs from the same hub. Cards are never matched by name: two
// radios' codecs are both "USB Audio CODEC". Card and tty numbers change with every plug, so this runs at
// every capture start.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/sound_source.hpp"

namespace korvane {

struct CodecCard {
    int card = -1;          // ALSA card number
    std::string id;         // ALSA card id ("CODEC", "CODEC_1")
    std::string usb_device; // the codec's USB device as sysfs paths are written: "/devices/…/1-1/1-1.2"
    bool operator==(const CodecCard &) const = default;
};

struct CodecSearch {
    std::optional<CodecCard> card;
    std::string problem; // why there is none, in French, when none
};

// The codec behind the same hub as the serial port (a device path or a /dev/serial/by-id link), in the
// sysfs tree at `sysfs_root`.
CodecSearch find_radio_codec(const std::string &port, const std::filesystem::path &sysfs_root = "/sys");

// The source that is the codec: the server's source whose sysfs path lies under the codec's USB device, else
// the one of its ALSA card. Monitors never are.
std::optional<SoundSource> codec_source(const std::vector<SoundSource> &sources, const CodecCard &card);

} // namespace korvane
