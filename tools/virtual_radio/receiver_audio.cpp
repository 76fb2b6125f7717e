/*
 * Turns the dial state into receiver audio and plays it through the sound server. ReceiverSound
 * synthesises the audio: band noise, plus a tone when tone_of places a CW carrier inside the
 * passband, plus the looped voice when an AM station in known_signals() is tuned in AM.
 * ReceiverAudioOutput::start launches a thread whose run connects, finds or loads a null sink, and
 * opens a stream. start waits on the started_ promise until run reports that playback began or why
 * it failed. The stream's write callback asks tuned_ for the VFO and has the ReceiverSound fill
 * each request. On stop, the destructor ends the loop, and a module that run loaded is unloaded.
 */
#include "virtual_radio/receiver_audio.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/pulse_loop.hpp"
#include "virtual_radio/scope_model.hpp"

namespace korvane::tools {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kNoiseLevel = 900.0; // about -31 dBFS of band noise
constexpr double kToneLevel = 9000.0; // about -11 dBFS
// Scales the raw 16-bit voice samples so they sit below full scale once noise is added.
constexpr double kVoiceGain = 0.6;

// Filter widths as the virtual radio keeps them (FIL1..FIL3).
unsigned passband(std::uint8_t mode, std::uint8_t filter) {
    static constexpr unsigned ssb[] = {3000, 2400, 1800};
    static constexpr unsigned cw[] = {1200, 500, 250};
    static constexpr unsigned am[] = {9000, 6000, 3000};
    static constexpr unsigned fm[] = {15000, 10000, 7000};
    // A filter number outside 1..3 falls back to the widest width, FIL1.
    const unsigned i = filter >= 1 && filter <= 3 ? filter - 1u : 0u;
    if (mode == 0x03 || mode == 0x07) return cw[i];
    if (mode == 0x02) return am[i];
    if (mode == 0x05) return fm[i];
    return ssb[i];
}

// A warble with syllables, for a machine without espeak-ng.
std::vector<std::int16_t> warble() {
    // Three seconds at receiver_rate, looped by render. The pitch glides between 140 and 220 Hz,
    // and each syllable is a rectified 3.5 Hz sine. The peak of 12000 × 1.4 = 16800 stays inside
    // int16.
    std::vector<std::int16_t> out(receiver_rate * 3);
    double phase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / receiver_rate;
        const double pitch = 180.0 + 40.0 * std::sin(t * 3.1);
        // The phase is accumulated rather than computed as pitch × t, so the gliding pitch does
        // not jump.
        phase += kTwoPi * pitch / receiver_rate;
        const double syllable = std::max(0.0, std::sin(t * kTwoPi * 3.5));
        out[i] = static_cast<std::int16_t>(12000.0 * syllable * (std::sin(phase) + 0.4 * std::sin(3 * phase)));
    }
    return out;
}

// The samples of a 16-bit mono WAV, at 48 kHz (linear resampling).
std::vector<std::int16_t> wav_at_48k(const std::vector<unsigned char> &wav) {
    // Anything shorter than a canonical 44-byte header, or not starting with RIFF, gives an empty
    // result. spoken_voice then falls back on its pause-only check.
    if (wav.size() < 44 || std::memcmp(wav.data(), "RIFF", 4) != 0) return {};
    std::uint32_t rate = 0;
    // Chunks start after the 12-byte RIFF/WAVE header. Each chunk has a 4-byte id followed by a
    // little-endian 32-bit size.
    std::size_t at = 12;
    std::vector<std::int16_t> samples;
    while (at + 8 <= wav.size()) {
        const std::uint32_t size =
            wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | static_cast<std::uint32_t>(wav[at + 7]) << 24;
        // The sample rate sits 4 bytes into the fmt body, after the format tag and channel count.
        // The samples are read as 16-bit mono, whatever fmt says.
        if (std::memcmp(&wav[at], "fmt ", 4) == 0 && at + 16 <= wav.size())
            rate =
                wav[at + 12] | wav[at + 13] << 8 | wav[at + 14] << 16 | static_cast<std::uint32_t>(wav[at + 15]) << 24;
        if (std::memcmp(&wav[at], "data", 4) == 0) {
            // espeak-ng writing to a pipe leaves the size unknown (0 or all ones): the rest is the data.
            const std::size_t end = size == 0 || size == 0xFFFFFFFFu ? wav.size() : std::min(wav.size(), at + 8 + size);
            for (std::size_t i = at + 8; i + 1 < end; i += 2)
                samples.push_back(static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8));
            break;
        }
        // Chunks are padded to an even length, so an odd size skips one more byte.
        at += 8 + size + (size & 1);
    }
    if (rate == 0 || samples.empty()) return {};
    std::vector<std::int16_t> out;
    // Step through the input at rate/48000 per output sample. For 22050 Hz the step is 0.459375,
    // so each input sample yields about 2.18 outputs, blended linearly between neighbours.
    const double step = static_cast<double>(rate) / receiver_rate;
    for (double x = 0; x + 1 < static_cast<double>(samples.size()); x += step) {
        const auto i = static_cast<std::size_t>(x);
        const double f = x - static_cast<double>(i);
        out.push_back(static_cast<std::int16_t>(samples[i] * (1 - f) + samples[i + 1] * f));
    }
    return out;
}

} // namespace

ReceiverSound::ReceiverSound(std::uint32_t seed) : random_(seed), voice_(warble()) {}

void ReceiverSound::set_voice(std::vector<std::int16_t> voice) {
    // An empty voice is ignored, so voice_ is never empty and render's modulo never divides by
    // zero.
    if (voice.empty()) return;
    voice_ = std::move(voice);
    // Restarts playback from the new voice's beginning, since the old position may be past its
    // end.
    voice_at_ = 0;
}

std::optional<double> ReceiverSound::tone_of(const VfoState &vfo, std::uint64_t carrier_hz) {
    // Offset of the carrier from the dial, positive when the carrier is above. Example: dial
    // 14,200,000 in USB with FIL2 (2400 Hz) and a carrier at 14,201,000 gives offset 1000, heard
    // as a 1000 Hz tone.
    const double offset = static_cast<double>(carrier_hz) - static_cast<double>(vfo.frequency);
    const double width = passband(vfo.mode, vfo.filter);
    switch (vfo.mode) {
    case 0x00: // LSB
        // A lower-sideband carrier is heard only when it sits 100 Hz to 100 Hz + width below the
        // dial. The tone is that distance.
        if (-offset >= 100.0 && -offset <= 100.0 + width) return -offset;
        return std::nullopt;
    case 0x03: // CW, CW-R: the carrier at the dial gives the pitch
    case 0x07: {
        const double tone = cw_pitch_hz + (vfo.mode == 0x03 ? offset : -offset);
        // Example: CW with FIL2 (500 Hz) and a carrier 100 Hz above the dial gives 700 Hz. That is
        // within 250 Hz of the 600 Hz pitch, so it is heard. CW-R (0x07) mirrors the offset,
        // giving 500 Hz.
        if (std::fabs(tone - cw_pitch_hz) <= width / 2.0 && tone > 0) return tone;
        return std::nullopt;
    }
    case 0x01: // USB, and the data modes
    case 0x04:
    case 0x08:
        if (offset >= 100.0 && offset <= 100.0 + width) return offset;
        return std::nullopt;
    default: return std::nullopt; // AM and FM: a carrier alone is silent
    }
}

void ReceiverSound::render(const VfoState &vfo, std::span<std::int16_t> stereo) {
    // What is heard here: a CW carrier's tone, or an AM broadcast's voice.
    std::optional<double> tone;
    bool voice = false;
    // Only stations within 20 kHz of the dial are considered. The first CW carrier that tone_of
    // accepts sets the tone. Later CW carriers are tried only while none has been heard.
    for (const KnownSignal &s : known_signals()) {
        const double distance = std::fabs(static_cast<double>(s.hz) - static_cast<double>(vfo.frequency));
        if (distance > 20'000.0) continue;
        if (s.kind == KnownSignal::Kind::Cw && !tone) tone = tone_of(vfo, s.hz);
        // In AM, a broadcast is heard when within half the filter width, e.g. 4500 Hz with FIL1.
        if (s.kind == KnownSignal::Kind::Am && vfo.mode == 0x02 && distance <= passband(vfo.mode, vfo.filter) / 2.0)
            voice = true;
    }
    // Frames are written in left/right pairs. An odd trailing sample is left as the caller gave
    // it.
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        // Noise through a gentle low-pass, as a receiver's audio filter leaves it.
        noise_state_ = 0.7 * noise_state_ + 0.3 * noise_(random_);
        double sample = kNoiseLevel * noise_state_;
        if (tone) {
            // phase_ persists across calls, so the tone continues seamlessly from one buffer to
            // the next. Wrapping at 2π keeps the double precise over long runs.
            phase_ = std::fmod(phase_ + kTwoPi * *tone / receiver_rate, kTwoPi);
            sample += kToneLevel * std::sin(phase_);
        }
        if (voice) {
            sample += kVoiceGain * voice_[voice_at_];
            // voice_at_ also persists, so the broadcast loops rather than restarting on each
            // buffer.
            voice_at_ = (voice_at_ + 1) % voice_.size();
        }
        // Clamped before rounding, so noise, tone and voice peaks adding up cannot wrap around in
        // the int16 cast.
        const auto out = static_cast<std::int16_t>(std::lround(std::clamp(sample, -32768.0, 32767.0)));
        stereo[i] = out;
        stereo[i + 1] = out;
    }
}

std::vector<std::int16_t> spoken_voice() {
    std::FILE *pipe = ::popen("espeak-ng -v fr -s 150 --stdout \"Ici Radio Zorvalia, sur neuf mégahertz quatre cent "
                              "vingt. Vous écoutez les nouvelles du soir.\" 2>/dev/null",
                              "r");
    if (pipe == nullptr) return {};
    std::vector<unsigned char> wav;
    unsigned char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        wav.insert(wav.end(), chunk, chunk + n);
    ::pclose(pipe);
    // An empty or unreadable pipe output gives an empty vector here. The size check below then
    // turns that into an empty result.
    auto voice = wav_at_48k(wav);
    // A pause between two identifications.
    voice.resize(voice.size() + receiver_rate / 2, 0);
    // Only the half second of silence was added when espeak-ng produced nothing, so that case
    // returns empty. set_voice then keeps the warble.
    return voice.size() > receiver_rate / 2 ? voice : std::vector<std::int16_t>{};
}

tl::expected<std::unique_ptr<ReceiverAudioOutput>, std::string>
ReceiverAudioOutput::start(std::string sink, std::function<VfoState()> tuned, bool speak) {
    // Built with new because the constructor is private to the class.
    auto output = std::unique_ptr<ReceiverAudioOutput>(new ReceiverAudioOutput());
    output->tuned_ = std::move(tuned);
    ReceiverAudioOutput *self = output.get();
    auto started = output->started_.get_future();
    // The thread gets a raw pointer. The unique_ptr keeps the object alive, and the destructor
    // joins the thread before members go away.
    output->thread_ = std::thread([self, sink = std::move(sink), speak] { self->run(sink, speak); });
    // Until it plays or gives up.
    if (std::string error = started.get(); !error.empty()) {
        // run has already returned after calling fail, so this join does not block for long.
        // Returning drops the object, whose destructor finds the thread no longer joinable.
        output->thread_.join();
        return tl::unexpected(error);
    }
    return output;
}

ReceiverAudioOutput::~ReceiverAudioOutput() {
    // The loop wakes at least every few tens of milliseconds to feed the stream, and sees the flag then.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

void ReceiverAudioOutput::run(std::string sink, bool speak) {
    PulseLoop pulse("Korvane - IC-7300 virtuel");
    pulse.watch_stop(&stop_);
    // Each early return in run goes through fail. The promise is set exactly once on every path:
    // with a reason here, or with an empty string once playing.
    const auto fail = [&](std::string why) { started_.set_value(why.empty() ? "erreur inconnue" : why); };
    std::string error;
    if (!pulse.connect(error)) return fail("serveur de son injoignable (" + error + ")");
    // The virtual sound card: a null sink made for the run, when the server has none of that name.
    std::uint32_t module = PA_INVALID_INDEX;
    struct Lookup {
        bool exists = false;
        bool listed = false;
    } found;
    bool &exists = found.exists;
    bool &listed = found.listed;
    // The sink info callback runs once per match and then once with eol set, so listed marks the
    // end of the answer. Match or not, exists stays false when nothing was found.
    pa_operation *lookup = pa_context_get_sink_info_by_name(
        pulse.context(), sink.c_str(),
        [](pa_context *, const pa_sink_info *info, int eol, void *user) {
            auto *f = static_cast<Lookup *>(user);
            if (info != nullptr) f->exists = true;
            if (eol != 0) f->listed = true;
        },
        &found);
    if (lookup != nullptr) {
        (void)pulse.run_until([&] { return listed; }, std::chrono::milliseconds(2000));
        pa_operation_unref(lookup);
    }
    if (!exists) {
        bool loaded = false;
        const std::string arguments =
            "sink_name=" + sink + " rate=48000 channels=2 sink_properties=device.description=IC-7300-virtuel";
        struct Load {
            std::uint32_t *module;
            bool *loaded;
        } load{&module, &loaded};
        pa_operation *op = pa_context_load_module(
            pulse.context(), "module-null-sink", arguments.c_str(),
            [](pa_context *, std::uint32_t index, void *user) {
                auto *l = static_cast<Load *>(user);
                *l->module = index;
                *l->loaded = true;
            },
            &load);
        if (op != nullptr) {
            (void)pulse.run_until([&] { return loaded; }, std::chrono::milliseconds(2000));
            pa_operation_unref(op);
        }
        // The load callback can report PA_INVALID_INDEX on failure, and a timeout leaves module
        // unchanged. Both are treated as failure.
        if (module == PA_INVALID_INDEX) return fail("carte son virtuelle « " + sink + " » impossible à créer");
    }

    // Uses the default seed, so the noise is the same on every run.
    ReceiverSound sound;
    if (speak) sound.set_voice(spoken_voice());
    const pa_sample_spec spec{PA_SAMPLE_S16LE, receiver_rate, 2};
    pa_stream *stream = pa_stream_new(pulse.context(), "Récepteur virtuel", &spec, nullptr);
    struct Feed {
        ReceiverSound *sound;
        ReceiverAudioOutput *self;
        std::vector<std::int16_t> buffer;
    } feed{&sound, this, {}};
    pa_stream_set_write_callback(
        stream,
        [](pa_stream *s, std::size_t bytes, void *user) {
            auto *f = static_cast<Feed *>(user);
            // Rounds the requested bytes down to whole stereo frames of 16-bit samples. For
            // example, 7682 bytes gives 3841 samples, which becomes 3840.
            f->buffer.resize(bytes / sizeof(std::int16_t) / 2 * 2);
            // tuned_ is asked on every request, so a dial change is heard from the next buffer on.
            f->sound->render(f->self->tuned_(), f->buffer);
            pa_stream_write(s, f->buffer.data(), f->buffer.size() * sizeof(std::int16_t), nullptr, 0, PA_SEEK_RELATIVE);
        },
        &feed);
    // 20 ms of buffer: the sink's monitor follows the dial closely.
    const std::uint32_t target = receiver_rate / 50 * 4;
    // target is 48000/50 frames × 4 bytes = 3840 bytes, used as tlength. The (uint32_t)-1 fields
    // let the server choose the other sizes.
    const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), target, static_cast<std::uint32_t>(-1),
                                    static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
    if (stream == nullptr ||
        pa_stream_connect_playback(stream, sink.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
        return fail("lecture vers « " + sink + " » impossible (" + pulse.error_text() + ")");
    // From here on, start returns and the caller owns a playing output.
    started_.set_value({});
    // Runs until the destructor sets stop_, the connection drops, or the stream leaves a good
    // state.
    while (!stop_.load() && pulse.ready()) {
        if (!pulse.iterate()) break;
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) break;
    }
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    // Only a sink loaded by this run is removed. An existing sink keeps module at
    // PA_INVALID_INDEX.
    if (module != PA_INVALID_INDEX) {
        bool done = false;
        pa_operation *op = pa_context_unload_module(
            pulse.context(), module, [](pa_context *, int, void *user) { *static_cast<bool *>(user) = true; }, &done);
        if (op != nullptr) {
            pulse.watch_stop(nullptr); // the removal is awaited even though the end was asked for
            (void)pulse.run_until([&] { return done; }, std::chrono::milliseconds(1000));
            pa_operation_unref(op);
        }
    }
}

} // namespace korvane::tools
