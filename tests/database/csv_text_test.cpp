#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/csv_text.hpp"

namespace korvane {
namespace {

using Fields = std::vector<std::string>;

TEST(CsvText, SplitLine) {
    struct Case {
        const char *line;
        Fields fields;
    };
    const Case cases[] = {
        {"", {""}},
        {"a;b;c", {"a", "b", "c"}},
        {"a;", {"a", ""}},
        {";;;;", {"", "", "", "", ""}},
        {"\"a;b\";c", {"a;b", "c"}},
        {"\"dit \"\"oui\"\"\";x", {"dit \"oui\"", "x"}},
        {"\"ouvert;jusqu'au bout", {"ouvert;jusqu'au bout"}},
        {"fin\"", {"fin"}},
        {"\"\"", {""}},
        {"a\"b\"c;d", {"abc", "d"}},
        {"\"ligne 1\nligne 2\";z", {"ligne 1\nligne 2", "z"}},
        {" espaces ; gardés ", {" espaces ", " gardés "}},
        {"📻 RADIODIFFUSION (SWL);é", {"📻 RADIODIFFUSION (SWL)", "é"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split_csv_line(c.line), c.fields);
    }
}

TEST(CsvText, EscapeQuotesOnlyWhatNeedsIt) {
    struct Case {
        const char *text;
        const char *escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"Radio Caroline", "Radio Caroline"},
        {"✈️ AVIATION & VOLMET", "✈️ AVIATION & VOLMET"},
        {"a;b", "\"a;b\""},
        {"dit \"oui\"", "\"dit \"\"oui\"\"\""},
        {"deux\nlignes", "\"deux\nlignes\""},
        {"retour\r", "\"retour\r\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escape_csv_field(c.text), c.escaped);
        EXPECT_EQ(split_csv_line(escape_csv_field(c.text)), Fields{c.text});
    }
}

TEST(CsvText, RecordsContinueQuotedFieldsAcrossLineEnds) {
    struct Case {
        const char *what;
        std::string text;
        Fields records;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"LF", "h\na\nb\n", {"h", "a", "b"}},
        {"CR LF", "h\r\na\r\nb", {"h", "a", "b"}},
        {"blank line kept", "h\n\nb\n", {"h", "", "b"}},
        {"quoted line break", "h\n\"deux\nlignes\";x\nb\n", {"h", "\"deux\nlignes\";x", "b"}},
        {"quoted CR LF kept whole", "h\n\"a\r\nb\";x\r\nc", {"h", "\"a\r\nb\";x", "c"}},
        {"doubled quotes stay inside", "\"a\"\"\nb\";c\nd", {"\"a\"\"\nb\";c", "d"}},
        {"stray quote ends at its line", "h\nmot\"seul;x\nb;y\n", {"h", "mot\"seul;x", "b;y"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(split_csv_records(c.text), c.records);
    }
}

TEST(CsvText, Numbers) {
    struct Case {
        const char *field;
        std::optional<std::uint64_t> u64;
        std::optional<std::uint8_t> u8;
        std::optional<std::int32_t> i32;
    };
    const Case cases[] = {
        {"0", 0, 0, 0},
        {"7100000", 7100000, std::nullopt, 7100000},
        {"+2", 2, 2, 2},
        {"-1", std::nullopt, std::nullopt, -1},
        {"-2147483648", std::nullopt, std::nullopt, INT32_MIN},
        {"2147483648", 2147483648u, std::nullopt, std::nullopt},
        {"255", 255, 255, 255},
        {"256", 256, std::nullopt, 256},
        {"18446744073709551615", UINT64_MAX, std::nullopt, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt, std::nullopt},
        {"2 ", std::nullopt, std::nullopt, std::nullopt},
        {" 2", std::nullopt, std::nullopt, std::nullopt},
        {"7.1", std::nullopt, std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt, std::nullopt},
        {"٣", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(read_csv_uint64(c.field), c.u64);
        EXPECT_EQ(read_csv_uint8(c.field), c.u8);
        EXPECT_EQ(read_csv_int32(c.field), c.i32);
    }
}

TEST(CsvText, MemoryLinesTakeDefaultsAndSkipShortLines) {
    const std::string text = "n'importe quel en-tête\n"
                             "Cat;Quatre champs;7100000;usb\n"
                             "Cat;Filtre blanc;7100000;AM;1;2 ;1\n"
                             "Cat;Décimale;7.1;CW;-3;+3;2;en trop\n"
                             "Cat;Trop grand;99999999999999999999;FM;x;999;-1\n"
                             "trois;champs;seulement\n"
                             "\n";
    const std::vector<CsvMemoryRow> expected{
        {"Cat", "Quatre champs", 7100000, "usb", 0, 1, 0},
        {"Cat", "Filtre blanc", 7100000, "AM", 1, 1, 1},
        {"Cat", "Décimale", 0, "CW", -3, 3, 2},
        {"Cat", "Trop grand", 0, "FM", 0, 1, 0},
    };
    EXPECT_EQ(parse_memories_csv(text), expected);
}

TEST(CsvText, SettingsAndScheduleLines) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(parse_settings_csv("key;value\nport_name;\"/dev/tty;USB0\"\nseul\nfrequency;1;2\n"),
              (Pairs{{"port_name", "/dev/tty;USB0"}, {"frequency", "1"}}));
    EXPECT_EQ(parse_schedule_csv("frequency;station;time;language;target\n;;;;\n6070000;Channel 292;0000-2400;D;Eu\n"
                                 "1;2;3;4\n"),
              (std::vector<EibiEntry>{{0, "", "", "", ""}, {6070000, "Channel 292", "0000-2400", "D", "Eu"}}));
    // Only the header, or nothing at all.
    EXPECT_TRUE(parse_memories_csv("category;name;frequency;mode;is_data;filter;preamp\n").empty());
    EXPECT_TRUE(parse_schedule_csv("").empty());
}

TEST(CsvText, WrittenLinesReadBack) {
    const MemoryRecord memory{9, "Cat; \"x\"\n2", "Nom\r\nsuite 📻", 14074000, OperatingMode::Usb, true, 2, 1};
    const std::string line = memory_csv_line(memory);
    EXPECT_EQ(line, "\"Cat; \"\"x\"\"\n2\";\"Nom\r\nsuite 📻\";14074000;USB;1;2;1\n");
    const auto rows = parse_memories_csv(std::string(memories_csv_header) + "\n" + line);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (CsvMemoryRow{memory.category, memory.name, 14074000, "USB", 1, 2, 1}));
    EXPECT_EQ(setting_csv_line("k", "v;w"), "k;\"v;w\"\n");
    EXPECT_EQ(schedule_csv_line({5960000, "KBC", "0000-0100", "E", "NAm"}), "5960000;KBC;0000-0100;E;NAm\n");
}

} // namespace
} // namespace korvane
