#pragma once
// What the link worker has sent and the radio has not answered yet, oldest first, so that an FB or FA
// (which carry nothing but their own code) can be told apart: which of our frames did the radio refuse?
//
// The radio answers every frame addressed to it, in the order it got them: a query with its data, a
// setting with FB (taken) or FA (refused). Answers can still go missing (a frame garbled on the line, a
// radio that ignores one), so the record resynchronises: a data reply settles its query and every entry
// sent before it, and an entry left unanswered past the time limit is forgotten. Stream data, transceive
// announcements and echoes of our own frames answer nothing. Pure, no I/O; the caller gives the time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace korvane {

class AwaitedAnswers {
  public:
    using Clock = std::chrono::steady_clock;
    // Longer than any wait behind a whole sweep of the scope stream, shorter than the silence limit.
    static constexpr std::chrono::milliseconds time_limit{2000};
    // Bounds the record when nothing is ever answered.
    static constexpr std::size_t capacity = 256;

    enum class Expect : std::uint8_t { Data, Acknowledgement };

    // What an answer settled: the tag the caller gave the frame, and whether the radio refused it.
    struct Answer {
        std::uint8_t tag;
        bool refused;
        bool operator==(const Answer &) const = default;
    };

    // Notes a whole frame written to the radio (FE FE 94 E0 ... FD). The tag comes back with its answer;
    // 0 means the caller does not care which answer it gets.
    void sent(std::span<const std::uint8_t> frame, Expect expect, std::uint8_t tag, Clock::time_point at);

    // Settles what an accepted frame from the radio answers, if anything, and returns it.
    std::optional<Answer> answered(std::span<const std::uint8_t> frame, Clock::time_point at);

    // Moves every entry's time later: the worker read nothing for that long (it was writing commands),
    // so answers could not have been taken.
    void postpone(Clock::duration by);

    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::vector<std::uint8_t> key; // command, sub-command and data of the frame sent
        Expect expect;
        std::uint8_t tag;
        Clock::time_point at;
    };
    void forget_expired(Clock::time_point now);

    std::deque<Entry> entries_;
};

} // namespace korvane
