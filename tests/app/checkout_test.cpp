#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "build_paths.hpp"
#include "memories/backups.hpp"
#include "support/temp_dir.hpp"
#include "wiring/startup.hpp"

namespace korvane {
namespace {

using testing::TempWorkDir;

// The output of a git command run in the source tree, and whether it succeeded.
struct GitOutput {
    bool ok = false;
    std::string text;
};

GitOutput git(const std::string &arguments) {
    const std::string command = "git -C '" + std::string(KORVANE_SOURCE_DIR) + "' " + arguments + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    GitOutput output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        output.text += buffer;
    output.ok = pclose(pipe) == 0;
    return output;
}

// Started from the checkout, the panel writes its files beside it: none may be committed, and none may
// show up as a change in the tree.
TEST(Checkout, TheFilesThePanelWritesAreNeitherCommittedNorSeenAsChanges) {
    if (!git("rev-parse --is-inside-work-tree").ok) GTEST_SKIP() << "not a git checkout";
    std::set<std::string> written{"memories.db-wal", "memories.db-shm"}; // present while the panel runs
    {
        TempWorkDir dir;
        auto state = build_app_state();
        export_settings_backup(*state);
        export_memories_backup(*state);
        export_schedule_backup(*state);
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            written.insert(entry.path().filename().string());
    }
    ASSERT_TRUE(written.count("memories.db"));
    ASSERT_TRUE(written.count("memories_backup.csv"));
    for (const std::string &name : written) {
        SCOPED_TRACE(name);
        EXPECT_EQ(git("ls-files -- '" + name + "'").text, "");
        EXPECT_TRUE(git("check-ignore -q --no-index -- '" + name + "'").ok);
        // Only at the root: a fixture of the same name elsewhere stays visible.
        EXPECT_FALSE(git("check-ignore -q --no-index -- 'tests/fixtures/" + name + "'").ok);
    }
}

} // namespace
} // namespace korvane
