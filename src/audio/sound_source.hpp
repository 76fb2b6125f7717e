#pragma once
// The sound sources a capture can read, as the sound server (or ALSA) describes them, and how the one
// chosen is named in the settings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class SoundBackend { Pulse, Alsa };

struct SoundSource {
    SoundBackend backend = SoundBackend::Pulse;
    std::string name;        // the server's source name, or the ALSA device ("plughw:CARD=CODEC,DEV=0")
    std::string description; // what the list shows
    // What ties a source to a USB device: the server's sysfs.path ("/devices/…/1-1.2:1.0/sound/card1"),
    // device.bus_path, and the ALSA card number (-1 when unknown).
    std::string sysfs_path;
    std::string bus_path;
    int alsa_card = -1;
    bool monitor = false; // a sink's monitor: never the radio's codec, but a choice for the user
    bool operator==(const SoundSource &) const = default;
};

// The stored form of a choice: "" for the automatic one (the radio's own codec, found from its serial port),
// "pulse:<source>" or "alsa:<device>".
std::string source_setting(const SoundSource &source);
struct SourceChoice {
    SoundBackend backend;
    std::string name;
};
// Nothing for the automatic choice or a text of another form.
std::optional<SourceChoice> read_source_setting(std::string_view text);
// A stored text that names a source: "" or one of the two forms.
bool is_source_setting(std::string_view text);

} // namespace korvane
