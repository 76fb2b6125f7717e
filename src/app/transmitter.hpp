#pragma once
// The transmitter's one owner: who holds it now, the one command the radio needs, and what the radio says,
// kept apart. Every source of keying (the operator's space bar or TX button, each sharing client by its
// connection, later a remote operator) is a holder: the radio is keyed while at least one holds and
// released when the last lets go; a holder's release, leaving, silence or time-out ends only its own hold.
// CW text keyed by the radio's own keyer is held by its sender until the text is done or stopped.
//
// Pure: no I/O, the caller gives the time and carries the orders to the link (each key or unkey order is
// numbered, so a transmit-state answer to a poll written before the last order is known to be stale).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class HolderKind : std::uint8_t { Operator, Client, Remote };

struct Holder {
    HolderKind kind = HolderKind::Operator;
    std::uint64_t id = 0; // the client's connection, the remote session; 0 for the operator
    bool operator==(const Holder &) const = default;
};

inline constexpr Holder operator_holder{HolderKind::Operator, 0};
inline Holder client_holder(std::uint64_t id) { return Holder{HolderKind::Client, id}; }

class Transmitter {
  public:
    using Clock = std::chrono::steady_clock;

    // What the radio must be told now.
    enum class Order : std::uint8_t { Nothing, Key, Unkey };

    // A fresh answer saying the radio does not transmit, this many times in a row after a key, and at
    // least this long after it: the radio did not follow (said in the status line).
    static constexpr int disagreeing_polls = 3;
    static constexpr std::chrono::milliseconds disagreement_after{300};
    // Added to the time CW text takes at the keyer's speed: the radio's break-in delay and the line.
    static constexpr std::chrono::milliseconds cw_tail{1500};

    // The holder holds from now (a new hold, or one it holds already): the radio is keyed, whatever was
    // believed before: a key costs nothing when the radio already transmits.
    Order hold(Holder who, Clock::time_point now);
    // Ends the holder's own hold; Unkey when it was the last. Nothing when it held nothing.
    Order release(Holder who);
    // The radio refused the holder's key (FA, or the frame never left): it holds nothing.
    Order refused(Holder who);
    // Every hold ends, CW included: a way out, or the operator taking the transmitter back. Always Unkey.
    Order release_all();
    // Ends every hold of one kind (the sharing server stopped, remote access turned off).
    Order release_kind(HolderKind kind);

    // Holds that lasted longer than the limit end (nothing when there is no limit). The holders whose hold
    // ended are returned; `order` is what the radio must be told.
    std::vector<Holder> expire(Clock::time_point now, std::optional<std::chrono::seconds> limit, Order &order);
    // When the next hold reaches the limit, if any.
    std::optional<Clock::time_point> next_expiry(std::optional<std::chrono::seconds> limit) const;

    // CW text handed to the radio's keyer by this sender: it holds the transmitter until the text is
    // likely done at the keyer's speed (after what was queued before it).
    void cw_sent(Holder sender, std::string_view text, unsigned wpm, Clock::time_point now);
    // 17 FF: the keyer stops whatever it was sending, whoever sent it.
    void cw_stopped();
    bool cw_may_be_sending(Holder sender, Clock::time_point now) const;
    bool cw_sending(Clock::time_point now) const;
    bool cw_sending_by(HolderKind kind, Clock::time_point now) const;

    // A transmit-state answer: `after_order` is the number of the last order written before its poll
    // (nothing when it answered no poll of ours). Only an answer to a poll written after the last order
    // counts; false when it was stale and ignored.
    bool radio_says(bool on, std::optional<std::uint32_t> after_order, Clock::time_point polled_at);
    // A new link: nobody holds, nothing is known of the radio, and the connect's first order is an unkey.
    std::uint32_t restart();

    // The number of the last key or unkey order given.
    std::uint32_t last_order() const { return sequence_; }
    bool last_order_keys() const { return last_keys_; }
    // The panel keys the radio (some holder holds).
    bool commanded() const { return !holds_.empty(); }
    bool held_by(Holder who) const;
    bool held_by_kind(HolderKind kind) const;
    std::vector<Holder> holders() const;
    // What the radio said in its last fresh answer, which may be older than the last order (what may still
    // be on the air).
    bool radio_on() const { return radio_on_; }
    // The radio's word on the last order: it transmits now (false until it has answered since the order).
    bool radio_on_now() const { return radio_on_ && radio_order_ == sequence_; }
    // When the poll of the last fresh answer was written; nothing before the first one.
    std::optional<Clock::time_point> radio_polled_at() const { return radio_polled_at_; }
    // The radio transmits while nobody of ours holds it: its own PTT, a foot switch.
    bool keyed_by_radio(Clock::time_point now) const;
    // The panel keyed, and the radio keeps saying it does not transmit.
    bool radio_disagrees() const { return disagreeing_ >= disagreeing_polls; }
    // Anything that may have the radio on the air: a holder, CW that may still be sending, or the radio's
    // word.
    bool may_be_on_air(Clock::time_point now) const;

  private:
    struct Hold {
        Holder who;
        Clock::time_point since;
    };
    struct CwHold {
        Holder who;
        Clock::time_point until;
    };
    Order order(bool key);
    Order after_release();

    std::vector<Hold> holds_;
    std::vector<CwHold> cw_;
    Clock::time_point cw_end_{}; // when everything handed to the keyer is likely sent
    std::uint32_t sequence_ = 0;
    bool last_keys_ = false;
    Clock::time_point last_key_at_{};
    bool radio_on_ = false;
    std::uint32_t radio_order_ = 0; // the order the last fresh answer followed
    std::optional<Clock::time_point> radio_polled_at_;
    int disagreeing_ = 0;
};

// How long the radio's keyer takes to send the text at the speed: dits, dahs and the gaps between them.
std::chrono::milliseconds cw_duration(std::string_view text, unsigned wpm);

} // namespace korvane
