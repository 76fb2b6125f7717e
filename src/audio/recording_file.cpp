/*
 * Turns 16-bit mono blocks into a FLAC or Ogg Opus file written through a FileOutput, behind the
 * RecordingFile interface that create_recording_file picks by format. Each encoder class owns its
 * output and gives the library callbacks that take the object itself as the user pointer. The
 * callbacks write, seek or tell on the output and keep the first system error number in error_,
 * which later calls return in place of a generic EIO. Calls run in order: create, then write and
 * sync as blocks come, then finish.
 */
#include "audio/recording_file.hpp"

#include <cerrno>
#include <optional>

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <opus/opusenc.h>

#include "audio/recording_name.hpp"

namespace korvane {

namespace {

// FLAC: the encoder writes through callbacks, so an error of the disk is the system's own error number.
class FlacFile final : public RecordingFile {
  public:
    // The constructor is private, so a FlacFile is handed out only after open succeeded; on
    // failure the unique_ptr frees whatever encoder and comments were made.
    static tl::expected<std::unique_ptr<RecordingFile>, int> create(std::unique_ptr<FileOutput> output,
                                                                    const RecordingTags &tags) {
        auto file = std::unique_ptr<FlacFile>(new FlacFile(std::move(output)));
        if (auto opened = file->open(tags); !opened) return tl::unexpected(opened.error());
        return std::unique_ptr<RecordingFile>(std::move(file));
    }
    ~FlacFile() override {
        if (encoder_ != nullptr) FLAC__stream_encoder_delete(encoder_);
        if (comments_ != nullptr) FLAC__metadata_object_delete(comments_);
    }

    tl::expected<void, int> write(std::span<const std::int16_t> mono) override {
        if (error_) return tl::unexpected(*error_);
        // The FLAC interleaved call takes 32-bit samples, so each block is widened into a reused
        // buffer; with one channel the count of values is the count of samples.
        wide_.assign(mono.begin(), mono.end());
        if (!FLAC__stream_encoder_process_interleaved(encoder_, wide_.data(), static_cast<unsigned>(wide_.size())))
            return tl::unexpected(error_.value_or(EIO));
        return {};
    }
    tl::expected<void, int> sync() override {
        if (error_) return tl::unexpected(*error_);
        return output_->sync();
    }
    std::uint64_t encoded_samples() const override { return encoded_; }
    tl::expected<void, int> finish() override {
        if (finished_) return {};
        finished_ = true;
        // Completes the header (length, checksum) by seeking back to it.
        const bool done = FLAC__stream_encoder_finish(encoder_) != 0;
        // The callbacks' error is checked before the encoder's result, so a seek or write refused
        // by the disk while the header is rewritten is reported with its own number.
        if (error_) return tl::unexpected(*error_);
        if (!done) return tl::unexpected(EIO);
        return output_->sync();
    }

  private:
    explicit FlacFile(std::unique_ptr<FileOutput> output) : output_(std::move(output)) {}

    tl::expected<void, int> open(const RecordingTags &tags) {
        encoder_ = FLAC__stream_encoder_new();
        comments_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (encoder_ == nullptr || comments_ == nullptr) return tl::unexpected(ENOMEM);
        for (const auto &[key, value] : vorbis_comments(tags)) {
            FLAC__StreamMetadata_VorbisComment_Entry entry{};
            if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, key.c_str(), value.c_str()) ||
                !FLAC__metadata_object_vorbiscomment_append_comment(comments_, entry, false))
                return tl::unexpected(ENOMEM);
        }
        // The encoder keeps a pointer to this array rather than a copy, so the array is a member
        // and lives as long as the encoder.
        metadata_[0] = comments_;
        FLAC__stream_encoder_set_channels(encoder_, 1);
        FLAC__stream_encoder_set_bits_per_sample(encoder_, 16);
        FLAC__stream_encoder_set_sample_rate(encoder_, 48'000);
        FLAC__stream_encoder_set_compression_level(encoder_, 5);
        FLAC__stream_encoder_set_metadata(encoder_, metadata_, 1);
        // Init already writes the stream marker and metadata through on_write, so a disk error can
        // show here; it is checked before the status.
        const auto status = FLAC__stream_encoder_init_stream(encoder_, on_write, on_seek, on_tell, nullptr, this);
        if (error_) return tl::unexpected(*error_);
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) return tl::unexpected(EIO);
        return {};
    }

    static FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder *, const FLAC__byte buffer[],
                                                   std::size_t bytes, unsigned samples, unsigned, void *user) {
        auto *self = static_cast<FlacFile *>(user);
        // Returning FATAL_ERROR stops the encoder; only the first error number is kept, so later
        // failures do not hide the cause.
        if (auto written = self->output_->write(std::span(buffer, bytes)); !written) {
            if (!self->error_) self->error_ = written.error();
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        self->encoded_ += samples; // 0 for the header and metadata
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    static FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder *, FLAC__uint64 offset, void *user) {
        auto *self = static_cast<FlacFile *>(user);
        if (auto moved = self->output_->seek(offset); !moved) {
            if (!self->error_) self->error_ = moved.error();
            return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        }
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder *, FLAC__uint64 *offset, void *user) {
        *offset = static_cast<FlacFile *>(user)->output_->tell();
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    std::unique_ptr<FileOutput> output_;
    FLAC__StreamEncoder *encoder_ = nullptr;
    FLAC__StreamMetadata *comments_ = nullptr;
    FLAC__StreamMetadata *metadata_[1] = {nullptr};
    std::vector<FLAC__int32> wide_;
    std::uint64_t encoded_ = 0;
    std::optional<int> error_;
    bool finished_ = false;
};

// Ogg Opus at about 32 kbit/s. Pages leave the encoder at least every 100 ms, so a kill loses little.
class OpusFile final : public RecordingFile {
  public:
    static tl::expected<std::unique_ptr<RecordingFile>, int> create(std::unique_ptr<FileOutput> output,
                                                                    const RecordingTags &tags) {
        auto file = std::unique_ptr<OpusFile>(new OpusFile(std::move(output)));
        if (auto opened = file->open(tags); !opened) return tl::unexpected(opened.error());
        return std::unique_ptr<RecordingFile>(std::move(file));
    }
    ~OpusFile() override {
        if (encoder_ != nullptr) ope_encoder_destroy(encoder_);
        if (comments_ != nullptr) ope_comments_destroy(comments_);
    }

    tl::expected<void, int> write(std::span<const std::int16_t> mono) override {
        if (error_) return tl::unexpected(*error_);
        // error_ is checked even when the library reports OPE_OK, because pages may go to on_write
        // during this call and a failure there is recorded only in error_.
        if (ope_encoder_write(encoder_, mono.data(), static_cast<int>(mono.size())) != OPE_OK || error_)
            return tl::unexpected(error_.value_or(EIO));
        return {};
    }
    tl::expected<void, int> sync() override {
        if (error_) return tl::unexpected(*error_);
        return output_->sync();
    }
    std::uint64_t encoded_samples() const override {
        // granule_ counts decodable samples with the look-ahead included, so the look-ahead is
        // subtracted. A page at granule 52,800 with a look-ahead of 312 gives 52,488. Until a page
        // passes the look-ahead, the result is 0.
        return granule_ > static_cast<std::uint64_t>(lookahead_) ? granule_ - static_cast<std::uint64_t>(lookahead_)
                                                                 : 0;
    }
    tl::expected<void, int> finish() override {
        if (finished_) return {};
        finished_ = true;
        if (ope_encoder_drain(encoder_) != OPE_OK || error_) return tl::unexpected(error_.value_or(EIO));
        return output_->sync();
    }

  private:
    explicit OpusFile(std::unique_ptr<FileOutput> output) : output_(std::move(output)) {}

    tl::expected<void, int> open(const RecordingTags &tags) {
        comments_ = ope_comments_create();
        if (comments_ == nullptr) return tl::unexpected(ENOMEM);
        // ENCODER is not passed on, so an Opus file carries every tag of vorbis_comments but that
        // one.
        for (const auto &[key, value] : vorbis_comments(tags))
            if (key != "ENCODER" && ope_comments_add(comments_, key.c_str(), value.c_str()) != OPE_OK)
                return tl::unexpected(ENOMEM);
        static const OpusEncCallbacks callbacks{on_write, on_close};
        int status = OPE_OK;
        // Rate 48,000, one channel and mapping family 0; `this` comes back as the user pointer of
        // on_write.
        encoder_ = ope_encoder_create_callbacks(&callbacks, this, comments_, 48'000, 1, 0, &status);
        if (encoder_ == nullptr || status != OPE_OK) return tl::unexpected(error_.value_or(EIO));
        ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(32'000));
        ope_encoder_ctl(encoder_, OPUS_SET_SIGNAL(OPUS_AUTO));
        // Pages out every 100 ms instead of every second: what a kill can cost.
        ope_encoder_ctl(encoder_, OPE_SET_DECISION_DELAY(4'800));
        // 4,800 samples is 100 ms at 48 kHz; both delays are held to it so pages leave the encoder
        // within that time.
        ope_encoder_ctl(encoder_, OPE_SET_MUXING_DELAY(4'800));
        opus_int32 lookahead = 0;
        if (ope_encoder_ctl(encoder_, OPUS_GET_LOOKAHEAD(&lookahead)) == OPE_OK) lookahead_ = lookahead;
        // Flushing the header now writes the first pages at once, so a disk problem shows when the
        // file is created rather than at the first block.
        if (ope_encoder_flush_header(encoder_) != OPE_OK || error_) return tl::unexpected(error_.value_or(EIO));
        return {};
    }

    static int on_write(void *user, const unsigned char *bytes, opus_int32 length) {
        auto *self = static_cast<OpusFile *>(user);
        if (auto written = self->output_->write(std::span(bytes, static_cast<std::size_t>(length))); !written) {
            if (!self->error_) self->error_ = written.error();
            return 1;
        }
        // An Ogg page ("OggS"): its granule position counts the samples decodable once it is read, the encoder's
        // look-ahead included.
        if (length >= 14 && bytes[0] == 'O' && bytes[1] == 'g' && bytes[2] == 'g' && bytes[3] == 'S') {
            std::uint64_t granule = 0;
            // The granule position sits in bytes 6 to 13 of the Ogg page header, little-endian, so
            // it is read from the last byte down, each step shifting in the next lower byte.
            for (int i = 13; i >= 6; --i)
                granule = granule << 8 | bytes[i];
            // All ones means no packet ends on that page, and a smaller value is ignored, so
            // granule_ only grows.
            if (granule != ~0ull && granule > self->granule_) self->granule_ = granule;
        }
        return 0;
    }
    // The FileOutput stays owned by output_, so closing here has nothing to do.
    static int on_close(void *) { return 0; }

    std::unique_ptr<FileOutput> output_;
    OggOpusComments *comments_ = nullptr;
    OggOpusEnc *encoder_ = nullptr;
    std::uint64_t granule_ = 0;
    opus_int32 lookahead_ = 0;
    std::optional<int> error_;
    bool finished_ = false;
};

} // namespace

// Anything but Opus is named flac, matching the fallback of create_recording_file.
const char *recording_extension(RecordingFormat format) { return format == RecordingFormat::Opus ? "opus" : "flac"; }

std::vector<std::pair<std::string, std::string>> vorbis_comments(const RecordingTags &raw) {
    // A copy is cleaned so the caller's tags stay as given; frequency_hz is a number and needs no
    // cleaning.
    RecordingTags tags = raw;
    for (std::string *text : {&tags.station, &tags.mode, &tags.utc_start, &tags.rig, &tags.encoder})
        *text = tag_text(*text);
    std::vector<std::pair<std::string, std::string>> comments;
    // For station "Radio X" at 9,420,000 Hz in AM, the title is "Radio X — 9420kHz AM, " followed
    // by the UTC start; with no station, the name and its dash are left out.
    comments.emplace_back("TITLE", (tags.station.empty() ? "" : tags.station + " — ") + khz_text(tags.frequency_hz) +
                                       " " + tags.mode + ", " + tags.utc_start);
    if (!tags.station.empty()) comments.emplace_back("STATION", tags.station);
    comments.emplace_back("FREQUENCY", std::to_string(tags.frequency_hz));
    comments.emplace_back("MODE", tags.mode);
    comments.emplace_back("DATE", tags.utc_start);
    comments.emplace_back("UTC_START", tags.utc_start);
    comments.emplace_back("RIG", tags.rig);
    comments.emplace_back("ENCODER", tags.encoder);
    return comments;
}

tl::expected<std::unique_ptr<RecordingFile>, int>
create_recording_file(RecordingFormat format, std::unique_ptr<FileOutput> output, const RecordingTags &tags) {
    if (format == RecordingFormat::Opus) return OpusFile::create(std::move(output), tags);
    return FlacFile::create(std::move(output), tags);
}

} // namespace korvane
