#pragma once
// What the link worker has sent and the radio has not answered yet, oldest first, so that each answer
// settles the frame it belongs to: an FB or FA (which carry nothing but their own code) the oldest
// setting still waiting, a data reply the query it repeats.
//
// The radio answers every frame addressed to it, in the order it got them: a query with its data, a
// setting with FB (taken) or FA (refused). Answers can still go missing (a frame garbled on the line, a
// radio that ignores one), so the record resynchronises: whatever was sent before the frame an answer
// settles and is still waiting will not be answered any more, and an entry left unanswered past the time
// limit is given up. Entries given up are kept as lost until taken, with the tickets of the requests
// that wait for them. Stream data, transceive announcements and echoes of our own frames answer
// nothing. Pure, no I/O; the caller gives the time.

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

    // A query waits for data; a setting for FB or FA; a read the radio may refuse (one of its memory
    // channels) for data or FA.
    enum class Expect : std::uint8_t { Data, Acknowledgement, DataOrRefusal };

    // What an answer settled: the tag the caller gave the frame, whether the radio refused it, the tickets
    // it was sent with, the caller's mark, and when the frame was written.
    struct Answer {
        std::uint8_t tag;
        bool refused;
        std::vector<std::uint64_t> tickets = {};
        std::uint64_t mark = 0;
        Clock::time_point sent_at{};
        bool operator==(const Answer &other) const {
            return tag == other.tag && refused == other.refused && tickets == other.tickets && mark == other.mark;
        }
    };

    // Notes a whole frame written to the radio (FE FE 94 E0 ... FD); a frame whose write failed is not
    // awaited. The tag, the tickets and the mark come back with its answer; tag 0 means the caller does not
    // care.
    void sent(std::span<const std::uint8_t> frame, Expect expect, std::uint8_t tag, Clock::time_point at,
              std::vector<std::uint64_t> tickets = {}, std::uint64_t mark = 0);

    // Settles what an accepted frame from the radio answers, if anything, and returns it.
    std::optional<Answer> answered(std::span<const std::uint8_t> frame, Clock::time_point at);

    // Gives up the entries past the time limit.
    void expire(Clock::time_point now);
    // The tickets of the entries given up since the last call.
    std::vector<std::uint64_t> take_lost();

    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::vector<std::uint8_t> key; // command, sub-command and data of the frame sent
        Expect expect;
        std::uint8_t tag;
        Clock::time_point at;
        std::vector<std::uint64_t> tickets;
        std::uint64_t mark;
    };
    // Settles the entry, giving up every entry sent before it.
    Answer settle(std::deque<Entry>::iterator entry, bool refused);
    void lose(const Entry &entry);

    std::deque<Entry> entries_;
    std::vector<std::uint64_t> lost_;
};

} // namespace korvane
