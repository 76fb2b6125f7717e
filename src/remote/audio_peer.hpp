#pragma once
// One browser's WebRTC peer: the receiver's audio from the capture, encoded Opus in GStreamer
// (appsrc ! opusenc ! rtpopuspay ! webrtcbin), offered to the page over its WebSocket. Runs on the remote access's
// GLib main loop; the capture's thread only hands blocks to the pipeline's bounded source.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "audio/block_fanout.hpp"

typedef struct _GMainContext GMainContext;

namespace korvane {

// Whether GStreamer and the elements the peer needs are there; the French reason when not.
tl::expected<void, std::string> audio_peers_available();

struct AudioPeerEvents {
    std::function<void(std::string)> send; // a JSON message for the page (offer, ICE candidate)
    std::function<void(bool)> connected;   // ICE connected (true) or lost / failed (false)
};

class AudioPeer {
  public:
    // Builds the pipeline, makes the offer (sent through `events.send` once ready) and starts reading the capture.
    static tl::expected<std::unique_ptr<AudioPeer>, std::string>
    start(GMainContext *context, std::shared_ptr<BlockFanOut> source, AudioPeerEvents events);
    ~AudioPeer();
    AudioPeer(const AudioPeer &) = delete;
    AudioPeer &operator=(const AudioPeer &) = delete;

    // The page's answer and ICE candidates. The French reason when the answer cannot be taken.
    tl::expected<void, std::string> take_answer(const std::string &sdp);
    void take_candidate(unsigned mline, const std::string &candidate);
    // The capture's blocks pushed, and those dropped because the encoder fell behind.
    std::uint64_t blocks_pushed() const;
    std::uint64_t blocks_dropped() const;

    struct Impl;

  private:
    explicit AudioPeer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace korvane
