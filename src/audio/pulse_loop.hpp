#pragma once
// A PulseAudio (or PipeWire-pulse) connection run by the calling thread: a plain main loop that the thread
// iterates itself, so each audio thread owns its connection and no lock is shared. Never starts a server.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

#include "audio/sound_source.hpp"

namespace korvane {

class PulseLoop {
  public:
    explicit PulseLoop(const char *client_name);
    ~PulseLoop();
    PulseLoop(const PulseLoop &) = delete;
    PulseLoop &operator=(const PulseLoop &) = delete;

    // Connects to the user's server; false with the reason when there is none, it refuses or it does not answer
    // within the limit (or the stop flag is set).
    bool connect(std::string &error, std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // The last connect() failed because no server listens: ALSA is then the way to the sound card. A server that
    // is there but silent is not such a case: ALSA's default device would lead back into it.
    bool no_server() const { return no_server_; }
    // Runs the loop once, waiting for what it waits for; false when the loop failed.
    bool iterate();
    // Any thread: ends the current wait of iterate().
    void wakeup();
    // Runs the loop until `done` holds, the time is up or the connection fails; true when `done` held.
    bool run_until(const std::function<bool()> &done, std::chrono::milliseconds limit);

    // A flag that ends every wait of run_until() (and so connect()) once set; wakeup() makes it seen at once.
    void watch_stop(const std::atomic<bool> *stop) { stop_ = stop; }

    pa_mainloop_api *api() const { return pa_mainloop_get_api(loop_); }
    pa_context *context() const { return context_; }
    bool ready() const { return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY; }
    // The server's last error, as text.
    std::string error_text() const;
    // The sources the server has, monitors included; false when the server could not be asked.
    bool sources(std::vector<SoundSource> &out, std::string &error);

  private:
    pa_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    const std::atomic<bool> *stop_ = nullptr;
    bool no_server_ = false;
};

// A time event that fires every `period` on the loop until freed.
class PulseTicker {
  public:
    PulseTicker(pa_mainloop_api *api, std::chrono::milliseconds period, std::function<void()> tick);
    ~PulseTicker();
    PulseTicker(const PulseTicker &) = delete;
    PulseTicker &operator=(const PulseTicker &) = delete;

  private:
    static void fire(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *self);
    pa_mainloop_api *api_;
    pa_time_event *event_ = nullptr;
    std::chrono::milliseconds period_;
    std::function<void()> tick_;
};

} // namespace korvane
