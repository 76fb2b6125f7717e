// Names of recordings: what a station's name may and may not bring into a path.

#include <gtest/gtest.h>

#include "audio/recording_name.hpp"

namespace korvane::testing {
namespace {

// Seconds since the Unix epoch; the last check of the next test shows it reads back as 19:00:00
// UTC, so every expected name here starts with "2026-12-17T1900Z".
constexpr std::int64_t k20261217T1900 = 1'797'534'000;

TEST(RecordingName, FromTheUtcStartTheFrequencyAndTheStation) {
    // The frequency in hertz is written in kilohertz, so 9'420'000 becomes "9420kHz", and the
    // space in the station name becomes a hyphen.
    EXPECT_EQ(recording_file_name(k20261217T1900, 9'420'000, "Radio Zorvalia", RecordingFormat::Flac),
              "2026-12-17T1900Z_9420kHz_Radio-Zorvalia.flac");
    // 59 seconds later still gives 1900, so the seconds are dropped. An empty station drops its
    // part and its underscore, and 7'025'300 Hz keeps a decimal as "7025.3kHz".
    EXPECT_EQ(recording_file_name(k20261217T1900 + 59, 7'025'300, "", RecordingFormat::Opus),
              "2026-12-17T1900Z_7025.3kHz.opus");
    // The fifth argument, 3, is appended after the station as "_3", and 14'074'050 Hz has its
    // trailing zero trimmed to "14074.05kHz".
    EXPECT_EQ(recording_file_name(k20261217T1900, 14'074'050, "FT8", RecordingFormat::Flac, 3),
              "2026-12-17T1900Z_14074.05kHz_FT8_3.flac");
    EXPECT_EQ(iso_utc(k20261217T1900), "2026-12-17T19:00:00Z");
}

TEST(RecordingName, AStationNameNeverLeavesTheFolderNorHidesItself) {
    struct Case {
        std::string station;
        std::string part;
    };
    // Dots and separators at the start are dropped, "/" or ".." alone leave an empty part,
    // invisible format characters vanish, and the 60-byte cut falls before a multibyte character
    // rather than inside it.
    const Case cases[] = {
        {"Radio Zorvalia", "Radio-Zorvalia"},
        {"Rádio Nacional da Amazônia", "Rádio-Nacional-da-Amazônia"},
        {"../../etc/passwd", "etc-passwd"},
        {"/", ""},
        {"..", ""},
        {".hidden", "hidden"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j"},
        {std::string("Radio\nLibre\t\x01\x7f"), "Radio-Libre"},
        {"Voix\u202Eevil\u200Bname", "Voixevilname"}, // a reversed reading and a zero-width space
        {"Kol\u00A0Israel", "Kol-Israel"},
        {"\xff\xfe Broken \xc3", "Broken"},
        {"Radio Taiwan International (FR)", "Radio-Taiwan-International-(FR)"},
        {"CHU Canada — 7850", "CHU-Canada-—-7850"},
        {"BBC World Service / Ascension", "BBC-World-Service-Ascension"},
        {std::string(100, 'x'), std::string(60, 'x')},
        {std::string(59, 'x') + "é", std::string(59, 'x')}, // never half a character
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.station);
        const std::string part = file_name_part(c.station);
        EXPECT_EQ(part, c.part);
        // This holds for every case, beyond the exact expected part.
        EXPECT_EQ(part.find('/'), std::string::npos);
        const std::string name = recording_file_name(k20261217T1900, 9'420'000, c.station, RecordingFormat::Flac);
        EXPECT_EQ(name.find('/'), std::string::npos);
        // Since an empty part leaves the name beginning with its date, no station name can make it
        // a hidden file.
        EXPECT_FALSE(name.starts_with("."));
    }
}

// Vorbis comments must be UTF-8: a name read from a file in another encoding is cleaned, not refused.
TEST(RecordingName, TagsAreMadeValidUtf8) {
    struct Case {
        std::string text;
        std::string tag;
    };
    // Each invalid sequence becomes U+FFFD: a cut-short lead byte gives one, the surrogate three,
    // the overlong slash two. Newline and control bytes become spaces, so the tag stays on one
    // line.
    const Case cases[] = {
        {"Radio Zorvalia", "Radio Zorvalia"},
        {"Rádio Nacional", "Rádio Nacional"},
        {"Radio \xe9t\xe9", "Radio \uFFFDt\uFFFD"}, // Latin-1
        {"\xc3", "\uFFFD"},                         // cut short
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},     // a surrogate
        {"\xc0\xaf", "\uFFFD\uFFFD"},               // overlong "/"
        {"Kol\nIsrael\x01", "Kol Israel "},         // one line
        {"📻 BBC", "📻 BBC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tag_text(c.text), c.tag);
    }
}

} // namespace
} // namespace korvane::testing
