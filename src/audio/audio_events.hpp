#pragma once
// What the audio threads tell the UI thread: plain data on a channel, each followed by a redraw request.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "audio/sound_source.hpp"
#include "comm/channel.hpp"
#include "comm/redraw.hpp"

namespace korvane {

// Why a recording ended.
enum class RecordingEnd : std::uint8_t {
    Stopped,     // asked to stop (button, the end of a schedule, the panel closing)
    Completed,   // the duration it was given is recorded
    SourceEnded, // the capture ended under it (source vanished or silent, or replaced by another source)
    WriteFailed, // the file could not be created or written (full disk, folder not writable)
};

// Captures and players are numbered by their session: a stopped one that was slow to end (a sound card that
// hung) may still speak, and is then not taken for the one running now.
namespace audio_event {
struct CaptureStarted {
    SoundSource source;
    std::uint64_t capture = 0;
};
// The capture ended; `why` is empty when it was stopped on purpose. `needs_choice`: the automatic choice
// found no codec for the radio's port, the user has to pick the source.
struct CaptureEnded {
    std::string why;
    bool needs_choice = false;
    std::uint64_t capture = 0;
};
struct ListenEnded {
    std::string why;
    std::uint64_t player = 0;
};
// The recording's file is made: it is, from its first block.
struct RecordingStarted {
    std::uint64_t id = 0;
    std::string path;
};
struct RecordingEnded {
    std::uint64_t id = 0;
    std::string path; // empty when no file is left (none was made, or it held no sound and was removed)
    std::uint64_t samples = 0;
    bool silent = false; // every sample was zero: the source delivered no sound
    RecordingEnd cause = RecordingEnd::Stopped;
    std::string why;                   // for SourceEnded and WriteFailed
    std::uint64_t dropped_samples = 0; // lost because the disk fell behind
};
struct SourcesListed {
    std::vector<SoundSource> sources;
    std::string error; // the server could not be asked (the list is then ALSA's cards)
};
} // namespace audio_event

using AudioEvent = std::variant<audio_event::CaptureStarted, audio_event::CaptureEnded, audio_event::ListenEnded,
                                audio_event::RecordingStarted, audio_event::RecordingEnded, audio_event::SourcesListed>;

// A sending end and the window to wake: what each audio thread holds.
struct AudioEventSink {
    Sender<AudioEvent> sender;
    std::shared_ptr<Redraw> redraw;
    void send(AudioEvent event) const {
        if (sender.send(std::move(event)) && redraw) redraw->request();
    }
};

} // namespace korvane
