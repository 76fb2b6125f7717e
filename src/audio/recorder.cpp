/*
 * Writes a capture to a new file from a thread of its own. The constructor adds a BlockQueue to
 * the fan-out at once and starts the writer. record() waits for the first block, then makes the
 * folder and a file under a free name. It writes blocks until the duration is reached, a stop, the
 * source's end or a disk error, syncing every sync_every_samples. Progress goes out through
 * atomics. run() takes the queue off the fan-out, then reports RecordingEnded with the queue's
 * dropped samples. A recording with no non-zero sample leaves neither its file nor a folder it
 * made.
 */
#include "audio/recorder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>

#include "audio/recording_name.hpp"

namespace korvane {

namespace {
// 30 s of 20 ms fragments: what a stalled disk may hold back before audio is dropped.
constexpr std::size_t kQueueBlocks = 30 * 1000 / capture_fragment_ms;
// The writer wakes for a quarter of a second of audio at a time; a stop or the source's end wakes it at once.
constexpr std::size_t kWakeEvery = 250 / capture_fragment_ms;
// Names tried, by attempt number, while each one is already taken.
constexpr int kNameAttempts = 100;
} // namespace

// Turns an error number into the panel's text, grouping the causes a user can act on: a full disk,
// a folder that cannot be written, a missing folder.
std::string write_error_text(int error_number) {
    switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return "disque plein";
    case EACCES:
    case EPERM:
    case EROFS: return "dossier des enregistrements non inscriptible";
    case ENOENT:
    case ENOTDIR: return "dossier des enregistrements introuvable";
    default: return std::strerror(error_number);
    }
}

struct Recorder::Impl {
    RecorderRequest request;
    std::shared_ptr<BlockFanOut> readers;
    std::shared_ptr<BlockQueue> queue = std::make_shared<BlockQueue>(kQueueBlocks, kWakeEvery);
    AudioEventSink events;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> synced{0};

    void run();
    audio_event::RecordingEnded record();
    // Waits for the first block; nothing when the recording ends before one comes.
    BlockPtr first_block(audio_event::RecordingEnded &ended);
};

Recorder::Recorder(RecorderRequest request, std::shared_ptr<BlockFanOut> readers, AudioEventSink events)
    : impl_(std::make_shared<Impl>()) {
    impl_->request = std::move(request);
    impl_->readers = std::move(readers);
    impl_->events = std::move(events);
    // When the request names no opener, new files are made through PosixFileOutput.
    if (!impl_->request.open_output)
        impl_->request.open_output =
            [](const std::filesystem::path &path) -> tl::expected<std::unique_ptr<FileOutput>, int> {
            auto file = PosixFileOutput::create(path);
            if (!file) return tl::unexpected(file.error());
            return std::unique_ptr<FileOutput>(std::move(*file));
        };
    // From the moment it was asked for: the file is made meanwhile.
    impl_->readers->add(impl_->queue);
    thread_ = BoundedThread([impl = impl_] { impl->run(); }, true);
}

Recorder::~Recorder() { stop(); }

void Recorder::stop() {
    // The wake lets the writer see the stop at once instead of at its next quarter second.
    impl_->stop.store(true);
    impl_->queue->wake();
}

std::uint64_t Recorder::written_samples() const { return impl_->written.load(); }
std::uint64_t Recorder::synced_samples() const { return impl_->synced.load(); }
bool Recorder::running() const { return !impl_->done.load(); }

void Recorder::Impl::run() {
    auto ended = record();
    // Removed first, so the queue is no longer fed while the end is reported.
    readers->remove(queue);
    ended.dropped_samples = queue->dropped_samples();
    // Set before the event is sent, so running() is already false when RecordingEnded arrives.
    done.store(true);
    events.send(std::move(ended));
}

BlockPtr Recorder::Impl::first_block(audio_event::RecordingEnded &ended) {
    for (;;) {
        pollfd wait{queue->wake_fd(), POLLIN, 0};
        // An interrupted poll is retried; any other poll failure ends the wait with no cause set.
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR) return nullptr;
        queue->clear_wake();
        // A queued block is taken before the stop is looked at.
        if (BlockPtr block = queue->pop()) return block;
        if (stop.load()) {
            ended.cause = RecordingEnd::Stopped;
            return nullptr;
        }
        if (const auto why = queue->finished()) {
            // An empty reason means the capture was stopped rather than lost.
            ended.cause = why->empty() ? RecordingEnd::Stopped : RecordingEnd::SourceEnded;
            ended.why = *why;
            return nullptr;
        }
    }
}

audio_event::RecordingEnded Recorder::Impl::record() {
    audio_event::RecordingEnded ended;
    ended.id = request.id;
    // Sets the cause and reason, and returns a copy of ended to be returned at once.
    const auto failed = [&](int error, const std::string &what) {
        ended.cause = RecordingEnd::WriteFailed;
        ended.why = what + " : " + write_error_text(error);
        return ended;
    };
    // Nothing is made before there is something to record.
    BlockPtr first = first_block(ended);
    if (!first) return ended;

    std::error_code error;
    // create_directories returns true only when it made a directory, and only then may the folder
    // be removed.
    const bool made_folder = std::filesystem::create_directories(request.folder, error);
    if (error) return failed(error.value(), "dossier « " + request.folder.string() + " » impossible à créer");
    std::unique_ptr<FileOutput> output;
    std::filesystem::path path;
    // What a recording that leaves nothing worth keeping takes away with it: its file, and its folder when it made
    // it and nothing else is in it.
    const auto remove_made = [&] {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove(path, ignored);
        // Removing a directory fails when it is not empty, so a folder that holds anything else
        // stays.
        if (made_folder) std::filesystem::remove(request.folder, ignored);
    };
    for (int attempt = 1; attempt <= kNameAttempts && !output; ++attempt) {
        path = request.folder / recording_file_name(request.start_utc, request.tags.frequency_hz, request.station,
                                                    request.format, attempt);
        auto opened = request.open_output(path);
        if (opened) {
            output = std::move(*opened);
        } else if (opened.error() != EEXIST || attempt == kNameAttempts) {
            const std::string name = path.filename().string();
            path.clear(); // not made: not to be removed
            remove_made();
            return failed(opened.error(), "fichier « " + name + " » impossible à créer");
        }
    }
    // Takes ownership of the opened output; output is empty afterwards.
    auto file = create_recording_file(request.format, std::move(output), request.tags);
    if (!file) {
        remove_made();
        return failed(file.error(), "fichier « " + path.filename().string() + " » impossible à écrire");
    }
    ended.path = path.string();
    events.send(audio_event::RecordingStarted{request.id, ended.path});

    std::uint64_t next_sync = request.sync_every_samples;
    std::optional<int> write_error;
    bool heard = false; // a sample other than zero
    bool complete = false;
    // Writes a block; false when the recording ends with it (its duration reached, or the disk refused).
    const auto write = [&](const AudioBlock &block) {
        std::span<const std::int16_t> samples = block.samples;
        if (request.max_samples) {
            // For example, with a maximum of 1000 samples, 960 written and a 320-sample block:
            // left is 40, only the first 40 samples are written, and the recording is complete.
            const std::uint64_t left = *request.max_samples - ended.samples;
            // >= so that a block fitting exactly also completes the recording.
            if (samples.size() >= left) {
                samples = samples.first(static_cast<std::size_t>(left));
                complete = true;
            }
        }
        // Once a non-zero sample has been seen, later blocks are not scanned.
        if (!heard) heard = std::any_of(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; });
        if (auto written_now = (*file)->write(samples); !written_now) {
            write_error = written_now.error();
            return false;
        }
        ended.samples += samples.size();
        written.store(ended.samples);
        if (ended.samples >= next_sync) {
            if (auto synced_now = (*file)->sync(); !synced_now) {
                write_error = synced_now.error();
                return false;
            }
            // Reports what the encoder has put into the file, which may be less than what was
            // written to it.
            synced.store((*file)->encoded_samples());
            // The next sync is counted from the samples written now.
            next_sync = ended.samples + request.sync_every_samples;
        }
        return !complete;
    };
    bool going = write(*first);
    while (going) {
        // Drains everything queued before looking at stop or the source's end, so blocks already
        // received are written.
        while (BlockPtr block = queue->pop())
            if (!(going = write(*block))) break;
        if (!going) break;
        if (stop.load()) {
            ended.cause = RecordingEnd::Stopped;
            break;
        }
        if (const auto why = queue->finished()) {
            ended.cause = why->empty() ? RecordingEnd::Stopped : RecordingEnd::SourceEnded;
            ended.why = *why;
            break;
        }
        pollfd wait{queue->wake_fd(), POLLIN, 0};
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR) break;
        queue->clear_wake();
    }
    // Completed only when the duration was reached without a disk error.
    if (complete && !write_error) ended.cause = RecordingEnd::Completed;
    // finish() runs even after a write error, so the file keeps what was written.
    const auto finished = (*file)->finish();
    if (write_error || !finished) {
        const std::string keep = ended.samples > 0 ? "fichier conservé jusque-là" : "rien d'enregistré";
        ended.cause = RecordingEnd::WriteFailed;
        // The write's error number is used when there is one; otherwise finish()'s error is used.
        ended.why = write_error_text(write_error.value_or(finished ? 0 : finished.error())) + " — " + keep;
    } else {
        // After a successful finish, everything written counts as synced.
        synced.store(ended.samples);
    }
    // No sound at all: not a recording to keep.
    if (ended.samples == 0 || !heard) {
        // silent marks a recording that had samples, all of them zero; a recording with no samples
        // at all is not silent.
        ended.silent = ended.samples > 0;
        // The file is closed before it is removed.
        file->reset();
        remove_made();
        ended.path.clear();
    }
    return ended;
}

} // namespace korvane
