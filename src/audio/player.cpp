/*
 * Plays the capture's blocks on the default output from a thread of its own. Player only hands
 * blocks to a bounded BlockQueue and flips atomics in Impl, which it shares with the thread. run()
 * tries a PulseAudio server first and falls back to ALSA's default device only when no server
 * listens. Both paths wake on the queue's descriptor, scale each block to the current volume and
 * drop blocks the output has no room for. Failures are reported as ListenEnded, except after a
 * stop.
 */
#include "audio/player.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>

#include <alsa/asoundlib.h>
#include <poll.h>

#include "audio/pcm_open.hpp"
#include "audio/pulse_loop.hpp"

namespace korvane {

namespace {
// What may wait for the output: 8 fragments (160 ms) before the oldest is dropped.
constexpr std::size_t kQueueBlocks = 8;
// The latency aimed for: the server's target buffer length and ALSA's requested latency.
constexpr std::uint32_t kTargetMs = 60;
// Bytes for ms milliseconds of mono 16-bit audio. Dividing the rate first is exact only for rates
// that are multiples of 1000; at 48000 Hz, 60 ms is 48·60·2 = 5760 bytes.
constexpr std::uint32_t bytes_for(std::uint32_t ms) { return audio_rate / 1000 * ms * sizeof(std::int16_t); }
constexpr auto kOpenLimit = std::chrono::milliseconds(2000);
} // namespace

void apply_volume(std::span<std::int16_t> samples, float volume) {
    // Square law: a volume of 0.5 gives a gain of 0.25. The volume is clamped to 0..1 first, so an
    // out-of-range setting can neither boost nor invert the sound.
    const float gain = std::clamp(volume, 0.0f, 1.0f) * std::clamp(volume, 0.0f, 1.0f);
    for (auto &s : samples)
        s = static_cast<std::int16_t>(std::lround(std::clamp(static_cast<float>(s) * gain, -32768.0f, 32767.0f)));
}

struct Player::Impl {
    std::shared_ptr<BlockQueue> queue = std::make_shared<BlockQueue>(kQueueBlocks);
    std::atomic<float> volume;
    std::atomic<bool> stop{false};
    AudioEventSink events;
    std::uint64_t number = 0;
    std::mutex mutex; // guards `loop` between the thread and request_stop()
    PulseLoop *loop = nullptr;

    void run();
    void run_pulse(PulseLoop &pulse);
    void run_alsa();
    void ended(std::string why) {
        // After a stop the end is expected, so it is not reported.
        if (!stop.load()) events.send(audio_event::ListenEnded{std::move(why), number});
    }
    void request_stop() {
        stop.store(true);
        // Wakes both kinds of waits: the queue's descriptor for ALSA's poll, and the pulse loop
        // through wakeup(). loop is read under the mutex because the thread clears it when run()
        // returns.
        queue->wake();
        std::lock_guard lock(mutex);
        if (loop != nullptr) loop->wakeup();
    }
    // The block at the current volume.
    std::vector<std::int16_t> scaled(const AudioBlock &block) const {
        std::vector<std::int16_t> out = block.samples;
        apply_volume(out, volume.load());
        return out;
    }
};

Player::Player(float volume, AudioEventSink events, std::uint64_t number) : impl_(std::make_shared<Impl>()) {
    impl_->volume.store(volume);
    impl_->events = std::move(events);
    impl_->number = number;
    // The thread holds its own reference to Impl, so Impl lives on after a Player whose thread
    // end_until() left behind.
    thread_ = BoundedThread([impl = impl_] { impl->run(); });
}

Player::~Player() {
    stop();
    // The wait is bounded; a thread stuck in the sound server is left to end on its own.
    end_until(BoundedThread::Clock::now() + BoundedThread::stop_limit);
}

void Player::take(const BlockPtr &block) { impl_->queue->take(block); }
void Player::set_volume(float volume) { impl_->volume.store(volume); }
void Player::stop() { impl_->request_stop(); }
void Player::end_until(BoundedThread::Clock::time_point deadline) { (void)thread_.join_until(deadline); }

void Player::Impl::run() {
    // Lives on this thread's stack, so its loop is iterated by this thread only.
    PulseLoop pulse("Korvane - écoute");
    // Lets a stop end connect()'s wait instead of waiting out its limit.
    pulse.watch_stop(&stop);
    {
        std::lock_guard lock(mutex);
        loop = &pulse;
    }
    // Clears loop on every return path, before pulse is destroyed (locals are destroyed in reverse
    // order), so request_stop() never wakes a loop that is gone.
    struct Forget {
        Impl &impl;
        ~Forget() {
            std::lock_guard lock(impl.mutex);
            impl.loop = nullptr;
        }
    } forget{*this};
    std::string error;
    if (pulse.connect(error)) return run_pulse(pulse);
    // A stop during connect ends quietly.
    if (stop.load()) return;
    // ALSA's default device is taken only when no server runs: on a desktop it leads back into the server.
    if (!pulse.no_server()) return ended(error.starts_with("le serveur") ? error : "serveur de son : " + error);
    run_alsa();
}

void Player::Impl::run_pulse(PulseLoop &pulse) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, audio_rate, 1};
    pa_stream *stream = pa_stream_new(pulse.context(), "Écoute du récepteur", &spec, nullptr);
    if (stream == nullptr) return ended("sortie son : " + pulse.error_text());
    // In order: at most 200 ms buffered, a 60 ms target, playback starting after two capture
    // fragments, requests of 10 ms, and the fragment size left to the server.
    const pa_buffer_attr attributes{bytes_for(200), bytes_for(kTargetMs), bytes_for(2 * capture_fragment_ms),
                                    bytes_for(10), static_cast<std::uint32_t>(-1)};
    // ADJUST_LATENCY asks the server to set the device latency from the target length;
    // AUTO_TIMING_UPDATE keeps the stream's timing current.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    // A failure is checked by the loop below rather than by an early return, so the cleanup at the
    // end still runs.
    bool failed = pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0;

    // Lives on this frame. The io event is freed before the function returns, so the callback
    // never sees it gone.
    struct Feed {
        Impl *player;
        pa_stream *stream;
    } feed{this, stream};
    // The loop watches the queue's wake descriptor, so new blocks wake iterate() as well.
    pa_io_event *wake = pulse.api()->io_new(
        pulse.api(), queue->wake_fd(), PA_IO_EVENT_INPUT,
        [](pa_mainloop_api *, pa_io_event *, int, pa_io_event_flags_t, void *user) {
            auto *f = static_cast<Feed *>(user);
            // The descriptor is cleared before draining, so a block pushed during the drain wakes
            // the loop again.
            f->player->queue->clear_wake();
            while (BlockPtr block = f->player->queue->pop()) {
                // Blocks that arrive before the stream is ready are popped and dropped, not kept.
                if (pa_stream_get_state(f->stream) != PA_STREAM_READY) continue;
                const std::size_t bytes = block->samples.size() * sizeof(std::int16_t);
                // Full up to its target: this fragment would only add delay.
                if (pa_stream_writable_size(f->stream) < bytes) continue;
                const auto samples = f->player->scaled(*block);
                (void)pa_stream_write(f->stream, samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
            }
        },
        &feed);
    while (!failed && !stop.load() && !queue->finished()) {
        if (!pulse.iterate()) break;
        const auto state = pa_stream_get_state(stream);
        // A context that stops being ready also ends playback.
        failed = state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED || !pulse.ready();
    }
    pulse.api()->io_free(wake);
    if (failed) ended("sortie son perdue (" + pulse.error_text() + ")");
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

void Player::Impl::run_alsa() {
    // The stop flag is passed so that a stop also ends the open's wait.
    auto opened = open_pcm("default", SND_PCM_STREAM_PLAYBACK, kOpenLimit, &stop);
    if (!opened) return ended("sortie son indisponible (" + opened.error().why + ")");
    snd_pcm_t *pcm = *opened;
    // Asks for one channel, allows ALSA to resample, and requests kTargetMs of latency given in
    // microseconds.
    if (const int code = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, audio_rate, 1,
                                            kTargetMs * 1000);
        code < 0) {
        snd_pcm_close(pcm);
        return ended(std::string("sortie son indisponible (") + snd_strerror(code) + ")");
    }
    while (!stop.load() && !queue->finished()) {
        pollfd wait{queue->wake_fd(), POLLIN, 0};
        // Blocks until the queue signals a block or a wake; an interrupted poll is simply
        // repeated.
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR) break;
        queue->clear_wake();
        while (BlockPtr block = queue->pop()) {
            const auto samples = scaled(*block);
            snd_pcm_sframes_t written = snd_pcm_writei(pcm, samples.data(), samples.size());
            // An underrun (-EPIPE): the device is prepared again and the fragment is written once
            // more.
            if (written == -EPIPE) {
                (void)snd_pcm_prepare(pcm);
                written = snd_pcm_writei(pcm, samples.data(), samples.size());
            }
            // -EAGAIN: the device is full; the fragment is dropped rather than waited for.
            if (written < 0 && written != -EAGAIN && written != -EPIPE) {
                ended(std::string("sortie son perdue (") + snd_strerror(static_cast<int>(written)) + ")");
                snd_pcm_close(pcm);
                return;
            }
        }
    }
    snd_pcm_close(pcm);
}

} // namespace korvane
