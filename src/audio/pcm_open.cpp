/*
 * Runs snd_pcm_open on a detached helper thread, while the caller waits on a shared Opening for at
 * most the limit. The caller wakes every 20 ms so it can also see the stop flag. Both threads hold
 * the Opening, so whichever finishes last frees it. When the caller gives up first, it marks the
 * Opening abandoned and adds the device to the process-wide Hanging set. If the helper's open ever
 * returns, the helper closes the handle and takes the device out of the set. Until then, every
 * call for that device fails at once as busy.
 */
#include "audio/pcm_open.hpp"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace korvane {

namespace {

// Guarded by its mutex. done, pcm and code are set when the open returns; abandoned is set when
// the caller has stopped waiting.
struct Opening {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    bool abandoned = false;
    snd_pcm_t *pcm = nullptr;
    int code = 0;
};

// The devices whose open hangs: a second helper is never started behind one. Never destroyed, for helpers that
// return while the program ends.
struct Hanging {
    std::mutex mutex;
    std::set<std::string> devices;
};
Hanging &hanging() {
    static auto *list = new Hanging;
    return *list;
}

} // namespace

tl::expected<snd_pcm_t *, PcmOpenError> open_pcm(const std::string &device, snd_pcm_stream_t stream,
                                                 std::chrono::milliseconds limit, const std::atomic<bool> *stop) {
    {
        Hanging &list = hanging();
        std::lock_guard lock(list.mutex);
        // A second helper would only block at the same place, so the device is reported busy
        // without trying.
        if (list.devices.contains(device)) return tl::unexpected(PcmOpenError{card_busy_text});
    }
    auto opening = std::make_shared<Opening>();
    // The device name and the Opening are captured by value, because the helper may outlive this
    // call and its arguments.
    std::thread([opening, device, stream] {
        snd_pcm_t *pcm = nullptr;
        const int code = snd_pcm_open(&pcm, device.c_str(), stream, SND_PCM_NONBLOCK);
        std::lock_guard lock(opening->mutex);
        // No caller will take this handle any more, so it is closed here.
        if (opening->abandoned) {
            if (code >= 0) snd_pcm_close(pcm);
            Hanging &list = hanging();
            std::lock_guard hanging_lock(list.mutex);
            list.devices.erase(device);
            return;
        }
        opening->pcm = pcm;
        opening->code = code;
        opening->done = true;
        opening->done_changed.notify_all();
    }).detach();

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(opening->mutex);
    while (!opening->done && std::chrono::steady_clock::now() < deadline && !(stop != nullptr && stop->load()))
        opening->done_changed.wait_for(lock, std::chrono::milliseconds(20));
    if (!opening->done) {
        opening->abandoned = true;
        // Marked under the opening's lock: the helper cannot return and miss it.
        Hanging &list = hanging();
        std::lock_guard hanging_lock(list.mutex);
        list.devices.insert(device);
        // An empty reason marks a stop rather than a failure.
        if (stop != nullptr && stop->load()) return tl::unexpected(PcmOpenError{});
        return tl::unexpected(PcmOpenError{card_busy_text});
    }
    // Busy answers are shown with the panel's own text instead of ALSA's message.
    if (opening->code == -EBUSY || opening->code == -EAGAIN) return tl::unexpected(PcmOpenError{card_busy_text});
    if (opening->code < 0) return tl::unexpected(PcmOpenError{snd_strerror(opening->code)});
    return opening->pcm;
}

int hanging_pcm_opens() {
    Hanging &list = hanging();
    std::lock_guard lock(list.mutex);
    return static_cast<int>(list.devices.size());
}

} // namespace korvane
