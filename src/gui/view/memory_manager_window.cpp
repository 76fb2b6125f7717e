/*
 * Draws the memory manager: a form that adds or edits one memory, a button that opens the radio's
 * own memories, and the stored memories as clickable cards under collapsing category headers. The
 * widgets read and write AppState directly, so the form fields keep their values between frames,
 * and editing_memory_id decides whether the form adds or saves. Cards only report a CardAction,
 * and draw_list applies the collected recall, edit or delete after its loop. A fold request from
 * the heading buttons reaches every header in the same frame's draw_list and is then cleared.
 */
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "database/mode_text.hpp"
#include "gui/item_hooks.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"
#include "imgui_stdlib.h"
#include "memories/memory_editor.hpp"
#include "radio/tuning.hpp"

namespace korvane {

namespace {

// The modes the form's drop-down lists, in this order.
constexpr OperatingMode form_modes[] = {OperatingMode::Lsb, OperatingMode::Usb, OperatingMode::Am, OperatingMode::Cw,
                                        OperatingMode::Fm};

// The closed drop-down names the mode the way the radio's enumeration does.
const char *short_mode_name(OperatingMode mode) {
    // Am breaks out of the switch to share the final return, so any value no case names also shows
    // as "Am".
    switch (mode) {
    case OperatingMode::Lsb: return "Lsb";
    case OperatingMode::Usb: return "Usb";
    case OperatingMode::Cw: return "Cw";
    case OperatingMode::Fm: return "Fm";
    case OperatingMode::Am: break;
    }
    return "Am";
}

// The label sits above the field, and the field stretches to the column's right edge (-FLT_MIN);
// the "##" id gives the field no visible label of its own.
void labelled_text_field(const char *label, const char *id, std::string &text) {
    ImGui::TextUnformatted(label);
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText(id, &text);
}

void draw_form(AppState &state) {
    // A set editing_memory_id switches the title and the submit button to edit mode and adds the
    // cancel button.
    const bool editing = state.editing_memory_id.has_value();
    {
        ScopedFont bold(FontFace::Bold, kDefaultFontSize);
        ImGui::TextColored(rgb_vec(100, 200, 255), "%s", editing ? "Modifier la mémoire" : "➕ Ajouter une mémoire");
    }
    ImGui::Dummy(ImVec2(0, 5));
    if (ImGui::BeginTable("##form_row1", 2)) {
        ImGui::TableNextColumn();
        labelled_text_field("Catégorie / Bande :", "##form_category", state.form_category);
        // Each shortcut overwrites the category with its preset; only the first starts a line, and
        // the rest follow on the same line.
        for (std::size_t i = 0; i < std::size(category_shortcuts); ++i) {
            if (i > 0) ImGui::SameLine();
            if (ImGui::SmallButton(category_shortcuts[i].button)) state.form_category = category_shortcuts[i].category;
        }
        ImGui::TableNextColumn();
        labelled_text_field("Description / Nom :", "##form_name", state.form_name);
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 5));
    if (ImGui::BeginTable("##form_row2", 2)) {
        ImGui::TableNextColumn();
        labelled_text_field("Fréquence (MHz) :", "##form_frequency", state.form_frequency_text);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("Mode :");
        ImGui::SetNextItemWidth(100);
        // The closed combo shows the short name, while the open list uses mode_to_text's wording.
        if (begin_labelled_combo("##edit_mode_cb", short_mode_name(state.form_mode))) {
            for (const OperatingMode mode : form_modes) {
                const std::string text(mode_to_text(mode));
                if (ImGui::Selectable(text.c_str(), state.form_mode == mode)) state.form_mode = mode;
            }
            ImGui::EndCombo();
        }
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 5));
    ImGui::Checkbox("Mode DATA (D)", &state.form_is_data);
    ImGui::SameLine(0, 10);
    ImGui::TextUnformatted("Filtre :");
    // The loop value is both the label digit and the stored value: filter 2 gives "FIL2" and sets
    // form_filter to 2.
    for (int filter = 1; filter <= 3; ++filter) {
        ImGui::SameLine();
        const std::string label = "FIL" + std::to_string(filter);
        if (ImGui::RadioButton(label.c_str(), state.form_filter == filter))
            state.form_filter = static_cast<std::uint8_t>(filter);
    }
    ImGui::SameLine(0, 10);
    ImGui::TextUnformatted("P.AMP :");
    constexpr const char *preamp_labels[] = {"OFF", "AMP1", "AMP2"};
    // preamp indexes preamp_labels, so the stored 0 is OFF, 1 is AMP1 and 2 is AMP2.
    for (int preamp = 0; preamp <= 2; ++preamp) {
        ImGui::SameLine();
        if (ImGui::RadioButton(preamp_labels[preamp], state.form_preamp == preamp))
            state.form_preamp = static_cast<std::uint8_t>(preamp);
    }
    ImGui::Dummy(ImVec2(0, 10));
    // Submitting stays disabled until memory_form_valid accepts the form, so submit_memory_form is
    // only reached from a form that passed it.
    ImGui::BeginDisabled(!memory_form_valid(state));
    if (ImGui::Button(editing ? "Enregistrer les Modifications" : "➕ Ajouter à la Base")) submit_memory_form(state);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Capturer l'état actuel")) capture_radio_state(state);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remplit le formulaire avec l'état en direct.");
    if (editing) {
        ImGui::SameLine();
        if (ImGui::Button("Annuler")) cancel_memory_edit(state);
    }
}

void draw_list_heading(AppState &state) {
    {
        ScopedFont bold(FontFace::Bold, kDefaultFontSize);
        ImGui::TextColored(rgb_vec(220, 220, 220), "Liste des Mémoires Actuelles");
    }
    const ImGuiStyle &style = ImGui::GetStyle();
    const auto button_width = [&](const char *label) {
        return ImGui::CalcTextSize(label).x + style.FramePadding.x * 2;
    };
    // The width of both fold buttons plus the gap between them, so the pair can be right-aligned
    // as one block.
    const float both = button_width("➖ Tout Replier") + style.ItemSpacing.x + button_width("➕ Tout Déplier");
    // Puts the pair flush right, and std::max keeps it from overlapping the heading in a narrow
    // window: with a content edge of 600 and both at 180, the pair starts at x 420 unless the
    // heading already ends past 420.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - both));
    // false collapses and true expands every category in this frame's list.
    if (ImGui::Button("➖ Tout Replier")) state.memory_fold_request = false;
    ImGui::SameLine();
    if (ImGui::Button("➕ Tout Déplier")) state.memory_fold_request = true;
}

enum class CardAction { None, Recall, Edit, Delete };

// Draws one memory as a rounded card and returns what was clicked this frame. The background must
// sit behind content whose height is only known afterwards, so it goes on a lower splitter
// channel.
CardAction draw_card(const AppState &state, const MemoryRecord &memory) {
    CardAction action = CardAction::None;
    ImGui::PushID(memory.id);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    constexpr float margin = 6.0f;
    // Channel 1 takes the text and buttons now; channel 0 gets the background once the height is
    // known, and Merge puts 0 under 1.
    ImDrawListSplitter splitter;
    splitter.Split(draw, 2);
    splitter.SetCurrentChannel(draw, 1);

    ImGui::SetCursorScreenPos(ImVec2(origin.x + margin, origin.y + margin));
    ImGui::BeginGroup();
    {
        ScopedFont bold(FontFace::Bold, kDefaultFontSize);
        ImGui::TextColored(rgb_vec(255, 255, 255), "%s", card_frequency_text(memory.frequency).c_str());
    }
    ImGui::SameLine();
    {
        ScopedFont small(FontFace::Regular, 11.0f);
        ImGui::TextColored(rgb_vec(96, 96, 96), "%s", card_detail_text(memory).c_str());
    }
    ImGui::TextUnformatted(memory.name.c_str());
    ImGui::EndGroup();
    // The bottom of the text group, one candidate for the card's lower edge.
    const float content_bottom = ImGui::GetItemRectMax().y;

    // The two buttons at the right end, "🗑" rightmost.
    const ImGuiStyle &style = ImGui::GetStyle();
    const float delete_width = ImGui::CalcTextSize("🗑").x + style.FramePadding.x * 2;
    const float edit_width = ImGui::CalcTextSize("✏").x + style.FramePadding.x * 2;
    const float right = origin.x + width - margin;
    // The edit button starts delete_width + spacing + edit_width left of right, so the delete
    // button ends exactly at right.
    ImGui::SetCursorScreenPos(ImVec2(right - delete_width - style.ItemSpacing.x - edit_width, origin.y + margin));
    if (ImGui::Button("✏")) action = CardAction::Edit;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Modifier");
    ImGui::SameLine();
    if (ImGui::Button("🗑")) action = CardAction::Delete;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Supprimer");
    // The card ends below whichever is lower, the text or the buttons, plus the margin.
    const float bottom = std::max(content_bottom, ImGui::GetItemRectMax().y) + margin;
    const ImVec2 max(origin.x + width, bottom);

    // Submitted after the buttons, so a click on them never also recalls.
    ImGui::SetCursorScreenPos(origin);
    // Its height is bottom - origin.y, so it covers the same box the background is drawn in.
    const bool card_clicked = ImGui::InvisibleButton("##card", ImVec2(width, bottom - origin.y));
    {
        // InvisibleButton records no label; tests find the cards by it.
        [[maybe_unused]] ImGuiContext &g = *GImGui;
        IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), "##card", 0);
    }
    // A card click becomes Recall only when neither button already set an action.
    if (card_clicked && action == CardAction::None) action = CardAction::Recall;
    const bool hovered = ImGui::IsItemHovered();

    splitter.SetCurrentChannel(draw, 0);
    const ImU32 background = ImGui::GetColorU32(ImGuiCol_WindowBg);
    // A highlighted card gets a green-tinted fill and border, blended over the window background.
    if (card_highlighted(state, memory)) {
        draw->AddRectFilled(origin, max, over_background(14, 50, 16, 40, background), 4.0f);
        draw->AddRect(origin, max, over_background(30, 88, 33, 120, background), 4.0f, 0, 1.0f);
    } else {
        // Only a card that is not highlighted reacts to the pointer.
        if (hovered) {
            draw->AddRectFilled(origin, max, over_background(61, 61, 61, 12, background), 4.0f);
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        draw->AddRect(origin, max, rgb(45, 45, 50), 4.0f, 0, 1.0f);
    }
    splitter.Merge(draw);
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 2));
    return action;
}

void draw_list(AppState &state) {
    // No categories means no memories, shown as a single line instead of the list.
    const auto categories = memory_categories(state.memory_list);
    if (categories.empty()) {
        ImGui::TextUnformatted("Aucune mémoire enregistrée.");
        return;
    }
    // Acted on after the whole list is drawn, so the list is never changed under the loop.
    std::optional<MemoryRecord> recall;
    std::optional<MemoryRecord> edit;
    // Only the id is kept for a delete; if several cards report in one frame, the last of each
    // kind wins.
    std::optional<std::int32_t> remove;
    for (const std::string &category : categories) {
        // When set, the request forces each header open or closed, whatever its stored state.
        if (state.memory_fold_request) ImGui::SetNextItemOpen(*state.memory_fold_request, ImGuiCond_Always);
        // The id is the category's text; the label is shown as typed, "##" included.
        if (!ImGui::TreeNodeEx(category.c_str(), ImGuiTreeNodeFlags_CollapsingHeader, "%s", category.c_str())) continue;
        // A closed header skipped its cards; an open one scans the whole list for exact category
        // matches, in list order.
        for (const MemoryRecord &memory : state.memory_list) {
            if (memory.category != category) continue;
            switch (draw_card(state, memory)) {
            case CardAction::Recall: recall = memory; break;
            case CardAction::Edit: edit = memory; break;
            case CardAction::Delete: remove = memory.id; break;
            case CardAction::None: break;
            }
        }
    }
    // Edit and recall work from copies of the record taken in the loop, so they do not read the
    // list after the delete.
    if (edit) begin_memory_edit(state, *edit);
    if (remove) delete_memory_card(state, *remove);
    if (recall) recall_memory(state, recall->frequency, recall->mode, recall->is_data, recall->filter, recall->preamp);
}

} // namespace

void draw_memory_manager_contents(AppState &state) {
    // The form sits inside a card box as wide as the available region.
    begin_card(ImGui::GetContentRegionAvail().x);
    draw_form(state);
    end_card();
    if (ImGui::Button("📻 Mémoires de la radio…")) state.show_radio_memories = true;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Les canaux M01 à M99, P1 et P2 de l'IC-7300 : lire, copier, écrire.");
    horizontal_separator(10);
    draw_list_heading(state);
    // The list scrolls in its own child filling the rest of the window, so the form and heading
    // stay put; EndChild is called whatever BeginChild returned.
    if (ImGui::BeginChild("##memory_list", ImVec2(0, 0), false)) draw_list(state);
    ImGui::EndChild();
    // A fold request acts on exactly one frame.
    state.memory_fold_request.reset();
}

} // namespace korvane
