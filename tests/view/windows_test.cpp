/*
 * Drives the application's windows through a harness that runs whole frames against an AppState,
 * clicks and types by label or identifier, and then checks the state or the draw list. Most tests
 * run two or three frames before acting, so that each window has laid itself out and its items can
 * be found by rectangle. The communication settings tests cover three cases: combos that are
 * locked while connected, ports from the scanner that are labelled by what they are but stored by
 * their stable path, and a manual entry row. Other tests check the wiki window's reload and
 * scrolling, a failed connect, and how panel_button paints its active and resting faces.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_state.hpp"
#include "app/wiki_text.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panel_button.hpp"
#include "imgui_internal.h"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"

namespace korvane {
namespace {

using testing::TempWorkDir;
using testing::UiHarness;

// Opens a drop-down by its identifier and picks the entry with the given label.
void choose(UiHarness &ui, AppState &state, const char *combo, const char *entry) {
    // A fatal assertion here returns only from this helper, so the calling test goes on with
    // whatever the state holds.
    ASSERT_TRUE(ui.click(combo, state));
    ui.frame(state); // a popup lays itself out on its first frame
    // The click's result is not checked, so an entry that cannot be picked leaves the state
    // unchanged; the connected test relies on that.
    ui.click(entry, state);
}

// The link is marked up, so both combos must ignore the picks while the window stays open.
TEST(CommSettingsWindow, RefusesChangesWhileConnectedAndReactsAgainAfterwards) {
    UiHarness ui;
    AppState state;
    state.show_comm_settings = true;
    state.connected = true;
    state.port_list = {{"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"/dev/ttyUSB1", "/dev/ttyUSB1"}};
    state.port_name = "/dev/ttyUSB0";
    ui.frames(state, 3);
    choose(ui, state, "##baud_cb", "9600");
    choose(ui, state, "##port_cb", "/dev/ttyUSB1");
    // 115200 is the rate AppState starts with, since the test never sets it.
    EXPECT_EQ(state.baud_rate, 115200u);
    EXPECT_EQ(state.port_name, "/dev/ttyUSB0");
    EXPECT_TRUE(state.show_comm_settings);

    // The window stays open; once the link is down its rows answer again.
    state.connected = false;
    // Two frames let the rows redraw as enabled before they are used again.
    ui.frames(state, 2);
    choose(ui, state, "##baud_cb", "9600");
    EXPECT_EQ(state.baud_rate, 9600u);
    choose(ui, state, "##port_cb", "/dev/ttyUSB1");
    EXPECT_EQ(state.port_name, "/dev/ttyUSB1");
}

// The scanner offers one plain serial device and one USB device with a by-id path and descriptive
// fields.
TEST(CommSettingsWindow, ListsPortsByWhatTheyAreAndStoresTheirStableNames) {
    UiHarness ui;
    AppState state;
    state.show_comm_settings = true;
    const std::string by_id =
        "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_IC-7300_03001234-if00-port0";
    // The lambda captures by_id by reference, which holds only while this test body runs.
    state.port_scanner = [&] {
        return tl::expected<std::vector<DescribedPort>, std::string>(std::vector<DescribedPort>{
            {"/dev/ttyS0", "", false, "", "", ""},
            {"/dev/ttyUSB0", by_id, true, "CP2102 USB to UART Bridge Controller", "IC-7300 03001234", "Silicon Labs"}});
    };
    ui.frames(state, 2);
    // The list is filled from port_scanner by the refresh click, and the next frame draws the new
    // entries.
    ASSERT_TRUE(ui.click("Rafraîchir", state));
    ui.frame(state);
    choose(ui, state, "##port_cb", "IC-7300 03001234 — /dev/ttyUSB0");
    // Picking the USB entry stores the by-id path, not the /dev/ttyUSB0 shown in its label.
    EXPECT_EQ(state.port_name, by_id);
    // A port with no descriptive fields is labelled "série" and stored by its plain path.
    choose(ui, state, "##port_cb", "série — /dev/ttyS0");
    EXPECT_EQ(state.port_name, "/dev/ttyS0");
}

// With an empty port list the open combo shows a hint instead of entries.
TEST(CommSettingsWindow, NoPortListsTheHint) {
    UiHarness ui;
    AppState state;
    state.show_comm_settings = true;
    ui.frames(state, 2);
    ASSERT_TRUE(ui.click("##port_cb", state));
    // The hint is a label, not an entry: nothing in the list can be chosen.
    EXPECT_FALSE(ui.find("COM3", "##Combo").has_value());
    // COM3 is the port_name AppState starts with; opening the combo must not change it.
    EXPECT_EQ(state.port_name, "COM3");
}

TEST(CommSettingsWindow, TypingInTheManualRowSetsThePort) {
    UiHarness ui;
    AppState state;
    state.show_comm_settings = true;
    ui.frames(state, 2);
    // Clicking the field gives it keyboard focus, so the keys that follow reach it.
    ASSERT_TRUE(ui.click("##port_manual", state));
    // Select everything, then type over it.
    ui.io().KeyCtrl = true;
    ui.tap_key(ImGuiKey_A, state);
    ui.io().KeyCtrl = false;
    // The radio emoji is a multi-byte UTF-8 sequence, so the typed text takes the non-ASCII input
    // path.
    ui.type_text("/dev/ttyUSB7 📻", state);
    // One more frame lets the field hand its edited buffer back to port_name.
    ui.frame(state);
    EXPECT_EQ(state.port_name, "/dev/ttyUSB7 📻");
}

TEST(WikiWindow, ReloadKeepsTheTextWhenTheFileVanished) {
    TempWorkDir dir;
    { std::ofstream("info.txt", std::ios::binary) << "Mon aide à moi ★\n"; }
    UiHarness ui;
    AppState state;
    state.show_wiki = true;
    ui.frames(state, 2);
    ASSERT_TRUE(ui.click("Recharger info.txt", state));
    EXPECT_EQ(state.wiki_text, "Mon aide à moi ★\n");

    // Once the file is gone, a reload must keep the text already loaded rather than clear it, and
    // must not write the file back.
    std::filesystem::remove("info.txt");
    ASSERT_TRUE(ui.click("Recharger info.txt", state));
    EXPECT_EQ(state.wiki_text, "Mon aide à moi ★\n");
    EXPECT_FALSE(std::filesystem::exists("info.txt"));
}

// The path names no device, so opening it fails.
TEST(ConnectButton, FailedConnectStaysOfflineAndSaysWhy) {
    UiHarness ui;
    AppState state;
    state.port_name = "/dev/korvane-no-such-port";
    ui.frames(state, 2);
    ASSERT_TRUE(ui.click(" Connecter le Transceiver ", state));
    EXPECT_FALSE(state.connected);
    EXPECT_EQ(state.status_message.rfind("Erreur d'ouverture: ", 0), 0u) << state.status_message;
    // A frame after the click redraws the button row from the unchanged connection state.
    ui.frame(state);
    EXPECT_TRUE(ui.find(" Connecter le Transceiver ").has_value());
    EXPECT_FALSE(ui.find(" Déconnecter ").has_value());
}

// Lowest y of the vertices painted in a colour, in the window's draw list.
float top_of_colour(ImDrawList *draw, ImU32 colour) {
    // FLT_MAX is returned when no vertex has the colour, and the tests read that as "not painted".
    float top = FLT_MAX;
    for (const ImDrawVert &v : draw->VtxBuffer)
        if (v.col == colour) top = std::min(top, v.pos.y);
    return top;
}

// Frames are begun and ended by hand here, so the test sees the draw list of a single known
// window.
TEST(PanelButton, ActiveFaceSitsOnePixelLowerWithTheDarkBevel) {
    UiHarness ui;
    const ImU32 active_colour = rgb(124, 77, 255);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("buttons");
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    panel_button("FIL1", true, active_colour, 80, 22);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    // Anti-aliased fills put their full-colour edge half a pixel inside the shape.
    constexpr float aa = 0.5f;
    // For an active button, the face's top edge is one pixel below the cursor origin, plus the
    // anti-aliasing inset.
    EXPECT_NEAR(top_of_colour(draw, active_colour), origin.y + 1.0f + aa, 0.01);
    EXPECT_LT(top_of_colour(draw, rgb(10, 10, 12)), FLT_MAX); // sunken bevel
    // The light bevel colour must not appear for the active button.
    EXPECT_EQ(top_of_colour(draw, rgb(90, 90, 95)), FLT_MAX);

    const ImVec2 second = ImGui::GetCursorScreenPos();
    panel_button("FIL2", false, active_colour, 80, 22);
    // For a resting button, the face has no offset: its top is the row's origin plus the inset.
    EXPECT_NEAR(top_of_colour(draw, rgb(50, 50, 55)), second.y + aa, 0.01); // raised face at rest
    EXPECT_LT(top_of_colour(draw, rgb(90, 90, 95)), FLT_MAX);               // light bevel
    ImGui::End();
    // Ending and rendering closes the frame opened above, so the harness finds the context
    // balanced.
    ImGui::Render();
}

TEST(PanelButton, ClickAndHover) {
    UiHarness ui;
    AppState state;
    ui.frames(state, 2);
    // The levels button is a panel button: hovering lightens its face, a click toggles the window.
    const auto button = ui.find("REGLAGES GAINS & PUISSANCE");
    ASSERT_TRUE(button.has_value());
    // Hovering alone must set the hand cursor, before any click.
    ui.move_mouse(button->rect.GetCenter(), state);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    ui.click_at(button->rect.GetCenter(), state);
    EXPECT_TRUE(state.show_levels);
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// Three hundred lines are far more than the text child can show at once.
TEST(WikiWindow, LongTextScrollsAndTheButtonRowStaysVisible) {
    UiHarness ui;
    AppState state;
    state.show_wiki = true;
    state.wiki_text.clear();
    for (int i = 0; i < 300; ++i)
        state.wiki_text += "Ligne " + std::to_string(i) + " de l'aide\n";
    ui.frames(state, 3);
    const auto button = ui.find("Recharger info.txt");
    ASSERT_TRUE(button.has_value());
    ImGuiWindow *window = ImGui::FindWindowByName(button->window.c_str());
    ASSERT_NE(window, nullptr);
    // The reload button's bottom lies inside the wiki window, so the long text did not push it
    // out.
    EXPECT_LE(button->rect.Max.y, window->Rect().Max.y);
    ImGuiWindow *text = nullptr;
    // Child windows carry their parent's name as a prefix, so the child is matched by the
    // "##wiki_text" part of its name.
    for (ImGuiWindow *child : window->DC.ChildWindows)
        if (std::string(child->Name).find("##wiki_text") != std::string::npos) text = child;
    ASSERT_NE(text, nullptr);
    EXPECT_LE(text->Size.y, 350.0f);
    // A positive ScrollMax means the content is taller than the child, so the text scrolls within
    // it.
    EXPECT_GT(text->ScrollMax.y, 0.0f);
}

} // namespace
} // namespace korvane
