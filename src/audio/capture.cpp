/*
 * Runs one capture thread that picks a source, reads 16-bit stereo frames from a PulseAudio stream
 * or an ALSA PCM, mixes them to mono blocks numbered by sample position, and publishes them
 * through the BlockFanOut. Impl is shared between the Capture and its thread, so the thread may
 * outlive the Capture when a card holds it past the join deadline. A stop goes through an atomic
 * flag and, for PulseAudio, a wakeup of the loop registered under the mutex. Each return path of
 * the thread ends in finish(), which ends the readers and sends CaptureEnded. list_sound_sources
 * asks the server for sources and falls back to the ALSA cards.
 */
#include "audio/capture.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

#include <alsa/asoundlib.h>

#include "audio/codec_walk.hpp"
#include "audio/pcm_open.hpp"
#include "audio/pulse_loop.hpp"

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// One stereo frame: two 16-bit samples, 4 bytes.
constexpr std::size_t kFrameBytes = 2 * sizeof(std::int16_t);

std::string source_vanished_text(const std::string &detail) { return "source audio disparue (" + detail + ")"; }
std::string server_problem(const std::string &error) {
    // Keeps the prefix from being doubled when the error text already names the server.
    return error.starts_with("le serveur") ? error : "serveur de son : " + error;
}
std::string silence_text(std::chrono::milliseconds limit) {
    // Whole seconds, truncated: 4000 ms gives "4 s", 2500 ms gives "2 s".
    return "la source audio ne fournit plus de son depuis " + std::to_string(limit.count() / 1000) + " s";
}

// The ALSA cards, as a list of choices and for the automatic one.
std::vector<SoundSource> alsa_cards(const fs::path &sysfs_root) {
    std::vector<SoundSource> cards;
    int card = -1;
    // snd_card_next starts from -1 and sets the card to -1 once no card is left.
    while (snd_card_next(&card) >= 0 && card >= 0) {
        char *name = nullptr;
        std::string description = "carte " + std::to_string(card);
        // snd_card_get_name allocates the name, so it is released with free() once copied.
        if (snd_card_get_name(card, &name) >= 0 && name != nullptr) {
            description = std::string(name) + " (carte " + std::to_string(card) + ")";
            std::free(name);
        }
        const fs::path dir = sysfs_root / "class" / "sound" / ("card" + std::to_string(card));
        std::ifstream id_file(dir / "id");
        std::string id;
        std::getline(id_file, id);
        SoundSource source;
        source.backend = SoundBackend::Alsa;
        // The card id from sysfs gives a name that keeps naming the same card when numbers change
        // ("plughw:CARD=CODEC,DEV=0"); with no id it falls back to the number ("plughw:2,0").
        // plughw lets ALSA convert format and rate.
        source.name = id.empty() ? "plughw:" + std::to_string(card) + ",0" : "plughw:CARD=" + id + ",DEV=0";
        source.description = description;
        source.alsa_card = card;
        std::error_code error;
        const fs::path device = fs::canonical(dir / "device", error);
        // Written like the server's sysfs paths, relative to the canonical sysfs root with a
        // leading slash; left empty when the device link does not resolve.
        if (!error) source.sysfs_path = "/" + device.lexically_relative(fs::canonical(sysfs_root, error)).string();
        cards.push_back(std::move(source));
    }
    return cards;
}

} // namespace

struct Capture::Impl {
    CaptureRequest request;
    std::shared_ptr<BlockFanOut> readers;
    AudioEventSink events;
    std::atomic<bool> stop{false};
    std::mutex mutex; // guards `loop` between the thread and stop(), and `stop_why`
    PulseLoop *loop = nullptr;
    std::string stop_why;
    // Frames published since the start; each block's first_sample is taken from it.
    std::uint64_t next_sample = 0;
    std::vector<std::int16_t> pending; // stereo samples of a frame cut across two reads

    void run();
    void run_pulse(PulseLoop &loop, const SoundSource &source);
    void run_alsa(const std::string &device, const std::string &description);
    void publish(const std::int16_t *stereo, std::size_t frames);
    std::string stopped_why() {
        std::lock_guard lock(mutex);
        return stop_why;
    }
    void finish(std::string why, bool needs_choice = false) {
        // Stopped on purpose: nothing to say to the UI; the readers hear why their source was taken away.
        if (stop.load()) {
            readers->end(stopped_why());
            events.send(audio_event::CaptureEnded{{}, false, request.number});
            return;
        }
        readers->end(why);
        events.send(audio_event::CaptureEnded{std::move(why), needs_choice, request.number});
    }
    void request_stop(const std::string &why) {
        std::lock_guard lock(mutex);
        // Only the first stop's reason is kept. The loop is woken under the mutex so Forget cannot
        // clear the pointer while it is in use.
        if (!stop.load()) stop_why = why;
        stop.store(true);
        if (loop != nullptr) loop->wakeup();
    }
};

Capture::Capture(CaptureRequest request, std::shared_ptr<BlockFanOut> readers, AudioEventSink events)
    : readers_(std::move(readers)), impl_(std::make_shared<Impl>()) {
    impl_->request = std::move(request);
    impl_->readers = readers_;
    impl_->events = std::move(events);
    // The lambda holds its own reference to Impl, so the thread keeps its state even after the
    // Capture is destroyed.
    thread_ = BoundedThread([impl = impl_] { impl->run(); });
}

Capture::~Capture() {
    stop();
    end_until(BoundedThread::Clock::now() + BoundedThread::stop_limit);
}

void Capture::stop(const std::string &why) { impl_->request_stop(why); }

// The readers are ended whether or not the join succeeded; since BlockFanOut::end keeps only its
// first call, a later finish() from the thread changes nothing for them.
void Capture::end_until(BoundedThread::Clock::time_point deadline) {
    (void)thread_.join_until(deadline);
    // A thread still held by its sound card: its readers are told now; the end it gives later changes nothing.
    readers_->end(impl_->stopped_why());
}

void Capture::Impl::publish(const std::int16_t *stereo, std::size_t frames) {
    if (frames == 0) return;
    auto block = std::make_shared<AudioBlock>();
    // Numbering is in frames: after two blocks of 960 frames the next starts at 1920.
    block->first_sample = next_sample;
    block->samples = mix_to_mono(std::span(stereo, frames * 2));
    next_sample += frames;
    readers->publish(block);
}

void Capture::Impl::run() {
    const auto choice = read_source_setting(request.source);
    // A stored ALSA choice skips the sound server entirely.
    if (choice && choice->backend == SoundBackend::Alsa) return run_alsa(choice->name, choice->name);

    PulseLoop pulse("Korvane - réception");
    pulse.watch_stop(&stop);
    {
        std::lock_guard lock(mutex);
        // Registered so request_stop() can wake the loop; Forget clears it on every return, before
        // pulse is destroyed.
        loop = &pulse;
    }
    struct Forget {
        Impl &impl;
        ~Forget() {
            std::lock_guard lock(impl.mutex);
            impl.loop = nullptr;
        }
    } forget{*this};

    std::string error;
    const bool server = pulse.connect(error);
    if (stop.load()) return finish({});
    // A connect failure other than "no server" is reported as is; with no server, an explicit
    // choice fails while the automatic one falls back to ALSA on the radio's card.
    if (!server && !pulse.no_server()) return finish(server_problem(error));
    if (!server) {
        if (choice) return finish("serveur de son injoignable (" + error + ")");
        // No server: the radio's card is opened through ALSA.
        const CodecSearch codec = find_radio_codec(request.port, request.sysfs_root);
        if (!codec.card) return finish("carte son de la radio introuvable : " + codec.problem, true);
        return run_alsa("plughw:CARD=" + codec.card->id + ",DEV=0",
                        codec.card->id + " (carte " + std::to_string(codec.card->card) + ")");
    }
    std::vector<SoundSource> sources;
    if (!pulse.sources(sources, error)) return finish("serveur de son : " + error);
    std::optional<SoundSource> source;
    // An explicit choice must appear in the list by exact name; if several match, the last is
    // kept. needs_choice asks the UI for a new choice.
    if (choice) {
        for (const SoundSource &s : sources)
            if (s.name == choice->name) source = s;
        if (!source) return finish("source audio « " + choice->name + " » absente", true);
    } else {
        const CodecSearch codec = find_radio_codec(request.port, request.sysfs_root);
        if (!codec.card) return finish("carte son de la radio introuvable : " + codec.problem, true);
        source = codec_source(sources, *codec.card);
        if (!source)
            return finish("la carte son de la radio (carte " + std::to_string(codec.card->card) +
                              ") n'est pas une source du serveur de son",
                          true);
    }
    run_pulse(pulse, *source);
}

namespace {
// Callbacks are detached before disconnecting, so none can reach the stack-held Reading once
// run_pulse returns.
struct PulseStream {
    pa_stream *stream = nullptr;
    ~PulseStream() {
        if (stream == nullptr) return;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};
} // namespace

void Capture::Impl::run_pulse(PulseLoop &pulse, const SoundSource &source) {
    // Signed 16-bit little-endian, two channels, at audio_rate.
    const pa_sample_spec spec{PA_SAMPLE_S16LE, audio_rate, 2};
    PulseStream holder;
    holder.stream = pa_stream_new(pulse.context(), "Récepteur de l'IC-7300", &spec, nullptr);
    if (holder.stream == nullptr) return finish("serveur de son : " + pulse.error_text());

    struct Reading {
        Impl *impl;
        Clock::time_point last_data = Clock::now();
        bool failed = false;
        bool started = false;
    } reading{this};

    pa_stream_set_state_callback(
        holder.stream,
        [](pa_stream *s, void *user) {
            auto *r = static_cast<Reading *>(user);
            const auto state = pa_stream_get_state(s);
            if (state == PA_STREAM_READY) r->started = true;
            if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) r->failed = true;
        },
        &reading);
    pa_stream_set_read_callback(
        holder.stream,
        [](pa_stream *s, std::size_t, void *user) {
            auto *r = static_cast<Reading *>(user);
            Impl &impl = *r->impl;
            // Drains every readable fragment into pending. A null data pointer with bytes is a
            // hole in the stream and is filled with zeros.
            while (pa_stream_readable_size(s) > 0) {
                const void *data = nullptr;
                std::size_t bytes = 0;
                // What was already gathered stays in pending and is published on a later call.
                if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
                const std::size_t before = impl.pending.size();
                impl.pending.resize(before + bytes / sizeof(std::int16_t));
                if (data != nullptr)
                    std::memcpy(impl.pending.data() + before, data,
                                bytes / sizeof(std::int16_t) * sizeof(std::int16_t));
                else
                    std::fill(impl.pending.begin() + static_cast<std::ptrdiff_t>(before), impl.pending.end(), 0);
                // The fragment is released only after it is copied; without this the same data
                // would be peeked again.
                pa_stream_drop(s);
            }
            // Only whole frames are published: 1921 pending samples give 960 frames, and one
            // sample waits for the next read.
            const std::size_t frames = impl.pending.size() / 2;
            impl.publish(impl.pending.data(), frames);
            impl.pending.erase(impl.pending.begin(), impl.pending.begin() + static_cast<std::ptrdiff_t>(frames * 2));
            if (frames > 0) r->last_data = Clock::now();
        },
        &reading);

    // Asks the server for fragments of capture_fragment_samples frames: 960 frames give 3840
    // bytes. The -1 fields leave the other sizes to the server.
    const auto fragment = static_cast<std::uint32_t>(capture_fragment_samples * kFrameBytes);
    const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                    static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), fragment};
    // Never moved to another source when this one goes: the recording would go on from the wrong radio.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(holder.stream, source.name.c_str(), &attributes, flags) < 0)
        return finish("source audio « " + source.description + " » : " + pulse.error_text());

    bool silent = false;
    // Checked every 500 ms, so silence is seen up to half a second after the limit.
    PulseTicker watch(pulse.api(), std::chrono::milliseconds(500), [&] {
        if (Clock::now() - reading.last_data >= request.silence_limit) silent = true;
    });
    bool announced = false;
    while (!stop.load() && !reading.failed && !silent && pulse.ready()) {
        // The silence clock restarts when the stream is ready, so connection time never counts as
        // silence. CaptureStarted is sent once.
        if (reading.started && !announced) {
            announced = true;
            reading.last_data = Clock::now();
            events.send(audio_event::CaptureStarted{source, request.number});
        }
        if (!pulse.iterate()) break;
    }
    // Stop is checked first, so a deliberate stop is never reported as a failure; then silence, a
    // lost server, and otherwise the stream's own failure.
    if (stop.load()) return finish({});
    if (silent) return finish(silence_text(request.silence_limit));
    if (!pulse.ready()) return finish("serveur de son perdu (" + pulse.error_text() + ")");
    return finish(source_vanished_text(source.description));
}

void Capture::Impl::run_alsa(const std::string &device, const std::string &description) {
    // A stop during the open gives an empty reason, not a busy card.
    auto opened = open_pcm(device, SND_PCM_STREAM_CAPTURE, request.open_limit, &stop);
    if (!opened) {
        if (stop.load()) return finish({});
        return finish("carte son « " + description + " » : " + opened.error().why);
    }
    snd_pcm_t *pcm = *opened;
    // Closes the PCM on every return from here on.
    struct Close {
        snd_pcm_t *pcm;
        ~Close() { snd_pcm_close(pcm); }
    } close{pcm};
    // The 1 allows resampling; the latency is four fragments in microseconds: 20 ms fragments give
    // 80000 µs.
    int code = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, audio_rate, 1,
                                  4 * capture_fragment_ms * 1000);
    if (code < 0) return finish("carte son « " + description + " » : " + snd_strerror(code));
    // snd_pcm_start returns -EBADFD when the PCM is not in the prepared state, and that case is
    // accepted.
    if ((code = snd_pcm_start(pcm)) < 0 && code != -EBADFD)
        return finish("carte son « " + description + " » : " + snd_strerror(code));

    SoundSource source;
    source.backend = SoundBackend::Alsa;
    source.name = device;
    source.description = description;
    events.send(audio_event::CaptureStarted{source, request.number});
    std::vector<std::int16_t> buffer(capture_fragment_samples * 2);
    auto last_data = Clock::now();
    while (!stop.load()) {
        // A fragment arrives every 20 ms; the time-out only bounds how late a stop is seen (within a stop's limit).
        code = snd_pcm_wait(pcm, 100);
        // Zero means the 100 ms wait ran out with no data.
        if (code == 0) {
            if (Clock::now() - last_data >= request.silence_limit) return finish(silence_text(request.silence_limit));
            continue;
        }
        // A negative wait result goes through the same error handling as a failed read.
        const snd_pcm_sframes_t frames = code < 0 ? code : snd_pcm_readi(pcm, buffer.data(), capture_fragment_samples);
        // Opened non-blocking: less than a fragment is there yet.
        if (frames == -EAGAIN) {
            if (Clock::now() - last_data >= request.silence_limit) return finish(silence_text(request.silence_limit));
            continue;
        }
        // An overrun (-EPIPE) or a suspend (-ESTRPIPE) is recovered silently and the PCM
        // restarted; a failed recovery leaves the loop and ends as a vanished source.
        if (frames == -EPIPE || frames == -ESTRPIPE) {
            if (snd_pcm_recover(pcm, static_cast<int>(frames), 1) < 0) break;
            (void)snd_pcm_start(pcm);
            continue;
        }
        if (frames < 0)
            return finish(source_vanished_text(description + " : " + snd_strerror(static_cast<int>(frames))));
        if (frames > 0) last_data = Clock::now();
        // A zero-frame read publishes nothing, since publish() returns early on zero.
        publish(buffer.data(), static_cast<std::size_t>(frames));
    }
    if (stop.load()) return finish({});
    return finish(source_vanished_text(description));
}

audio_event::SourcesListed list_sound_sources(const fs::path &sysfs_root, const std::atomic<bool> *stop) {
    audio_event::SourcesListed listed;
    PulseLoop pulse("Korvane - sources");
    pulse.watch_stop(stop);
    std::string error;
    // When either the connection or the listing fails, `error` holds the reason and the ALSA cards
    // replace anything already listed.
    if (pulse.connect(error) && pulse.sources(listed.sources, error)) return listed;
    listed.sources = alsa_cards(sysfs_root);
    listed.error = "serveur de son injoignable (" + error + ")";
    return listed;
}

} // namespace korvane
