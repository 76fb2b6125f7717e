#include "share/rig_protocol.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace korvane {

namespace {

constexpr std::size_t kMaxTokens = 4;

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size() && words.size() < kMaxTokens) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A plain decimal number as Hamlib's clients write it ("7074000", "7074000.000000", "0.5", "-1").
std::optional<double> read_number(std::string_view word) {
    if (word.empty() || word.size() > 40) return std::nullopt;
    for (const char c : word)
        if ((c < '0' || c > '9') && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') return std::nullopt;
    const std::string text(word);
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

struct ModeName {
    const char *name;
    OperatingMode mode;
    bool is_data;
};
constexpr std::array<ModeName, 9> kModeNames{{{"LSB", OperatingMode::Lsb, false},
                                              {"USB", OperatingMode::Usb, false},
                                              {"CW", OperatingMode::Cw, false},
                                              {"AM", OperatingMode::Am, false},
                                              {"FM", OperatingMode::Fm, false},
                                              {"PKTLSB", OperatingMode::Lsb, true},
                                              {"PKTUSB", OperatingMode::Usb, true},
                                              {"PKTFM", OperatingMode::Fm, true},
                                              {"PKTAM", OperatingMode::Am, true}}};

std::string mode_text(OperatingMode mode, bool is_data) {
    for (const ModeName &m : kModeNames)
        if (m.mode == mode && m.is_data == is_data) return m.name;
    return "USB";
}

std::optional<bool> read_vfo(std::string_view word, bool current_b) {
    if (word == "VFOA" || word == "Main" || word == "MainA") return false;
    if (word == "VFOB" || word == "Sub" || word == "MainB") return true;
    if (word == "currVFO" || word == "VFO") return current_b;
    return std::nullopt;
}

std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// The IC-7300 SWR meter: raw readings against the ratio they stand for.
double swr_ratio(std::uint8_t raw) {
    constexpr std::array<std::pair<double, double>, 5> points{{{0, 1.0}, {48, 1.5}, {80, 2.0}, {120, 3.0}, {240, 6.0}}};
    if (raw >= 240) return 6.0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (raw <= points[i].first) {
            const auto [x0, y0] = points[i - 1];
            const auto [x1, y1] = points[i];
            return y0 + (raw - x0) * (y1 - y0) / (x1 - x0);
        }
    }
    return 6.0;
}

// The panel's modes, data variants, A and B, the six levels it serves; a client reads this when it
// opens the connection to learn what the rig can do. The layout is Hamlib's protocol version 1.
std::string dump_state() {
    constexpr const char *modes = "0x1c2f"; // AM CW USB LSB FM PKTLSB PKTUSB PKTFM
    constexpr const char *ssb = "0xc0c";    // USB LSB PKTLSB PKTUSB
    constexpr const char *fm = "0x1020";    // FM PKTFM
    std::string text = "1\n3073\n1\n";
    text += "30000.000000 74800000.000000 " + std::string(modes) + " -1 -1 0x3 0x1\n0 0 0 0 0 0 0\n";
    text += "1800000.000000 74800000.000000 " + std::string(modes) + " 2000 100000 0x3 0x1\n0 0 0 0 0 0 0\n";
    for (const char *step : {"1", "10", "100", "1000", "10000", "100000", "1000000"})
        text += std::string(modes) + " " + step + "\n";
    text += "0 0\n";
    // The normal width of each mode first, then the others.
    text += std::string(ssb) + " 2400\n" + ssb + " 3000\n" + ssb + " 1800\n";
    text += "0x2 500\n0x2 1200\n0x2 250\n";
    text += "0x1 6000\n0x1 9000\n0x1 3000\n";
    text += std::string(fm) + " 10000\n" + fm + " 15000\n" + fm + " 7000\n";
    text += "0 0\n";
    text += "0\n0\n0\n0\n";
    text += "1 2 \n20 \n";
    // Functions none; levels read: AF RFPOWER KEYSPD SWR ALC STRENGTH; levels set: AF RFPOWER KEYSPD;
    // parameters none.
    text += "0x0\n0x0\n0x70005008\n0x5008\n0x0\n0x0\n";
    text += "vfo_ops=0x0\nptt_type=0x1\ntargetable_vfo=0x0\nhas_set_vfo=1\nhas_get_vfo=1\nhas_set_freq=1\n"
            "has_get_freq=1\nhas_set_conf=0\nhas_get_conf=0\nhas_power2mW=0\nhas_mW2power=0\ntimeout=0\n"
            "rig_model=3073\ndone\n";
    return text;
}

RigAnswer text_answer(std::string text) { return RigAnswer{std::move(text), std::nullopt, false, false, std::nullopt}; }

// How the client asked to be answered: plainly (values one per line, "RPRT n" for sets and failures), or
// in rigctld's extended form, asked for by a leading '+', ';', '|' or ',': the command echoed, its
// values as "Name: value", then "RPRT n", each record followed by the separator ('+' asks for a new line).
struct Form {
    bool extended = false;
    char separator = '\n';
};

struct Record {
    const char *label; // nothing: the value alone, as rigctld writes levels
    std::string value;
};

// One command's answer in the client's form; `header` is rigctld's echo ("set_freq: 7074000").
class Reply {
  public:
    Reply(Form form, std::string header) : form_(form), header_(std::move(header)) {}

    RigAnswer values(std::initializer_list<Record> records) const {
        std::string text = head();
        for (const Record &r : records) {
            if (form_.extended && r.label != nullptr) text += std::string(r.label) + ": ";
            text += r.value;
            text += form_.extended ? form_.separator : '\n';
        }
        if (form_.extended) text += rig_report(rig_code::ok);
        return text_answer(std::move(text));
    }
    RigAnswer code(int code) const { return text_answer(head() + rig_report(code)); }
    // The result follows once the panel has carried the set out.
    RigAnswer request(RigRequest request) const {
        RigAnswer answer{head(), std::move(request), false, false, std::nullopt};
        if (form_.extended) answer.separator = form_.separator;
        return answer;
    }
    // Text of its own after the echo, then "RPRT 0" (dump_state).
    RigAnswer block(std::string text) const {
        return text_answer(form_.extended ? head() + text + rig_report(rig_code::ok) : std::move(text));
    }
    bool extended() const { return form_.extended; }

  private:
    std::string head() const { return form_.extended ? header_ + form_.separator : std::string(); }

    Form form_;
    std::string header_;
};

enum class Verb {
    GetFreq,
    SetFreq,
    GetMode,
    SetMode,
    GetVfo,
    SetVfo,
    GetPtt,
    SetPtt,
    GetSplit,
    SetSplit,
    GetSplitFreq,
    SetSplitFreq,
    GetSplitMode,
    SetSplitMode,
    GetLevel,
    SetLevel,
    SendMorse,
    StopMorse,
    ChkVfo,
    DumpState,
    GetPowerstat,
    SetPowerstat,
    GetLockMode,
    Quit
};

struct VerbName {
    char short_form;
    const char *long_form;
    Verb verb;
    int arguments; // how many of its words the extended form echoes; -1: the rest of the line
};
constexpr std::array<VerbName, 24> kVerbs{{{'f', "get_freq", Verb::GetFreq, 0},
                                           {'F', "set_freq", Verb::SetFreq, 1},
                                           {'m', "get_mode", Verb::GetMode, 0},
                                           {'M', "set_mode", Verb::SetMode, 2},
                                           {'v', "get_vfo", Verb::GetVfo, 0},
                                           {'V', "set_vfo", Verb::SetVfo, 1},
                                           {'t', "get_ptt", Verb::GetPtt, 0},
                                           {'T', "set_ptt", Verb::SetPtt, 1},
                                           {'s', "get_split_vfo", Verb::GetSplit, 0},
                                           {'S', "set_split_vfo", Verb::SetSplit, 2},
                                           {'i', "get_split_freq", Verb::GetSplitFreq, 0},
                                           {'I', "set_split_freq", Verb::SetSplitFreq, 1},
                                           {'x', "get_split_mode", Verb::GetSplitMode, 0},
                                           {'X', "set_split_mode", Verb::SetSplitMode, 2},
                                           {'l', "get_level", Verb::GetLevel, 1},
                                           {'L', "set_level", Verb::SetLevel, 2},
                                           {'b', "send_morse", Verb::SendMorse, -1},
                                           {'\0', "stop_morse", Verb::StopMorse, 0},
                                           {'\0', "chk_vfo", Verb::ChkVfo, 0},
                                           {'\0', "dump_state", Verb::DumpState, 0},
                                           {'\0', "get_powerstat", Verb::GetPowerstat, 0},
                                           {'\0', "set_powerstat", Verb::SetPowerstat, 1},
                                           {'\0', "get_lock_mode", Verb::GetLockMode, 0},
                                           {'q', "quit", Verb::Quit, 0}}};

const VerbName *read_verb(std::string_view word) {
    if (word == "Q") word = "q";
    if (word.size() == 1) {
        for (const VerbName &v : kVerbs)
            if (v.short_form == word[0]) return &v;
        return nullptr;
    }
    if (word.front() == '\\') word.remove_prefix(1);
    for (const VerbName &v : kVerbs)
        if (word == v.long_form) return &v;
    return nullptr;
}

// A level's value as rigctld writes it, or nothing for a level the panel does not serve.
std::optional<std::string> level_value(std::string_view name, const RigSnapshot &s) {
    if (name == "STRENGTH") return std::to_string(strength_db(s.s_meter));
    if (name == "RFPOWER") return number_text(s.rf_power / 255.0);
    if (name == "AF") return number_text(s.af_gain / 255.0);
    if (name == "SWR") return number_text(swr_ratio(s.swr_meter));
    if (name == "ALC") return number_text(s.alc_meter / 255.0);
    return std::nullopt;
}

RigAnswer set_level(const Reply &reply, std::string_view name, std::string_view value_word) {
    if (name == "KEYSPD") {
        // Words per minute, a whole number as Hamlib's clients send it.
        const auto wpm = read_number(value_word);
        if (!wpm || *wpm < kMinKeySpeed || *wpm > kMaxKeySpeed) return reply.code(rig_code::invalid);
        return reply.request(rig::SetKeySpeed{static_cast<unsigned>(std::lround(*wpm))});
    }
    std::optional<RigLevel> level;
    if (name == "RFPOWER") level = RigLevel::RfPower;
    if (name == "AF") level = RigLevel::AfGain;
    if (!level) return reply.code(rig_code::not_implemented);
    const auto value = read_number(value_word);
    if (!value || *value < 0.0 || *value > 1.0) return reply.code(rig_code::invalid);
    return reply.request(rig::SetLevel{*level, static_cast<std::uint8_t>(std::lround(*value * 255.0))});
}

struct ModeChoice {
    OperatingMode mode;
    bool is_data;
    std::optional<std::uint8_t> filter; // nothing: keep the filter in use
};

// "USB 2400", "PKTUSB -1", "CW": a mode and the filter nearest the passband.
std::optional<ModeChoice> read_mode(const std::vector<std::string_view> &words) {
    const ModeName *found = nullptr;
    for (const ModeName &m : kModeNames)
        if (words[1] == m.name) found = &m;
    if (found == nullptr) return std::nullopt;
    std::optional<std::uint8_t> filter;
    if (words.size() >= 3) {
        const auto passband = read_number(words[2]);
        if (!passband || *passband < -1.0 || *passband > 1e9) return std::nullopt;
        // -1 is Hamlib's "leave the passband as it is".
        if (*passband >= 0.0) filter = nearest_filter(found->mode, std::llround(*passband));
    }
    return ModeChoice{found->mode, found->is_data, filter};
}

// A frequency within the radio's tuning range.
std::optional<std::uint64_t> read_frequency(std::string_view word) {
    const auto hz = read_number(word);
    if (!hz || *hz < static_cast<double>(kMinFrequency) || *hz > static_cast<double>(kMaxFrequency))
        return std::nullopt;
    return static_cast<std::uint64_t>(std::llround(*hz));
}

// The prefix of the extended form, or nothing.
std::optional<char> extended_separator(char prefix) {
    if (prefix == '+') return '\n';
    if (prefix == ';' || prefix == '|' || prefix == ',') return prefix;
    return std::nullopt;
}

// A character of an HTTP token (method, header name).
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// GET, POST, OPTIONS, PRI...: the methods are upper-case words; a page can send no other without the
// browser first asking with OPTIONS.
bool is_method(std::string_view word) {
    return word.size() >= 3 && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// "HTTP/1.1", "HTTP/1.0", "HTTP/2".
bool is_http_version(std::string_view word) {
    constexpr std::string_view prefix = "HTTP/";
    if (word.substr(0, prefix.size()) != prefix) return false;
    const std::string_view number = word.substr(prefix.size());
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (number.size() == 1) return digit(number[0]);
    return number.size() == 3 && digit(number[0]) && number[1] == '.' && digit(number[2]);
}

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

std::optional<RigRequest> merge_requests(const RigRequest &earlier, const RigRequest &later) {
    if (earlier.index() != later.index()) return std::nullopt;
    return std::visit(
        Overloaded{
            [&](const rig::SetFrequency &r) -> std::optional<RigRequest> { return r; },
            [&](const rig::SetSplitFrequency &r) -> std::optional<RigRequest> { return r; },
            [&](const rig::SetKeySpeed &r) -> std::optional<RigRequest> { return r; },
            [&](const rig::SetLevel &r) -> std::optional<RigRequest> {
                if (std::get<rig::SetLevel>(earlier).level != r.level) return std::nullopt;
                return r;
            },
            [&](const rig::SetMode &r) -> std::optional<RigRequest> {
                return rig::SetMode{r.mode, r.is_data, r.filter ? r.filter : std::get<rig::SetMode>(earlier).filter};
            },
            [&](const rig::SetSplitMode &r) -> std::optional<RigRequest> {
                return rig::SetSplitMode{r.mode, r.is_data,
                                         r.filter ? r.filter : std::get<rig::SetSplitMode>(earlier).filter};
            },
            [](const auto &) -> std::optional<RigRequest> { return std::nullopt; },
        },
        later);
}

bool is_rig_text(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || byte == '\r' || (byte >= 0x20 && byte < 0x7F);
    });
}

bool looks_like_http(std::string_view line) {
    const auto words = split_words(line);
    if (words.empty()) return false;
    if (words.size() == 3 && is_method(words[0]) && is_http_version(words[2])) return true;
    // A header: a field name and its colon. A rig command starts with one character or a backslash and a
    // lower-case name, never with a colon in its first word.
    const std::string_view first = words[0];
    const auto colon = first.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    const std::string_view name = first.substr(0, colon);
    return std::all_of(name.begin(), name.end(), is_token_char);
}

std::string rig_report(int code) { return "RPRT " + std::to_string(code) + "\n"; }

std::uint32_t filter_width(OperatingMode mode, std::uint8_t filter) {
    static constexpr std::array<std::uint32_t, 3> ssb{3000, 2400, 1800};
    static constexpr std::array<std::uint32_t, 3> cw{1200, 500, 250};
    static constexpr std::array<std::uint32_t, 3> am{9000, 6000, 3000};
    static constexpr std::array<std::uint32_t, 3> fm{15000, 10000, 7000};
    const auto &widths = mode == OperatingMode::Cw   ? cw
                         : mode == OperatingMode::Am ? am
                         : mode == OperatingMode::Fm ? fm
                                                     : ssb;
    const std::size_t index = filter >= 1 && filter <= 3 ? filter - 1u : 0u;
    return widths[index];
}

std::uint8_t nearest_filter(OperatingMode mode, std::int64_t passband_hz) {
    if (passband_hz <= 0) return 2;
    std::uint8_t best = 1;
    std::int64_t best_distance = -1;
    for (std::uint8_t f = 1; f <= 3; ++f) {
        const std::int64_t distance = std::llabs(static_cast<std::int64_t>(filter_width(mode, f)) - passband_hz);
        if (best_distance < 0 || distance < best_distance) {
            best = f;
            best_distance = distance;
        }
    }
    return best;
}

int strength_db(std::uint8_t s_meter) {
    if (s_meter >= 241) return 60;
    if (s_meter <= 120) return static_cast<int>(std::lround(-54.0 + s_meter * 54.0 / 120.0));
    return static_cast<int>(std::lround((s_meter - 120) * 60.0 / 121.0));
}

RigAnswer answer_rig_line(std::string_view line, const RigSnapshot &s) {
    if (looks_like_http(line)) return RigAnswer{{}, std::nullopt, false, true, std::nullopt};
    Form form;
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    line.remove_prefix(first);
    if (const auto separator = extended_separator(line.front())) {
        form = Form{true, *separator};
        line.remove_prefix(1);
    }
    const auto words = split_words(line);
    const VerbName *verb = words.empty() ? nullptr : read_verb(words[0]);
    if (verb == nullptr) return text_answer(rig_report(rig_code::not_implemented));
    // What follows the command word, for the commands that take the rest of the line.
    std::string_view rest = line.substr(static_cast<std::size_t>(words[0].data() + words[0].size() - line.data()));
    while (!rest.empty() && rest.back() == '\r')
        rest.remove_suffix(1);
    // The extended form's echo of the command: its name and its arguments as the client wrote them.
    std::string header;
    if (form.extended) {
        header = std::string(verb->long_form) + ":";
        if (verb->arguments < 0) {
            // As rigctld echoes it, the space kept; a tab or carriage return would break the record apart.
            header += " ";
            for (const char c : rest)
                header += c == '\t' || c == '\r' ? ' ' : c;
        }
        for (std::size_t i = 1; i < words.size() && i <= static_cast<std::size_t>(std::max(verb->arguments, 0)); ++i)
            header += " " + std::string(words[i]);
    }
    const Reply reply(form, std::move(header));
    const auto needs = [&](std::size_t count) { return words.size() >= count + 1; };
    switch (verb->verb) {
    case Verb::GetFreq: return reply.values({{"Frequency", std::to_string(s.frequency)}});
    case Verb::SetFreq: {
        const auto hz = needs(1) ? read_frequency(words[1]) : std::nullopt;
        return hz ? reply.request(rig::SetFrequency{*hz}) : reply.code(rig_code::invalid);
    }
    case Verb::GetMode:
        return reply.values({{"Mode", mode_text(s.mode, s.is_data_mode)},
                             {"Passband", std::to_string(filter_width(s.mode, s.filter))}});
    case Verb::SetMode: {
        const auto choice = needs(1) ? read_mode(words) : std::nullopt;
        if (!choice) return reply.code(rig_code::invalid);
        return reply.request(rig::SetMode{choice->mode, choice->is_data, choice->filter});
    }
    case Verb::GetVfo: return reply.values({{"VFO", s.vfo_b ? "VFOB" : "VFOA"}});
    case Verb::SetVfo: {
        if (!needs(1)) return reply.code(rig_code::invalid);
        const auto vfo_b = read_vfo(words[1], s.vfo_b);
        if (!vfo_b) return reply.code(rig_code::invalid);
        return reply.request(rig::SelectVfo{*vfo_b});
    }
    case Verb::GetPtt: return reply.values({{"PTT", s.transmitting ? "1" : "0"}});
    case Verb::SetPtt: {
        if (!needs(1)) return reply.code(rig_code::invalid);
        // 1 keys, 2 and 3 key from the microphone or the data input: the same transmitter here.
        const auto ptt = read_number(words[1]);
        if (!ptt || (*ptt != 0.0 && *ptt != 1.0 && *ptt != 2.0 && *ptt != 3.0)) return reply.code(rig_code::invalid);
        return reply.request(rig::SetPtt{*ptt != 0.0});
    }
    case Verb::GetSplit: {
        const bool tx_b = s.split_active ? s.tx_vfo_b : s.vfo_b;
        return reply.values({{"Split", s.split_active ? "1" : "0"}, {"TX VFO", tx_b ? "VFOB" : "VFOA"}});
    }
    case Verb::SetSplit: {
        if (!needs(1) || (words[1] != "0" && words[1] != "1")) return reply.code(rig_code::invalid);
        std::optional<bool> tx_vfo_b;
        if (needs(2) && words[2] != "TX") {
            tx_vfo_b = read_vfo(words[2], s.vfo_b);
            if (!tx_vfo_b) return reply.code(rig_code::invalid);
        }
        return reply.request(rig::SetSplit{words[1] == "1", tx_vfo_b});
    }
    case Verb::GetSplitFreq: return reply.values({{"TX Frequency", std::to_string(s.tx_frequency)}});
    case Verb::SetSplitFreq: {
        const auto hz = needs(1) ? read_frequency(words[1]) : std::nullopt;
        return hz ? reply.request(rig::SetSplitFrequency{*hz}) : reply.code(rig_code::invalid);
    }
    case Verb::GetSplitMode:
        return reply.values({{"TX Mode", mode_text(s.tx_mode, s.tx_is_data_mode)},
                             {"TX Passband", std::to_string(filter_width(s.tx_mode, s.tx_filter))}});
    case Verb::SetSplitMode: {
        const auto choice = needs(1) ? read_mode(words) : std::nullopt;
        if (!choice) return reply.code(rig_code::invalid);
        return reply.request(rig::SetSplitMode{choice->mode, choice->is_data, choice->filter});
    }
    case Verb::GetLevel: {
        if (!needs(1)) return reply.code(rig_code::invalid);
        // Not polled: the panel asks the radio and answers once it has.
        if (words[1] == "KEYSPD") return reply.request(rig::ReadKeySpeed{});
        const auto value = level_value(words[1], s);
        return value ? reply.values({{nullptr, *value}}) : reply.code(rig_code::not_implemented);
    }
    case Verb::SetLevel: return needs(2) ? set_level(reply, words[1], words[2]) : reply.code(rig_code::invalid);
    case Verb::SendMorse: {
        const std::size_t start = rest.find_first_not_of(" \t");
        const std::string_view text = start == std::string_view::npos ? std::string_view() : rest.substr(start);
        if (text.empty() || !std::all_of(text.begin(), text.end(), is_cw_character))
            return reply.code(rig_code::invalid);
        return reply.request(rig::SendMorse{std::string(text)});
    }
    case Verb::StopMorse: return reply.request(rig::StopMorse{});
    // rigctld answers this one without a result line, in either form.
    case Verb::ChkVfo: return text_answer(reply.extended() ? "ChkVFO: 0\n" : "0\n");
    case Verb::DumpState: return reply.block(dump_state());
    case Verb::GetPowerstat: return reply.values({{"Power Status", s.powered ? "1" : "0"}});
    case Verb::SetPowerstat: {
        // 0 off, 1 on; Hamlib's standby and operate (2, 4) are not the IC-7300's.
        if (!needs(1) || (words[1] != "0" && words[1] != "1")) return reply.code(rig_code::invalid);
        return reply.request(rig::SetPowerstat{words[1] == "1"});
    }
    // Hamlib's clients ask before each mode set; the panel has no such lock.
    case Verb::GetLockMode: return reply.values({{"Locked", "0"}});
    case Verb::Quit: return RigAnswer{rig_report(rig_code::ok), std::nullopt, true, false, std::nullopt};
    }
    return reply.code(rig_code::not_implemented);
}

} // namespace korvane
