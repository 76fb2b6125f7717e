#pragma once
// What the browser page and the panel say to each other over the WebSocket: the page's commands as plain
// requests for the UI thread, the state the panel shows as JSON, and the scope's sweeps as binary frames. Pure
// functions; the rules of who may do what are the caller's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "comm/civ_codec.hpp"
#include "comm/scope_protocol.hpp"
#include "database/remote_store.hpp"

namespace korvane {

namespace remote {
struct Tune {
    std::uint64_t hz;
    bool operator==(const Tune &) const = default;
};
struct SetMode {
    OperatingMode mode;
    bool operator==(const SetMode &) const = default;
};
struct SetFilter {
    std::uint8_t filter; // 1..3
    bool operator==(const SetFilter &) const = default;
};
struct SetDataMode {
    bool on;
    bool operator==(const SetDataMode &) const = default;
};
struct SelectVfo {
    bool vfo_b;
    bool operator==(const SelectVfo &) const = default;
};
struct SelectBand {
    std::size_t index; // into band_table
    bool operator==(const SelectBand &) const = default;
};
struct SetPreamp {
    std::uint8_t level; // 0 OFF, 1 AMP1, 2 AMP2
    bool operator==(const SetPreamp &) const = default;
};
struct SetAttenuator {
    bool on;
    bool operator==(const SetAttenuator &) const = default;
};
struct SetAgc {
    std::uint8_t speed; // 1 FAST, 2 MID, 3 SLOW
    bool operator==(const SetAgc &) const = default;
};
struct SetNoiseBlanker {
    bool on;
    bool operator==(const SetNoiseBlanker &) const = default;
};
struct SetNoiseReduction {
    bool on;
    bool operator==(const SetNoiseReduction &) const = default;
};
struct SetAfGain {
    std::uint8_t value;
    bool operator==(const SetAfGain &) const = default;
};
struct SetRfGain {
    std::uint8_t value;
    bool operator==(const SetRfGain &) const = default;
};
// Asked by a page, always refused here: this access does not transmit.
struct Key {
    bool on;
    bool operator==(const Key &) const = default;
};
// The one seat that commands: taken, or given back.
struct TakeControl {
    bool operator==(const TakeControl &) const = default;
};
struct ReleaseControl {
    bool operator==(const ReleaseControl &) const = default;
};
} // namespace remote

using RemoteCommand =
    std::variant<remote::Tune, remote::SetMode, remote::SetFilter, remote::SetDataMode, remote::SelectVfo,
                 remote::SelectBand, remote::SetPreamp, remote::SetAttenuator, remote::SetAgc, remote::SetNoiseBlanker,
                 remote::SetNoiseReduction, remote::SetAfGain, remote::SetRfGain, remote::Key, remote::TakeControl,
                 remote::ReleaseControl>;

// Commands of one kind replace each other while they wait: a wheel turned fast sends the last frequency, not
// every one. Each kind has its slot.
inline constexpr std::size_t remote_command_slots = std::variant_size_v<RemoteCommand>;
inline std::size_t command_slot(const RemoteCommand &command) { return command.index(); }
// The right a command needs.
bool needs_transmit_right(const RemoteCommand &command);
// What the audit says of a carried-out command ("fréquence 7 100 000 Hz", "mode LSB").
std::string command_text(const RemoteCommand &command);

namespace page {
// A command with the number the page gave it, answered by a result with the same number.
struct Command {
    std::uint64_t id;
    RemoteCommand command;
};
// The page drew the scope's sweeps up to this one: the next ones may be sent.
struct ScopeAck {
    std::uint64_t line;
};
// The page's WebRTC: it asks for the audio, answers the panel's offer, sends its ICE candidates, says what delay it
// measures, and stops.
struct AudioStart {};
struct AudioAnswer {
    std::string sdp;
};
struct AudioCandidate {
    unsigned mline;
    std::string candidate;
};
struct AudioStop {};
struct AudioDelay {
    double ms;
};
} // namespace page

using PageMessage = std::variant<page::Command, page::ScopeAck, page::AudioStart, page::AudioAnswer,
                                 page::AudioCandidate, page::AudioStop, page::AudioDelay>;

// One text message of the page; the refusal in French for anything malformed (never an exception).
tl::expected<PageMessage, std::string> parse_page_message(std::string_view text);

// A schedule entry on the air or a memory, named on the band as the panel names it.
struct RemoteMark {
    std::uint64_t hz = 0;
    std::string text;
    bool memory = false;
    bool heard = false;
    bool operator==(const RemoteMark &) const = default;
};

// What the page shows, as the panel last drew it.
struct RemoteSnapshot {
    bool connected = false;
    std::string link_text; // "CONNECTÉ", "DÉCONNECTÉ", "RADIO MUETTE", …
    std::uint64_t frequency = 14'074'000;
    std::uint64_t frequency_a = 14'074'000;
    std::uint64_t frequency_b = 14'074'000;
    bool vfo_b = false;
    bool split = false;
    OperatingMode mode = OperatingMode::Usb;
    std::uint8_t filter = 1;
    bool data_mode = false;
    std::uint8_t preamp = 0;
    bool attenuator = false;
    std::uint8_t agc = 2;
    bool noise_blanker = false;
    bool noise_reduction = false;
    std::uint8_t af_gain = 0;
    std::uint8_t rf_gain = 0;
    std::uint8_t s_meter = 0;
    std::uint8_t po_meter = 0;
    std::uint8_t swr_meter = 0;
    std::uint8_t alc_meter = 0;
    bool transmitting = false;
    std::int64_t passband_low_hz = 0; // the receiver's passband, in Hz on the dial
    std::int64_t passband_high_hz = 0;
    bool scope_refused = false;
    std::vector<RemoteMark> marks;
    // Who commands: a remote session (its number and account), the panel's operator, or nobody.
    std::uint64_t seat_session = 0;
    std::string seat_account;
    bool panel_holds_seat = false;
    bool operator==(const RemoteSnapshot &) const = default;
};

// {"t":"state",…} for one session (it is told whether the seat is its own). The marks go on their own, only when
// they change: {"t":"marks","marks":[…]}.
std::string snapshot_json(const RemoteSnapshot &snapshot, std::uint64_t session);
std::string marks_json(const std::vector<RemoteMark> &marks);
// {"t":"hello",…}: the account, its rights, the bands the page offers.
std::string hello_json(std::string_view account, RemoteRights rights);
// {"t":"result","id":…,"ok":…,"message":…}.
std::string result_json(std::uint64_t id, bool ok, std::string_view message);
// {"t":"notice","message":…}: something the page must say (slowed down, signed out, …).
std::string notice_json(std::string_view message);

// A sweep as a binary frame: byte 0 = 1, byte 1 = flags (1: out of range), bytes 4..7 the line number, bytes
// 8..15 and 16..23 the lower and upper edge in Hz (little-endian doubles), then the 475 points.
inline constexpr std::size_t scope_frame_size = 24 + scope_points;
std::vector<std::uint8_t> scope_frame(const ScopeLine &line, std::uint32_t number);

} // namespace korvane
