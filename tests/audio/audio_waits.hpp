#pragma once
// Waiting in the audio tests: for a condition, for an event of a session, and for a call that must return at all
// (one that hangs on a sound card ends the test program with a message rather than hanging it).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include "audio/audio_session.hpp"

namespace korvane::testing {

template <class Condition> bool wait_for(Condition condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The events of a session until one of that kind (and matching `accept`) comes.
template <class Event, class Accept>
std::optional<Event> next_event(AudioSession &session, std::chrono::milliseconds limit, Accept accept) {
    std::optional<Event> found;
    wait_for(
        [&] {
            while (auto event = session.events().try_receive())
                if (auto *e = std::get_if<Event>(&*event); e != nullptr && accept(*e)) {
                    found = *e;
                    return true;
                }
            return false;
        },
        limit);
    return found;
}
template <class Event> std::optional<Event> next_event(AudioSession &session, std::chrono::milliseconds limit) {
    return next_event<Event>(session, limit, [](const Event &) { return true; });
}

// Runs `call` and waits for it to return. A call that has not returned within the limit is a frozen panel: the
// test program says so and ends, since nothing can be undone behind a thread that hangs.
template <class Call> void returns(const char *what, Call call, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::packaged_task<void()> task(std::move(call));
    auto done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FIGÉ : « %s » n'est pas revenu au bout de %lld s\n", what,
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
    done.get();
}

inline std::int64_t utc_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace korvane::testing
