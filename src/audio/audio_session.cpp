#include "audio/audio_session.hpp"

#include <thread>

namespace korvane {

AudioSession::AudioSession(std::shared_ptr<Redraw> redraw)
    : redraw_(std::move(redraw)), meter_(std::make_shared<LevelMeter>(redraw_)) {
    auto [sender, receiver] = make_channel<AudioEvent>();
    events_ = std::move(receiver);
    sink_ = AudioEventSink{std::move(sender), redraw_};
}

AudioSession::~AudioSession() {
    // The file first: its last blocks are still queued while the capture runs.
    recorder_.reset();
    stop_listening();
    capture_.reset();
    if (lister_.joinable()) lister_.join();
}

void AudioSession::start_capture(CaptureRequest request) {
    capture_.reset(); // its readers hear of its end
    readers_ = std::make_shared<BlockFanOut>();
    readers_->add(meter_);
    if (player_) readers_->add(player_);
    capture_ = std::make_unique<Capture>(std::move(request), readers_, sink_);
}

void AudioSession::stop_capture() {
    capture_.reset();
    if (readers_) readers_->end({});
}

void AudioSession::start_listening(float volume) {
    if (player_) return;
    player_ = std::make_shared<Player>(volume, sink_);
    if (readers_) readers_->add(player_);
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
    if (!recorder_) return;
    recorder_->stop();
    // A recorder still completing its file is left to finish on a thread of its own: the UI does not wait for
    // a disk.
    if (recorder_->running()) std::thread([old = std::move(recorder_)]() mutable { old.reset(); }).detach();
    recorder_.reset();
}

void AudioSession::stop_recording() {
    if (recorder_) recorder_->stop();
}

void AudioSession::list_sources(std::filesystem::path sysfs_root) {
    // Asking the server may take a moment; the answer comes as an event. One asking at a time.
    if (lister_.joinable()) {
        if (!listing_done_->load()) return;
        lister_.join();
    }
    listing_done_->store(false);
    lister_ = std::thread([sink = sink_, root = std::move(sysfs_root), done = listing_done_] {
        sink.send(list_sound_sources(root));
        done->store(true);
    });
}

} // namespace korvane
