#pragma once
// Opening an ALSA device without letting the open hold its caller. A card held by another program (WSJT-X,
// fldigi) answers a non-blocking open with "busy" at once, but some devices block in their open whatever is asked
// (a plugin that waits for a server, a file plugin reading a pipe): the open runs on a helper thread, its caller
// waits a bounded time, and an open that never returns is abandoned (closed if it ever returns) and not tried
// again while it hangs.

#include <atomic>
#include <chrono>
#include <string>

#include <alsa/asoundlib.h>
#include <tl/expected.hpp>

namespace korvane {

// What a busy card is called in the panel's messages.
inline constexpr const char *card_busy_text = "carte son occupée par un autre programme";

struct PcmOpenError {
    std::string why; // in French; empty when the open was given up because `stop` was set
};

// Opens the device in non-blocking mode. `stop`, when set meanwhile, ends the wait at once.
tl::expected<snd_pcm_t *, PcmOpenError> open_pcm(const std::string &device, snd_pcm_stream_t stream,
                                                 std::chrono::milliseconds limit,
                                                 const std::atomic<bool> *stop = nullptr);

// Devices whose open was abandoned and has not returned since.
int hanging_pcm_opens();

} // namespace korvane
