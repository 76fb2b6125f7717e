/*
 * Shows and changes the radio's own channels, with all of their state kept in
 * state.radio_memories. Each frame starts with the job row: reading, cancelling, progress and the
 * last outcome. When a write plan exists, its preview takes the place of everything below.
 * Otherwise the channel table is drawn, followed by either the edit form or three tabs: copying to
 * the panel, writing panel memories to the radio, and the CSV backup. Row actions are gathered
 * while the table is drawn and carried out after it ends. A clear request only sets clear_request,
 * which the confirmation modal drawn at the end of both paths turns into the actual clearing.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "gui/item_hooks.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"
#include "imgui_stdlib.h"
#include "memories/memory_editor.hpp"
#include "memories/radio_channels.hpp"

namespace korvane {

namespace {

// The same string names the popup both when it is opened and when it is begun as a modal, so the
// two calls must keep using this one constant.
constexpr const char *kClearTitle = "Effacer des canaux de la radio";
const ImVec4 kGrey = rgb_vec(150, 150, 150);
const ImVec4 kWarning = rgb_vec(255, 170, 60);
const ImVec4 kFine = rgb_vec(120, 220, 120);

// Gives the receive frequency and mode, then the transmit frequency only for a split channel, then
// the name in guillemets only when it is not empty.
std::string record_text(const ChannelRecord &r) {
    std::string text = channel_mhz_text(r.rx.hz) + " " + channel_mode_text(r.rx);
    if (r.split) text += " / TX " + channel_mhz_text(r.tx.hz);
    if (!r.name.empty()) text += " « " + r.name + " »";
    return text;
}

// Each of the four known states has its own text. A value outside the enum falls through to an
// empty string.
std::string slot_text(const ChannelSlot &slot) {
    switch (slot.known) {
    case ChannelKnown::Unknown: return "non lu";
    case ChannelKnown::Empty: return "(vide)";
    case ChannelKnown::Unreadable: return "illisible";
    case ChannelKnown::Held: return record_text(slot.record);
    }
    return {};
}

// "Lire la radio", "Annuler", the progress and the outcome of the last job.
void draw_job_row(AppState &state) {
    auto &m = state.radio_memories;
    const bool running = channel_job_running(state);
    ImGui::BeginDisabled(running || !state.connected);
    if (ImGui::Button("Lire la radio")) read_all_channels(state);
    ImGui::EndDisabled();
    // AllowWhenDisabled lets the tooltip explain the button even while it is greyed.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Lit M01 à M99, puis P1 et P2, un canal à la fois (le scope est mis en pause pendant la "
                          "lecture).");
    ImGui::SameLine();
    ImGui::BeginDisabled(!running || (m.job && m.job->cancel_requested));
    if (ImGui::Button("Annuler")) cancel_channel_job(state);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (running) {
        // The fraction is done / total, for example 25 of 100 gives 0.25. A total of zero shows an
        // empty bar instead of dividing by zero.
        const auto [done, total] = channel_job_progress(state);
        const std::string overlay = std::to_string(done) + " / " + std::to_string(total);
        ImGui::ProgressBar(total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f, ImVec2(-FLT_MIN, 0),
                           overlay.c_str());
    } else if (!state.connected) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(kGrey, "Radio non connectée : les canaux affichés sont ceux lus la dernière fois.");
    } else {
        // Ends the line left open by the SameLine above when there is neither progress nor a note
        // to show.
        ImGui::NewLine();
    }
    // The status is green when the last job left no problems and orange when it did. The problems
    // themselves are listed in a collapsible node headed by their count.
    if (!m.status.empty()) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(m.problems.empty() ? kFine : kWarning, "%s", m.status.c_str());
        ImGui::PopTextWrapPos();
    }
    if (!m.problems.empty() && ImGui::TreeNode("##problems", "Anomalies (%zu)", m.problems.size())) {
        for (const auto &problem : m.problems)
            ImGui::BulletText("%s", problem.c_str());
        ImGui::TreePop();
    }
}

enum class RowAction { None, Tune, Edit, Clear };

// Draws one table row and returns what was clicked, without acting on it. PushID(channel) keeps
// the identical widget labels of different rows apart.
RowAction draw_channel_row(AppState &state, std::uint8_t channel) {
    ChannelSlot &slot = state.radio_memories.slots[channel];
    RowAction action = RowAction::None;
    ImGui::PushID(channel);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // Only a channel whose content is held can be ticked for copying.
    ImGui::BeginDisabled(slot.known != ChannelKnown::Held);
    ImGui::Checkbox("##pick", &slot.selected);
    ImGui::EndDisabled();
    ImGui::TableNextColumn();
    const std::string label = channel_label(channel);
    // The whole row answers a click on it (the buttons at its end still take theirs).
    const bool held = slot.known == ChannelKnown::Held;
    const bool tuned = held && state.radio_memories.current_channel == channel;
    // The row shows as selected when it is the channel the radio is on. A click counts as Tune
    // only on a held channel.
    if (ImGui::Selectable(label.c_str(), tuned,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap) &&
        held)
        action = RowAction::Tune;
    if (held && ImGui::IsItemHovered()) ImGui::SetTooltip("Accorder le VFO sur ce canal (la radio reste en mode VFO)");
    const auto cell = [](const std::string &text, const ImVec4 *colour = nullptr) {
        ImGui::TableNextColumn();
        if (colour != nullptr)
            ImGui::TextColored(*colour, "%s", text.c_str());
        else
            ImGui::TextUnformatted(text.c_str());
    };
    // A held channel fills seven cells. Any other channel fills one text cell and six empty ones,
    // so the buttons always land in the tenth column the table declares.
    if (held) {
        const ChannelRecord &r = slot.record;
        cell(channel_mhz_text(r.rx.hz));
        cell(std::string(radio_mode_name(r.rx.mode)));
        cell("FIL" + std::to_string(r.rx.filter));
        cell(r.rx.data ? "D" : "");
        cell(r.split ? "TX " + channel_mhz_text(r.tx.hz) : "");
        // A group number above zero is shown as a star followed by the number; zero shows nothing.
        cell(r.select > 0 ? "★" + std::to_string(r.select) : "");
        cell(r.name);
    } else {
        cell(slot_text(slot), slot.known == ChannelKnown::Unreadable ? &kWarning : &kGrey);
        for (int i = 0; i < 6; ++i)
            cell("");
    }
    ImGui::TableNextColumn();
    // The outer disabled block greys both buttons while a job runs. Inside it, edit needs the
    // channel to have been read at least once, and clear needs something there: held or unreadable
    // content, never an empty or unread channel.
    ImGui::BeginDisabled(channel_job_running(state));
    // A channel not read yet cannot be edited: what it holds must be seen first.
    ImGui::BeginDisabled(slot.known == ChannelKnown::Unknown);
    if (ImGui::SmallButton("✏")) action = RowAction::Edit;
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Modifier ce canal");
    ImGui::SameLine();
    ImGui::BeginDisabled(slot.known != ChannelKnown::Held && slot.known != ChannelKnown::Unreadable);
    if (ImGui::SmallButton("🗑")) action = RowAction::Clear;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Effacer ce canal");
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    ImGui::PopID();
    return action;
}

// A scrolling table with ten columns and its header row frozen. Eight columns fit their content,
// the name column stretches, and the last column is fixed to the buttons' width.
void draw_channel_table(AppState &state, float height) {
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                                      ImGuiTableFlags_BordersOuter | ImGuiTableFlags_ScrollY |
                                      ImGuiTableFlags_SizingFixedFit;
    if (!ImGui::BeginTable("##radio_channels", 10, flags, ImVec2(0, height))) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const char *column : {"", "Canal", "Fréquence", "Mode", "Filtre", "Data", "Split", "Groupe"})
        ImGui::TableSetupColumn(column);
    ImGui::TableSetupColumn("Nom", ImGuiTableColumnFlags_WidthStretch);
    // Room for both buttons whatever the font gives the glyphs, so neither is clipped out of reach.
    const ImGuiStyle &style = ImGui::GetStyle();
    // Two glyph widths, frame padding on both sides of each of the two buttons, and one item
    // spacing between them.
    const float buttons =
        ImGui::CalcTextSize("✏").x + ImGui::CalcTextSize("🗑").x + style.FramePadding.x * 4 + style.ItemSpacing.x;
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, buttons);
    ImGui::TableHeadersRow();
    // Acted on after the whole table is drawn, so nothing changes under the loop.
    std::optional<std::pair<RowAction, std::uint8_t>> acted;
    // Runs over channels 1 to channel_count. Just before scan_edge_p1, an extra row carrying only
    // a heading in the second column marks where the scan edges begin.
    for (unsigned n = 1; n <= channel_count; ++n) {
        const auto channel = static_cast<std::uint8_t>(n);
        if (channel == scan_edge_p1) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(1);
            ImGui::TextColored(rgb_vec(100, 200, 255), "Bords du balayage programmé");
        }
        // Only the last action seen in the loop is kept.
        if (const RowAction action = draw_channel_row(state, channel); action != RowAction::None)
            acted = {action, channel};
    }
    ImGui::EndTable();
    if (!acted) return;
    switch (acted->first) {
    case RowAction::Tune: tune_to_channel(state, acted->second); break;
    case RowAction::Edit: begin_channel_edit(state, acted->second); break;
    // Clearing goes through the confirmation modal: this only records the single channel as the
    // request.
    case RowAction::Clear: state.radio_memories.clear_request = {acted->second}; break;
    case RowAction::None: break;
    }
}

// Lists every entry of radio_modes and writes the chosen one back through the reference.
void mode_combo(const char *id, RadioMode &mode) {
    ImGui::SetNextItemWidth(90);
    if (begin_labelled_combo(id, std::string(radio_mode_name(mode)).c_str())) {
        for (const RadioMode m : radio_modes)
            if (ImGui::Selectable(std::string(radio_mode_name(m)).c_str(), m == mode)) mode = m;
        ImGui::EndCombo();
    }
}

// Three radio buttons, FIL1 to FIL3, each placed on the line of the item before it. The pushed id
// keeps the receive group and the transmit group apart, since their labels are the same.
void filter_buttons(const char *id, std::uint8_t &filter) {
    ImGui::PushID(id);
    for (int f = 1; f <= 3; ++f) {
        ImGui::SameLine();
        const std::string label = "FIL" + std::to_string(f);
        if (ImGui::RadioButton(label.c_str(), filter == f)) filter = static_cast<std::uint8_t>(f);
    }
    ImGui::PopID();
}

// Needs state.radio_memories.form to be set, since it is dereferenced unchecked. On a scan-edge
// channel, split and group are greyed and the transmit fields are not shown at all.
void draw_channel_form(AppState &state) {
    ChannelForm &form = *state.radio_memories.form;
    const bool edge = is_scan_edge(form.channel);
    {
        ScopedFont bold(FontFace::Bold, kDefaultFontSize);
        ImGui::TextColored(rgb_vec(100, 200, 255), "Modifier %s%s", channel_label(form.channel).c_str(),
                           edge ? " (bord du balayage programmé)" : "");
    }
    ImGui::SetNextItemWidth(110);
    ImGui::InputText("MHz##channel_frequency", &form.frequency_text);
    ImGui::SameLine();
    mode_combo("##channel_mode", form.mode);
    filter_buttons("rx", form.filter);
    ImGui::SameLine();
    ImGui::Checkbox("Data##channel_data", &form.data);
    ImGui::BeginDisabled(edge);
    ImGui::Checkbox("Split##channel_split", &form.split);
    if (form.split && !edge) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(110);
        ImGui::InputText("MHz émission##channel_tx_frequency", &form.tx_frequency_text);
        ImGui::SameLine();
        mode_combo("##channel_tx_mode", form.tx_mode);
        filter_buttons("tx", form.tx_filter);
        ImGui::SameLine();
        ImGui::Checkbox("Data##channel_tx_data", &form.tx_data);
    }
    ImGui::TextUnformatted("Groupe :");
    for (int g = 0; g <= 3; ++g) {
        ImGui::SameLine();
        const std::string label = g == 0 ? std::string("aucun") : "★" + std::to_string(g);
        if (ImGui::RadioButton(label.c_str(), form.select == g)) form.select = static_cast<std::uint8_t>(g);
    }
    ImGui::EndDisabled();
    ImGui::SetNextItemWidth(200);
    ImGui::InputText("Nom##channel_name", &form.name);
    ImGui::SameLine();
    // Shows the name as it will be fitted for the radio, next to what was typed.
    ImGui::TextColored(kGrey, "→ « %s »", fit_channel_name(form.name).c_str());
    // The form is turned into a record every frame. When that fails, its error is shown and
    // writing stays greyed; it is also greyed while disconnected or while a job runs. Cancel is
    // always live.
    const auto record = channel_form_record(form);
    if (!record) ImGui::TextColored(kWarning, "%s", record.error().c_str());
    ImGui::BeginDisabled(!record || !state.connected || channel_job_running(state));
    if (ImGui::Button("Écrire le canal")) submit_channel_form(state);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Annuler##channel_form")) cancel_channel_edit(state);
}

// Needs state.radio_memories.plan to be set, since it is dereferenced unchecked.
void draw_plan(AppState &state) {
    auto &m = state.radio_memories;
    const ChannelWritePlan &plan = *m.plan;
    {
        ScopedFont bold(FontFace::Bold, kDefaultFontSize);
        ImGui::TextColored(rgb_vec(100, 200, 255), "Aperçu avant écriture — %s", plan.origin.c_str());
    }
    const auto unknown = plan_unknown_channels(state);
    const auto overwrites = plan_overwrites(state);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                                      ImGuiTableFlags_BordersOuter | ImGuiTableFlags_ScrollY |
                                      ImGuiTableFlags_SizingStretchProp;
    // The table is as tall as its rows plus two lines, capped at the room left minus 110 but never
    // below 80. For example, 10 writes at a 17-point line need 204; with 300 available the cap is
    // 190, so the table scrolls.
    const float height = std::min(ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(plan.writes.size() + 2),
                                  std::max(80.0f, ImGui::GetContentRegionAvail().y - 110.0f));
    if (ImGui::BeginTable("##plan", 5, flags, ImVec2(0, height))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("Canal", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("Contient maintenant", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn("Contiendra", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("Nom radio", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("Nom d'origine", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (const PlannedWrite &write : plan.writes) {
            const ChannelSlot &slot = m.slots[write.channel];
            // Channels listed in overwrites are shown in orange in the current-content column.
            const bool replaces = std::find(overwrites.begin(), overwrites.end(), write.channel) != overwrites.end();
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(channel_label(write.channel).c_str());
            ImGui::TableNextColumn();
            ImGui::TextColored(replaces ? kWarning : kGrey, "%s", slot_text(slot).c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", slot_text(slot).c_str());
            ImGui::TableNextColumn();
            // A write without a record empties the channel. The name cell is then skipped with a
            // bare TableNextColumn, so the source still falls in the fifth column.
            if (write.record) {
                std::string text = channel_mhz_text(write.record->rx.hz) + " " + channel_mode_text(write.record->rx);
                if (write.record->split) text += " / TX " + channel_mhz_text(write.record->tx.hz);
                ImGui::TextUnformatted(text.c_str());
                ImGui::TableNextColumn();
                ImGui::Text("« %s »", write.record->name.c_str());
            } else {
                ImGui::TextUnformatted("(vidé)");
                ImGui::TableNextColumn();
            }
            ImGui::TableNextColumn();
            ImGui::TextColored(kGrey, "%s", write.source.c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", write.source.c_str());
        }
        ImGui::EndTable();
    }
    for (const auto &left : plan.left_out)
        ImGui::TextColored(kWarning, "Écarté : %s", left.c_str());
    // Channels not read yet are named with a plural ending when there are several, and can be read
    // from here.
    if (!unknown.empty()) {
        ImGui::TextColored(kWarning, "%s pas encore lu%s : le contenu doit être vu avant l'écriture.",
                           channels_text(unknown.size()).c_str(), unknown.size() > 1 ? "s" : "");
        ImGui::BeginDisabled(!state.connected || channel_job_running(state));
        if (ImGui::Button("Lire ces canaux")) read_channels(state, unknown);
        ImGui::EndDisabled();
    }
    // The overwrite checkbox only appears when the plan replaces occupied channels; its label
    // counts them when there are more than one.
    if (!overwrites.empty()) {
        const std::string label =
            overwrites.size() > 1 ? "Remplacer les " + std::to_string(overwrites.size()) + " canaux occupés (en orange)"
                                  : std::string("Remplacer le canal occupé (en orange)");
        ImGui::Checkbox(label.c_str(), &m.confirm_overwrite);
    }
    // Writing needs plan_ready, a connection and no running job. Abandoning is always possible.
    ImGui::BeginDisabled(!plan_ready(state) || !state.connected || channel_job_running(state));
    if (ImGui::Button("Écrire dans la radio")) carry_out_plan(state);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Abandonner")) discard_plan(state);
}

// The copy button counts the ticked channels in its label and is greyed when none are ticked. The
// small button fills in the standard category name.
void draw_to_panel_tab(AppState &state) {
    auto &m = state.radio_memories;
    const std::size_t picked = selected_channels(state).size();
    ImGui::TextWrapped("Copie les canaux cochés dans les mémoires du panneau (les doublons de fréquence et de mode "
                       "dans la catégorie sont ignorés).");
    if (ImGui::Button("Tout cocher")) select_held_channels(state, true);
    ImGui::SameLine();
    if (ImGui::Button("Tout décocher")) select_held_channels(state, false);
    ImGui::SetNextItemWidth(240);
    ImGui::InputText("Catégorie##copy_category", &m.copy_category);
    ImGui::SameLine();
    if (ImGui::SmallButton(std::string(radio_channel_category).c_str())) m.copy_category = radio_channel_category;
    ImGui::BeginDisabled(picked == 0);
    const std::string copy = "Copier " + channels_text(picked) + " dans le panneau";
    if (ImGui::Button(copy.c_str())) copy_channels_to_panel(state);
    ImGui::EndDisabled();
}

// With no panel memories, the tab shows only a note.
void draw_to_radio_tab(AppState &state) {
    auto &m = state.radio_memories;
    const auto categories = memory_categories(state.memory_list);
    if (categories.empty()) {
        ImGui::TextUnformatted("Aucune mémoire dans le panneau.");
        return;
    }
    // When the remembered category is empty or no longer exists, it falls back to the first one,
    // so the combo never shows a stale name.
    if (m.write_category.empty() ||
        std::find(categories.begin(), categories.end(), m.write_category) == categories.end())
        m.write_category = categories.front();
    ImGui::SetNextItemWidth(260);
    if (begin_labelled_combo("Catégorie##write_category", m.write_category.c_str())) {
        for (const auto &category : categories)
            if (ImGui::Selectable(category.c_str(), category == m.write_category)) {
                // Switching category drops every tick, since the ticked ids belonged to the old
                // category.
                m.write_category = category;
                m.write_ids.clear();
            }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    // Replaces the ticks with every memory of the current category.
    if (ImGui::Button("Toute la catégorie")) {
        m.write_ids.clear();
        for (const MemoryRecord &memory : state.memory_list)
            if (memory.category == m.write_category) m.write_ids.push_back(memory.id);
    }
    ImGui::SameLine();
    if (ImGui::Button("Aucune")) m.write_ids.clear();
    const float list_height = std::max(60.0f, ImGui::GetContentRegionAvail().y - 40.0f);
    if (ImGui::BeginChild("##write_memories", ImVec2(0, list_height), true)) {
        for (const MemoryRecord &memory : state.memory_list) {
            if (memory.category != m.write_category) continue;
            const auto found = std::find(m.write_ids.begin(), m.write_ids.end(), memory.id);
            bool ticked = found != m.write_ids.end();
            ImGui::PushID(memory.id);
            const std::string label = mhz_six_decimals(memory.frequency) + "  " + memory.name + "  → « " +
                                      fit_channel_name(memory.name) + " »";
            // Erasing through found holds, because a box that turns unticked was ticked before, so
            // its id was in the list.
            if (ImGui::Checkbox(label.c_str(), &ticked)) {
                if (ticked)
                    m.write_ids.push_back(memory.id);
                else
                    m.write_ids.erase(found);
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::TextUnformatted("À partir du canal M");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    // The first channel is kept within 1 to last_memory_channel, but only after an edit.
    if (ImGui::InputInt("##first_channel", &m.first_channel))
        m.first_channel = std::clamp(m.first_channel, 1, static_cast<int>(last_memory_channel));
    ImGui::SameLine();
    ImGui::BeginDisabled(m.write_ids.empty());
    if (ImGui::Button("Préparer l'écriture…")) plan_chosen_memories(state);
    ImGui::EndDisabled();
}

// The path typed here is used both for saving and for restoring.
void draw_backup_tab(AppState &state) {
    auto &m = state.radio_memories;
    ImGui::TextWrapped("Sauvegarde tous les canaux lus dans un fichier CSV, ou les restaure après un aperçu.");
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##channels_csv_path", &m.csv_path);
    if (ImGui::Button("Sauvegarder les canaux")) export_radio_channels(state);
    ImGui::SameLine();
    if (ImGui::Button("Restaurer depuis le fichier…")) import_radio_channels(state);
}

// Called every frame. It opens the modal whenever a request is waiting and the modal is not
// already open, centred when it appears. Both buttons empty the request and close the modal, and
// Effacer clears the listed channels first.
void draw_clear_confirmation(AppState &state) {
    auto &m = state.radio_memories;
    if (!m.clear_request.empty() && !ImGui::IsPopupOpen(kClearTitle)) ImGui::OpenPopup(kClearTitle);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kClearTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    for (const std::uint8_t channel : m.clear_request)
        ImGui::Text("%s : %s", channel_label(channel).c_str(), slot_text(m.slots[channel]).c_str());
    ImGui::TextColored(kWarning, "Ce contenu sera effacé de la radio.");
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button("Effacer", ImVec2(120, 0))) {
        clear_channels(state, m.clear_request);
        m.clear_request.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Annuler##clear", ImVec2(120, 0))) {
        m.clear_request.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace

// The plan path returns early, but it still draws the clear confirmation so a waiting request is
// never stranded.
void draw_radio_memories_contents(AppState &state) {
    auto &m = state.radio_memories;
    draw_job_row(state);
    ImGui::Separator();
    if (m.plan) {
        draw_plan(state);
        draw_clear_confirmation(state);
        return;
    }
    // Keeps 150 points below the table for the form or 190 for the tabs. The table itself never
    // gets less than 120.
    const float lower = m.form ? 150.0f : 190.0f;
    draw_channel_table(state, std::max(120.0f, ImGui::GetContentRegionAvail().y - lower));
    if (m.form) {
        draw_channel_form(state);
    } else if (ImGui::BeginTabBar("##radio_memory_tabs")) {
        if (ImGui::BeginTabItem("Vers le panneau")) {
            draw_to_panel_tab(state);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Vers la radio")) {
            draw_to_radio_tab(state);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Sauvegarde")) {
            draw_backup_tab(state);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    draw_clear_confirmation(state);
}

} // namespace korvane
