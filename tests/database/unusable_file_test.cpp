// What the storage layer does with a memories.db it cannot use: it says why, and a file that is not a
// database is never written, whatever operation meets it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "database/database.hpp"
#include "database/memory_store.hpp"
#include "database/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace korvane {
namespace {

using testing::file_bytes;
using testing::TempWorkDir;

// Each case starts in a fresh empty directory. A text file is reported as not a database and
// counted as damaged, while a directory in its place fails to open and is not counted as damaged.
TEST(UnusableFile, CheckSaysWhyAndWhetherTheFileIsLeftAlone) {
    struct Case {
        const char *name;
        std::function<void()> prepare;
        std::string error; // empty: usable
        // This is the value is_damaged_file is expected to give for the case's error.
        bool damaged;
    };
    const Case cases[] = {
        {"no file yet", [] {}, "", false},
        {"text", [] { std::ofstream("memories.db") << "pas une base\n"; }, "file is not a database", true},
        {"a directory in its place", [] { std::filesystem::create_directory("memories.db"); },
         "unable to open database file", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        c.prepare();
        const auto checked = check_database();
        if (c.error.empty()) {
            EXPECT_TRUE(checked.has_value());
            continue;
        }
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().message, c.error);
        EXPECT_EQ(is_damaged_file(checked.error()), c.damaged);
    }
}

// The file holds 4096 bytes that are not a SQLite header. Loading, adding a memory and saving
// settings all meet it.
TEST(UnusableFile, NoOperationWritesIntoAFileThatIsNotADatabase) {
    TempWorkDir dir;
    const std::string bytes(4096, '\x5A');
    { std::ofstream("memories.db", std::ios::binary) << bytes; }

    // Loading memories gives an empty list instead of failing.
    EXPECT_TRUE(init_and_load_memories().empty());
    const auto added = add_memory("A", "B", 7000000, OperatingMode::Usb, false, 1, 0);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().message, "file is not a database");
    const auto saved = save_settings({{"af_gain", "70"}});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "file is not a database");

    // The file's bytes are unchanged.
    EXPECT_EQ(file_bytes("memories.db"), bytes);
    // The working directory still holds that one file, so no journal or other file was left beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

} // namespace
} // namespace korvane
