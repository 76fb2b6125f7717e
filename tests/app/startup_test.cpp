/*
 * Checks what build_app_state does in a fresh temporary working directory. Each test creates a
 * TempWorkDir first, so the relative names memories.db and info.txt resolve inside it and no run
 * sees another's files. The first start creates the database, writes the default help text to
 * info.txt and loads default settings. A later start instead reads back stored settings and an
 * existing info.txt, and never rewrites that file. The help file is shown only if it reads cleanly
 * as UTF-8. Otherwise the default text is shown and the status message names the file.
 * read_wiki_file reports why a read failed, as one of two error kinds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/app_state.hpp"
#include "app/wiki_text.hpp"
#include "database/settings_store.hpp"
#include "database/utf8_text.hpp"
#include "support/temp_dir.hpp"
#include "wiring/startup.hpp"

namespace korvane {
namespace {

using testing::file_bytes;
using testing::TempWorkDir;

TEST(Startup, FirstStartInAnEmptyDirectory) {
    TempWorkDir dir;
    const auto state = build_app_state();
    EXPECT_TRUE(std::filesystem::exists("memories.db"));
    EXPECT_EQ(state->memory_list.size(), 23u);
    // The help file is created with exactly the default bytes, and the same text is what the
    // window shows.
    EXPECT_EQ(file_bytes("info.txt"), default_wiki_text);
    EXPECT_EQ(state->wiki_text, default_wiki_text);
    EXPECT_EQ(state->frequency, 14'074'000u);
    EXPECT_EQ(state->mode, OperatingMode::Usb);
    EXPECT_EQ(state->active_vfo, 0);
    EXPECT_EQ(state->vfo_step, 10u);
    EXPECT_EQ(state->baud_rate, 115200u);
    // "COM3" on a machine without ports, else one of the ports found.
    if (state->port_list.empty()) {
        EXPECT_EQ(state->port_name, "COM3");
    } else {
        EXPECT_TRUE(std::any_of(state->port_list.begin(), state->port_list.end(),
                                [&](const PortEntry &p) { return p.name == state->port_name; }));
    }
    EXPECT_EQ(state->status_message, "Prêt (memories.db actif)");
    EXPECT_FALSE(state->connected);
}

TEST(Startup, TheActiveVfoBecomesTheCurrentOne) {
    TempWorkDir dir;
    build_app_state(); // creates the file
    ASSERT_TRUE(save_settings({{"active_vfo", "1"},
                               {"frequency_a", "7100000"},
                               {"frequency_b", "14200000"},
                               {"mode_b", "LSB"},
                               {"filter_b", "2"},
                               {"port_name", ""}})
                    .has_value());
    // active_vfo is 1, so the current frequency, mode and filter come from the _b keys:
    // 14,200,000, LSB and 2. frequency_a is still loaded into its own field.
    const auto state = build_app_state();
    EXPECT_EQ(state->frequency, 14'200'000u);
    EXPECT_EQ(state->mode, OperatingMode::Lsb);
    EXPECT_EQ(state->filter, 2);
    EXPECT_EQ(state->frequency_a, 7'100'000u);
    // An empty stored port name wins over the first port found.
    EXPECT_EQ(state->port_name, "");
}

TEST(Startup, AnExistingInfoFileIsShownAndNeverRewritten) {
    struct Case {
        const char *name;
        std::string bytes;
        bool shown;
    };
    // The empty file counts as valid UTF-8, so it is shown as empty text rather than replaced. The
    // last three cases fail validation and fall back to the default text.
    const Case cases[] = {
        {"valid UTF-8", "Aide perso : émetteur ★ 📻\r\nsans fin de ligne", true},
        {"empty", "", true},
        {"Latin-1",
         "R\xE9"
         "ception \xE0 14 MHz\n",
         false},
        {"truncated sequence", "abc\xE2\x82", false},
        {"overlong slash", "\xC0\xAF", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new TempWorkDir per case keeps each case's info.txt and memories.db apart from the
        // others.
        TempWorkDir dir;
        { std::ofstream("info.txt", std::ios::binary) << c.bytes; }
        const auto state = build_app_state();
        // For every case, whether shown or not, info.txt is checked to still hold the bytes
        // written above.
        EXPECT_EQ(file_bytes("info.txt"), c.bytes);
        if (c.shown) {
            EXPECT_EQ(state->wiki_text, c.bytes);
            EXPECT_EQ(state->status_message, "Prêt (memories.db actif)");
        } else {
            EXPECT_EQ(state->wiki_text, default_wiki_text);
            EXPECT_NE(state->status_message.find("info.txt"), std::string::npos);
        }
    }
}

TEST(Startup, InfoFileThatCannotBeReadIsToldApartFromOneThatIsNotUtf8) {
    struct Case {
        const char *name;
        void (*make)();
        const char *reason;
    };
    // Each maker leaves something named info.txt that exists but cannot be read as a file. The
    // expected reason is the system's error text for that failure.
    const Case cases[] = {
        {"a directory", [] { std::filesystem::create_directory("info.txt"); }, "Is a directory"},
        {"a link to itself", [] { std::filesystem::create_symlink("info.txt", "info.txt"); },
         "Too many levels of symbolic links"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        c.make();
        // read_wiki_file is checked on its own first, then through build_app_state, which turns
        // the reason into the status message.
        const auto read = read_wiki_file();
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, WikiReadError::Kind::Unreadable);
        EXPECT_EQ(read.error().reason, c.reason);
        const auto state = build_app_state();
        EXPECT_EQ(state->wiki_text, default_wiki_text);
        EXPECT_EQ(state->status_message,
                  std::string("info.txt n'a pas pu être lu (") + c.reason + ") : texte d'aide par défaut affiché");
        // Nothing was written in its place.
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status("info.txt")));
    }

    // A readable file holding non-UTF-8 bytes gives the NotUtf8 kind. Its status message says
    // "UTF-8 attendu" instead of a system reason.
    TempWorkDir dir;
    {
        std::ofstream("info.txt", std::ios::binary) << "R\xE9"
                                                       "ception";
    }
    const auto read = read_wiki_file();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, WikiReadError::Kind::NotUtf8);
    EXPECT_EQ(build_app_state()->status_message,
              "info.txt n'a pas pu être lu (UTF-8 attendu) : texte d'aide par défaut affiché");
}

TEST(Startup, Utf8Validation) {
    EXPECT_TRUE(is_valid_utf8("ASCII"));
    EXPECT_TRUE(is_valid_utf8("✈️ 🔴 é"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));     // a surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80")); // past U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xFF"));
    EXPECT_FALSE(is_valid_utf8("\x80"));
}

} // namespace
} // namespace korvane
