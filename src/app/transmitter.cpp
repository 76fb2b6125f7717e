/*
 * Keeps the list of holds and turns each change into the one order the radio needs: hold, release,
 * refused, release_kind and expire edit the holds, and any key or unkey goes through order(),
 * which numbers it. CW text adds a timed hold per sender, its end reckoned by cw_duration and
 * queued after text sent before it. radio_says accepts only answers to polls written after the
 * latest order and counts answers in a row that contradict a key. restart and release_all clear
 * holds and CW, and the queries combine holds, CW ends and the radio's last word.
 */
#include "app/transmitter.hpp"

#include <algorithm>
#include <cctype>

namespace korvane {

namespace {

// The Morse code of each character the radio keys from text.
std::string_view morse(char c) {
    // Upper-casing through unsigned char keeps chars above 127 defined; an unknown character
    // yields an empty code, adding no element units but still a letter gap in cw_duration.
    switch (static_cast<char>(std::toupper(static_cast<unsigned char>(c)))) {
    case 'A': return ".-";
    case 'B': return "-...";
    case 'C': return "-.-.";
    case 'D': return "-..";
    case 'E': return ".";
    case 'F': return "..-.";
    case 'G': return "--.";
    case 'H': return "....";
    case 'I': return "..";
    case 'J': return ".---";
    case 'K': return "-.-";
    case 'L': return ".-..";
    case 'M': return "--";
    case 'N': return "-.";
    case 'O': return "---";
    case 'P': return ".--.";
    case 'Q': return "--.-";
    case 'R': return ".-.";
    case 'S': return "...";
    case 'T': return "-";
    case 'U': return "..-";
    case 'V': return "...-";
    case 'W': return ".--";
    case 'X': return "-..-";
    case 'Y': return "-.--";
    case 'Z': return "--..";
    case '0': return "-----";
    case '1': return ".----";
    case '2': return "..---";
    case '3': return "...--";
    case '4': return "....-";
    case '5': return ".....";
    case '6': return "-....";
    case '7': return "--...";
    case '8': return "---..";
    case '9': return "----.";
    case '/': return "-..-.";
    case '?': return "..--..";
    case '.': return ".-.-.-";
    case '-': return "-....-";
    case ',': return "--..--";
    case ':': return "---...";
    case '\'': return ".----.";
    case '(': return "-.--.";
    case ')': return "-.--.-";
    case '=': return "-...-";
    case '+': return ".-.-.";
    case '"': return ".-..-.";
    case '@': return ".--.-.";
    default: return "";
    }
}

// Dit units of one sign's elements and the gaps inside it.
int element_units(std::string_view code) {
    // A dit is 1 unit and a dah 3, each followed by a 1-unit gap: ".-" gives 2 + 4 = 6.
    int units = 0;
    for (const char e : code)
        units += e == '.' ? 2 : 4; // the element and the gap after it
    return units;
}

} // namespace

// Worked example, "PARIS " gives P 12+2, A 6+2, R 8+2, I 4+2, S 6+2 and the space 4, which is 50
// units; at 20 wpm that is 50 * 1200 / 20 = 3000 ms. "^AR" gives A 6 with no letter gap, then R 8
// + 2, which is 16 units.
std::chrono::milliseconds cw_duration(std::string_view text, unsigned wpm) {
    int units = 0;
    bool joined = false; // ^ joins the next two characters into one sign: no letter gap between them
    int join_left = 0;
    for (const char c : text) {
        if (c == '^') {
            joined = true;
            join_left = 2;
            continue;
        }
        if (c == ' ') {
            units += 4; // with the letter gap before it, a word gap of 7
            continue;
        }
        units += element_units(morse(c));
        if (joined && --join_left > 0) continue;
        joined = false;
        units += 2; // with the gap after the last element, a letter gap of 3
    }
    // A speed of 0 counts as 1 wpm, so the division never divides by zero.
    const unsigned speed = std::max(1u, wpm);
    // PARIS: a word of 50 units a minute: one unit lasts 1200 ms / wpm.
    return std::chrono::milliseconds(static_cast<long long>(units) * 1200 / speed);
}

// Every key or unkey gets a new number, so an answer to a poll written earlier no longer matches
// sequence_; the disagreement count starts again with each order.
Transmitter::Order Transmitter::order(bool key) {
    ++sequence_;
    last_keys_ = key;
    disagreeing_ = 0;
    return key ? Order::Key : Order::Unkey;
}

// Unkey only once no hold is left; CW holds are not considered here.
Transmitter::Order Transmitter::after_release() { return holds_.empty() ? order(false) : Order::Nothing; }

// A holder already holding keeps its first `since`, so its time limit still runs from the first
// hold; last_key_at_ moves on every call. Always returns Key.
Transmitter::Order Transmitter::hold(Holder who, Clock::time_point now) {
    if (!held_by(who)) holds_.push_back(Hold{who, now});
    last_key_at_ = now;
    return order(true);
}

// hold never adds a holder twice, so removing the first match removes its only hold.
Transmitter::Order Transmitter::release(Holder who) {
    const auto it = std::find_if(holds_.begin(), holds_.end(), [&](const Hold &h) { return h.who == who; });
    if (it == holds_.end()) return Order::Nothing;
    holds_.erase(it);
    return after_release();
}

Transmitter::Order Transmitter::refused(Holder who) { return release(who); }

Transmitter::Order Transmitter::release_all() {
    holds_.clear();
    cw_.clear();
    cw_end_ = {};
    return order(false);
}

// CW holds of the kind go too, but removing only CW holds returns Nothing: no hold changed.
Transmitter::Order Transmitter::release_kind(HolderKind kind) {
    const auto removed = std::erase_if(holds_, [&](const Hold &h) { return h.who.kind == kind; });
    std::erase_if(cw_, [&](const CwHold &h) { return h.who.kind == kind; });
    return removed > 0 ? after_release() : Order::Nothing;
}

// A hold ends once it has lasted at least the limit: with 180 s, a hold since t ends at t + 180 s.
std::vector<Holder> Transmitter::expire(Clock::time_point now, std::optional<std::chrono::seconds> limit,
                                        Order &result) {
    result = Order::Nothing;
    std::vector<Holder> ended;
    if (!limit) return ended;
    std::erase_if(holds_, [&](const Hold &h) {
        if (now - h.since < *limit) return false;
        ended.push_back(h.who);
        return true;
    });
    if (!ended.empty()) result = after_release();
    return ended;
}

// The earliest `since` ends first: holds since t and t + 10 s with a 60 s limit give t + 60 s.
std::optional<Transmitter::Clock::time_point>
Transmitter::next_expiry(std::optional<std::chrono::seconds> limit) const {
    if (!limit || holds_.empty()) return std::nullopt;
    const auto oldest =
        std::min_element(holds_.begin(), holds_.end(), [](const Hold &a, const Hold &b) { return a.since < b.since; });
    return oldest->since + *limit;
}

// Text queues after what the keyer still has: with cw_end_ at now + 2 s and 3 s of text, the keyer
// ends at now + 5 s and the sender holds until now + 6.5 s. A sender already listed just gets the
// new end.
void Transmitter::cw_sent(Holder sender, std::string_view text, unsigned wpm, Clock::time_point now) {
    cw_end_ = std::max(cw_end_, now) + cw_duration(text, wpm);
    const auto until = cw_end_ + cw_tail;
    const auto it = std::find_if(cw_.begin(), cw_.end(), [&](const CwHold &h) { return h.who == sender; });
    if (it == cw_.end())
        cw_.push_back(CwHold{sender, until});
    else
        it->until = until;
}

void Transmitter::cw_stopped() {
    cw_.clear();
    cw_end_ = {};
}

// CW holds are never removed when their time passes; they stop counting once `until` is not after
// now.
bool Transmitter::cw_may_be_sending(Holder sender, Clock::time_point now) const {
    return std::any_of(cw_.begin(), cw_.end(), [&](const CwHold &h) { return h.who == sender && h.until > now; });
}

bool Transmitter::cw_sending(Clock::time_point now) const {
    return std::any_of(cw_.begin(), cw_.end(), [&](const CwHold &h) { return h.until > now; });
}

bool Transmitter::cw_sending_by(HolderKind kind, Clock::time_point now) const {
    return std::any_of(cw_.begin(), cw_.end(), [&](const CwHold &h) { return h.who.kind == kind && h.until > now; });
}

// Only a contradiction of a key counts: the last order keyed, someone still holds, the radio says
// off, and the poll came at least 300 ms after the last hold; any other fresh answer resets the
// count, and three in a row make radio_disagrees true.
bool Transmitter::radio_says(bool on, std::optional<std::uint32_t> after_order, Clock::time_point polled_at) {
    if (!after_order || *after_order != sequence_) return false;
    radio_on_ = on;
    radio_order_ = *after_order;
    radio_polled_at_ = polled_at;
    if (last_keys_ && !holds_.empty() && !on && polled_at - last_key_at_ >= disagreement_after)
        ++disagreeing_;
    else
        disagreeing_ = 0;
    return true;
}

// order(false) still advances sequence_, so the number returned is that of the connect's unkey;
// radio_order_ at 0 keeps radio_on_now false until the radio answers.
std::uint32_t Transmitter::restart() {
    holds_.clear();
    cw_.clear();
    cw_end_ = {};
    radio_on_ = false;
    radio_polled_at_.reset();
    (void)order(false);
    radio_order_ = 0;
    return sequence_;
}

bool Transmitter::held_by(Holder who) const {
    return std::any_of(holds_.begin(), holds_.end(), [&](const Hold &h) { return h.who == who; });
}

bool Transmitter::held_by_kind(HolderKind kind) const {
    return std::any_of(holds_.begin(), holds_.end(), [&](const Hold &h) { return h.who.kind == kind; });
}

std::vector<Holder> Transmitter::holders() const {
    std::vector<Holder> out;
    for (const Hold &h : holds_)
        out.push_back(h.who);
    return out;
}

bool Transmitter::keyed_by_radio(Clock::time_point now) const {
    return radio_on_now() && holds_.empty() && !cw_sending(now);
}

// Uses radio_on_ even when the answer predates the last order, so a transmitter possibly still on
// the air is counted.
bool Transmitter::may_be_on_air(Clock::time_point now) const { return !holds_.empty() || radio_on_ || cw_sending(now); }

} // namespace korvane
