/*
 * Makes the text of a recording's file name and tags from raw input. Station names go through a
 * strict UTF-8 decoder. file_name_part then keeps letters, digits and a few marks joined by single
 * dashes, while tag_text keeps every valid character and marks bad bytes. Times are formatted in
 * UTC from seconds since 1970 and frequencies in kHz, and recording_file_name joins these pieces.
 */
#include "audio/recording_name.hpp"

#include <cstdio>
#include <ctime>

namespace korvane {

namespace {

// The next code point of valid UTF-8, or nothing (and one byte skipped) for an invalid sequence.
bool next_code_point(std::string_view text, std::size_t &at, char32_t &out, std::size_t &length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    // Lead bytes 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx give lengths 1 to 4, and any other byte
    // gives 0. On success `at` is left where it was and the caller moves it by `length`; on
    // failure it moves one byte.
    length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : (first >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return false;
    }
    // The mask keeps the lead byte's payload bits: for "é", C3 A9, it gives 0x03, then 0x03 << 6 |
    // 0x29 = 0xE9.
    char32_t cp = length == 1 ? first : first & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return false;
        }
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms such as C0 80, code points past U+10FFFF and UTF-16 surrogates are refused
    // like malformed bytes.
    const bool overlong = (length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++at;
        return false;
    }
    out = cp;
    return true;
}

// Characters a file name must not carry even if the file system would take them: controls, and invisible ones
// that could make two names look the same or reverse how a name reads.
bool invisible(char32_t cp) {
    // Everything from U+FFF0 up counts as invisible, supplementary planes included, so such
    // characters are dropped from file names.
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF0);
}

bool kept_ascii(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '(' || c == ')' || c == '+';
}

std::tm utc_parts(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds < 0 ? 0 : seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    return parts;
}

} // namespace

std::string file_name_part(std::string_view station) {
    constexpr std::size_t kMaxBytes = 60;
    std::string out;
    const auto dash = [&] {
        if (!out.empty() && out.back() != '-') out.push_back('-');
    };
    for (std::size_t at = 0; at < station.size();) {
        char32_t cp = 0;
        std::size_t length = 0;
        const std::size_t start = at;
        if (!next_code_point(station, at, cp, length)) continue;
        at = start + length;
        // Line breaks and tabs part words as a space does; other invisible characters go.
        if (cp >= 0x09 && cp <= 0x0D) {
            dash();
            continue;
        }
        if (invisible(cp)) continue;
        std::string_view piece = station.substr(start, length);
        // Any other ASCII, space, "/" and "-" included, becomes a dash. dash() adds none to an
        // empty result or after another dash, so " Radio  X/FM " gives "Radio-X-FM" once the
        // trailing dash is trimmed.
        if (cp < 0x80 && !kept_ascii(static_cast<char>(cp))) {
            dash();
            continue;
        }
        // U+00A0 and the other spaces and separators beyond ASCII read as a space.
        if (cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x3000 || cp == 0x2215 || cp == 0x2044 ||
            cp == 0xFF0F) {
            dash();
            continue;
        }
        if (out.empty() && piece == ".") continue; // never a hidden file, never "." or ".."
        // The limit ends the loop at a whole code point, so no multibyte character is cut.
        if (out.size() + piece.size() > kMaxBytes) break;
        out.append(piece);
    }
    while (!out.empty() && (out.back() == '-' || out.back() == '.'))
        out.pop_back();
    while (!out.empty() && (out.front() == '-' || out.front() == '.'))
        out.erase(out.begin());
    return out;
}

std::string tag_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t cp = 0;
        std::size_t length = 0;
        const std::size_t start = at;
        if (!next_code_point(text, at, cp, length)) {
            // Each invalid byte becomes one U+FFFD, since next_code_point skips a single byte per
            // failure.
            out += "\uFFFD";
            continue;
        }
        at = start + length;
        // Only C0 controls and DEL become spaces; U+0080 to U+009F pass through unchanged.
        if (cp < 0x20 || cp == 0x7F)
            out.push_back(' ');
        else
            out.append(text.substr(start, length));
    }
    return out;
}

std::string khz_text(std::uint64_t hz) {
    std::string text = std::to_string(hz / 1000);
    if (const std::uint64_t rest = hz % 1000; rest != 0) {
        char decimals[8];
        // rest is 1 to 999, so ".%03u" fits the buffer and holds a nonzero digit, and trimming
        // zeros never reaches the dot: 7,025,300 Hz gives ".300", then "7025.3kHz".
        std::snprintf(decimals, sizeof decimals, ".%03u", static_cast<unsigned>(rest));
        std::string part = decimals;
        while (part.back() == '0')
            part.pop_back();
        text += part;
    }
    return text + "kHz";
}

std::string compact_utc(std::int64_t seconds) {
    const std::tm t = utc_parts(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d%02dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min);
    return text;
}

std::string iso_utc(std::int64_t seconds) {
    const std::tm t = utc_parts(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string recording_file_name(std::int64_t start_utc, std::uint64_t hz, std::string_view station,
                                RecordingFormat format, int attempt) {
    std::string name = compact_utc(start_utc) + "_" + khz_text(hz);
    if (const std::string part = file_name_part(station); !part.empty()) name += "_" + part;
    if (attempt > 1) name += "_" + std::to_string(attempt);
    return name + "." + recording_extension(format);
}

} // namespace korvane
