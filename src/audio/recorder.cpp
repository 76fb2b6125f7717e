#include "audio/recorder.hpp"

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
constexpr int kNameAttempts = 100;
} // namespace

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

Recorder::Recorder(RecorderRequest request, std::shared_ptr<BlockFanOut> readers, AudioEventSink events)
    : request_(std::move(request)), readers_(std::move(readers)),
      queue_(std::make_shared<BlockQueue>(kQueueBlocks, kWakeEvery)), events_(std::move(events)) {
    if (!request_.open_output)
        request_.open_output = [](const std::filesystem::path &path) -> tl::expected<std::unique_ptr<FileOutput>, int> {
            auto file = PosixFileOutput::create(path);
            if (!file) return tl::unexpected(file.error());
            return std::unique_ptr<FileOutput>(std::move(*file));
        };
    // From the moment it was asked for: the file is made meanwhile.
    readers_->add(queue_);
    thread_ = std::thread([this] { run(); });
}

Recorder::~Recorder() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void Recorder::stop() {
    stop_.store(true);
    queue_->wake();
}

void Recorder::run() {
    auto ended = record();
    readers_->remove(queue_);
    ended.dropped_samples = queue_->dropped_samples();
    done_.store(true);
    events_.send(std::move(ended));
}

audio_event::RecordingEnded Recorder::record() {
    audio_event::RecordingEnded ended;
    ended.id = request_.id;
    const auto failed = [&](int error, const std::string &what) {
        ended.cause = RecordingEnd::WriteFailed;
        ended.why = what + " : " + write_error_text(error);
        return ended;
    };

    std::error_code error;
    std::filesystem::create_directories(request_.folder, error);
    if (error) return failed(error.value(), "dossier « " + request_.folder.string() + " » impossible à créer");

    std::unique_ptr<FileOutput> output;
    std::filesystem::path path;
    for (int attempt = 1; attempt <= kNameAttempts && !output; ++attempt) {
        path = request_.folder / recording_file_name(request_.start_utc, request_.tags.frequency_hz, request_.station,
                                                     request_.format, attempt);
        auto opened = request_.open_output(path);
        if (opened) {
            output = std::move(*opened);
        } else if (opened.error() != EEXIST || attempt == kNameAttempts) {
            return failed(opened.error(), "fichier « " + path.filename().string() + " » impossible à créer");
        }
    }
    auto file = create_recording_file(request_.format, std::move(output), request_.tags);
    if (!file) return failed(file.error(), "fichier « " + path.filename().string() + " » impossible à écrire");
    ended.path = path.string();
    events_.send(audio_event::RecordingStarted{request_.id, ended.path});

    std::uint64_t next_sync = request_.sync_every_samples;
    std::optional<int> write_error;
    while (!write_error) {
        pollfd wait{queue_->wake_fd(), POLLIN, 0};
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR) break;
        queue_->clear_wake();
        bool complete = false;
        while (BlockPtr block = queue_->pop()) {
            std::span<const std::int16_t> samples = block->samples;
            if (request_.max_samples) {
                const std::uint64_t left = *request_.max_samples - ended.samples;
                if (samples.size() >= left) {
                    samples = samples.first(static_cast<std::size_t>(left));
                    complete = true;
                }
            }
            if (auto written = (*file)->write(samples); !written) {
                write_error = written.error();
                break;
            }
            ended.samples += samples.size();
            written_.store(ended.samples);
            if (ended.samples >= next_sync) {
                if (auto synced = (*file)->sync(); !synced) {
                    write_error = synced.error();
                    break;
                }
                synced_.store((*file)->encoded_samples());
                next_sync = ended.samples + request_.sync_every_samples;
            }
            if (complete) break;
        }
        if (write_error) break;
        if (complete) {
            ended.cause = RecordingEnd::Completed;
            break;
        }
        if (stop_.load()) {
            ended.cause = RecordingEnd::Stopped;
            break;
        }
        if (const auto why = queue_->finished()) {
            ended.cause = why->empty() ? RecordingEnd::Stopped : RecordingEnd::SourceEnded;
            ended.why = *why;
            break;
        }
    }
    const auto finished = (*file)->finish();
    if (write_error || !finished) {
        const std::string keep = ended.samples > 0 ? "fichier conservé jusque-là" : "fichier vide";
        ended.cause = RecordingEnd::WriteFailed;
        ended.why = write_error_text(write_error.value_or(finished ? 0 : finished.error())) + " — " + keep;
    } else {
        synced_.store(ended.samples);
    }
    return ended;
}

} // namespace korvane
