/*
 * Reads a recording back into one vector of 16-bit samples and a map of its Vorbis-comment tags,
 * so the tests can check what was written. decode_flac runs libFLAC's file decoder with three
 * callbacks that all write into the Decoded passed as client data, while decode_opus pulls PCM
 * from opusfile in a loop. Both send each "NAME=value" comment through add_tag. Failure never
 * throws: opened stays false when the file cannot be opened, and errors turns true when the
 * decoder complained. strongest_frequency then runs one Goertzel filter per grid frequency and
 * keeps the frequency with the most power.
 */
#include "decoded.hpp"

#include <cmath>

#include <FLAC/stream_decoder.h>
#include <opus/opusfile.h>

namespace korvane::testing {

namespace {

// Splits at the first '=', so a value may itself contain '='. An entry without '=' is dropped, and
// a name seen twice keeps its later value.
void add_tag(Decoded &out, const std::string &entry) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) return;
    out.tags[entry.substr(0, equals)] = entry.substr(equals + 1);
}

} // namespace

Decoded decode_flac(const std::string &path) {
    Decoded out;
    FLAC__StreamDecoder *decoder = FLAC__stream_decoder_new();
    // libFLAC passes only STREAMINFO to the metadata callback unless asked, so without this no tag
    // would reach it.
    FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    const auto write = [](const FLAC__StreamDecoder *, const FLAC__Frame *frame, const FLAC__int32 *const buffer[],
                          void *user) {
        auto *d = static_cast<Decoded *>(user);
        // The rate is read from every frame header, so the last decoded frame sets it.
        d->rate = frame->header.sample_rate;
        // Only channel 0 is read, so a stereo file gives its first channel. The cast assumes
        // 16-bit samples.
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            d->samples.push_back(static_cast<std::int16_t>(buffer[0][i]));
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto metadata = [](const FLAC__StreamDecoder *, const FLAC__StreamMetadata *block, void *user) {
        auto *d = static_cast<Decoded *>(user);
        if (block->type != FLAC__METADATA_TYPE_VORBIS_COMMENT) return;
        const auto &comments = block->data.vorbis_comment;
        for (unsigned i = 0; i < comments.num_comments; ++i)
            add_tag(*d, std::string(reinterpret_cast<const char *>(comments.comments[i].entry),
                                    comments.comments[i].length));
    };
    const auto error = [](const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *user) {
        static_cast<Decoded *>(user)->errors = true;
    };
    // &out is the client data every callback casts back to Decoded. If init fails, opened stays
    // false, nothing is decoded, and the decoder is still deleted below.
    if (FLAC__stream_decoder_init_file(decoder, path.c_str(), write, metadata, error, &out) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        out.opened = true;
        if (!FLAC__stream_decoder_process_until_end_of_stream(decoder)) out.errors = true;
    }
    FLAC__stream_decoder_delete(decoder);
    return out;
}

Decoded decode_opus(const std::string &path) {
    Decoded out;
    int error = 0;
    OggOpusFile *file = op_open_file(path.c_str(), &error);
    if (file == nullptr) return out;
    out.opened = true;
    // opusfile always outputs 48 kHz, whatever rate the encoder was given, so the rate is fixed
    // here rather than read.
    out.rate = 48'000;
    if (const OpusTags *tags = op_tags(file, -1))
        for (int i = 0; i < tags->comments; ++i)
            add_tag(out, std::string(tags->user_comments[i], static_cast<std::size_t>(tags->comment_lengths[i])));
    // 5760 samples is the longest Opus packet per channel at 48 kHz (120 ms), doubled for room for
    // two channels.
    std::vector<opus_int16> buffer(5760 * 2);
    for (;;) {
        const int read = op_read(file, buffer.data(), static_cast<int>(buffer.size()), nullptr);
        // OP_HOLE marks a gap in the stream that reading can go past, so it is counted as an error
        // and reading goes on. Any other negative value stops the loop.
        if (read == OP_HOLE) {
            out.errors = true;
            continue;
        }
        if (read < 0) {
            out.errors = true;
            break;
        }
        if (read == 0) break;
        // op_read returns samples per channel, so copying `read` values is whole only for a mono
        // stream.
        out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + read);
    }
    op_free(file);
    return out;
}

// The grid holds 157 frequencies ((4000 - 100) / 25 + 1), each needing a full pass over the
// samples. The strict '>' keeps the lower frequency on a tie. Empty samples give power 0
// everywhere, so the result is 100.
double strongest_frequency(const std::vector<std::int16_t> &samples, unsigned rate) {
    double best = 0;
    double best_power = -1;
    for (double f = 100; f <= 4000; f += 25) {
        // Goertzel's filter at f.
        const double k = 2.0 * std::cos(2.0 * 3.141592653589793 * f / rate);
        double s1 = 0;
        double s2 = 0;
        for (const std::int16_t x : samples) {
            const double s = x + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // This is the squared magnitude of the filter's bin at f, not normalised. It is only
        // compared between frequencies of the same samples.
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (power > best_power) {
            best_power = power;
            best = f;
        }
    }
    return best;
}

} // namespace korvane::testing
