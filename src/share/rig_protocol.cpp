/*
 * Answers one line of Hamlib's rigctld network protocol at a time, taking every value it reports
 * from a RigSnapshot. answer_rig_line removes an optional extended-form prefix, splits the line
 * into at most four words and looks the verb up in kVerbs. It then either answers from the
 * snapshot or returns a RigRequest for the panel to carry out, and Reply lays the text out in the
 * plain or the extended form. Bad input is refused here with an RPRT code, and lines that look
 * like HTTP are flagged instead of answered. merge_requests folds two sets of the same kind and
 * target into one, and the capability texts are built partly from kLevelCaps and kFuncCaps.
 */
#include "share/rig_protocol.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "radio/control_texts.hpp"

namespace korvane {

namespace {

// No handler reads past its third word, so nothing needs a fifth. send_morse takes its text from
// the raw rest of the line instead of these words.
constexpr std::size_t kMaxTokens = 4;

// Splits on spaces, tabs and carriage returns, drops empty runs, and stops once kMaxTokens words
// are found; e.g. " F  7074000\r" gives "F" and "7074000". The views point into `line`, so they
// are valid only while its buffer lives.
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
    // An empty word, or one longer than 40 characters, is refused before it is copied. The
    // character filter then keeps out the hex, "inf" and "nan" spellings that strtod would
    // otherwise accept.
    if (word.empty() || word.size() > 40) return std::nullopt;
    for (const char c : word)
        if ((c < '0' || c > '9') && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') return std::nullopt;
    const std::string text(word);
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod must consume the whole word and give a finite value, so "1e999" (infinity), "7.0.1"
    // and a lone "e" are all refused.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// One rigctld mode name: the radio's mode plus whether it is the data (PKT) variant of it.
struct ModeName {
    const char *name;
    OperatingMode mode;
    bool is_data;
};
// Each name and each (mode, is_data) pair appears once, so mode_text and read_mode can map both
// ways without ambiguity.
constexpr std::array<ModeName, 9> kModeNames{{{"LSB", OperatingMode::Lsb, false},
                                              {"USB", OperatingMode::Usb, false},
                                              {"CW", OperatingMode::Cw, false},
                                              {"AM", OperatingMode::Am, false},
                                              {"FM", OperatingMode::Fm, false},
                                              {"PKTLSB", OperatingMode::Lsb, true},
                                              {"PKTUSB", OperatingMode::Usb, true},
                                              {"PKTFM", OperatingMode::Fm, true},
                                              {"PKTAM", OperatingMode::Am, true}}};

// Falls back to "USB" for any pairing the table lacks, such as CW with the data flag set.
std::string mode_text(OperatingMode mode, bool is_data) {
    for (const ModeName &m : kModeNames)
        if (m.mode == mode && m.is_data == is_data) return m.name;
    return "USB";
}

// The result says whether VFO B is meant. "currVFO" and "VFO" stand for whichever VFO is selected
// now, so they return `current_b` unchanged.
std::optional<bool> read_vfo(std::string_view word, bool current_b) {
    if (word == "VFOA" || word == "Main" || word == "MainA") return false;
    if (word == "VFOB" || word == "Sub" || word == "MainB") return true;
    if (word == "currVFO" || word == "VFO") return current_b;
    return std::nullopt;
}

// "%f" always writes six decimals, so 0.5 becomes "0.500000".
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// The IC-7300 SWR meter: raw readings against the ratio they stand for.
double swr_ratio(std::uint8_t raw) {
    // Interpolates linearly between these (raw, ratio) points; e.g. raw 64 lies between 48 and 80
    // and gives 1.5 + 16 * 0.5 / 32 = 1.75. Raw 0 falls in the first segment and gives 1.0.
    constexpr std::array<std::pair<double, double>, 5> points{{{0, 1.0}, {48, 1.5}, {80, 2.0}, {120, 3.0}, {240, 6.0}}};
    // From 240 up the ratio stays at 6.0, the last point, so the loop only sees raw values below
    // it.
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

// A level or function as Hamlib names it, its bit in Hamlib's masks, and the range \dump_caps gives.
struct CapName {
    const char *name;
    int bit;
    // Only dump_caps prints the range; functions carry an empty one.
    const char *range;
};
constexpr const char *kUnit = "0..1/0.00392157"; // a 0.0 .. 1.0 level on the radio's 256 steps
// This table feeds only the capability texts. Which names get_level and set_level actually serve
// is decided by level_value and set_level, so a name added here needs handling there as well.
constexpr std::array<CapName, 19> kLevelCaps{{{"VOXDELAY", 2, "0..20/1"},
                                              {"AF", 3, kUnit},
                                              {"NR", 8, kUnit},
                                              {"PBT_IN", 9, kUnit},
                                              {"PBT_OUT", 10, kUnit},
                                              {"CWPITCH", 11, "300..900/5"},
                                              {"RFPOWER", 12, kUnit},
                                              {"KEYSPD", 14, "6..48/1"},
                                              {"COMP", 16, kUnit},
                                              {"BKINDL", 18, "0..255/1"},
                                              {"VOXGAIN", 21, kUnit},
                                              {"ANTIVOX", 22, kUnit},
                                              {"SWR", 28, "1..6/0"},
                                              {"ALC", 29, kUnit},
                                              {"STRENGTH", 30, "-54..60/1"},
                                              {"NOTCHF_RAW", 36, kUnit},
                                              {"MONITOR_GAIN", 37, kUnit},
                                              {"NB", 38, kUnit},
                                              {"AGC_TIME", 51, "0..8/0.1"}}};
// Plays the same role for functions. None of them is a meter, so the read and set masks and name
// lists come out equal.
constexpr std::array<CapName, 11> kFuncCaps{{{"NB", 1, ""},
                                             {"COMP", 2, ""},
                                             {"VOX", 3, ""},
                                             {"SBKIN", 6, ""},
                                             {"FBKIN", 7, ""},
                                             {"ANF", 8, ""},
                                             {"NR", 9, ""},
                                             {"MON", 12, ""},
                                             {"MN", 13, ""},
                                             {"RIT", 24, ""},
                                             {"XIT", 31, ""}}};

// Meters are read, never set.
bool is_reading(std::string_view name) { return name == "SWR" || name == "ALC" || name == "STRENGTH"; }

// With `settable`, the meters are left out, which gives the set mask; e.g. for kLevelCaps bits 28,
// 29 and 30 (SWR, ALC, STRENGTH) appear only in the read mask. The mask is printed as lower-case
// hex with a 0x prefix.
template <std::size_t N> std::string cap_mask(const std::array<CapName, N> &caps, bool settable) {
    std::uint64_t mask = 0;
    for (const CapName &c : caps)
        if (!settable || !is_reading(c.name)) mask |= std::uint64_t{1} << c.bit;
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(mask));
    return text;
}

// Each name is followed by a space, the last one included, and `ranges` adds the range in
// parentheses, e.g. "AF(0..1/0.00392157) ".
template <std::size_t N> std::string cap_names(const std::array<CapName, N> &caps, bool settable, bool ranges) {
    std::string text;
    for (const CapName &c : caps) {
        if (settable && is_reading(c.name)) continue;
        text += c.name;
        if (ranges) text += std::string("(") + c.range + ")";
        text += " ";
    }
    return text;
}

// The panel's modes, data variants, A and B, the levels and functions it serves; a client reads this when
// it opens the connection to learn what the rig can do. The layout is Hamlib's protocol version 1.
std::string dump_state() {
    constexpr const char *modes = "0x1c2f"; // AM CW USB LSB FM PKTLSB PKTUSB PKTFM
    constexpr const char *ssb = "0xc0c";    // USB LSB PKTLSB PKTUSB
    constexpr const char *fm = "0x1020";    // FM PKTFM
    // The layout is positional: a client reads the fields by their order, so adding or dropping a
    // line here shifts every later field.
    std::string text = "1\n3073\n1\n";
    // The first range starts at 30 kHz and the second at 1.8 MHz, and both end at 74.8 MHz. Each
    // range is followed by its line of zeros.
    text += "30000.000000 74800000.000000 " + std::string(modes) + " -1 -1 0x3 0x1\n0 0 0 0 0 0 0\n";
    text += "1800000.000000 74800000.000000 " + std::string(modes) + " 2000 100000 0x3 0x1\n0 0 0 0 0 0 0\n";
    // One tuning step per line, each offered for all the modes, and the list is closed by "0 0".
    for (const char *step : {"1", "10", "100", "1000", "10000", "100000", "1000000"})
        text += std::string(modes) + " " + step + "\n";
    text += "0 0\n";
    // The normal width of each mode first, then the others.
    text += std::string(ssb) + " 2400\n" + ssb + " 3000\n" + ssb + " 1800\n";
    // Each group lists the same three widths as filter_width's table for its mode, with the
    // filter-2 width first. Filter 2 is also what nearest_filter picks when no passband is given.
    text += "0x2 500\n0x2 1200\n0x2 250\n";
    text += "0x1 6000\n0x1 9000\n0x1 3000\n";
    text += std::string(fm) + " 10000\n" + fm + " 15000\n" + fm + " 7000\n";
    text += "0 0\n";
    // Largest RIT and delta TX offsets (one register, 9.999 kHz either way), no IF shift, no announces.
    text += "9999\n9999\n0\n0\n";
    text += "1 2 \n20 \n";
    // Functions read and set, levels read and set, no parameters.
    text += cap_mask(kFuncCaps, false) + "\n" + cap_mask(kFuncCaps, true) + "\n";
    text += cap_mask(kLevelCaps, false) + "\n" + cap_mask(kLevelCaps, true) + "\n0x0\n0x0\n";
    // Plain key=value lines follow the positional part and end with "done"; rig_model repeats the
    // number given on the second line.
    text += "vfo_ops=0x0\nptt_type=0x1\ntargetable_vfo=0x0\nhas_set_vfo=1\nhas_get_vfo=1\nhas_set_freq=1\n"
            "has_get_freq=1\nhas_set_conf=0\nhas_get_conf=0\nhas_power2mW=0\nhas_mW2power=0\ntimeout=0\n"
            "rig_model=3073\ndone\n";
    return text;
}

// A finished answer: text only, no request, and neither of the two flags. Only answer_rig_line's
// Quit and HTTP cases set those flags.
RigAnswer text_answer(std::string text) { return RigAnswer{std::move(text), std::nullopt, false, false, std::nullopt}; }

// How the client asked to be answered: plainly (values one per line, "RPRT n" for sets and failures), or
// in rigctld's extended form, asked for by a leading '+', ';', '|' or ',': the command echoed, its
// values as "Name: value", then "RPRT n", each record followed by the separator ('+' asks for a new line).
struct Form {
    // Plain form is the default; answer_rig_line switches to extended only when extended_separator
    // accepts the line's first character.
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

    // Example, extended with ';': get_freq gives "get_freq:;Frequency: 7074000;RPRT 0\n". In plain
    // form the echo, the labels and the RPRT are all dropped, and each value ends with a new line.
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
    // In plain form this is just "RPRT n\n", which is the only sign a plain client gets that a set
    // or a read was refused.
    RigAnswer code(int code) const { return text_answer(head() + rig_report(code)); }
    // The result follows once the panel has carried the set out.
    RigAnswer request(RigRequest request) const {
        // Only the echo is written now. The separator is copied only in the extended form, so a
        // plain answer's stays empty.
        RigAnswer answer{head(), std::move(request), false, false, std::nullopt};
        if (form_.extended) answer.separator = form_.separator;
        return answer;
    }
    // Text of its own after the echo, then "RPRT 0" (dump_state).
    RigAnswer block(std::string text) const {
        // Plain form returns the text untouched, with no RPRT after it; the extended form frames
        // it with the echo and RPRT 0.
        return text_answer(form_.extended ? head() + text + rig_report(rig_code::ok) : std::move(text));
    }
    bool extended() const { return form_.extended; }

  private:
    // Empty in plain form, so every method above starts with no echo there.
    std::string head() const { return form_.extended ? header_ + form_.separator : std::string(); }

    Form form_;
    std::string header_;
};

// One value per entry of kVerbs, and answer_rig_line's switch has a case for each of the 33.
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
    GetFunc,
    SetFunc,
    GetRit,
    SetRit,
    GetXit,
    SetXit,
    DumpCaps,
    SetMem,
    GetMem,
    Quit
};

struct VerbName {
    // '\0' marks a command with no one-letter form, which can only be reached by its long name.
    char short_form;
    const char *long_form;
    Verb verb;
    int arguments; // how many of its words the extended form echoes; -1: the rest of the line
};
// Searched linearly by read_verb. Every short letter other than '\0', and every long name, occurs
// once. `arguments` only shapes the extended echo and never limits what the handlers read.
constexpr std::array<VerbName, 33> kVerbs{{{'f', "get_freq", Verb::GetFreq, 0},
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
                                           {'u', "get_func", Verb::GetFunc, 1},
                                           {'U', "set_func", Verb::SetFunc, 2},
                                           {'j', "get_rit", Verb::GetRit, 0},
                                           {'J', "set_rit", Verb::SetRit, 1},
                                           {'z', "get_xit", Verb::GetXit, 0},
                                           {'Z', "set_xit", Verb::SetXit, 1},
                                           {'1', "dump_caps", Verb::DumpCaps, 0},
                                           {'E', "set_mem", Verb::SetMem, 1},
                                           {'e', "get_mem", Verb::GetMem, 0},
                                           {'q', "quit", Verb::Quit, 0}}};

const VerbName *read_verb(std::string_view word) {
    // "Q" is read as "q", so both quit.
    if (word == "Q") word = "q";
    // A one-character word is matched only against the short letters, so "1" is dump_caps and an
    // unknown letter finds nothing.
    if (word.size() == 1) {
        for (const VerbName &v : kVerbs)
            if (v.short_form == word[0]) return &v;
        return nullptr;
    }
    // Long names are accepted with or without the leading backslash, so "\get_freq" and "get_freq"
    // both match.
    if (word.front() == '\\') word.remove_prefix(1);
    for (const VerbName &v : kVerbs)
        if (word == v.long_form) return &v;
    return nullptr;
}

// The operator's controls that Hamlib sets and reads as 0.0 .. 1.0 over the radio's 0..255.
constexpr std::array<std::pair<const char *, Control>, 5> kUnitControls{{{"PBT_IN", Control::PbtInner},
                                                                         {"PBT_OUT", Control::PbtOuter},
                                                                         {"NOTCHF_RAW", Control::NotchPosition},
                                                                         {"VOXGAIN", Control::VoxGain},
                                                                         {"ANTIVOX", Control::AntiVox}}};
// Both tables map a Hamlib level name to a 0..255 value: kUnitLevels through RigLevel and
// rig::SetLevel, kUnitControls through Control and rig::SetControl. NR and NB here are the levels;
// the functions of the same names are read_func's switches.
constexpr std::array<std::pair<const char *, RigLevel>, 6> kUnitLevels{{{"AF", RigLevel::AfGain},
                                                                        {"RFPOWER", RigLevel::RfPower},
                                                                        {"COMP", RigLevel::CompLevel},
                                                                        {"MONITOR_GAIN", RigLevel::MonitorGain},
                                                                        {"NR", RigLevel::NoiseReduction},
                                                                        {"NB", RigLevel::NoiseBlanker}}};

// A case-sensitive linear search: the first pair whose name equals `name` wins.
template <class T, std::size_t N>
std::optional<T> find_name(const std::array<std::pair<const char *, T>, N> &names, std::string_view name) {
    for (const auto &[n, value] : names)
        if (name == n) return value;
    return std::nullopt;
}

// Reads the snapshot field behind each RigLevel; a value outside the enum falls through to 0.
std::uint8_t unit_level(const RigSnapshot &s, RigLevel level) {
    switch (level) {
    case RigLevel::AfGain: return s.af_gain;
    case RigLevel::RfPower: return s.rf_power;
    case RigLevel::CompLevel: return s.comp_level;
    case RigLevel::MonitorGain: return s.monitor_level;
    case RigLevel::NoiseReduction: return s.noise_reduction_level;
    case RigLevel::NoiseBlanker: return s.noise_blanker_level;
    }
    return 0;
}

// A level's value as rigctld writes it, or nothing for a level the panel does not serve.
std::optional<std::string> level_value(std::string_view name, const RigSnapshot &s) {
    // Names are checked in order: meters, then 0..1 levels, then 0..1 controls, then whole-number
    // controls. For example, af_gain 128 gives 128 / 255, written "0.501961".
    if (name == "STRENGTH") return std::to_string(strength_db(s.s_meter));
    // SWR goes through swr_ratio, while ALC is scaled like a level, raw / 255.
    if (name == "SWR") return number_text(swr_ratio(s.swr_meter));
    if (name == "ALC") return number_text(s.alc_meter / 255.0);
    if (const auto level = find_name(kUnitLevels, name)) return number_text(unit_level(s, *level) / 255.0);
    if (const auto control = find_name(kUnitControls, name)) return number_text(s.control(*control) / 255.0);
    // Whole numbers: the pitch in Hz, the break-in delay raw (as Hamlib passes it), the VOX delay in tenths.
    if (name == "CWPITCH") return std::to_string(cw_pitch_hz(static_cast<std::uint8_t>(s.control(Control::CwPitch))));
    if (name == "BKINDL") return std::to_string(s.control(Control::BreakInDelay));
    if (name == "VOXDELAY") return std::to_string(s.control(Control::VoxDelay));
    // The AGC time depends on the current mode as well as on the raw index, so agc_time_seconds is
    // given both.
    if (name == "AGC_TIME")
        return number_text(agc_time_seconds(s.mode, static_cast<std::uint8_t>(s.control(Control::AgcTime))));
    return std::nullopt;
}

// A whole number within [low, high] (clients print integers; a float that rounds into range is taken).
// A whole number within the range once rounded (20.5 rounds to 21, beyond a range that ends at 20).
std::optional<int> read_whole(std::string_view word, int low, int high) {
    const auto value = read_number(word);
    // The wide pre-check keeps values far outside long's range away from lround, and the exact
    // test comes after rounding. With range 0..20: 20.4 rounds to 20 and -0.4 to 0, and both pass;
    // 22 fails here already.
    if (!value || *value < low - 1.0 || *value > high + 1.0) return std::nullopt;
    const long rounded = std::lround(*value);
    if (rounded < low || rounded > high) return std::nullopt;
    return static_cast<int>(rounded);
}

RigAnswer set_level(const Reply &reply, std::string_view name, std::string_view value_word, const RigSnapshot &s) {
    // KEYSPD is checked against kMinKeySpeed..kMaxKeySpeed before rounding, then rounded. It
    // becomes a request of its own rather than a SetControl.
    if (name == "KEYSPD") {
        // Words per minute, a whole number as Hamlib's clients send it.
        const auto wpm = read_number(value_word);
        if (!wpm || *wpm < kMinKeySpeed || *wpm > kMaxKeySpeed) return reply.code(rig_code::invalid);
        return reply.request(rig::SetKeySpeed{static_cast<unsigned>(std::lround(*wpm))});
    }
    // The shared tail for control sets. An empty value (a failed parse or range check) gives the
    // invalid code; otherwise the value becomes the SetControl's 16-bit raw.
    const auto control = [&](Control c, std::optional<int> value) {
        if (!value) return reply.code(rig_code::invalid);
        return reply.request(rig::SetControl{c, static_cast<std::int16_t>(*value)});
    };
    if (name == "CWPITCH") {
        // Hz are checked against 300..900, the range dump_caps advertises, and cw_pitch_raw then
        // turns them into the radio's raw value.
        const auto hz = read_whole(value_word, 300, 900);
        return control(Control::CwPitch, hz ? std::optional<int>(cw_pitch_raw(*hz)) : std::nullopt);
    }
    if (name == "BKINDL") return control(Control::BreakInDelay, read_whole(value_word, 0, 255));
    if (name == "VOXDELAY") return control(Control::VoxDelay, read_whole(value_word, 0, 20));
    if (name == "AGC_TIME") {
        const auto seconds = read_number(value_word);
        // Seconds must lie in 0..60 here. agc_time_index then maps them, together with the current
        // mode, to the control's raw value.
        if (!seconds || *seconds < 0.0 || *seconds > 60.0) return reply.code(rig_code::invalid);
        return control(Control::AgcTime, agc_time_index(s.mode, *seconds));
    }
    const auto level = find_name(kUnitLevels, name);
    const auto unit_control = find_name(kUnitControls, name);
    // A name in neither table, meters included, gets not_implemented. A known name with a bad
    // value gets invalid, so a client can tell the two apart.
    if (!level && !unit_control) return reply.code(rig_code::not_implemented);
    const auto value = read_number(value_word);
    if (!value || *value < 0.0 || *value > 1.0) return reply.code(rig_code::invalid);
    // 0..1 scales to 0..255 with halves rounded away from zero: 0.5 gives 127.5 and so 128, and
    // 1.0 gives 255.
    const auto raw = static_cast<std::uint8_t>(std::lround(*value * 255.0));
    // A level goes out as rig::SetLevel; a unit control goes through `control` as a SetControl.
    if (level) return reply.request(rig::SetLevel{*level, raw});
    return control(*unit_control, raw);
}

// Functions: the operator's switches, and the noise blanker and reduction. Break-in is one control of
// three states: SBKIN is its semi position, FBKIN its full one.
struct FuncTarget {
    // read_func fills exactly one of `control` and `which`, and func_value and set_func rely on
    // that.
    std::optional<Control> control;
    std::optional<RigSwitch> which;
    // The control value that means this function is on: 2 for FBKIN, 1 for every other.
    std::int16_t on_value = 1;
};
std::optional<FuncTarget> read_func(std::string_view name) {
    constexpr std::array<std::pair<const char *, Control>, 7> controls{{{"COMP", Control::Compressor},
                                                                        {"VOX", Control::Vox},
                                                                        {"MON", Control::Monitor},
                                                                        {"ANF", Control::AutoNotch},
                                                                        {"MN", Control::ManualNotch},
                                                                        {"RIT", Control::Rit},
                                                                        {"XIT", Control::DeltaTx}}};
    // Plain on/off controls use 1 for on. Break-in is a single control shared by SBKIN and FBKIN,
    // which are told apart by on_value.
    if (const auto control = find_name(controls, name)) return FuncTarget{*control, std::nullopt, 1};
    if (name == "SBKIN") return FuncTarget{Control::BreakIn, std::nullopt, 1};
    if (name == "FBKIN") return FuncTarget{Control::BreakIn, std::nullopt, 2};
    if (name == "NB") return FuncTarget{std::nullopt, RigSwitch::NoiseBlanker, 1};
    if (name == "NR") return FuncTarget{std::nullopt, RigSwitch::NoiseReduction, 1};
    return std::nullopt;
}

bool func_value(const FuncTarget &f, const RigSnapshot &s) {
    // A control reads as on only at its on_value: with break-in at 2, SBKIN reads 0 and FBKIN
    // reads 1.
    if (f.control) return s.control(*f.control) == f.on_value;
    return *f.which == RigSwitch::NoiseBlanker ? s.noise_blanker : s.noise_reduction;
}

RigAnswer set_func(const Reply &reply, std::string_view name, std::string_view value_word, const RigSnapshot &s) {
    const auto target = read_func(name);
    if (!target) return reply.code(rig_code::not_implemented);
    // Only the exact words "0" and "1" are taken; "1.0" or "on" are invalid.
    if (value_word != "0" && value_word != "1") return reply.code(rig_code::invalid);
    const bool on = value_word == "1";
    // A switch takes on and off in one request, while a control is set to its on_value or to 0.
    if (target->which) return reply.request(rig::SetSwitch{*target->which, on});
    if (on) return reply.request(rig::SetControl{*target->control, target->on_value});
    // Switching semi break-in off while full break-in is on leaves it as it is (and the other way round).
    if (target->control == Control::BreakIn && !func_value(*target, s)) return reply.code(rig_code::ok);
    // For example, with break-in at 2 (full), "U SBKIN 0" answers RPRT 0 and sends nothing, while
    // "U FBKIN 0" sets the control to 0.
    return reply.request(rig::SetControl{*target->control, 0});
}

// rigctld's \dump_caps, as far as a client uses it: what the panel reads and sets.
std::string dump_caps() {
    // The model lines are fixed text. Only the four function and level lists come from the tables,
    // and the set lists leave the meters out.
    std::string text = "Caps dump for model: 3073\nModel name:\tIC-7300\nMfg name:\tIcom\n";
    text += "Max RIT: -9.999kHz/+9.999kHz\nMax XIT: -9.999kHz/+9.999kHz\nMax IF-SHIFT: -0.0kHz/+0.0kHz\n";
    text += "Get functions: " + cap_names(kFuncCaps, false, false) + "\n";
    text += "Set functions: " + cap_names(kFuncCaps, true, false) + "\n";
    text += "Get level: " + cap_names(kLevelCaps, false, true) + "\n";
    text += "Set level: " + cap_names(kLevelCaps, true, true) + "\n";
    text += "Can set RIT:\tY\nCan get RIT:\tY\nCan set XIT:\tY\nCan get XIT:\tY\n";
    text += "Can set Func:\tY\nCan get Func:\tY\nCan set Level:\tY\nCan get Level:\tY\n";
    text += "Can send Morse:\tY\nCan stop Morse:\tY\nCan set Power Stat:\tY\nCan get Power Stat:\tY\n";
    text += "Can set Mem:\tY\nCan get Mem:\tY\n";
    return text;
}

// An RIT or delta TX offset in Hz, within the radio's 9.999 kHz either way.
std::optional<std::int16_t> read_offset(std::string_view word) {
    // ±9999 fits std::int16_t, so the cast below cannot wrap; fractions round as in read_whole.
    const auto hz = read_whole(word, -9999, 9999);
    if (!hz) return std::nullopt;
    return static_cast<std::int16_t>(*hz);
}

// What read_mode hands to SetMode or SetSplitMode.
struct ModeChoice {
    OperatingMode mode;
    bool is_data;
    std::optional<std::uint8_t> filter; // nothing: keep the filter in use
};

// "USB 2400", "PKTUSB -1", "CW": a mode and the filter nearest the passband.
std::optional<ModeChoice> read_mode(const std::vector<std::string_view> &words) {
    // Precondition: words[1] exists, which callers check with needs(1). Matching is exact and
    // case-sensitive, so "usb" is refused.
    const ModeName *found = nullptr;
    for (const ModeName &m : kModeNames)
        if (words[1] == m.name) found = &m;
    if (found == nullptr) return std::nullopt;
    std::optional<std::uint8_t> filter;
    if (words.size() >= 3) {
        const auto passband = read_number(words[2]);
        // Below -1 or above 1e9 is refused. From -1 up to (not including) 0 keeps the filter in
        // use. 0 and above pick a filter, and 0 itself gives filter 2 through nearest_filter.
        if (!passband || *passband < -1.0 || *passband > 1e9) return std::nullopt;
        // -1 is Hamlib's "leave the passband as it is".
        if (*passband >= 0.0) filter = nearest_filter(found->mode, std::llround(*passband));
    }
    return ModeChoice{found->mode, found->is_data, filter};
}

// A frequency within the radio's tuning range.
std::optional<std::uint64_t> read_frequency(std::string_view word) {
    // The limits are tested on the double before rounding, so a value just past either limit is
    // refused rather than rounded into range.
    const auto hz = read_number(word);
    if (!hz || *hz < static_cast<double>(kMinFrequency) || *hz > static_cast<double>(kMaxFrequency))
        return std::nullopt;
    return static_cast<std::uint64_t>(std::llround(*hz));
}

// The prefix of the extended form, or nothing.
std::optional<char> extended_separator(char prefix) {
    // '+' asks for records separated by new lines, while ';', '|' and ',' are used as the
    // separator themselves. Any other first character means the plain form.
    if (prefix == '+') return '\n';
    if (prefix == ';' || prefix == '|' || prefix == ',') return prefix;
    return std::nullopt;
}

// A character of an HTTP token (method, header name).
bool is_token_char(char c) {
    // HTTP's token characters: letters, digits and the punctuation listed below.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// GET, POST, OPTIONS, PRI...: the methods are upper-case words; a page can send no other without the
// browser first asking with OPTIONS.
bool is_method(std::string_view word) {
    // At least three upper-case ASCII letters, with no digits or punctuation.
    return word.size() >= 3 && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// "HTTP/1.1", "HTTP/1.0", "HTTP/2".
bool is_http_version(std::string_view word) {
    constexpr std::string_view prefix = "HTTP/";
    // Accepts "HTTP/" followed by one digit, or by digit, dot, digit; "HTTP/" alone or "HTTP/1.10"
    // are refused.
    if (word.substr(0, prefix.size()) != prefix) return false;
    const std::string_view number = word.substr(prefix.size());
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (number.size() == 1) return digit(number[0]);
    return number.size() == 3 && digit(number[0]) && number[1] == '.' && digit(number[2]);
}

// The usual overload-set idiom: one visitor built from several lambdas, with the deduction guide
// letting Overloaded{...} name its own type.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

std::optional<RigRequest> merge_requests(const RigRequest &earlier, const RigRequest &later) {
    // Requests of different kinds never merge. Below, std::get on `earlier` cannot fail, because
    // both requests hold the same alternative.
    if (earlier.index() != later.index()) return std::nullopt;
    // Frequency, split frequency and key speed merge outright into the later request. Every other
    // kind without a lambda here, such as PTT, VFO or Morse, falls to the last one and never
    // merges.
    return std::visit(
        Overloaded{
            [&](const rig::SetFrequency &r) -> std::optional<RigRequest> { return r; },
            [&](const rig::SetSplitFrequency &r) -> std::optional<RigRequest> { return r; },
            [&](const rig::SetKeySpeed &r) -> std::optional<RigRequest> { return r; },
            [&](const rig::SetControl &r) -> std::optional<RigRequest> {
                // Sets of the same control, switch or level merge into the later one, while
                // different targets stay apart.
                if (std::get<rig::SetControl>(earlier).control != r.control) return std::nullopt;
                return r;
            },
            [&](const rig::SetSwitch &r) -> std::optional<RigRequest> {
                if (std::get<rig::SetSwitch>(earlier).which != r.which) return std::nullopt;
                return r;
            },
            [&](const rig::SetLevel &r) -> std::optional<RigRequest> {
                if (std::get<rig::SetLevel>(earlier).level != r.level) return std::nullopt;
                return r;
            },
            [&](const rig::SetMode &r) -> std::optional<RigRequest> {
                // The later mode wins, but a later set with no filter keeps the earlier one's: USB
                // with filter 1, then LSB with none, gives LSB with filter 1.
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

// An empty line counts as rig text. Only tab, carriage return and printable ASCII 0x20..0x7E pass,
// so a line feed, a NUL or any byte from 0x7F up makes the result false.
bool is_rig_text(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || byte == '\r' || (byte >= 0x20 && byte < 0x7F);
    });
}

bool looks_like_http(std::string_view line) {
    // Since split_words stops at four words, a request line with extra words is not taken as a
    // request line.
    const auto words = split_words(line);
    if (words.empty()) return false;
    // For example, "GET / HTTP/1.1" has three words: an upper-case method, a target and a version.
    if (words.size() == 3 && is_method(words[0]) && is_http_version(words[2])) return true;
    // A header: a field name and its colon. A rig command starts with one character or a backslash and a
    // lower-case name, never with a colon in its first word.
    const std::string_view first = words[0];
    const auto colon = first.find(':');
    // A colon at position 0 or 1 is not enough, so "F:" or ":x" stays a rig line. "Host:" has its
    // colon at 4 and passes when the name before it is all token characters.
    if (colon == std::string_view::npos || colon < 2) return false;
    const std::string_view name = first.substr(0, colon);
    return std::all_of(name.begin(), name.end(), is_token_char);
}

// Ends with a new line in both forms; e.g. code 0 gives "RPRT 0\n".
std::string rig_report(int code) { return "RPRT " + std::to_string(code) + "\n"; }

std::uint32_t filter_width(OperatingMode mode, std::uint8_t filter) {
    static constexpr std::array<std::uint32_t, 3> ssb{3000, 2400, 1800};
    static constexpr std::array<std::uint32_t, 3> cw{1200, 500, 250};
    static constexpr std::array<std::uint32_t, 3> am{9000, 6000, 3000};
    static constexpr std::array<std::uint32_t, 3> fm{15000, 10000, 7000};
    // Any mode other than CW, AM and FM uses the SSB widths. Each table runs widest first, from
    // filter 1 to filter 3.
    const auto &widths = mode == OperatingMode::Cw   ? cw
                         : mode == OperatingMode::Am ? am
                         : mode == OperatingMode::Fm ? fm
                                                     : ssb;
    // A filter number outside 1..3, 0 included, reads as filter 1: CW with filter 2 gives 500, and
    // with filter 7 gives 1200.
    const std::size_t index = filter >= 1 && filter <= 3 ? filter - 1u : 0u;
    return widths[index];
}

std::uint8_t nearest_filter(OperatingMode mode, std::int64_t passband_hz) {
    // A zero or negative passband gives filter 2, the width dump_state lists first for each mode.
    if (passband_hz <= 0) return 2;
    std::uint8_t best = 1;
    std::int64_t best_distance = -1;
    for (std::uint8_t f = 1; f <= 3; ++f) {
        const std::int64_t distance = std::llabs(static_cast<std::int64_t>(filter_width(mode, f)) - passband_hz);
        // Strict less-than keeps the lower filter number on a tie: USB 2700 is 300 Hz from both
        // 3000 and 2400, so it gets filter 1.
        if (best_distance < 0 || distance < best_distance) {
            best = f;
            best_distance = distance;
        }
    }
    return best;
}

int strength_db(std::uint8_t s_meter) {
    // Two linear pieces meet at raw 120 = 0 dB: 0..120 maps to -54..0, 121..240 to 0..60 after
    // rounding, and 241 and above stays at 60. For example, raw 60 gives -27 and raw 181 gives 30.
    if (s_meter >= 241) return 60;
    if (s_meter <= 120) return static_cast<int>(std::lround(-54.0 + s_meter * 54.0 / 120.0));
    return static_cast<int>(std::lround((s_meter - 120) * 60.0 / 121.0));
}

RigAnswer answer_rig_line(std::string_view line, const RigSnapshot &s) {
    // Tested first, on the raw line. An HTTP-looking line gets no text, only the fourth field set.
    if (looks_like_http(line)) return RigAnswer{{}, std::nullopt, false, true, std::nullopt};
    Form form;
    const std::size_t first = line.find_first_not_of(" \t\r");
    // A blank or whitespace-only line gets a default-built answer, with no RPRT.
    if (first == std::string_view::npos) return {};
    line.remove_prefix(first);
    // The prefix must be the first non-blank character. split_words skips any spaces after it, so
    // "+ f" and "+f" read alike.
    if (const auto separator = extended_separator(line.front())) {
        form = Form{true, *separator};
        line.remove_prefix(1);
    }
    const auto words = split_words(line);
    const VerbName *verb = words.empty() ? nullptr : read_verb(words[0]);
    // An unknown or missing verb is answered in plain form even after an extended prefix, because
    // the echo needs the verb's name.
    if (verb == nullptr) return text_answer(rig_report(rig_code::not_implemented));
    // What follows the command word, for the commands that take the rest of the line.
    std::string_view rest = line.substr(static_cast<std::size_t>(words[0].data() + words[0].size() - line.data()));
    // Only carriage returns are trimmed from the end; trailing spaces stay in `rest`.
    while (!rest.empty() && rest.back() == '\r')
        rest.remove_suffix(1);
    // The extended form's echo of the command: its name and its arguments as the client wrote them.
    std::string header;
    if (form.extended) {
        // For example, "+F 7074000" gives "set_freq: 7074000", and "+b CQ" gives "send_morse:"
        // followed by a space and then " CQ".
        header = std::string(verb->long_form) + ":";
        if (verb->arguments < 0) {
            // As rigctld echoes it, the space kept; a tab or carriage return would break the record apart.
            header += " ";
            for (const char c : rest)
                header += c == '\t' || c == '\r' ? ' ' : c;
        }
        // At most `arguments` words are echoed, and only those present: "+F 7074000 extra" still
        // echoes "set_freq: 7074000".
        for (std::size_t i = 1; i < words.size() && i <= static_cast<std::size_t>(std::max(verb->arguments, 0)); ++i)
            header += " " + std::string(words[i]);
    }
    const Reply reply(form, std::move(header));
    // needs(n) holds when the verb has at least n words after it.
    const auto needs = [&](std::size_t count) { return words.size() >= count + 1; };
    switch (verb->verb) {
    // In plain form this is "7074000\n".
    case Verb::GetFreq: return reply.values({{"Frequency", std::to_string(s.frequency)}});
    case Verb::SetFreq: {
        const auto hz = needs(1) ? read_frequency(words[1]) : std::nullopt;
        return hz ? reply.request(rig::SetFrequency{*hz}) : reply.code(rig_code::invalid);
    }
    case Verb::GetMode:
        // The passband is the width of the current filter as filter_width gives it; e.g. USB on
        // filter 2 reads "USB" and "2400".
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
        // "currVFO" resolves against the VFO selected in the snapshot now.
        const auto vfo_b = read_vfo(words[1], s.vfo_b);
        if (!vfo_b) return reply.code(rig_code::invalid);
        return reply.request(rig::SelectVfo{*vfo_b});
    }
    case Verb::GetPtt: return reply.values({{"PTT", s.transmitting ? "1" : "0"}});
    case Verb::SetPtt: {
        if (!needs(1)) return reply.code(rig_code::invalid);
        // 1 keys, 2 and 3 key from the microphone or the data input: the same transmitter here.
        const auto ptt = read_number(words[1]);
        // The value is compared as a number, so "1.0" keys too, and 2 and 3 send the same
        // SetPtt{true} as 1.
        if (!ptt || (*ptt != 0.0 && *ptt != 1.0 && *ptt != 2.0 && *ptt != 3.0)) return reply.code(rig_code::invalid);
        return reply.request(rig::SetPtt{*ptt != 0.0});
    }
    case Verb::GetSplit: {
        // With split off, the TX VFO reported is the current one.
        const bool tx_b = s.split_active ? s.tx_vfo_b : s.vfo_b;
        return reply.values({{"Split", s.split_active ? "1" : "0"}, {"TX VFO", tx_b ? "VFOB" : "VFOA"}});
    }
    case Verb::SetSplit: {
        if (!needs(1) || (words[1] != "0" && words[1] != "1")) return reply.code(rig_code::invalid);
        std::optional<bool> tx_vfo_b;
        // A missing third word, or the word "TX", leaves the TX VFO unspecified in the request.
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
        // Levels are answered with the bare value and no label, even in the extended form.
        return value ? reply.values({{nullptr, *value}}) : reply.code(rig_code::not_implemented);
    }
    case Verb::SetLevel: return needs(2) ? set_level(reply, words[1], words[2], s) : reply.code(rig_code::invalid);
    case Verb::GetFunc: {
        if (!needs(1)) return reply.code(rig_code::invalid);
        const auto target = read_func(words[1]);
        if (!target) return reply.code(rig_code::not_implemented);
        return reply.values({{"Func Status", func_value(*target, s) ? "1" : "0"}});
    }
    case Verb::SetFunc: return needs(2) ? set_func(reply, words[1], words[2], s) : reply.code(rig_code::invalid);
    // RIT and delta TX share the radio's one offset register.
    case Verb::GetRit: return reply.values({{"RIT", std::to_string(s.control(Control::RitOffset))}});
    // So a RIT set also shows up in get_xit, and the other way round.
    case Verb::GetXit: return reply.values({{"XIT", std::to_string(s.control(Control::RitOffset))}});
    case Verb::SetRit:
    case Verb::SetXit: {
        const auto hz = needs(1) ? read_offset(words[1]) : std::nullopt;
        return hz ? reply.request(rig::SetControl{Control::RitOffset, *hz}) : reply.code(rig_code::invalid);
    }
    case Verb::DumpCaps: return reply.block(dump_caps());
    case Verb::SendMorse: {
        // The Morse text is the rest of the line after its leading blanks, not the split words, so
        // the spaces between words are kept. Every character, trailing spaces included, must pass
        // is_cw_character, and empty text is invalid.
        const std::size_t start = rest.find_first_not_of(" \t");
        const std::string_view text = start == std::string_view::npos ? std::string_view() : rest.substr(start);
        if (text.empty() || !std::all_of(text.begin(), text.end(), is_cw_character))
            return reply.code(rig_code::invalid);
        return reply.request(rig::SendMorse{std::string(text)});
    }
    // Takes no argument and is always handed to the panel as a request.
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
    // The radio's channels M01..M99: recalled onto the VFO through the panel, never by putting the radio in
    // memory mode.
    case Verb::GetMem: return reply.values({{"Memory#", std::to_string(s.memory_channel)}});
    case Verb::SetMem: {
        // Channel 0, and anything past last_memory_channel, is invalid; fractions round as in
        // read_whole.
        const auto channel = needs(1) ? read_whole(words[1], 1, last_memory_channel) : std::nullopt;
        if (!channel) return reply.code(rig_code::invalid);
        return reply.request(rig::RecallChannel{static_cast<std::uint8_t>(*channel)});
    }
    // Answers RPRT 0 in plain layout whatever the prefix. This is the only place that sets the
    // third field.
    case Verb::Quit: return RigAnswer{rig_report(rig_code::ok), std::nullopt, true, false, std::nullopt};
    }
    // Reached only by a Verb value outside the enum's named cases.
    return reply.code(rig_code::not_implemented);
}

} // namespace korvane
