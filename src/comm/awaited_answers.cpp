#include "comm/awaited_answers.hpp"

#include <algorithm>

#include "comm/civ_codec.hpp"

namespace korvane {

namespace {

constexpr std::uint8_t kAcknowledged = 0xFB;
constexpr std::uint8_t kRefused = 0xFA;
constexpr std::size_t kBody = 4; // after FE FE <to> <from>

} // namespace

void AwaitedAnswers::sent(std::span<const std::uint8_t> frame, Expect expect, std::uint8_t tag, Clock::time_point at) {
    if (frame.size() <= kBody + 1) return;
    if (entries_.size() >= capacity) entries_.pop_front();
    entries_.push_back(Entry{{frame.begin() + kBody, frame.end() - 1}, expect, tag, at});
}

void AwaitedAnswers::forget_expired(Clock::time_point now) {
    while (!entries_.empty() && now - entries_.front().at > time_limit)
        entries_.pop_front();
}

void AwaitedAnswers::postpone(Clock::duration by) {
    for (auto &entry : entries_)
        entry.at += by;
}

std::optional<AwaitedAnswers::Answer> AwaitedAnswers::answered(std::span<const std::uint8_t> frame,
                                                               Clock::time_point at) {
    forget_expired(at);
    // Only what the radio sends to us answers anything: announcements go to everyone, echoes come from us.
    if (frame.size() <= kBody + 1 || frame[2] != kControllerAddress || frame[3] != kRadioAddress) return std::nullopt;
    const auto body = frame.subspan(kBody, frame.size() - kBody - 1);
    if (body.size() >= 2 && body[0] == 0x27 && body[1] == 0x00) return std::nullopt; // the scope's stream

    if (body.size() == 1 && (body[0] == kAcknowledged || body[0] == kRefused)) {
        // In order: it answers the oldest frame still waiting.
        if (entries_.empty()) return std::nullopt;
        const Entry oldest = entries_.front();
        entries_.pop_front();
        return Answer{oldest.tag, body[0] == kRefused};
    }

    // A data reply repeats its query's command and sub-command. It settles that query; whatever was sent
    // before it and is still waiting will not be answered any more.
    const auto query = std::find_if(entries_.begin(), entries_.end(), [&](const Entry &entry) {
        return entry.expect == Expect::Data && entry.key.size() <= body.size() &&
               std::equal(entry.key.begin(), entry.key.end(), body.begin());
    });
    if (query == entries_.end()) return std::nullopt; // unsolicited: nothing of ours was waiting for it
    const Answer answer{query->tag, false};
    entries_.erase(entries_.begin(), query + 1);
    return answer;
}

} // namespace korvane
