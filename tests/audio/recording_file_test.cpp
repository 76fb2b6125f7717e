// Recording files on real disks: FLAC and Ogg Opus read back with their tags, a disk that fills up, and a
// program killed while it records.

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio/recorder.hpp"
#include "audio/recording_name.hpp"
#include "decoded.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// The start time used for the tags, the file name and the recorder requests alike, so each can be
// checked against the others.
constexpr std::int64_t kStart = 1'797'534'000; // 2026-12-17T19:00:00Z

// A tone with a little noise, as a carrier heard through a receiver.
std::vector<std::int16_t> tone(std::size_t samples, double hz, std::uint64_t from = 0) {
    // Each call restarts the noise from the same seed, so every block carries the same noise
    // sequence, while the tone's phase follows `from`.
    std::vector<std::int16_t> out(samples);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < samples; ++i) {
        // Linear congruential step. noise >> 20 keeps the top 12 bits (0..4095), and minus 2048
        // then halving gives about ±1024. Added to the 8000 peak, that stays well inside int16.
        noise = noise * 1664525u + 1013904223u;
        // Time counts from `from`, so blocks fed one after another (FedRecorder passes its running
        // count) join into one continuous tone without a phase jump.
        const double t = static_cast<double>(from + i) / audio_rate;
        out[i] = static_cast<std::int16_t>(8000.0 * std::sin(2 * 3.141592653589793 * hz * t) +
                                           static_cast<double>(static_cast<int>(noise >> 20) - 2048) / 2.0);
    }
    return out;
}

RecordingTags tags() {
    RecordingTags t;
    t.station = "Radio Zorvalia";
    t.frequency_hz = 9'420'000;
    t.mode = "AM";
    t.utc_start = iso_utc(kStart);
    t.rig = "IC-7300 03001234";
    t.encoder = "Korvane 14.53.0";
    return t;
}

Decoded decode(RecordingFormat format, const std::string &path) {
    return format == RecordingFormat::Flac ? decode_flac(path) : decode_opus(path);
}

// Refuses a write that would go past a budget, as a disk that has no room left, and leaves the rest whole.
class FullAfter final : public FileOutput {
  public:
    FullAfter(std::unique_ptr<FileOutput> inner, std::uint64_t budget) : inner_(std::move(inner)), budget_(budget) {}
    tl::expected<void, int> write(std::span<const std::uint8_t> bytes) override {
        // The check comes before the write, so a refused write leaves nothing partial. With a
        // budget of 0, any non-empty write, even the first header bytes, fails.
        if (inner_->tell() + bytes.size() > budget_) return tl::unexpected(ENOSPC);
        return inner_->write(bytes);
    }
    tl::expected<void, int> seek(std::uint64_t offset) override { return inner_->seek(offset); }
    std::uint64_t tell() const override { return inner_->tell(); }
    tl::expected<void, int> sync() override { return inner_->sync(); }

  private:
    std::unique_ptr<FileOutput> inner_;
    std::uint64_t budget_;
};

std::unique_ptr<FileOutput> open_new(const std::filesystem::path &path) {
    auto file = PosixFileOutput::create(path);
    // EXPECT rather than ASSERT, so a failed create is reported and the caller gets a null output
    // instead of the test stopping here.
    EXPECT_TRUE(file) << std::strerror(file.error());
    return file ? std::unique_ptr<FileOutput>(std::move(*file)) : nullptr;
}

// Feeds a recorder as a capture would, faster than real time.
struct FedRecorder {
    // The same fan-out is handed to the Recorder, so each block published here is what the
    // recorder reads, as from a capture.
    std::shared_ptr<BlockFanOut> readers = std::make_shared<BlockFanOut>();
    Receiver<AudioEvent> events;
    std::unique_ptr<Recorder> recorder;
    // The count of samples published so far, which is also the first_sample and the tone phase of
    // the next block. For example, after two fragments of n samples it is 2n.
    std::uint64_t fed = 0;

    explicit FedRecorder(RecorderRequest request) {
        // The sender goes to the recorder and the receiver stays here, so ended() can read what
        // the recorder reports.
        auto [sender, receiver] = make_channel<AudioEvent>();
        events = std::move(receiver);
        recorder = std::make_unique<Recorder>(std::move(request), readers, AudioEventSink{std::move(sender), nullptr});
    }
    void feed(std::size_t samples) {
        auto block = std::make_shared<AudioBlock>();
        block->first_sample = fed;
        block->samples = tone(samples, 1000.0, fed);
        fed += samples;
        readers->publish(block);
    }
    // The recording's end, once the recorder has said it.
    std::optional<audio_event::RecordingEnded> ended(std::chrono::milliseconds limit) {
        // Polls every 2 ms, drops events of any other kind, and gives nullopt once the limit
        // passes without an end.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            while (auto event = events.try_receive())
                if (auto *end = std::get_if<audio_event::RecordingEnded>(&*event)) return *end;
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }
};

// Each TEST_P below runs once per format given at the instantiation at the end.
class RecordingFiles : public ::testing::TestWithParam<RecordingFormat> {};

TEST_P(RecordingFiles, ThreeSecondsOfToneReadBackWithTheirTags) {
    TempWorkDir dir;
    const auto path = dir.path() / ("tone." + std::string(recording_extension(GetParam())));
    auto file = create_recording_file(GetParam(), open_new(path), tags());
    ASSERT_TRUE(file);
    for (std::uint64_t at = 0; at < 3 * audio_rate; at += capture_fragment_samples)
        ASSERT_TRUE((*file)->write(tone(capture_fragment_samples, 1000.0, at)));
    ASSERT_TRUE((*file)->finish());

    const Decoded decoded = decode(GetParam(), path.string());
    ASSERT_TRUE(decoded.opened);
    EXPECT_FALSE(decoded.errors);
    // decode_opus always reports 48000, so for Opus this holds only if audio_rate is 48000.
    EXPECT_EQ(decoded.rate, audio_rate);
    EXPECT_EQ(decoded.samples.size(), 3u * audio_rate);
    // Exact equality works because the grid value 1000 is 100 + 36 × 25, built by adding 25 each
    // time, which is exact in a double.
    EXPECT_EQ(strongest_frequency(decoded.samples, decoded.rate), 1000.0);
    EXPECT_EQ(decoded.tags.at("STATION"), "Radio Zorvalia");
    EXPECT_EQ(decoded.tags.at("FREQUENCY"), "9420000");
    EXPECT_EQ(decoded.tags.at("MODE"), "AM");
    EXPECT_EQ(decoded.tags.at("UTC_START"), "2026-12-17T19:00:00Z");
    EXPECT_EQ(decoded.tags.at("RIG"), "IC-7300 03001234");
    // The title shows the 9'420'000 Hz frequency as 9420kHz, after the station and before the mode
    // and the start time.
    EXPECT_EQ(decoded.tags.at("TITLE"), "Radio Zorvalia — 9420kHz AM, 2026-12-17T19:00:00Z");
}

TEST_P(RecordingFiles, AFullDiskEndsTheRecordingWithAPlayableFile) {
    TempWorkDir dir;
    RecorderRequest request;
    request.folder = dir.path() / "Enregistrements";
    request.format = GetParam();
    request.tags = tags();
    request.station = "Radio Zorvalia";
    request.start_utc = kStart;
    // The byte budget differs by format. Once writing passes it, every write fails as on a full
    // disk.
    const std::uint64_t budget = GetParam() == RecordingFormat::Flac ? 120'000 : 12'000;
    request.open_output =
        [budget](const std::filesystem::path &path) -> tl::expected<std::unique_ptr<FileOutput>, int> {
        auto file = PosixFileOutput::create(path);
        if (!file) return tl::unexpected(file.error());
        return std::unique_ptr<FileOutput>(std::make_unique<FullAfter>(std::move(*file), budget));
    };
    FedRecorder fed(std::move(request));
    // Up to 60 s of audio, but feeding stops as soon as the recorder stops running after the
    // refused write.
    while (fed.recorder->running() && fed.fed < 60 * audio_rate) {
        fed.feed(capture_fragment_samples);
        if (fed.fed % audio_rate == 0) std::this_thread::sleep_for(1ms); // lets the writer keep up
    }
    const auto ended = fed.ended(10s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->cause, RecordingEnd::WriteFailed);
    EXPECT_NE(ended->why.find("disque plein"), std::string::npos) << ended->why;
    EXPECT_NE(ended->why.find("fichier conservé"), std::string::npos) << ended->why;
    const Decoded decoded = decode(GetParam(), ended->path);
    ASSERT_TRUE(decoded.opened);
    EXPECT_FALSE(decoded.errors);
    EXPECT_GT(decoded.samples.size(), audio_rate);
    // Fewer samples, never more, may be playable than the recorder reports, since the tail past
    // the budget was not written.
    EXPECT_LE(decoded.samples.size(), ended->samples);
}

TEST_P(RecordingFiles, AProgramKilledWhileRecordingLeavesAFileThatPlaysUpToItsLastSync) {
    TempWorkDir dir;
    const auto folder = dir.path() / "Enregistrements";
    int report[2];
    // The child process reports over this pipe how far its recording has been synced, as raw
    // uint64_t values.
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    // The child process feeds forever and never leaves this block: it only ends by the SIGKILL
    // below.
    if (child == 0) {
        ::close(report[0]);
        RecorderRequest request;
        request.folder = folder;
        request.format = GetParam();
        request.tags = tags();
        request.station = "Radio Zorvalia";
        request.start_utc = kStart;
        // A sync every half second of audio, so the parent sees the synced count rise in steps of
        // audio_rate / 2.
        request.sync_every_samples = audio_rate / 2;
        FedRecorder fed(std::move(request));
        std::uint64_t told = 0;
        for (;;) {
            fed.feed(capture_fragment_samples);
            // Twice real time: the kill falls anywhere between two syncs.
            std::this_thread::sleep_for(10ms);
            // A new value is written only when the synced count changes, so the parent reads one
            // value per sync.
            if (const auto synced = fed.recorder->synced_samples(); synced != told) {
                told = synced;
                (void)!::write(report[1], &told, sizeof told);
            }
        }
    }
    ::close(report[1]);
    std::uint64_t synced = 0;
    while (synced < 3 * audio_rate) {
        std::uint64_t value = 0;
        // If the child process died early, read returns 0 at end of file and this assertion ends
        // the test instead of waiting forever.
        ASSERT_EQ(::read(report[0], &value, sizeof value), static_cast<ssize_t>(sizeof value));
        synced = value;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(report[0]);
    // The child process must have ended by the kill, not by an exit of its own.
    ASSERT_TRUE(WIFSIGNALED(status));

    // The name is rebuilt from the same start, frequency, station and format as the request, so it
    // names the file the child process was writing.
    const auto path = folder / recording_file_name(kStart, 9'420'000, "Radio Zorvalia", GetParam());
    const Decoded decoded = decode(GetParam(), path.string());
    ASSERT_TRUE(decoded.opened) << path;
    // At least every sample reported as synced before the kill must play back.
    EXPECT_GE(decoded.samples.size(), synced);
    EXPECT_EQ(decoded.tags.at("STATION"), "Radio Zorvalia");
    EXPECT_EQ(strongest_frequency(decoded.samples, decoded.rate), 1000.0);
}

// A real file system that fills up: a 256 KiB tmpfs mounted in a mount namespace of a child process of its own,
// so nothing of it is seen outside or left behind.
TEST_P(RecordingFiles, ASmallFileSystemThatFillsUpEndsTheRecordingWithAPlayableFile) {
    TempWorkDir dir;
    const auto mount_point = dir.path() / "small";
    std::filesystem::create_directories(mount_point);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    // The child process ends only through say(), with _exit(0), so it never returns into the test
    // framework's code.
    if (child == 0) {
        ::close(report[0]);
        const auto say = [&](const std::string &text) {
            (void)!::write(report[1], text.data(), text.size());
            ::_exit(0);
        };
        // A new mount namespace, / made private recursively so the tmpfs mount is not propagated
        // outside it, then the 256 KiB tmpfs itself. If any step fails, the parent is told "skip"
        // with the reason.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=256k") != 0)
            say(std::string("skip ") + std::strerror(errno));
        RecorderRequest request;
        request.folder = mount_point / "Enregistrements";
        request.format = GetParam();
        request.tags = tags();
        request.station = "Radio Zorvalia";
        request.start_utc = kStart;
        FedRecorder fed(std::move(request));
        while (fed.recorder->running() && fed.fed < 600 * audio_rate) {
            fed.feed(capture_fragment_samples);
            if (fed.fed % audio_rate == 0) std::this_thread::sleep_for(1ms);
        }
        const auto ended = fed.ended(10s);
        // say() exits, so the dereference of ended below never happens on nullopt.
        if (!ended) say("no end");
        const Decoded decoded = decode(GetParam(), ended->path);
        // Report format: cause number | why | opened and errors as two digits | sample count.
        say(std::to_string(static_cast<int>(ended->cause)) + "|" + ended->why + "|" + (decoded.opened ? "1" : "0") +
            (decoded.errors ? "1" : "0") + "|" + std::to_string(decoded.samples.size()));
    }
    ::close(report[1]);
    std::string text;
    char chunk[256];
    // Reads until end of file, which comes once the child process exits, because the parent closed
    // its own write end above.
    for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    if (text.starts_with("skip ")) GTEST_SKIP() << "no tmpfs can be mounted here (" << text.substr(5) << ")";
    SCOPED_TRACE(text);
    EXPECT_TRUE(text.starts_with(std::to_string(static_cast<int>(RecordingEnd::WriteFailed)) + "|disque plein"));
    // "10" is opened = 1 followed by errors = 0.
    EXPECT_NE(text.find("|10|"), std::string::npos); // opened, and read without an error
    // The last field, after the final '|', is the decoded sample count.
    EXPECT_GT(std::stoul(text.substr(text.rfind('|') + 1)), audio_rate);
}

// libFLAC refuses a comment that is not UTF-8 ("Cannot allocate memory" before): a schedule read in Latin-1 must
// still record.
TEST_P(RecordingFiles, AStationNameInAnotherEncodingStillRecords) {
    TempWorkDir dir;
    const auto path = dir.path() / ("latin1." + std::string(recording_extension(GetParam())));
    RecordingTags latin1 = tags();
    // The two bytes above 0x7F stand alone here, which is not valid UTF-8.
    latin1.station = "Radio \xc9t\xe9";
    auto file = create_recording_file(GetParam(), open_new(path), latin1);
    ASSERT_TRUE(file) << std::strerror(file.error());
    ASSERT_TRUE((*file)->write(tone(audio_rate, 1000.0)));
    ASSERT_TRUE((*file)->finish());
    const Decoded decoded = decode(GetParam(), path.string());
    ASSERT_TRUE(decoded.opened);
    // Each invalid byte is expected back as one U+FFFD replacement character, with the rest of the
    // name kept.
    EXPECT_EQ(decoded.tags.at("STATION"), "Radio \uFFFDt\uFFFD");
    // One second of tone in, exactly audio_rate samples out.
    EXPECT_EQ(decoded.samples.size(), audio_rate);
}

// A recording that got no sound leaves nothing behind: not its file, not the folder it made.
TEST(Recorder, ARecordingWithoutSoundLeavesNothingBehind) {
    struct Case {
        const char *name;
        std::function<void(FedRecorder &)> run;
        RecordingEnd cause;
        bool silent;
    };
    // One second of zeros and then a stop: a block that arrived but held no sound, so the end is
    // expected to say silent.
    const auto zeros = [](FedRecorder &fed) {
        auto block = std::make_shared<AudioBlock>();
        block->samples.assign(audio_rate, 0);
        fed.readers->publish(block);
        fed.recorder->stop();
    };
    const Case cases[] = {
        {"stopped before the first block", [](FedRecorder &fed) { fed.recorder->stop(); }, RecordingEnd::Stopped,
         false},
        {"the source gone before the first block",
         [](FedRecorder &fed) { fed.readers->end("source audio « radio » absente"); }, RecordingEnd::SourceEnded,
         false},
        {"only zeros", zeros, RecordingEnd::Stopped, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so the check that Enregistrements does not exist applies to
        // that case alone.
        TempWorkDir dir;
        RecorderRequest request;
        request.folder = dir.path() / "Enregistrements";
        request.tags = tags();
        request.station = "Radio Zorvalia";
        request.start_utc = kStart;
        FedRecorder fed(std::move(request));
        c.run(fed);
        const auto ended = fed.ended(10s);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->cause, c.cause);
        EXPECT_EQ(ended->silent, c.silent);
        EXPECT_TRUE(ended->path.empty()) << ended->path;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "Enregistrements"));
    }
}

// The file is made, but the encoder cannot write its header: what was made goes.
TEST_P(RecordingFiles, AFileThatCannotBeginIsRemoved) {
    TempWorkDir dir;
    RecorderRequest request;
    request.folder = dir.path() / "Enregistrements";
    request.format = GetParam();
    request.tags = tags();
    request.start_utc = kStart;
    request.open_output = [](const std::filesystem::path &path) -> tl::expected<std::unique_ptr<FileOutput>, int> {
        auto file = PosixFileOutput::create(path);
        if (!file) return tl::unexpected(file.error());
        // A budget of 0 refuses the very first write, so the file is created but its header cannot
        // be written.
        return std::unique_ptr<FileOutput>(std::make_unique<FullAfter>(std::move(*file), 0));
    };
    FedRecorder fed(std::move(request));
    for (int block = 0; block < 25; ++block) // half a second: the writer wakes for a quarter of one
        fed.feed(capture_fragment_samples);
    const auto ended = fed.ended(10s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->cause, RecordingEnd::WriteFailed);
    EXPECT_NE(ended->why.find("disque plein"), std::string::npos) << ended->why;
    // No path is reported, and the folder that was made is removed with the file.
    EXPECT_TRUE(ended->path.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Enregistrements"));
}

// The lambda names the two runs Flac and Opus in test names.
INSTANTIATE_TEST_SUITE_P(Formats, RecordingFiles, ::testing::Values(RecordingFormat::Flac, RecordingFormat::Opus),
                         [](const auto &format) { return format.param == RecordingFormat::Flac ? "Flac" : "Opus"; });

} // namespace
} // namespace korvane::testing
