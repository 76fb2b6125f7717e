/*
 * Wraps a pa_mainloop and its context for the thread that owns them. connect() and sources() both
 * drive the loop through run_until(). run_until() iterates until its condition holds, and gives up
 * on a PulseTicker deadline, the stop flag, a failed iteration or a context gone bad. sources()
 * asks for the source list and passes on_source a Listing, which fills the caller's vector and
 * marks the end.
 */
#include "audio/pulse_loop.hpp"

#include <cstdlib>

namespace korvane {

namespace {

// An absent list or key gives an empty string.
std::string property(pa_proplist *list, const char *key) {
    const char *value = list != nullptr ? pa_proplist_gets(list, key) : nullptr;
    return value != nullptr ? value : "";
}

struct Listing {
    std::vector<SoundSource> *out;
    bool done = false;
    bool failed = false;
};

void on_source(pa_context *, const pa_source_info *info, int eol, void *user) {
    auto *listing = static_cast<Listing *>(user);
    // A non-zero eol marks the end of the list, and a negative one a failure.
    if (eol != 0 || info == nullptr) {
        listing->done = true;
        listing->failed = eol < 0;
        return;
    }
    SoundSource source;
    source.backend = SoundBackend::Pulse;
    source.name = info->name != nullptr ? info->name : "";
    source.description = info->description != nullptr ? info->description : source.name;
    source.sysfs_path = property(info->proplist, "sysfs.path");
    source.bus_path = property(info->proplist, "device.bus_path");
    // Both spellings of the property are tried.
    if (source.bus_path.empty()) source.bus_path = property(info->proplist, "device.bus-path");
    std::string card = property(info->proplist, "alsa.card");
    if (card.empty()) card = property(info->proplist, "api.alsa.card");
    char *end = nullptr;
    const long number = std::strtol(card.c_str(), &end, 10);
    // Only a whole decimal number from 0 to 999 is taken. "2" gives card 2, while "2a" or an empty
    // string leaves alsa_card unset.
    if (!card.empty() && end != nullptr && *end == '\0' && number >= 0 && number < 1000)
        source.alsa_card = static_cast<int>(number);
    // A monitor is a source that records what a sink plays.
    source.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    listing->out->push_back(std::move(source));
}

} // namespace

PulseLoop::PulseLoop(const char *client_name) : loop_(pa_mainloop_new()) {
    // Without a loop no context is made, and connect() then reports a lack of memory.
    if (loop_ == nullptr) return;
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Korvane");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "org.korvane.Korvane");
    context_ = pa_context_new_with_proplist(api(), client_name, properties);
    pa_proplist_free(properties);
}

PulseLoop::~PulseLoop() {
    if (context_ != nullptr) {
        // The context is disconnected and released before the loop it runs on is freed.
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_mainloop_free(loop_);
}

bool PulseLoop::connect(std::string &error, std::chrono::milliseconds limit) {
    if (context_ == nullptr) {
        error = "mémoire insuffisante";
        return false;
    }
    // Reset so that no_server() reflects only this attempt.
    no_server_ = false;
    // A panel never starts a sound server of its own: without one, ALSA is used.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // A refusal at once means no server listens.
        no_server_ = pa_context_errno(context_) == PA_ERR_CONNECTIONREFUSED;
        error = error_text();
        return false;
    }
    const bool ready_in_time = run_until(
        [this] {
            const auto state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        limit);
    if (ready()) return true;
    if (stop_ != nullptr && stop_->load()) {
        error = "arrêté";
        return false;
    }
    // Only a refusal seen within the time counts as no server. A timeout means a server that is
    // there but silent.
    no_server_ = ready_in_time && pa_context_errno(context_) == PA_ERR_CONNECTIONREFUSED;
    error = ready_in_time ? error_text() : "le serveur de son ne répond pas";
    return false;
}

bool PulseLoop::iterate() { return loop_ != nullptr && pa_mainloop_iterate(loop_, 1, nullptr) >= 0; }

void PulseLoop::wakeup() {
    if (loop_ != nullptr) pa_mainloop_wakeup(loop_);
}

bool PulseLoop::run_until(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    bool timed_out = false;
    // The ticker's callback sets timed_out; the ticker is freed when this function returns.
    PulseTicker deadline(api(), limit, [&] { timed_out = true; });
    while (!done()) {
        // The stop flag is checked between iterations, and wakeup() makes a blocked iterate()
        // return so the check happens.
        if (timed_out || (stop_ != nullptr && stop_->load()) || !iterate()) return false;
        // A context that fails ends the wait at once; done() then says whether the condition held
        // anyway.
        if (context_ != nullptr && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return done();
    }
    return true;
}

std::string PulseLoop::error_text() const {
    return context_ != nullptr ? pa_strerror(pa_context_errno(context_)) : "mémoire insuffisante";
}

bool PulseLoop::sources(std::vector<SoundSource> &out, std::string &error) {
    if (!ready()) {
        error = "pas de serveur de son";
        return false;
    }
    Listing listing{&out};
    pa_operation *operation = pa_context_get_source_info_list(context_, on_source, &listing);
    if (operation == nullptr) {
        error = error_text();
        return false;
    }
    const bool done = run_until([&] { return listing.done; }, std::chrono::milliseconds(3000));
    // Cancelled on timeout so that on_source is not called later with a Listing that no longer
    // exists.
    if (!done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (!done || listing.failed) {
        error = done ? error_text() : "le serveur de son ne répond pas";
        return false;
    }
    return true;
}

PulseTicker::PulseTicker(pa_mainloop_api *api, std::chrono::milliseconds period, std::function<void()> tick)
    : api_(api), period_(period), tick_(std::move(tick)) {
    timeval when{};
    // An absolute time: now plus the period, in microseconds.
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(period_.count()) * 1000);
    event_ = api_->time_new(api_, &when, fire, this);
}

PulseTicker::~PulseTicker() {
    if (event_ != nullptr) api_->time_free(event_);
}

void PulseTicker::fire(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *self) {
    auto *ticker = static_cast<PulseTicker *>(self);
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(ticker->period_.count()) * 1000);
    // Rearmed before the tick runs, so the event keeps firing every period.
    api->time_restart(event, &when);
    ticker->tick_();
}

} // namespace korvane
