#include "comm/awaited_answers.hpp"

#include <algorithm>
#include <utility>

#include "comm/civ_codec.hpp"

namespace korvane {

namespace {

constexpr std::uint8_t kAcknowledged = 0xFB;
constexpr std::uint8_t kRefused = 0xFA;
constexpr std::size_t kBody = 4; // after FE FE <to> <from>

} // namespace

void AwaitedAnswers::sent(std::span<const std::uint8_t> frame, Expect expect, std::uint8_t tag, Clock::time_point at,
                          std::vector<std::uint64_t> tickets, std::uint64_t mark) {
    if (frame.size() <= kBody + 1) return;
    if (entries_.size() >= capacity) {
        lose(entries_.front());
        entries_.pop_front();
    }
    entries_.push_back(Entry{{frame.begin() + kBody, frame.end() - 1}, expect, tag, at, std::move(tickets), mark});
}

void AwaitedAnswers::lose(const Entry &entry) { lost_.insert(lost_.end(), entry.tickets.begin(), entry.tickets.end()); }

void AwaitedAnswers::expire(Clock::time_point now) {
    while (!entries_.empty() && now - entries_.front().at > time_limit) {
        lose(entries_.front());
        entries_.pop_front();
    }
}

std::vector<std::uint64_t> AwaitedAnswers::take_lost() { return std::exchange(lost_, {}); }

AwaitedAnswers::Answer AwaitedAnswers::settle(std::deque<Entry>::iterator entry, bool refused) {
    Answer answer{entry->tag, refused, std::move(entry->tickets), entry->mark, entry->at};
    for (auto before = entries_.begin(); before != entry; ++before)
        lose(*before);
    entries_.erase(entries_.begin(), entry + 1);
    return answer;
}

std::optional<AwaitedAnswers::Answer> AwaitedAnswers::answered(std::span<const std::uint8_t> frame,
                                                               Clock::time_point at) {
    expire(at);
    // Only what the radio sends to us answers anything: announcements go to everyone, echoes come from us.
    if (frame.size() <= kBody + 1 || frame[2] != kControllerAddress || frame[3] != kRadioAddress) return std::nullopt;
    const auto body = frame.subspan(kBody, frame.size() - kBody - 1);
    if (body.size() >= 2 && body[0] == 0x27 && body[1] == 0x00) return std::nullopt; // the scope's stream

    if (body.size() == 1 && (body[0] == kAcknowledged || body[0] == kRefused)) {
        // It answers the oldest setting still waiting (or, for FA, a read that may be refused); a query never
        // takes it, whatever was lost before.
        const bool refused = body[0] == kRefused;
        const auto setting = std::find_if(entries_.begin(), entries_.end(), [&](const Entry &entry) {
            return entry.expect == Expect::Acknowledgement || (refused && entry.expect == Expect::DataOrRefusal);
        });
        if (setting == entries_.end()) return std::nullopt;
        return settle(setting, refused);
    }

    // A data reply repeats its query's command and sub-command.
    const auto query = std::find_if(entries_.begin(), entries_.end(), [&](const Entry &entry) {
        return entry.expect != Expect::Acknowledgement && entry.key.size() <= body.size() &&
               std::equal(entry.key.begin(), entry.key.end(), body.begin());
    });
    if (query == entries_.end()) return std::nullopt; // unsolicited: nothing of ours was waiting for it
    return settle(query, false);
}

} // namespace korvane
