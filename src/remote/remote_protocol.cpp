/*
 * Turns the page's JSON text into typed requests and turns the panel's state, greeting, results,
 * notices and scope sweeps into what is sent back. Parsing goes through small field readers that
 * throw a private Refusal naming the field in French. parse_page_message catches it once, so a bad
 * field anywhere ends as one returned error. Every JSON dump replaces invalid UTF-8 rather than
 * throwing, so a label with bad bytes is still sent. Nothing here holds state.
 */
#include "remote/remote_protocol.hpp"

#include <bit>
#include <cstring>

#include <nlohmann/json.hpp>

#include "radio/bands.hpp"

namespace korvane {

namespace {

using nlohmann::json;

// Gathers the lambdas so std::visit in command_text picks one per command kind; the deduction
// guide below lets it be built straight from lambdas.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// The radio's tuning range, as the panel clamps it.
constexpr std::uint64_t kLowestHz = 30'000;
// Tune's hz must fall in kLowestHz..kHighestHz inclusive: 30 000 passes, 29 999 and 74 800 001 are
// refused.
constexpr std::uint64_t kHighestHz = 74'800'000;
// Upper bound in bytes (32 768) on the SDP text of an audio answer.
constexpr std::size_t kSdpMax = 32 * 1024;

// Thrown only by the readers and command_of below; parse_page_message turns its why into the
// returned error.
struct Refusal {
    std::string why;
};

// Every reader starts here, so a missing field is refused with its name.
const json &field(const json &object, const char *name) {
    const auto it = object.find(name);
    if (it == object.end()) throw Refusal{std::string("champ « ") + name + " » absent"};
    return *it;
}

// Only a JSON true or false passes; 0, 1 or "true" are refused.
bool flag(const json &object, const char *name) {
    const json &value = field(object, name);
    if (!value.is_boolean()) throw Refusal{std::string("« ") + name + " » doit être vrai ou faux"};
    return value.get<bool>();
}

// Accepts signed or unsigned JSON integers and refuses floats such as 1.5 and strings. A negative
// signed value is refused before get<uint64_t> can wrap it, so "hz": -5 gives "hors limites".
std::uint64_t whole(const json &object, const char *name, std::uint64_t low, std::uint64_t high) {
    const json &value = field(object, name);
    if (!value.is_number_unsigned() && !value.is_number_integer())
        throw Refusal{std::string("« ") + name + " » doit être un nombre entier"};
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0)
        throw Refusal{std::string("« ") + name + " » hors limites"};
    // Both bounds are inclusive: a filter of 0 or 4 is refused, 1 to 3 pass.
    const auto n = value.get<std::uint64_t>();
    if (n < low || n > high) throw Refusal{std::string("« ") + name + " » hors limites"};
    return n;
}

// The length limit counts bytes of the decoded UTF-8, not characters.
std::string text(const json &object, const char *name, std::size_t max) {
    const json &value = field(object, name);
    if (!value.is_string()) throw Refusal{std::string("« ") + name + " » doit être un texte"};
    auto s = value.get<std::string>();
    if (s.size() > max) throw Refusal{std::string("« ") + name + " » trop long"};
    return s;
}

// Matches the name exactly against mode_name of the five modes listed; any other spelling,
// including another letter case, is refused.
OperatingMode mode_of(const std::string &name) {
    for (const auto mode :
         {OperatingMode::Lsb, OperatingMode::Usb, OperatingMode::Am, OperatingMode::Cw, OperatingMode::Fm})
        if (name == mode_name(mode)) return mode;
    throw Refusal{"mode inconnu « " + name + " »"};
}

// Reads only the fields its kind needs and ignores any others. The ranges keep each value within
// its target type, so the casts leave it unchanged; 300 for "af" is refused rather than cut.
RemoteCommand command_of(const std::string &kind, const json &m) {
    if (kind == "tune") return remote::Tune{whole(m, "hz", kLowestHz, kHighestHz)};
    if (kind == "mode") return remote::SetMode{mode_of(text(m, "mode", 8))};
    if (kind == "filter") return remote::SetFilter{static_cast<std::uint8_t>(whole(m, "filter", 1, 3))};
    if (kind == "data") return remote::SetDataMode{flag(m, "on")};
    if (kind == "vfo") return remote::SelectVfo{flag(m, "b")};
    if (kind == "band") return remote::SelectBand{static_cast<std::size_t>(whole(m, "band", 0, band_table.size() - 1))};
    if (kind == "preamp") return remote::SetPreamp{static_cast<std::uint8_t>(whole(m, "level", 0, 2))};
    if (kind == "att") return remote::SetAttenuator{flag(m, "on")};
    if (kind == "agc") return remote::SetAgc{static_cast<std::uint8_t>(whole(m, "speed", 1, 3))};
    if (kind == "nb") return remote::SetNoiseBlanker{flag(m, "on")};
    if (kind == "nr") return remote::SetNoiseReduction{flag(m, "on")};
    if (kind == "af") return remote::SetAfGain{static_cast<std::uint8_t>(whole(m, "value", 0, 255))};
    if (kind == "rf") return remote::SetRfGain{static_cast<std::uint8_t>(whole(m, "value", 0, 255))};
    if (kind == "ptt") return remote::Key{flag(m, "on")};
    // Taking and giving back the seat carry no field.
    if (kind == "take") return remote::TakeControl{};
    if (kind == "release") return remote::ReleaseControl{};
    throw Refusal{"message inconnu « " + kind + " »"};
}

// Inserts a space every three digits from the right: 7100000 becomes "7 100 000". The loop stops
// once at is no longer positive, so 100 gets no space.
std::string grouped(std::uint64_t hz) {
    std::string digits = std::to_string(hz);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), " ");
    return digits;
}

const char *on_off(bool on) { return on ? "ON" : "OFF"; }

// Writes the value's IEEE bits lowest byte first, so the frame is little-endian whatever the
// host's byte order.
void put_double(std::vector<std::uint8_t> &out, std::size_t at, double value) {
    auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
}

} // namespace

// Only a PTT key request needs the transmit right; every other command needs just the command
// right.
bool needs_transmit_right(const RemoteCommand &command) { return std::holds_alternative<remote::Key>(command); }

// Has one lambda per RemoteCommand alternative, so a kind added to the variant without its text
// here does not compile.
std::string command_text(const RemoteCommand &command) {
    return std::visit(Overloaded{
                          [](const remote::Tune &c) { return "fréquence " + grouped(c.hz) + " Hz"; },
                          [](const remote::SetMode &c) { return "mode " + std::string(mode_name(c.mode)); },
                          [](const remote::SetFilter &c) { return "filtre FIL" + std::to_string(c.filter); },
                          [](const remote::SetDataMode &c) { return std::string("DATA ") + on_off(c.on); },
                          [](const remote::SelectVfo &c) { return std::string("VFO ") + (c.vfo_b ? "B" : "A"); },
                          [](const remote::SelectBand &c) { return "bande " + std::string(band_table[c.index].label); },
                          [](const remote::SetPreamp &c) {
                              // Parsing limits level to 0..2; 2 reads as AMP2.
                              return std::string("préampli ") + (c.level == 0 ? "OFF" : c.level == 1 ? "AMP1" : "AMP2");
                          },
                          [](const remote::SetAttenuator &c) { return std::string("ATT ") + on_off(c.on); },
                          [](const remote::SetAgc &c) {
                              // Parsing limits speed to 1..3, matching FAST, MID and SLOW here.
                              return std::string("AGC ") + (c.speed == 1 ? "FAST" : c.speed == 2 ? "MID" : "SLOW");
                          },
                          [](const remote::SetNoiseBlanker &c) { return std::string("NB ") + on_off(c.on); },
                          [](const remote::SetNoiseReduction &c) { return std::string("NR ") + on_off(c.on); },
                          [](const remote::SetAfGain &c) { return "gain AF " + std::to_string(c.value); },
                          [](const remote::SetRfGain &c) { return "gain RF " + std::to_string(c.value); },
                          [](const remote::Key &c) { return std::string("PTT ") + on_off(c.on); },
                          [](const remote::TakeControl &) { return std::string("prise de la main"); },
                          [](const remote::ReleaseControl &) { return std::string("main rendue"); },
                      },
                      command);
}

// Rejects deep nesting by a raw scan, then parses without exceptions. It reads "t" to pick the
// message kind, and treats any other kind as a command that must carry an id.
tl::expected<PageMessage, std::string> parse_page_message(std::string_view message) {
    // The page's messages are flat; deep nesting is only ever an attack on the parser.
    int depth = 0;
    // The scan also counts brackets inside strings, so a text holding five '[' in a row is refused
    // as unreadable too.
    for (const char c : message) {
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        if (depth > 4) return tl::unexpected(std::string("message illisible"));
    }
    // Passing false for allow_exceptions makes malformed JSON come back discarded instead of
    // throwing.
    const json m = json::parse(message.begin(), message.end(), nullptr, false);
    if (m.is_discarded() || !m.is_object()) return tl::unexpected(std::string("message illisible"));
    try {
        const std::string kind = text(m, "t", 32);
        // The bound matches the 32-bit line number that scope_frame writes.
        if (kind == "ack") return page::ScopeAck{whole(m, "line", 0, UINT32_MAX)};
        if (kind == "audio_start") return page::AudioStart{};
        if (kind == "audio_stop") return page::AudioStop{};
        if (kind == "audio_answer") return page::AudioAnswer{text(m, "sdp", kSdpMax)};
        if (kind == "audio_ice")
            return page::AudioCandidate{static_cast<unsigned>(whole(m, "mline", 0, 16)), text(m, "candidate", 1024)};
        // Read as a double, so fractions pass; whole would refuse them. The range is 0 to 60 000
        // ms.
        if (kind == "audio_delay") {
            const json &ms = field(m, "ms");
            if (!ms.is_number() || ms.get<double>() < 0 || ms.get<double>() > 60'000)
                return tl::unexpected(std::string("« ms » hors limites"));
            return page::AudioDelay{ms.get<double>()};
        }
        // 2^53 − 1 is the largest integer a JavaScript number holds exactly, so the id the result
        // echoes is the one the page sent.
        const std::uint64_t id = whole(m, "id", 0, (1ULL << 53) - 1);
        return page::Command{id, command_of(kind, m)};
    } catch (const Refusal &refusal) {
        return tl::unexpected(refusal.why);
    } catch (const json::exception &) {
        return tl::unexpected(std::string("message illisible"));
    }
}

// Sent apart from the state message; each mark carries its frequency, text and memory and heard
// flags.
std::string marks_json(const std::vector<RemoteMark> &marks) {
    json list = json::array();
    for (const RemoteMark &mark : marks)
        list.push_back({{"hz", mark.hz}, {"text", mark.text}, {"memory", mark.memory}, {"heard", mark.heard}});
    return json{{"t", "marks"}, {"marks", std::move(list)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The seat is decided with the panel first, then 0 as free, then this session's number. With
// seat_session 12, session 12 is told "you" and session 13 "other".
std::string snapshot_json(const RemoteSnapshot &s, std::uint64_t session) {
    const json state{
        {"t", "state"},
        {"connected", s.connected},
        {"link", s.link_text},
        {"hz", s.frequency},
        {"hz_a", s.frequency_a},
        {"hz_b", s.frequency_b},
        {"vfo_b", s.vfo_b},
        {"split", s.split},
        {"mode", std::string(mode_name(s.mode))},
        {"filter", s.filter},
        {"data", s.data_mode},
        {"preamp", s.preamp},
        {"att", s.attenuator},
        {"agc", s.agc},
        {"nb", s.noise_blanker},
        {"nr", s.noise_reduction},
        {"af", s.af_gain},
        {"rf", s.rf_gain},
        {"s", s.s_meter},
        {"po", s.po_meter},
        {"swr", s.swr_meter},
        {"alc", s.alc_meter},
        {"tx", s.transmitting},
        {"pb_low", s.passband_low_hz},
        {"pb_high", s.passband_high_hz},
        {"scope_refused", s.scope_refused},
        {"seat", s.panel_holds_seat          ? "panel"
                 : s.seat_session == 0       ? "free"
                 : s.seat_session == session ? "you"
                                             : "other"},
        {"seat_account", s.panel_holds_seat ? std::string("l'opérateur du panneau") : s.seat_account},
    };
    return state.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Lists every band_table entry with its label and edges, for the page to offer.
std::string hello_json(std::string_view account, RemoteRights rights) {
    json bands = json::array();
    for (const Band &band : band_table)
        bands.push_back({{"label", band.label}, {"from", band.from_hz}, {"to", band.to_hz}});
    const json hello{{"t", "hello"},
                     {"account", std::string(account)},
                     {"command", rights.command},
                     {"transmit", rights.transmit},
                     {"bands", std::move(bands)}};
    return hello.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string result_json(std::uint64_t id, bool ok, std::string_view message) {
    return json{{"t", "result"}, {"id", id}, {"ok", ok}, {"message", std::string(message)}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
}

std::string notice_json(std::string_view message) {
    return json{{"t", "notice"}, {"message", std::string(message)}}.dump(-1, ' ', false,
                                                                         json::error_handler_t::replace);
}

// Bytes 2 and 3 stay zero. The line number goes in little-endian at 4..7, the edges as doubles at
// 8 and 16, and scope_points bytes of points from 24.
std::vector<std::uint8_t> scope_frame(const ScopeLine &line, std::uint32_t number) {
    std::vector<std::uint8_t> frame(scope_frame_size, 0);
    frame[0] = 1;
    frame[1] = line.out_of_range ? 1 : 0;
    for (int i = 0; i < 4; ++i)
        frame[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number >> (8 * i));
    put_double(frame, 8, static_cast<double>(line.low_hz));
    put_double(frame, 16, static_cast<double>(line.high_hz));
    std::memcpy(frame.data() + 24, line.points.data(), scope_points);
    return frame;
}

} // namespace korvane
