#include "audio/player.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <alsa/asoundlib.h>
#include <poll.h>

#include "audio/pulse_loop.hpp"

namespace korvane {

namespace {
// What may wait for the output: 8 fragments (160 ms) before the oldest is dropped.
constexpr std::size_t kQueueBlocks = 8;
constexpr std::uint32_t kTargetMs = 60;
constexpr std::uint32_t bytes_for(std::uint32_t ms) { return audio_rate / 1000 * ms * sizeof(std::int16_t); }
} // namespace

void apply_volume(std::span<std::int16_t> samples, float volume) {
    const float gain = std::clamp(volume, 0.0f, 1.0f) * std::clamp(volume, 0.0f, 1.0f);
    for (auto &s : samples)
        s = static_cast<std::int16_t>(std::lround(std::clamp(static_cast<float>(s) * gain, -32768.0f, 32767.0f)));
}

Player::Player(float volume, AudioEventSink events)
    : queue_(std::make_shared<BlockQueue>(kQueueBlocks)), volume_(volume), events_(std::move(events)) {
    thread_ = std::thread([this] { run(); });
}

Player::~Player() {
    stop_.store(true);
    queue_->wake();
    if (thread_.joinable()) thread_.join();
}

std::vector<std::int16_t> Player::scaled(const AudioBlock &block) const {
    std::vector<std::int16_t> out = block.samples;
    apply_volume(out, volume_.load());
    return out;
}

void Player::run() {
    PulseLoop pulse("Korvane - écoute");
    std::string error;
    if (pulse.connect(error))
        run_pulse(pulse);
    else
        run_alsa();
}

void Player::run_pulse(PulseLoop &pulse) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, audio_rate, 1};
    pa_stream *stream = pa_stream_new(pulse.context(), "Écoute du récepteur", &spec, nullptr);
    if (stream == nullptr) {
        events_.send(audio_event::ListenEnded{"sortie son : " + pulse.error_text()});
        return;
    }
    const pa_buffer_attr attributes{bytes_for(200), bytes_for(kTargetMs), bytes_for(2 * capture_fragment_ms),
                                    bytes_for(10), static_cast<std::uint32_t>(-1)};
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    bool failed = pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0;

    struct Feed {
        Player *player;
        pa_stream *stream;
    } feed{this, stream};
    pa_io_event *wake = pulse.api()->io_new(
        pulse.api(), queue_->wake_fd(), PA_IO_EVENT_INPUT,
        [](pa_mainloop_api *, pa_io_event *, int, pa_io_event_flags_t, void *user) {
            auto *f = static_cast<Feed *>(user);
            f->player->queue_->clear_wake();
            while (BlockPtr block = f->player->queue_->pop()) {
                if (pa_stream_get_state(f->stream) != PA_STREAM_READY) continue;
                const std::size_t bytes = block->samples.size() * sizeof(std::int16_t);
                // Full up to its target: this fragment would only add delay.
                if (pa_stream_writable_size(f->stream) < bytes) continue;
                const auto samples = f->player->scaled(*block);
                (void)pa_stream_write(f->stream, samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
            }
        },
        &feed);
    while (!failed && !stop_.load() && !queue_->finished()) {
        if (!pulse.iterate()) break;
        const auto state = pa_stream_get_state(stream);
        failed = state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED || !pulse.ready();
    }
    pulse.api()->io_free(wake);
    if (failed && !stop_.load())
        events_.send(audio_event::ListenEnded{"sortie son perdue (" + pulse.error_text() + ")"});
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

void Player::run_alsa() {
    snd_pcm_t *pcm = nullptr;
    int code = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (code >= 0)
        code = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, audio_rate, 1,
                                  kTargetMs * 1000);
    if (code < 0) {
        if (pcm != nullptr) snd_pcm_close(pcm);
        events_.send(audio_event::ListenEnded{std::string("sortie son indisponible (") + snd_strerror(code) + ")"});
        return;
    }
    while (!stop_.load() && !queue_->finished()) {
        pollfd wait{queue_->wake_fd(), POLLIN, 0};
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR) break;
        queue_->clear_wake();
        while (BlockPtr block = queue_->pop()) {
            const auto samples = scaled(*block);
            snd_pcm_sframes_t written = snd_pcm_writei(pcm, samples.data(), samples.size());
            if (written == -EPIPE) {
                (void)snd_pcm_prepare(pcm);
                written = snd_pcm_writei(pcm, samples.data(), samples.size());
            }
            // -EAGAIN: the device is full; the fragment is dropped rather than waited for.
            if (written < 0 && written != -EAGAIN && written != -EPIPE) {
                events_.send(audio_event::ListenEnded{std::string("sortie son perdue (") +
                                                      snd_strerror(static_cast<int>(written)) + ")"});
                snd_pcm_close(pcm);
                return;
            }
        }
    }
    snd_pcm_close(pcm);
}

} // namespace korvane
