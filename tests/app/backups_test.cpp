/*
 * Tests the backup actions. Each one reads or writes a CSV path kept in AppState and reports its
 * result in backup_status. Every test runs in its own temporary working directory, with
 * memories.db created and seeded by init_and_load_memories. This covers status texts, reloading
 * the memory list, re-applying imported settings, and refreshing the station lists.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "database/database.hpp"
#include "database/memory_store.hpp"
#include "database/settings_store.hpp"
#include "memories/backups.hpp"
#include "support/temp_dir.hpp"

namespace korvane {
namespace {

using testing::TempWorkDir;

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line reads it.
void write_bytes(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(Backups, StatusTextsOfEveryAction) {
    struct Case {
        const char *what;
        void (*action)(AppState &);
        // A pointer to the AppState member holding this action's path, so one loop can change the
        // path for every action.
        std::string AppState::*path;
        const char *success;
    };
    // Order matters: each export comes right before its import, so the first pass imports the file
    // just written.
    const Case cases[] = {
        {"settings export", export_settings_backup, &AppState::settings_csv_path, "Réglages exportés !"},
        {"settings import", import_settings_backup, &AppState::settings_csv_path, "Réglages importés !"},
        {"memories export", export_memories_backup, &AppState::memories_csv_path, "Mémoires exportées !"},
        {"memories import", import_memories_backup, &AppState::memories_csv_path, "Mémoires restaurées !"},
        {"schedule export", export_schedule_backup, &AppState::schedule_csv_path, "EiBi exportée !"},
        {"schedule import", import_schedule_backup, &AppState::schedule_csv_path, "EiBi importée !"},
    };
    TempWorkDir dir;
    AppState state;
    state.memory_list = init_and_load_memories();
    EXPECT_EQ(state.backup_status, "En attente...");
    // The default paths: each export writes the file its import then reads.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.action(state);
        EXPECT_EQ(state.backup_status, c.success);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A path inside a missing directory and an empty path must both give the same error text,
        // for exports and imports alike.
        state.*c.path = "absent/nulle-part.csv";
        c.action(state);
        EXPECT_EQ(state.backup_status, "Erreur : No such file or directory");
        state.*c.path = "";
        c.action(state);
        EXPECT_EQ(state.backup_status, "Erreur : No such file or directory");
    }
}

TEST(Backups, MemoryRestoreReloadsTheListOnlyOnSuccess) {
    TempWorkDir dir;
    AppState state;
    state.memory_list = init_and_load_memories();
    export_memories_backup(state);
    ASSERT_TRUE(delete_memory(state.memory_list.front().id));
    // Deleting one row and adding one keeps 23 rows, but the contents differ from the export.
    ASSERT_TRUE(add_memory("Perso", "Ajoutée après", 7000000, OperatingMode::Cw, false, 1, 0));
    state.memory_list = load_memories();
    const auto before_restore = state.memory_list;

    state.memories_csv_path = "manquant.csv";
    // A missing file must leave the shown list exactly as it was.
    import_memories_backup(state);
    EXPECT_EQ(state.memory_list, before_restore);

    state.memories_csv_path = "memories_backup.csv";
    import_memories_backup(state);
    EXPECT_EQ(state.backup_status, "Mémoires restaurées !");
    ASSERT_EQ(state.memory_list.size(), 23u);
    for (std::size_t i = 0; i < state.memory_list.size(); ++i)
        EXPECT_GT(state.memory_list[i].id, 24) << "restored rows get new ids";

    // A file with only its header: the reload brings the defaults back.
    write_bytes("header.csv", "category;name;frequency;mode;is_data;filter;preamp\n");
    state.memories_csv_path = "header.csv";
    import_memories_backup(state);
    EXPECT_EQ(state.backup_status, "Mémoires restaurées !");
    EXPECT_EQ(state.memory_list.size(), 23u);
}

TEST(Backups, SettingsRestoreReappliesPortBaudFrequencyAndLock) {
    struct Case {
        const char *what;
        std::string file;
        std::string port;
        std::uint32_t baud;
        std::uint64_t frequency;
        bool tx_lock;
    };
    // Defaults expected when a key is absent or unreadable: COM3, 115200 and 14074000. "+9600" is
    // accepted as 9600; "96 00" and "7.1" are rejected. A frequency of 10 is clamped up to 30000,
    // and tx_lock is set only by "1", not by "true".
    const Case cases[] = {
        {"all four", "key;value\nport_name;/dev/ttyUSB1\nbaud_rate;+9600\nfrequency;7100000\ntx_lock;1\n",
         "/dev/ttyUSB1", 9600, 7100000, true},
        {"clamped and not one", "key;value\nfrequency;10\ntx_lock;true\n", "COM3", 115200, 30000, false},
        {"unreadable numbers", "key;value\nbaud_rate;96 00\nfrequency;7.1\n", "COM3", 115200, 14074000, false},
        {"absent keys", "key;value\nautre;x\n", "COM3", 115200, 14074000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh directory and record, so values from one case cannot leak into
        // the next.
        TempWorkDir dir;
        AppState state;
        state.memory_list = init_and_load_memories();
        write_bytes("settings_backup.csv", c.file);
        import_settings_backup(state);
        EXPECT_EQ(state.backup_status, "Réglages importés !");
        EXPECT_EQ(state.port_name, c.port);
        EXPECT_EQ(state.baud_rate, c.baud);
        EXPECT_EQ(state.frequency, c.frequency);
        EXPECT_EQ(state.tx_lock, c.tx_lock);
    }
}

TEST(Backups, ScheduleRestoreRefreshesTheLists) {
    TempWorkDir dir;
    AppState state;
    state.memory_list = init_and_load_memories();
    // The tuned frequency matches the single imported row, so both station lists should hold
    // exactly that station.
    state.frequency = 6070000;
    write_bytes("eibi_backup.csv", "frequency;station;time;language;target\n6070000;Channel 292;0000-2400;D;Eu\n");
    import_schedule_backup(state);
    EXPECT_EQ(state.backup_status, "EiBi importée !");
    ASSERT_EQ(state.probable_stations.size(), 1u);
    EXPECT_EQ(state.probable_stations[0].station, "Channel 292");
    EXPECT_EQ(state.schedule_results.size(), 1u);
}

} // namespace
} // namespace korvane
