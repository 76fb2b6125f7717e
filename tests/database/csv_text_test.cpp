/*
 * Checks the semicolon-separated text layer used for the database's CSV import and export. It
 * covers splitting a line into fields, quoting a field only when it needs it, grouping a file's
 * lines into records, and strict number reading. It also covers the memories, settings and
 * schedule parsers and line writers built on these. Most checks are tables of cases run in a loop,
 * each under SCOPED_TRACE so a failure names its input. Several checks write with the line writers
 * and read back with the parsers, so both sides must change together.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/csv_text.hpp"
#include "database/mode_text.hpp"

namespace korvane {
namespace {

using Fields = std::vector<std::string>;

// The splitting rules these cases pin down: a quote anywhere toggles quoting and is itself
// dropped, a doubled quote inside quotes yields one quote, and an unclosed quote runs to the end
// of the line. Spaces and non-ASCII bytes are kept, and N separators always give N+1 fields, so an
// empty line is one empty field. For example "a\"b\"c;d" gives "abc" and "d".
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

// A field is quoted only if it holds a semicolon, a quote, CR or LF. Inner quotes are doubled, and
// anything else comes back unchanged, emoji and ampersand included.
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
        // Round trip: splitting the escaped text must give back exactly one field equal to the
        // input, even for the empty string.
        EXPECT_EQ(split_csv_line(escape_csv_field(c.text)), Fields{c.text});
    }
}

// Lines become records: LF or CR LF ends a record, a trailing line end adds no empty record, and a
// blank line in the middle is kept as an empty record. A line ending inside a quote opened at a
// field's start continues onto the next line, keeping its CR LF. A quote opened mid-field, as in
// "mot\"seul", ends with its line.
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
        // The callback accepts every record handed to it, so these cases show the quoting rules
        // alone.
        EXPECT_EQ(split_csv_records(c.text, [](std::string_view) { return true; }), c.records);
    }
}

// Two stray quotes on different lines of a hand-edited file must not merge the lines between them into
// one made-up record: a continued record that its file's writer could not have written is read line by
// line, and a quote that opens inside a line then runs to that line's end only.
TEST(CsvText, ContinuedRecordsThatDoNotReadAsTheFilesAreReadLineByLine) {
    // parse_memories_csv takes the first line as a header, so each body is prefixed with one.
    const std::string memories_header = std::string(memories_csv_header) + "\n";
    struct MemoryCase {
        const char *what;
        std::string body;
        std::vector<CsvMemoryRow> rows;
    };
    // In the first case, line A's quote opens mid-field and runs to the line end, leaving two
    // fields "A" and "name;7000000;USB;0;1;0". That line is too short and is skipped, and line C
    // likewise, so only B is read. The six-field and "7.1" cases are continued records that do not
    // read as the writer's seven fields, so their lines are read one by one, and each is short.
    const MemoryCase memory_cases[] = {
        {"stray quotes three lines apart",
         "A;na\"me;7000000;USB;0;1;0\nB;Beta;8000000;LSB;0;1;0\nC;y\"z;9000000;AM;0;1;0\n",
         {{"B", "Beta", 8000000, "LSB", 0, 1, 0}}},
        {"a line break inside a field quoted whole",
         "A;\"deux\nlignes\";7000000;USB;1;2;0\nB;Beta;8000000;LSB;0;1;0\n",
         {{"A", "deux\nlignes", 7000000, "USB", 1, 2, 0}, {"B", "Beta", 8000000, "LSB", 0, 1, 0}}},
        {"continued record with six fields",
         "A;\"x\nB\";7000000;USB;0;1\nC;Gamma;9000000;AM;0;1;0\n",
         {{"C", "Gamma", 9000000, "AM", 0, 1, 0}}},
        {"continued record whose frequency does not read", "A;\"x\nB\";7.1;USB;0;1;0\n", {}},
        {"a field quoted needlessly beside the continued one",
         "\"A\";\"x\ny\";7000000;USB;0;1;0\n",
         {{"A", "x\ny", 7000000, "USB", 0, 1, 0}}},
        {"a quote opening mid-field at the line break", "A;x\"y\nB\";7000000;USB;0;1;0\n", {}},
    };
    for (const MemoryCase &c : memory_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse_memories_csv(memories_header + c.body), c.rows);
    }

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // "v\"1" has a mid-field quote that ends with its line, giving v1. The unclosed quote before
    // 9600 on the last line simply runs to the end of the text.
    EXPECT_EQ(parse_settings_csv("key;value\nk;v\"1\nport_name;COM4\nbaud_rate;\"9600\n"),
              (Pairs{{"k", "v1"}, {"port_name", "COM4"}, {"baud_rate", "9600"}}));
    EXPECT_EQ(parse_settings_csv("key;value\nk;\"a\nb\"\nport_name;COM4\n"),
              (Pairs{{"k", "a\nb"}, {"port_name", "COM4"}}));
    // The Ch"annel line collapses to two fields and the last line to three ("7000000", "X",
    // "0100;E;Eu"), both too few for a schedule entry, so only KBC is kept.
    EXPECT_EQ(parse_schedule_csv("frequency;station;time;language;target\n"
                                 "6070000;Ch\"annel;0000-2400;D;Eu\n5960000;KBC;0000-0100;E;NAm\n"
                                 "7000000;X;\"0100;E;Eu\n"),
              (std::vector<EibiEntry>{{5960000, "KBC", "0000-0100", "E", "NAm"}}));
}

// Each reader accepts only an optional '+' followed by ASCII digits, with no spaces, decimal point
// or exponent, checked against its own type's range. For example, "256" reads as u64 and i32 but
// not u8, and "-1" reads only as i32. "18446744073709551616" is one past UINT64_MAX, so it fails
// all three, and the non-ASCII last field is refused too.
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

// The header line is skipped whatever it says. Four fields are enough, with is_data 0, filter 1
// and preamp 0 for the missing ones. A number that does not read takes its default: "2 " gives
// filter 1, "7.1" and the 20-digit value give frequency 0, 999 gives filter 1, and -1 gives preamp
// 0. Fields past the seventh are ignored, mode text is kept as written, and three-field or blank
// lines are dropped.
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
    // The quoted value keeps its semicolon, the one-field line "seul" is dropped, and
    // "frequency;1;2" keeps only its first value.
    EXPECT_EQ(parse_settings_csv("key;value\nport_name;\"/dev/tty;USB0\"\nseul\nfrequency;1;2\n"),
              (Pairs{{"port_name", "/dev/tty;USB0"}, {"frequency", "1"}}));
    // ";;;;" has five empty fields, so it gives an entry with frequency 0 and empty texts, while
    // the four-field line is dropped.
    EXPECT_EQ(parse_schedule_csv("frequency;station;time;language;target\n;;;;\n6070000;Channel 292;0000-2400;D;Eu\n"
                                 "1;2;3;4\n"),
              (std::vector<EibiEntry>{{0, "", "", "", ""}, {6070000, "Channel 292", "0000-2400", "D", "Eu"}}));
    // Only the header, or nothing at all.
    EXPECT_TRUE(parse_memories_csv("category;name;frequency;mode;is_data;filter;preamp\n").empty());
    EXPECT_TRUE(parse_schedule_csv("").empty());
}

// The memory writer emits category, name, frequency, upper-case mode text, is_data as 0 or 1,
// filter and preamp, without the id. Each text is escaped, so the CR LF and newline inside the
// values read back whole.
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

// Whole files as the writer produces them, with quotes and line breaks in several records, read back
// record for record.
TEST(CsvText, WrittenFilesReadBackWhole) {
    // The records cover a lone quote as a name, a value ending in CR LF and a quote, an empty
    // category and a zero frequency, all of which must survive the file round trip.
    const std::vector<MemoryRecord> memories{
        {1, "A", "na\"me", 7000000, OperatingMode::Usb, false, 1, 0},
        {2, "B;\n", "\"", 8000000, OperatingMode::Lsb, true, 3, 2},
        {3, "C", "y\"z\r\n\"", 9000000, OperatingMode::Am, false, 2, 1},
        {4, "", "\n", 0, OperatingMode::Fm, false, 1, 0},
    };
    std::string memory_file = std::string(memories_csv_header) + "\n";
    std::vector<CsvMemoryRow> expected;
    for (const MemoryRecord &m : memories) {
        memory_file += memory_csv_line(m);
        // The expected row is derived from the record the way the writer renders it: mode through
        // mode_to_text, the bool as 1 or 0, and the id left out.
        expected.push_back({m.category, m.name, m.frequency, std::string(mode_to_text(m.mode)), m.is_data ? 1 : 0,
                            m.filter, m.preamp});
    }
    EXPECT_EQ(parse_memories_csv(memory_file), expected);

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The keys and values hold quotes, line breaks, a semicolon and an empty value, so every
    // escaping path is taken in a single file.
    const Pairs settings{{"a\"", "b\nc"}, {"d", "\"\n\""}, {"e;f", ""}};
    std::string settings_file = std::string(settings_csv_header) + "\n";
    for (const auto &[key, value] : settings)
        settings_file += setting_csv_line(key, value);
    EXPECT_EQ(parse_settings_csv(settings_file), settings);

    const std::vector<EibiEntry> schedule{{6070000, "Ch\"1", "0000-2400", "D", "Eu"},
                                          {5960000, "K\nB", "C\"", "\n", ";"}};
    std::string schedule_file = std::string(schedule_csv_header) + "\n";
    for (const EibiEntry &e : schedule)
        schedule_file += schedule_csv_line(e);
    EXPECT_EQ(parse_schedule_csv(schedule_file), schedule);
}

} // namespace
} // namespace korvane
