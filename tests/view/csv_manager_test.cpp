/*
 * Drives the CSV import/export window through a UI harness in a temporary working directory. After
 * a few frames it expects three export buttons, three import buttons and three path fields. It
 * clicks each export in order and checks its status text and its written file. It then points the
 * memories import at a missing file and checks that the error is shown and the memory list is
 * unchanged.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "database/database.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"

namespace korvane {
namespace {

using testing::TempWorkDir;
using testing::UiHarness;

constexpr const char *window = "Importateur";

TEST(CsvManagerWindow, EachSectionActsOnItsOwnFile) {
    // The exports write relative file names, so the existence checks below look in this temporary
    // directory.
    TempWorkDir dir;
    UiHarness ui;
    AppState state;
    state.memory_list = init_and_load_memories();
    state.show_csv_manager = true;
    ui.frames(state, 3);
    const auto exports = ui.find_all("Exporter", window);
    const auto imports = ui.find_all("Importer", window);
    ASSERT_EQ(exports.size(), 3u);
    ASSERT_EQ(imports.size(), 3u);
    EXPECT_EQ(ui.find_all("##path", window).size(), 3u);

    const struct {
        const char *file;
        const char *status;
    } sections[] = {{"settings_backup.csv", "Réglages exportés !"},
                    {"memories_backup.csv", "Mémoires exportées !"},
                    {"eibi_backup.csv", "EiBi exportée !"}};
    // Export buttons are matched by position: the window shows settings, memories, then EiBi.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(sections[i].file);
        ui.click_at(exports[static_cast<std::size_t>(i)].rect.GetCenter(), state);
        EXPECT_EQ(state.backup_status, sections[i].status);
        EXPECT_TRUE(std::filesystem::exists(sections[i].file));
    }

    // A memories file that is not there: the failure is shown and the list stays.
    state.memories_csv_path = "absent.csv";
    const auto before = state.memory_list;
    // The second import button belongs to the memories section, the one that reads
    // memories_csv_path.
    ui.click_at(imports[1].rect.GetCenter(), state);
    EXPECT_EQ(state.backup_status, "Erreur : No such file or directory");
    EXPECT_EQ(state.memory_list, before);
}

} // namespace
} // namespace korvane
