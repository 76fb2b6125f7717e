/*
 * Tests the CSV backups of the memories, settings and schedule tables from end to end. Each case
 * works in a fresh temporary directory, creates and seeds the database with
 * init_and_load_memories, and changes rows directly through RawDatabase. It then calls the export
 * and import functions and checks both the files and the tables. Imports must replace or merge
 * rows as the file says, and must leave every table as it was when they fail. Exports must leave
 * an earlier backup byte for byte in place when writing fails: from a locked or broken database, a
 * full or read-only file system, or the file-size limit.
 */
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "database/csv_files.hpp"
#include "database/csv_text.hpp"
#include "database/database.hpp"
#include "database/memory_store.hpp"
#include "database/settings_store.hpp"
#include "raw_sqlite.hpp"
#include "support/temp_dir.hpp"

namespace korvane {
namespace {

using testing::file_bytes;
using testing::RawDatabase;
using testing::TempWorkDir;

// Binary mode writes \r\n and non-UTF-8 bytes unchanged. The temporary stream closes at the end of
// the statement, so the file is complete before the next line reads it.
void write_bytes(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Texts that a backup must carry unchanged.
const char *const awkward_texts[] = {
    "a;b", "dit \"oui\"", "deux\nlignes", "fin\r\nWindows", "📻 RADIODIFFUSION (SWL)", "Sécurité ✈️ à l'aube", "",
};

// One table under test. fill writes the awkward texts into it with plain SQL, without the code
// under test. The export and import functions each take a file path.
struct Table {
    const char *name;
    std::function<void(RawDatabase &)> fill;
    std::function<StorageResult<>(const std::string &)> export_csv;
    std::function<StorageResult<>(const std::string &)> import_csv;
};

// memories stores each text as both category and name. settings uses each text as the value and,
// with a counter appended, as the key, so keys stay distinct (the empty text gets key "6").
// schedule puts each text in station, time, language and target alike.
const Table tables[] = {
    {"memories",
     [](RawDatabase &raw) {
         // Removes the seeded memories, so the backup holds only the awkward rows.
         raw.exec("DELETE FROM memories");
         int frequency = 1000;
         for (const char *text : awkward_texts) {
             sqlite3_stmt *insert = nullptr;
             sqlite3_prepare_v2(raw.handle(),
                                "INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) "
                                "VALUES (?1, ?2, ?3, 'LSB', 1, 3, 2)",
                                -1, &insert, nullptr);
             sqlite3_bind_text(insert, 1, text, -1, SQLITE_STATIC);
             sqlite3_bind_text(insert, 2, text, -1, SQLITE_STATIC);
             // frequency += 1000 gives the first row 2000, then 3000, and so on, so each row has
             // its own frequency.
             sqlite3_bind_int(insert, 3, frequency += 1000);
             sqlite3_step(insert);
             sqlite3_finalize(insert);
         }
     },
     export_memories_csv, import_memories_csv},
    {"settings",
     [](RawDatabase &raw) {
         int n = 0;
         for (const char *text : awkward_texts) {
             sqlite3_stmt *insert = nullptr;
             sqlite3_prepare_v2(raw.handle(), "INSERT INTO settings (key, value) VALUES (?1, ?2)", -1, &insert,
                                nullptr);
             const std::string key = std::string(text) + std::to_string(n++);
             // SQLITE_TRANSIENT makes SQLite copy key, a local string rebuilt on every pass. The
             // text bound to ?2 is a string literal that outlives the statement.
             sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
             sqlite3_bind_text(insert, 2, text, -1, SQLITE_STATIC);
             sqlite3_step(insert);
             sqlite3_finalize(insert);
         }
     },
     export_settings_csv, import_settings_csv},
    {"schedule",
     [](RawDatabase &raw) {
         int frequency = 5000000;
         for (const char *text : awkward_texts) {
             sqlite3_stmt *insert = nullptr;
             // ?2 is bound once and fills all four text columns.
             sqlite3_prepare_v2(raw.handle(),
                                "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, ?2, "
                                "?2, ?2)",
                                -1, &insert, nullptr);
             sqlite3_bind_int(insert, 1, frequency += 5000);
             sqlite3_bind_text(insert, 2, text, -1, SQLITE_STATIC);
             sqlite3_step(insert);
             sqlite3_finalize(insert);
         }
     },
     export_schedule_csv, import_schedule_csv},
};

// Exports, empties all three tables, imports the file, and exports again. The second file must
// match the first exactly. The finds require the newline kept inside a field, the inner quotes
// doubled, and the emoji written as it is.
TEST(CsvFiles, EveryTableRoundTripsByteForByte) {
    for (const Table &table : tables) {
        SCOPED_TRACE(table.name);
        TempWorkDir dir;
        init_and_load_memories();
        {
            // The scope closes the raw connection before the export runs.
            RawDatabase raw;
            table.fill(raw);
        }
        ASSERT_TRUE(table.export_csv("first.csv"));
        const std::string first = file_bytes("first.csv");
        for (const char *text : {"deux\nlignes", "dit \"\"oui\"\"", "📻"})
            EXPECT_NE(first.find(text), std::string::npos) << text;
        {
            // What is restored is the file, not what happens to be left in the table.
            RawDatabase raw;
            raw.exec("DELETE FROM memories; DELETE FROM settings; DELETE FROM eibi;");
        }
        ASSERT_TRUE(table.import_csv("first.csv"));
        ASSERT_TRUE(table.export_csv("second.csv"));
        EXPECT_EQ(file_bytes("second.csv"), first);
    }
}

// The import replaces the table, so none of the 23 seeded memories remain. The line x adds no row.
// Quatre has four fields, so is_data, filter and preamp take 0, 1 and 0. In Filtre, the filter "2
// " with its trailing space is stored as 1, not 2. The line court;a;b stores nothing.
TEST(CsvFiles, MemoryImportStoresTheFileAsWritten) {
    TempWorkDir dir;
    init_and_load_memories();
    write_bytes("in.csv", "x\r\nCat;Quatre;7100000;am\r\nCat;Filtre;7100000;USB;1;2 ;2\r\ncourt;a;b\r\n");
    ASSERT_TRUE(import_memories_csv("in.csv"));
    RawDatabase raw;
    EXPECT_EQ(raw.text("SELECT group_concat(name || '|' || frequency || '|' || mode || '|' || is_data || '|' || "
                       "filter || '|' || preamp, ',') FROM (SELECT * FROM memories ORDER BY id)"),
              "Quatre|7100000|am|0|1|0,Filtre|7100000|USB|1|1|2");
    // The lower-case mode reads as AM and is written back as "AM".
    ASSERT_TRUE(export_memories_csv("out.csv"));
    // The export writes the stored "am" in upper case.
    EXPECT_NE(file_bytes("out.csv").find("Cat;Quatre;7100000;AM;0;1;0\n"), std::string::npos);
}

// A header-only file empties memories, and load_memories then reads nothing.
// init_and_load_memories seeds the 23 memories again once the table is empty.
TEST(CsvFiles, HeaderOnlyFileEmptiesTheTableAndTheReloadSeedsIt) {
    TempWorkDir dir;
    init_and_load_memories();
    write_bytes("empty.csv", std::string(memories_csv_header) + "\n");
    ASSERT_TRUE(import_memories_csv("empty.csv"));
    EXPECT_TRUE(load_memories().empty());
    EXPECT_EQ(init_and_load_memories().size(), 23u);
}

// Settings are merged, not replaced. kept, absent from the file, stays as it was. baud_rate ends
// at 4800, the last of 9600, 19200 and 4800. The quoted value keeps its semicolon.
TEST(CsvFiles, SettingsImportMergesAndTheLaterValueWins) {
    TempWorkDir dir;
    init_and_load_memories();
    RawDatabase raw;
    raw.exec("INSERT INTO settings VALUES ('kept', 'old'), ('baud_rate', '9600')");
    write_bytes("s.csv", "key;value\nbaud_rate;19200\nbaud_rate;4800\nnew;\"a;b\"\n");
    ASSERT_TRUE(import_settings_csv("s.csv"));
    const auto settings = load_settings();
    EXPECT_EQ(settings.at("kept"), "old");
    EXPECT_EQ(settings.at("baud_rate"), "4800");
    EXPECT_EQ(settings.at("new"), "a;b");
}

// A file that cannot be read, or is not UTF-8, changes nothing and says why.
TEST(CsvFiles, UnreadableFilesChangeNothing) {
    struct Case {
        const char *what;
        std::function<void()> make; // creates "in.csv"
        const char *error;
    };
    // The first two failures come from the operating system and carry its message. The third file
    // is not valid UTF-8 and gets the import's own message instead.
    const Case cases[] = {
        {"missing", [] {}, "No such file or directory"},
        {"directory", [] { std::filesystem::create_directory("in.csv"); }, "Is a directory"},
        {"Windows code page", [] { write_bytes("in.csv", "key;value\nR\xE9glage;\xE0 14 MHz\nfrequency;7100000\n"); },
         "le fichier n'est pas un texte UTF-8 valide"},
    };
    const std::function<StorageResult<>(const std::string &)> imports[] = {import_memories_csv, import_settings_csv,
                                                                           import_schedule_csv};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkDir dir;
        init_and_load_memories();
        // One schedule row and one setting are stored before the imports, so a table wrongly
        // cleared by a failing import would show up in the counts below.
        RawDatabase raw;
        raw.exec("INSERT INTO eibi (frequency, station, time, language, target) VALUES (1, 's', 't', 'l', 'c');"
                 "INSERT INTO settings VALUES ('frequency', '14074000')");
        c.make();
        for (const auto &import_csv : imports) {
            const auto result = import_csv("in.csv");
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.error);
        }
        EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM memories"), 23);
        EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM eibi"), 1);
        EXPECT_EQ(raw.text("SELECT value FROM settings WHERE key = 'frequency'"), "14074000");
    }
}

// A second connection holds BEGIN IMMEDIATE, which takes SQLite's write lock. Each import then
// fails with "database is locked" and must change no rows.
TEST(CsvFiles, HeldWriteLockIsReportedAndTheTablesKeepTheirRows) {
    TempWorkDir dir;
    init_and_load_memories();
    write_bytes("m.csv", std::string(memories_csv_header) + "\nCat;Nom;7100000;USB;0;1;0\n");
    write_bytes("s.csv", "key;value\nfrequency;7100000\n");
    write_bytes("e.csv", std::string(schedule_csv_header) + "\n6070000;Channel 292;0000-2400;D;Eu\n");
    RawDatabase holder;
    holder.exec("BEGIN IMMEDIATE");
    const std::function<StorageResult<>(const std::string &)> imports[] = {import_memories_csv, import_settings_csv,
                                                                           import_schedule_csv};
    const char *files[] = {"m.csv", "s.csv", "e.csv"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i]);
        const auto result = imports[i](files[i]);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "database is locked");
    }
    // The rollback releases the lock before counting. The 23 seeded memories remain, and the other
    // two tables stay empty, so nothing from the files landed.
    holder.exec("ROLLBACK");
    EXPECT_EQ(holder.integer("SELECT COUNT(*) FROM memories"), 23);
    EXPECT_EQ(holder.integer("SELECT COUNT(*) FROM eibi"), 0);
    EXPECT_EQ(holder.integer("SELECT COUNT(*) FROM settings"), 0);
}

// The three backups are made first, so there is something to keep. The database file is then
// overwritten with 4096 bytes of x, and each export must fail without touching its old backup.
TEST(CsvFiles, ExportsOfAnUnreadableDatabaseFailAndKeepTheOldBackup) {
    TempWorkDir dir;
    init_and_load_memories();
    ASSERT_TRUE(export_memories_csv("m.csv"));
    ASSERT_TRUE(export_settings_csv("s.csv"));
    ASSERT_TRUE(export_schedule_csv("e.csv"));
    const std::string saved[] = {file_bytes("m.csv"), file_bytes("s.csv"), file_bytes("e.csv")};
    {
        // Not a database any more: every read fails.
        std::filesystem::remove("memories.db-wal");
        std::filesystem::remove("memories.db-shm");
        write_bytes("memories.db", std::string(4096, 'x'));
    }
    const std::function<StorageResult<>(const std::string &)> exports[] = {export_memories_csv, export_settings_csv,
                                                                           export_schedule_csv};
    const char *files[] = {"m.csv", "s.csv", "e.csv"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i]);
        const auto result = exports[i](files[i]);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "file is not a database");
        EXPECT_EQ(file_bytes(files[i]), saved[i]);
    }
}

// A small file system of its own, mounted over a directory for the test's life.
class SmallMount {
  public:
    // Mounting needs privileges that the test may lack. A failure is therefore recorded with
    // strerror rather than thrown, and callers skip when mounted() is false.
    explicit SmallMount(const std::string &path, const char *options) : path_(path) {
        std::filesystem::create_directory(path);
        mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
        error_ = mounted_ ? "" : std::strerror(errno);
    }
    ~SmallMount() {
        // MNT_DETACH unmounts even if a file on the mount is still open.
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string &error() const { return error_; }
    // Remounts in place as read-only. The backups can still be read, but any write or new file is
    // refused.
    bool remount_read_only() { return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

  private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

// Enough memories that their backup does not fit in the space left.
void fill_memories(int count) {
    RawDatabase raw;
    // A single transaction commits all the inserts at once instead of one at a time.
    raw.exec("BEGIN");
    for (int i = 0; i < count; ++i) {
        // Every row gets its own category, a long name and its own frequency, so the backup grows
        // with count.
        raw.exec("INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES ('Cat " +
                 std::to_string(i) + "', 'Une mémoire au nom assez long pour remplir " + std::to_string(i) + "', " +
                 std::to_string(1000000 + i) + ", 'USB', 0, 1, 0)");
    }
    raw.exec("COMMIT");
}

// On a 64 KiB tmpfs the first backup fits, but after 2000 more memories it no longer does. The
// failing export must report the full file system, keep the old bytes, and leave no other file in
// the directory.
TEST(CsvFiles, ExportOntoAFullFileSystemKeepsTheOldBackup) {
    TempWorkDir dir;
    init_and_load_memories();
    SmallMount small("small", "size=64k");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << small.error();
    ASSERT_TRUE(export_memories_csv("small/m.csv"));
    const std::string saved = file_bytes("small/m.csv");
    fill_memories(2000);
    const auto result = export_memories_csv("small/m.csv");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "No space left on device");
    EXPECT_EQ(file_bytes("small/m.csv"), saved);
    // Nothing is left behind but the backup itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("small"), std::filesystem::directory_iterator{}), 1);
}

// The limit applies to every file write in the process, so the failing export meets it while
// writing the backup.
TEST(CsvFiles, ExportBeyondTheFileSizeLimitKeepsTheOldBackup) {
    TempWorkDir dir;
    init_and_load_memories();
    ASSERT_TRUE(export_settings_csv("s.csv"));
    ASSERT_TRUE(export_memories_csv("m.csv"));
    const std::string saved = file_bytes("m.csv");
    fill_memories(2000);

    // The write past the limit fails with EFBIG instead of ending the process.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Both the limit and the handler are restored right after the one export and before any
    // assertion can return early, so later tests run with the previous values.
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = 64 * 1024; // above the database's shared-memory index, below the backup
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto result = export_memories_csv("m.csv");
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "File too large");
    EXPECT_EQ(file_bytes("m.csv"), saved);
}

// The three backups are written while the mount is still writable, and then it is remounted
// read-only. fill_memories(3) changes the memories, so a memories backup that slipped through
// would differ from the saved bytes.
TEST(CsvFiles, ExportIntoAReadOnlyDirectoryKeepsTheOldBackup) {
    TempWorkDir dir;
    init_and_load_memories();
    SmallMount frozen("frozen", "size=1m");
    if (!frozen.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << frozen.error();
    ASSERT_TRUE(export_memories_csv("frozen/m.csv"));
    ASSERT_TRUE(export_settings_csv("frozen/s.csv"));
    ASSERT_TRUE(export_schedule_csv("frozen/e.csv"));
    const std::string saved[] = {file_bytes("frozen/m.csv"), file_bytes("frozen/s.csv"), file_bytes("frozen/e.csv")};
    ASSERT_TRUE(frozen.remount_read_only());
    fill_memories(3);

    const std::function<StorageResult<>(const std::string &)> exports[] = {export_memories_csv, export_settings_csv,
                                                                           export_schedule_csv};
    const char *files[] = {"frozen/m.csv", "frozen/s.csv", "frozen/e.csv"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i]);
        const auto result = exports[i](files[i]);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "Read-only file system");
        EXPECT_EQ(file_bytes(files[i]), saved[i]);
    }
    // A path with no name at all is refused by the file system too.
    const auto unnamed = export_memories_csv("");
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error().message, "No such file or directory");
}

// After the change to owner read and write, a second export must leave those permissions on the
// replaced file. add_memory changes the content each time, so every rewrite is visible. Through
// the symlink lien.csv, the exports write cle/m.csv, and lien.csv remains a link.
TEST(CsvFiles, ReplacedBackupKeepsItsPermissionsAndItsLink) {
    TempWorkDir dir;
    init_and_load_memories();
    ASSERT_TRUE(export_memories_csv("m.csv"));
    std::filesystem::permissions("m.csv", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(add_memory("Perso", "Nouvelle", 7000000, OperatingMode::Cw, false, 1, 0));
    ASSERT_TRUE(export_memories_csv("m.csv"));
    EXPECT_EQ(std::filesystem::status("m.csv").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A backup reached through a link: the file it points to is replaced, the link stays.
    std::filesystem::create_directory("cle");
    std::filesystem::create_symlink("cle/m.csv", "lien.csv");
    ASSERT_TRUE(export_memories_csv("lien.csv"));
    ASSERT_TRUE(add_memory("Perso", "Encore", 7001000, OperatingMode::Cw, false, 1, 0));
    ASSERT_TRUE(export_memories_csv("lien.csv"));
    EXPECT_TRUE(std::filesystem::is_symlink("lien.csv"));
    EXPECT_NE(file_bytes("cle/m.csv").find("Encore"), std::string::npos);
}

} // namespace
} // namespace korvane
