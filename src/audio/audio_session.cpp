#include "audio/audio_session.hpp"

namespace korvane {

AudioSession::AudioSession(std::shared_ptr<Redraw> redraw)
    : redraw_(std::move(redraw)), meter_(std::make_shared<LevelMeter>(redraw_)) {
    auto [sender, receiver] = make_channel<AudioEvent>();
    events_ = std::move(receiver);
    sink_ = AudioEventSink{std::move(sender), redraw_};
}

AudioSession::~AudioSession() { shutdown(BoundedThread::Clock::now() + BoundedThread::stop_limit); }

void AudioSession::shutdown(BoundedThread::Clock::time_point deadline) {
    // Everything is asked first, so the waits overlap. The file first: its last blocks are queued already.
    if (recorder_) recorder_->stop();
    if (player_) {
        if (readers_) readers_->remove(player_);
        player_->stop();
    }
    if (capture_) capture_->stop();
    lister_stop_->store(true);
    if (capture_) capture_->end_until(deadline);
    if (player_) player_->end_until(deadline);
    (void)lister_.join_until(deadline);
    // The recorder had the capture's end to finish with: it is waited for last, in what is left of the time.
    if (recorder_) recorder_->end_until(deadline);
    recorder_.reset();
    player_.reset();
    capture_.reset();
}

std::uint64_t AudioSession::start_capture(CaptureRequest request, const std::string &replaced_why) {
    stop_capture(replaced_why);
    readers_ = std::make_shared<BlockFanOut>();
    readers_->add(meter_);
    if (player_) readers_->add(player_);
    request.number = ++capture_number_;
    capture_ = std::make_unique<Capture>(std::move(request), readers_, sink_);
    return capture_number_;
}

void AudioSession::stop_capture(const std::string &why) {
    if (capture_) {
        capture_->stop(why);
        capture_->end_until(BoundedThread::Clock::now() + BoundedThread::stop_limit);
        capture_.reset();
    }
    if (readers_) readers_->end(why);
}

std::uint64_t AudioSession::start_listening(float volume) {
    if (player_) return player_number_;
    player_ = std::make_shared<Player>(volume, sink_, ++player_number_);
    if (readers_) readers_->add(player_);
    return player_number_;
}

void AudioSession::stop_listening() {
    if (!player_) return;
    if (readers_) readers_->remove(player_);
    player_.reset();
}

void AudioSession::set_volume(float volume) {
    if (player_) player_->set_volume(volume);
}

bool AudioSession::start_recording(RecorderRequest request) {
    if (!capture_ || !readers_ || readers_->ended()) return false;
    discard_recorder();
    recorder_ = std::make_unique<Recorder>(std::move(request), readers_, sink_);
    return true;
}

void AudioSession::discard_recorder() {
    // A recorder still completing its file is left to finish on its own thread: the UI does not wait for a disk.
    recorder_.reset();
}

void AudioSession::stop_recording() {
    if (recorder_) recorder_->stop();
}

void AudioSession::list_sources(std::filesystem::path sysfs_root) {
    // Asking the server may take a moment; the answer comes as an event. One asking at a time.
    if (lister_.started() && !lister_.finished()) return;
    (void)lister_.join_within(BoundedThread::stop_limit);
    lister_stop_ = std::make_shared<std::atomic<bool>>(false);
    lister_ = BoundedThread([sink = sink_, root = std::move(sysfs_root), stop = lister_stop_] {
        sink.send(list_sound_sources(root, stop.get()));
    });
}

} // namespace korvane
