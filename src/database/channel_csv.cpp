/*
 * Writes and reads the backup of the radio's channels as semicolon-separated lines of 18 fields:
 * channel label, name, the receive setting in seven fields, split, select group, then the transmit
 * setting in seven. append_setting and read_setting keep the seven setting fields in the same
 * order both ways. parse_channels_csv demands the header on the first line, then reads each later
 * line on its own: a bad line adds a problem naming its line number, and the other lines still
 * load.
 */
#include "database/channel_csv.hpp"

#include <array>
#include <utility>

#include "database/csv_text.hpp"

namespace korvane {

namespace {

constexpr std::size_t kFields = 18;

std::string_view tone_type_text(ToneType tone) {
    switch (tone) {
    case ToneType::Tone: return "TONE";
    case ToneType::Tsql: return "TSQL";
    case ToneType::Off: break;
    }
    // Off, and any value outside the cases above, is written as OFF.
    return "OFF";
}

std::optional<ToneType> read_tone_type(std::string_view text) {
    if (text == "OFF") return ToneType::Off;
    if (text == "TONE") return ToneType::Tone;
    if (text == "TSQL") return ToneType::Tsql;
    return std::nullopt;
}

std::string tenths_text(std::uint16_t tenths) {
    // 885 tenths give "88.5"; 0 gives "0.0".
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// "88.5" or "88" (tenths of Hz), up to 999.9.
std::optional<std::uint16_t> read_tenths(std::string_view text) {
    const auto point = text.find('.');
    const auto whole = read_csv_uint64(text.substr(0, point));
    // "88.5" gives 885 and "88" gives 880; a leading '+', more than one decimal digit or a whole
    // part above 999 is refused.
    if (!whole || *whole > 999 || (!text.empty() && text.front() == '+')) return std::nullopt;
    unsigned tenth = 0;
    if (point != std::string_view::npos) {
        const auto decimal = text.substr(point + 1);
        if (decimal.size() != 1 || decimal[0] < '0' || decimal[0] > '9') return std::nullopt;
        tenth = static_cast<unsigned>(decimal[0] - '0');
    }
    // At most 999 × 10 + 9 = 9 999, within 16 bits.
    return static_cast<std::uint16_t>(*whole * 10 + tenth);
}

std::optional<bool> read_switch(std::string_view text) {
    if (text == "0") return false;
    if (text == "1") return true;
    return std::nullopt;
}

void append_setting(std::string &line, const RadioSetting &s) {
    line += ';' + std::to_string(s.hz) + ';' + std::string(radio_mode_name(s.mode)) + ';' + std::to_string(s.filter) +
            ';' + (s.data ? "1" : "0") + ';' + std::string(tone_type_text(s.tone)) + ';' + tenths_text(s.tone_tenths) +
            ';' + tenths_text(s.tsql_tenths);
}

// Seven fields from `at`: frequency, mode, filter, data, tone type, tone, tone squelch. The text says what is
// wrong, for the problem line.
std::optional<RadioSetting> read_setting(const std::vector<std::string> &f, std::size_t at, std::string &wrong) {
    RadioSetting s;
    const auto hz = read_csv_uint64(f[at]);
    const auto mode = radio_mode_from_name(f[at + 1]);
    const auto filter = read_csv_uint8(f[at + 2]);
    const auto data = read_switch(f[at + 3]);
    const auto tone = read_tone_type(f[at + 4]);
    const auto tone_tenths = read_tenths(f[at + 5]);
    const auto tsql_tenths = read_tenths(f[at + 6]);
    // All seven fields are read first, then checked in order, so only the first fault is reported;
    // the frequency must lie within 30 000 .. 74 800 000 Hz.
    if (!hz || *hz < 30'000 || *hz > 74'800'000)
        wrong = "fréquence illisible ou hors de la plage de la radio « " + f[at] + " »";
    else if (!mode)
        wrong = "mode inconnu « " + f[at + 1] + " »";
    else if (!filter || *filter < 1 || *filter > 3)
        wrong = "filtre illisible « " + f[at + 2] + " » (1 à 3)";
    else if (!data)
        wrong = "data illisible « " + f[at + 3] + " » (0 ou 1)";
    else if (!tone)
        wrong = "tonalité illisible « " + f[at + 4] + " » (OFF, TONE ou TSQL)";
    else if (!tone_tenths || !tsql_tenths)
        wrong = "fréquence de tonalité illisible";
    // A `wrong` that already holds text also fails here, so callers pass it empty.
    if (!wrong.empty()) return std::nullopt;
    s.hz = *hz;
    s.mode = *mode;
    s.filter = *filter;
    s.data = *data;
    s.tone = *tone;
    s.tone_tenths = *tone_tenths;
    s.tsql_tenths = *tsql_tenths;
    return s;
}

} // namespace

std::string channel_csv_line(std::uint8_t channel, const std::optional<ChannelRecord> &record) {
    std::string line = channel_label(channel);
    // A free channel is its label and 17 semicolons: 18 fields with frequency and mode empty,
    // which the reader takes as a free channel.
    if (!record) return line + std::string(kFields - 1, ';') + '\n';
    line += ';' + escape_csv_field(channel_wire_name(record->name));
    append_setting(line, record->rx);
    line += ';' + std::string(record->split ? "1" : "0") + ';' + std::to_string(record->select);
    append_setting(line, record->tx);
    return line + '\n';
}

ChannelCsvFile parse_channels_csv(std::string_view text) {
    ChannelCsvFile file;
    std::array<std::size_t, channel_count + 1> given_on{}; // the line each channel was given on
    std::size_t number = 0;
    // The `number == 0` clause reads one empty line from empty text, so an empty file fails the
    // header test rather than loading nothing.
    while (!text.empty() || number == 0) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line, with or without a newline, leaves the text empty and ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number;
        if (number == 1) {
            if (!line.empty() && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3); // a spreadsheet's BOM
            // A wrong header stops the whole read with no rows.
            if (line != channels_csv_header) {
                file.problems.push_back(
                    "ce fichier n'est pas une sauvegarde des canaux de la radio (en-tête inattendu)");
                return file;
            }
            continue;
        }
        // Blank lines are skipped but still counted, so later line numbers match the file.
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        const std::string where = "ligne " + std::to_string(number) + " : ";
        auto f = split_csv_line(line);
        const auto channel = read_channel_label(f[0]);
        if (!channel) {
            file.problems.push_back(where + "canal inconnu « " + f[0] + " »");
            continue;
        }
        // The first line for a channel is kept and a repeat is reported with that line's number; 0
        // means not yet given, as lines count from 1.
        if (given_on[*channel] != 0) {
            file.problems.push_back(where + channel_label(*channel) + " déjà donné ligne " +
                                    std::to_string(given_on[*channel]));
            continue;
        }
        // Just the label, or 18 fields with empty frequency and mode, clear the channel; any name
        // given is then ignored.
        const bool empty = f.size() == 1 || (f.size() == kFields && f[2].empty() && f[3].empty());
        if (empty) {
            given_on[*channel] = number;
            file.rows.push_back({*channel, std::nullopt});
            continue;
        }
        if (f.size() != kFields) {
            file.problems.push_back(where + std::to_string(f.size()) + " champs au lieu de " + std::to_string(kFields));
            continue;
        }
        std::string wrong;
        const auto rx = read_setting(f, 2, wrong);
        const auto split = read_switch(f[9]);
        const auto select = read_csv_uint8(f[10]);
        std::optional<RadioSetting> tx;
        // The transmit setting is read only when the receive one passed, so `wrong` holds one
        // message; split and select are checked only after both.
        if (rx) tx = read_setting(f, 11, wrong);
        if (rx && tx && !split) wrong = "split illisible « " + f[9] + " » (0 ou 1)";
        if (rx && tx && split && (!select || *select > 3)) wrong = "groupe illisible « " + f[10] + " » (0 à 3)";
        if (!wrong.empty()) {
            file.problems.push_back(where + wrong);
            continue;
        }
        ChannelRecord record{*split, *select, *rx, *tx, fit_channel_name(f[1])};
        // The programmed-scan edges take neither split nor a select group.
        if (is_scan_edge(*channel)) {
            record.split = false;
            record.select = 0;
        }
        // Only accepted rows mark the channel, so a rejected line does not block a later line for
        // the same channel.
        given_on[*channel] = number;
        file.rows.push_back({*channel, std::move(record)});
    }
    return file;
}

} // namespace korvane
