#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "build_paths.hpp"
#include "comm/channel.hpp"
#include "database/database.hpp"
#include "database/schedule_import.hpp"
#include "database/schedule_store.hpp"
#include "raw_sqlite.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace korvane {
namespace {

using testing::HttpServer;
using testing::RawDatabase;
using testing::TempWorkDir;

std::string sample_file() {
    std::ifstream in(std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/sked-b25.csv", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void make_schema() { (void)init_and_load_memories(); }

std::int64_t row_count() { return RawDatabase().integer("SELECT COUNT(*) FROM eibi"); }

// Every row of the table, by id.
std::vector<EibiEntry> all_rows() {
    RawDatabase raw;
    std::vector<EibiEntry> rows;
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(raw.handle(), "SELECT frequency, station, time, language, target FROM eibi ORDER BY id", -1,
                       &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        auto text = [&](int i) {
            return std::string(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)));
        };
        rows.push_back(
            {static_cast<std::uint64_t>(sqlite3_column_int64(statement, 0)), text(1), text(2), text(3), text(4)});
    }
    sqlite3_finalize(statement);
    return rows;
}

// The texts a whole download sends, in order.
std::vector<std::string> run_download(const std::string &url, long *redraws = nullptr, const FetchLimits &limits = {}) {
    auto [sender, receiver] = make_channel<std::string>();
    auto redraw = std::make_shared<CountingRedraw>();
    download_schedule(sender, redraw, url, limits);
    std::vector<std::string> texts;
    while (auto text = receiver.try_receive())
        texts.push_back(std::move(*text));
    if (redraws != nullptr) *redraws = redraw->now_count.load();
    return texts;
}

TEST(ScheduleImport, LinesParseAsTheScheduleLaysThemOut) {
    struct Case {
        const char *line;
        std::optional<EibiEntry> expected;
    };
    const Case cases[] = {
        {"6070;0000-2400;;DEU;Channel 292;E;EU", EibiEntry{6070000, "Channel 292", "0000-2400", "E", "EU"}},
        {"5960.5;0000-2400;;DEU;KBC;E;EU", EibiEntry{5960500, "KBC", "0000-2400", "E", "EU"}},
        {"  9650 ; 1300-1400 ;x;y; Radio Test ; F ; Eu ;more;fields\r",
         EibiEntry{9650000, "Radio Test", "1300-1400", "F", "Eu"}},
        {"16.3;0000-2400;;;\"Quoted\";E;EU", EibiEntry{16300, "\"Quoted\"", "0000-2400", "E", "EU"}},
        {"-5;0000-2400;;;Negative;E;EU", EibiEntry{0, "Negative", "0000-2400", "E", "EU"}},
        {"kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;", std::nullopt},
        {"6070;0000-2400;;DEU;Channel 292;E", std::nullopt}, // six fields
        {"abc;0000-2400;;DEU;Channel 292;E;EU", std::nullopt},
        {"", std::nullopt},
        {" \t \r", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_schedule_line(c.line), c.expected);
    }
}

TEST(ScheduleImport, BodiesDecodeAsUtf8OrElseLatin1) {
    struct Case {
        std::string body;
        std::string text;
    };
    const Case cases[] = {
        {"R\xE1"
         "dio Clube do Par\xE1",
         "Rádio Clube do Pará"},
        {"Rádio Clube do Pará", "Rádio Clube do Pará"}, // already UTF-8
        {"plain", "plain"},
        {"\xFF\xC0", "ÿÀ"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decode_schedule_body(c.body), c.text);
}

class ScheduleDownload : public ::testing::Test {
  protected:
    TempWorkDir dir;
    void SetUp() override { make_schema(); }
};

TEST_F(ScheduleDownload, TheRealScheduleImportsWithItsAccents) {
    HttpServer server({{"/dx/sked-a26.csv", {200, sample_file()}}});
    long redraws = 0;
    const auto texts = run_download(server.url("/dx/sked-a26.csv"), &redraws);
    const std::vector<std::string> expected{"Téléchargement de la base EiBi (A26)...",
                                            "Importation dans SQLite (Transaction)...",
                                            "Succès ! 10060 stations enregistrées."};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(redraws, 3); // one wake-up per text
    EXPECT_EQ(row_count(), 10060);
    const auto found = search_schedule("Clube do Par", 0);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().station, "Rádio Clube do Pará");
    EXPECT_EQ(found.front().frequency, 690000u);
    EXPECT_EQ(RawDatabase().integer("SELECT COUNT(*) FROM eibi WHERE station LIKE '%"
                                    "\xEF\xBF\xBD"
                                    "%'"),
              0);
}

TEST_F(ScheduleDownload, LfAndCrLfGiveTheSameRows) {
    const std::string lf = "kHz;Time;Days;ITU;Station;Lng;Target\n6070;0000-2400;;DEU;Channel 292;E;EU\n"
                           "5960.5;2300-0100;;CAN;KBC;E;NAm\n";
    std::string crlf;
    for (const char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    HttpServer server({{"/lf.csv", {200, lf}}, {"/crlf.csv", {200, crlf}}});
    EXPECT_EQ(run_download(server.url("/lf.csv")).back(), "Succès ! 2 stations enregistrées.");
    const auto from_lf = all_rows();
    EXPECT_EQ(run_download(server.url("/crlf.csv")).back(), "Succès ! 2 stations enregistrées.");
    EXPECT_EQ(all_rows(), from_lf);
    ASSERT_EQ(from_lf.size(), 2u);
    EXPECT_EQ(from_lf[1], (EibiEntry{5960500, "KBC", "2300-0100", "E", "NAm"}));
}

TEST_F(ScheduleDownload, NetworkFailuresLeaveTheTableAlone) {
    HttpServer server({{"/old.csv", {200, "6070;0000-2400;;DEU;Channel 292;E;EU\n"}}});
    ASSERT_EQ(run_download(server.url("/old.csv")).back(), "Succès ! 1 stations enregistrées.");
    const auto before = all_rows();
    struct Case {
        std::string url;
        std::string text;
    };
    const Case cases[] = {
        {server.url("/missing.csv"), "Erreur réseau : The requested URL returned error: 404"},
        {"http://127.0.0.1:" + std::to_string(testing::refused_port()) + "/dx/sked-a26.csv",
         "Erreur réseau : Failed to connect to 127.0.0.1 port " + std::to_string(testing::refused_port())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const auto texts = run_download(c.url);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Téléchargement de la base EiBi (A26)...");
        // curl's own description follows the prefix; its exact end varies with the version.
        EXPECT_EQ(texts[1].substr(0, c.text.size()), c.text);
        EXPECT_EQ(all_rows(), before);
    }
}

const std::string one_station = "6070;0000-2400;;DEU;Channel 292;E;EU\n";

// A captive portal's login page, an error page served as a success, a redirect page: the schedule the
// user has is worth more than an empty table.
TEST_F(ScheduleDownload, ABodyWithNoScheduleLineKeepsTheTable) {
    const std::string portal = "<!DOCTYPE html>\n<html><head><title>Wi-Fi</title></head>\n"
                               "<body><form action=\"/login\">Identifiant ; mot de passe</form></body></html>\n";
    const std::string junk = "kHz;header\nnot;a;schedule\n\n;;;;;;\n";
    HttpServer server({{"/old.csv", {200, one_station}},
                       {"/portal", HttpServer::page(portal)},
                       {"/junk.csv", {200, junk}},
                       {"/empty.csv", {200, ""}}});
    ASSERT_EQ(run_download(server.url("/old.csv")).back(), "Succès ! 1 stations enregistrées.");
    const auto before = all_rows();
    struct Case {
        const char *path;
        std::size_t bytes;
    };
    const Case cases[] = {{"/portal", portal.size()}, {"/junk.csv", junk.size()}, {"/empty.csv", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<std::string> expected{"Téléchargement de la base EiBi (A26)...",
                                                "Erreur : aucune ligne de grille reconnue dans la réponse (" +
                                                    std::to_string(c.bytes) + " octets)"};
        EXPECT_EQ(run_download(server.url(c.path)), expected);
        EXPECT_EQ(all_rows(), before);
    }
    // Lines that read but cannot be stored (a frequency beyond SQLite's integers) leave nothing to commit.
    EXPECT_EQ(import_schedule_text("1e300;0000-2400;;;Trop haut;E;EU\n"),
              "Erreur : aucune ligne de grille reconnue dans la réponse (33 octets)");
    EXPECT_EQ(all_rows(), before);
}

// A moved file is followed up to five times, over http and https only.
TEST_F(ScheduleDownload, RedirectsAreFollowedWithinLimits) {
    HttpServer server({
        {"/old.csv", {200, one_station}},
        {"/dx/sked-a26.csv", {200, "6071;0000-2400;;DEU;Moved;E;EU\n6072;0000-2400;;DEU;Moved 2;E;EU\n"}},
        {"/moved", HttpServer::redirect(301, "/dx/sked-a26.csv")},
        {"/r1", HttpServer::redirect(302, "/r2")},
        {"/r2", HttpServer::redirect(302, "/r3")},
        {"/r3", HttpServer::redirect(302, "/r4")},
        {"/r4", HttpServer::redirect(302, "/r5")},
        {"/r5", HttpServer::redirect(302, "/moved")},
        {"/file", HttpServer::redirect(301, "file:///etc/hostname")},
        {"/ftp", HttpServer::redirect(301, "ftp://127.0.0.1/dx/sked-a26.csv")},
    });
    struct Case {
        const char *path;
        std::string text;
        std::size_t rows;
    };
    const Case cases[] = {
        {"/moved", "Succès ! 2 stations enregistrées.", 2},
        {"/r2", "Succès ! 2 stations enregistrées.", 2}, // five redirects, then the file
        {"/r1", "Erreur réseau : Maximum (5) redirects followed", 1},
        {"/file", "Erreur réseau : Protocol \"file\" not supported", 1},
        {"/ftp", "Erreur réseau : Protocol \"ftp\" not supported", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(run_download(server.url("/old.csv")).back(), "Succès ! 1 stations enregistrées.");
        const auto texts = run_download(server.url(c.path));
        // curl's own description follows the prefix; its exact end varies with the version.
        EXPECT_EQ(texts.back().substr(0, c.text.size()), c.text) << texts.back();
        EXPECT_EQ(row_count(), static_cast<std::int64_t>(c.rows));
    }
}

// A server that accepts and never answers, one that stops in the middle of the body, one that never
// completes the connection: each ends the download with curl's reason, and the table stays.
TEST_F(ScheduleDownload, ASilentServerEndsInAnError) {
    // Each case shortens only the limit whose end it checks: a connect limit shortened for a silent
    // server could run out first on a busy machine (it covers the name lookup too).
    FetchLimits silence;
    silence.low_speed_window = std::chrono::seconds(1);
    FetchLimits no_connection;
    no_connection.connect_timeout = std::chrono::milliseconds(300);
    HttpServer server(
        {{"/old.csv", {200, one_station}}, {"/silent", HttpServer::silent()}, {"/stalled", HttpServer::stalled("6")}});
    ASSERT_EQ(run_download(server.url("/old.csv")).back(), "Succès ! 1 stations enregistrées.");
    const auto before = all_rows();
    testing::FullPort full;
    struct Case {
        std::string url;
        FetchLimits limits;
        std::string reason;
    };
    const Case cases[] = {
        {server.url("/silent"), silence, "Operation too slow"},
        {server.url("/stalled"), silence, "Operation too slow"}, // one byte of the body, then nothing
        // curl words it "Failed to connect … Timeout was reached" or "Connection timeout after 300 ms" depending on
        // where in the connection the limit ran out, which a busy machine moves.
        {"http://127.0.0.1:" + std::to_string(full.port()) + "/dx/sked-a26.csv", no_connection, "imeout"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const auto texts = run_download(c.url, nullptr, c.limits);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[1].rfind("Erreur réseau : ", 0), 0u) << texts[1];
        EXPECT_NE(texts[1].find(c.reason), std::string::npos) << texts[1];
        EXPECT_EQ(all_rows(), before);
    }
}

// The program's own limit: 64 MB, refused as the body arrives, while the server is still sending.
TEST_F(ScheduleDownload, AnEndlessBodyIsRefusedAtTheCap) {
    const std::size_t cap = FetchLimits{}.max_body_bytes;
    ASSERT_EQ(cap, std::size_t{64} * 1024 * 1024);
    struct Case {
        const char *what;
        std::size_t announced;
    };
    const Case cases[] = {{"no length announced", 0}, {"a length past the cap announced", 2 * cap}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HttpServer server(
            {{"/old.csv", {200, one_station}}, {"/endless", HttpServer::endless(one_station, c.announced)}});
        ASSERT_EQ(run_download(server.url("/old.csv")).back(), "Succès ! 1 stations enregistrées.");
        const std::vector<std::string> expected{"Téléchargement de la base EiBi (A26)...",
                                                "Erreur : réponse de plus de 64 Mo refusée"};
        EXPECT_EQ(run_download(server.url("/endless")), expected);
        EXPECT_EQ(row_count(), 1);
        const std::size_t sent = server.endless_bytes_sent();
        EXPECT_LT(sent, HttpServer::endless_limit); // the client hung up, the server did not stop
        if (c.announced == 0)
            EXPECT_GE(sent, cap);
        else
            EXPECT_LT(sent, cap); // refused on the announced length, before the body
    }
}

TEST_F(ScheduleDownload, ALockedTableIsNotReplacedNorAddedTo) {
    HttpServer server({{"/s.csv", {200, "6070;0000-2400;;DEU;Channel 292;E;EU\n"}}});
    ASSERT_EQ(run_download(server.url("/s.csv")).back(), "Succès ! 1 stations enregistrées.");
    RawDatabase holder;
    holder.exec("BEGIN EXCLUSIVE");
    // The busy time-out runs out before the lock is given back.
    EXPECT_EQ(run_download(server.url("/s.csv")).back(), "Erreur de transaction SQLite.");
    holder.exec("ROLLBACK");
    EXPECT_EQ(row_count(), 1);
}

// A process killed while its import is under way: the committed table is what remains.
TEST_F(ScheduleDownload, AProgramKilledMidImportLeavesTheOldTable) {
    HttpServer server({{"/old.csv", {200, "6070;0000-2400;;DEU;Channel 292;E;EU\n"}}});
    ASSERT_EQ(run_download(server.url("/old.csv")).back(), "Succès ! 1 stations enregistrées.");
    const auto before = all_rows();

    std::string big;
    for (int i = 0; i < 400'000; ++i)
        big += std::to_string(1000 + i % 29000) + ";0000-2400;;;A station with a rather long name " +
               std::to_string(i) + ";E;EU\n";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)import_schedule_text(big);
        _exit(0);
    }
    // Killed once its uncommitted pages have started to spill into the write-ahead log.
    struct stat info {};
    bool spilled = false;
    for (int i = 0; i < 20'000 && !spilled; ++i) {
        spilled = stat("memories.db-wal", &info) == 0 && info.st_size > 4 * 1024 * 1024;
        if (!spilled) usleep(1000);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(spilled) << "the import never started writing";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it was killed";
    EXPECT_EQ(all_rows(), before);
}

TEST_F(ScheduleDownload, AKeptReaderSeesEveryCommitAtOnce) {
    ScheduleReader reader;
    EXPECT_TRUE(reader.near(6'070'000).empty());
    EXPECT_TRUE(reader.search("Channel", 0).empty());
    HttpServer server({{"/a.csv", {200, "6070;0000-2400;;DEU;Channel 292;E;EU\n"}},
                       {"/b.csv", {200, "6071;0000-2400;;DEU;Channel 293;E;EU\n6072;0000-2400;;DEU;X;E;EU\n"}}});
    ASSERT_EQ(run_download(server.url("/a.csv")).back(), "Succès ! 1 stations enregistrées.");
    ASSERT_EQ(reader.near(6'070'000).size(), 1u);
    ASSERT_EQ(reader.search("Channel", 0).size(), 1u);
    EXPECT_EQ(reader.search("Channel", 0)[0].station, "Channel 292");
    ASSERT_EQ(run_download(server.url("/b.csv")).back(), "Succès ! 2 stations enregistrées.");
    EXPECT_EQ(reader.near(6'070'000).size(), 2u);
    ASSERT_EQ(reader.search("Channel", 0).size(), 1u);
    EXPECT_EQ(reader.search("Channel", 0)[0].station, "Channel 293");
    // A write on the UI thread's other connections (a memory or CSV import) is seen too.
    RawDatabase().exec("DELETE FROM eibi");
    EXPECT_TRUE(reader.search("Channel", 0).empty());
    EXPECT_TRUE(reader.near(6'070'000).empty());
}

// Rare names make the index walk give up and the table be read; common ones are found by the walk. Both
// give the rows by frequency, equal frequencies in the order they were written.
TEST_F(ScheduleDownload, NameSearchesGiveTheSameRowsHoweverTheyRun) {
    std::string body;
    for (int i = 0; i < 20'000; ++i)
        body += std::to_string(30'000 - i) + ";0000-2400;;;Filler " + std::to_string(i) + ";E;EU\n";
    body += "100;0000-2400;;;Rare B;E;EU\n100;0000-2400;;;Rare A;E;EU\n50;0000-2400;;;Rare C;E;EU\n";
    ASSERT_EQ(import_schedule_text(body), "Succès ! 20003 stations enregistrées.");
    ScheduleReader reader;
    std::vector<std::string> rare;
    for (const auto &e : reader.search("rare", 0))
        rare.push_back(e.station);
    EXPECT_EQ(rare, (std::vector<std::string>{"Rare C", "Rare B", "Rare A"}));
    const auto common = reader.search("filler", 0);
    ASSERT_EQ(common.size(), 50u);
    EXPECT_EQ(common.front().frequency, 10'001'000u);
    EXPECT_EQ(common.front().station, "Filler 19999");
    EXPECT_EQ(common.back().frequency, 10'050'000u);
    EXPECT_TRUE(reader.search("absent", 0).empty());
}

} // namespace
} // namespace korvane
