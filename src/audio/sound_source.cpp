/*
 * Converts a chosen sound source to and from its settings text: "pulse:" or "alsa:" followed by
 * the name.
 */
#include "audio/sound_source.hpp"

namespace korvane {

namespace {
constexpr std::string_view kPulse = "pulse:";
constexpr std::string_view kAlsa = "alsa:";
} // namespace

std::string source_setting(const SoundSource &source) {
    return std::string(source.backend == SoundBackend::Pulse ? kPulse : kAlsa) + source.name;
}

std::optional<SourceChoice> read_source_setting(std::string_view text) {
    // The name is everything after the prefix, colons included, so "alsa:plughw:CARD=CODEC,DEV=0"
    // reads back whole; a bare prefix gives nothing.
    if (text.starts_with(kPulse) && text.size() > kPulse.size())
        return SourceChoice{SoundBackend::Pulse, std::string(text.substr(kPulse.size()))};
    if (text.starts_with(kAlsa) && text.size() > kAlsa.size())
        return SourceChoice{SoundBackend::Alsa, std::string(text.substr(kAlsa.size()))};
    return std::nullopt;
}

// The empty text is accepted here even though read_source_setting gives nothing for it.
bool is_source_setting(std::string_view text) { return text.empty() || read_source_setting(text).has_value(); }

} // namespace korvane
