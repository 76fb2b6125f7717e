// The backup file of the radio's channels: every field goes round, quotes and semicolons in names included,
// empty channels come back empty, and a line that does not read is named with its reason.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "database/channel_csv.hpp"

namespace korvane {
namespace {

// Builds one side of a channel with the tone off and both tone fields at 885 tenths, which the
// file writes as 88.5. The tests change the tone fields afterwards where they matter.
RadioSetting setting(std::uint64_t hz, RadioMode mode, std::uint8_t filter, bool data) {
    return RadioSetting{hz, mode, filter, data, ToneType::Off, 885, 885};
}

// Writes every row with channel_csv_line under the header, parses the text back, and requires
// exactly the same rows with no problems. The rows cover a split channel with both tone kinds, an
// empty channel, one channel per mode, and both scan edges.
TEST(ChannelCsv, EveryFieldGoesRound) {
    ChannelRecord split{true, 3, setting(7'100'000, RadioMode::Lsb, 2, false),
                        setting(7'200'000, RadioMode::CwR, 1, true), "DX; \"A\""};
    // 1318 tenths is written as 131.8 and 2541 as 254.1, as the expected line below shows.
    split.rx.tone = ToneType::Tsql;
    split.rx.tone_tenths = 1318;
    split.rx.tsql_tenths = 2541;
    split.tx.tone = ToneType::Tone;
    std::vector<ChannelCsvRow> rows{{1, split}, {2, std::nullopt}};
    // Channel numbers come from 10 + rows.size(), taken before each push. The first mode row is
    // 12, the next 13, and no number repeats.
    for (const RadioMode mode : radio_modes)
        rows.push_back({static_cast<std::uint8_t>(10 + rows.size()),
                        ChannelRecord{false, 1, setting(30'000, mode, 3, true), setting(74'800'000, mode, 3, true),
                                      std::string(radio_mode_name(mode))}});
    // A scan edge with an empty name and group 0 must go round. The second edge is left empty,
    // like any unused channel.
    rows.push_back({scan_edge_p1, ChannelRecord{false, 0, setting(14'000'000, RadioMode::Cw, 1, false),
                                                setting(14'000'000, RadioMode::Cw, 1, false), ""}});
    rows.push_back({scan_edge_p2, std::nullopt});
    std::string text(channels_csv_header);
    text += '\n';
    for (const auto &row : rows)
        text += channel_csv_line(row.channel, row.record);
    const auto file = parse_channels_csv(text);
    EXPECT_TRUE(file.problems.empty()) << file.problems.front();
    EXPECT_EQ(file.rows, rows);
    // The name holds a semicolon and quotes, so it is enclosed in quotes with each inner quote
    // doubled. The fields run: channel, name, then receive frequency, mode, filter, data, tone,
    // two tone frequencies, split, group, then the same seven fields for transmit.
    EXPECT_NE(text.find("M01;\"DX; \"\"A\"\"\";7100000;LSB;2;0;TSQL;131.8;254.1;1;3;7200000;CW-R;1;1;TONE;88.5;88.5\n"),
              std::string::npos)
        << text;
    // An empty channel keeps its label, M02, followed by 17 empty fields, which makes 18 in all.
    EXPECT_NE(text.find("\nM02;;;;;;;;;;;;;;;;;\n"), std::string::npos) << text;
}

TEST(ChannelCsv, LinesThatDoNotReadAreNamedWithTheirReason) {
    const std::string text = std::string(channels_csv_header) +
                             "\r\n"
                             "M01;A;7100000;LSB;1;0;OFF;88.5;88.5;0;0;7100000;LSB;1;0;OFF;88.5;88.5\r\n"
                             "M100;A;7100000;LSB;1;0;OFF;88.5;88.5;0;0;7100000;LSB;1;0;OFF;88.5;88.5\n"
                             "M01;B;7100000;LSB;1;0;OFF;88.5;88.5;0;0;7100000;LSB;1;0;OFF;88.5;88.5\n"
                             "M03;C;7100000;PSK;1;0;OFF;88.5;88.5;0;0;7100000;LSB;1;0;OFF;88.5;88.5\n"
                             "M04;D;99000000;LSB;1;0;OFF;88.5;88.5;0;0;7100000;LSB;1;0;OFF;88.5;88.5\n"
                             "M05;E;7100000;LSB;4;0;OFF;88.5;88.5;0;0;7100000;LSB;1;0;OFF;88.5;88.5\n"
                             "M06;F;7100000;LSB;1;0;OFF;88.5;88.5;2;0;7100000;LSB;1;0;OFF;88.5;88.5\n"
                             "M07;G;7100000;LSB;1;0;OFF;88.5\n"
                             "M08;H;7100000;LSB;1;0;CTCSS;88.5;88.5;0;0;7100000;LSB;1;0;OFF;88.5;88.5\n"
                             "M09;Écoute Réveil;7100000;LSB;1;0;OFF;88,5;88.5;0;0;7100000;LSB;1;0;OFF;88.5;88.5\n"
                             "M10;Écoute Réveil;7100000;LSB;1;0;OFF;88.5;88.5;0;5;7100000;LSB;1;0;OFF;88.5;88.5\n"
                             "P1;edge;14000000;CW;1;0;OFF;88.5;88.5;1;2;14000000;CW;1;0;OFF;88.5;88.5\n"
                             "\n"
                             "M11\n";
    const auto file = parse_channels_csv(text);
    EXPECT_EQ(file.problems, (std::vector<std::string>{
                                 "ligne 3 : canal inconnu « M100 »",
                                 "ligne 4 : M01 déjà donné ligne 2",
                                 "ligne 5 : mode inconnu « PSK »",
                                 "ligne 6 : fréquence illisible ou hors de la plage de la radio « 99000000 »",
                                 "ligne 7 : filtre illisible « 4 » (1 à 3)",
                                 "ligne 8 : split illisible « 2 » (0 ou 1)",
                                 "ligne 9 : 8 champs au lieu de 18",
                                 "ligne 10 : tonalité illisible « CTCSS » (OFF, TONE ou TSQL)",
                                 "ligne 11 : fréquence de tonalité illisible",
                                 "ligne 12 : groupe illisible « 5 » (0 à 3)",
                             }));
    // Only M01, the P1 edge and the empty M11 produce rows.
    ASSERT_EQ(file.rows.size(), 3u);
    EXPECT_EQ(file.rows[0].channel, 1);
    EXPECT_EQ(file.rows[0].record->name, "A");
    // An edge takes neither split nor a group, whatever the file says.
    EXPECT_EQ(file.rows[1].channel, scan_edge_p1);
    EXPECT_FALSE(file.rows[1].record->split);
    EXPECT_EQ(file.rows[1].record->select, 0);
    EXPECT_EQ(file.rows[2], (ChannelCsvRow{11, std::nullopt}));
}

// A leading UTF-8 byte-order mark before the header is accepted. The name is cut down to what the
// radio holds: Écoute Réveil comes back as Ecoute Rev, ten characters with no accents.
TEST(ChannelCsv, NamesTypedInASpreadsheetAreMadeToFit) {
    const std::string text = "\xEF\xBB\xBF" + std::string(channels_csv_header) +
                             "\nM01;Écoute Réveil;6070000;AM;2;0;OFF;88.5;88.5;0;0;6070000;AM;2;0;OFF;88.5;88.5\n";
    const auto file = parse_channels_csv(text);
    ASSERT_EQ(file.rows.size(), 1u);
    EXPECT_EQ(file.rows[0].record->name, "Ecoute Rev");
}

// The header alone decides. An empty text, another table's header, or a first line that is already
// a channel each yields no rows and exactly one problem.
TEST(ChannelCsv, AnotherFileIsRefusedWhole) {
    for (const char *text : {"", "category;name;frequency;mode;is_data;filter;preamp\nA;B;1;AM;0;1;0\n", "M01\n"}) {
        SCOPED_TRACE(text);
        const auto file = parse_channels_csv(text);
        EXPECT_TRUE(file.rows.empty());
        EXPECT_EQ(file.problems, std::vector<std::string>{
                                     "ce fichier n'est pas une sauvegarde des canaux de la radio (en-tête inattendu)"});
    }
}

} // namespace
} // namespace korvane
