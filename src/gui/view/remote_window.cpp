// "Accès à distance": operating from a browser. Draws the record and calls the remote access's actions.

#include <ctime>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"
#include "imgui_stdlib.h"
#include "remote/remote_access.hpp"
#include "wiring/remote_wiring.hpp"

namespace korvane {

namespace {

// Text colours for neutral lines, errors, and a running or healthy state.
const ImVec4 kDim = rgb_vec(160, 160, 160);
const ImVec4 kBad = rgb_vec(255, 80, 80);
const ImVec4 kGood = rgb_vec(0, 230, 118);

// Formats seconds since the epoch in UTC, as day/month hours:minutes with the date or
// hours:minutes without it; 32 bytes holds either form.
std::string utc_text(std::int64_t seconds, bool with_date) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, with_date ? "%d/%m %H:%M" : "%H:%M", &tm);
    return text;
}

void draw_switch_rows(AppState &state) {
    auto &remote = state.remote;
    // When access is forced, the box shows as ticked and is disabled, so it cannot be switched off
    // here.
    bool enabled = remote.enabled || remote.forced;
    ImGui::BeginDisabled(remote.forced);
    if (ImGui::Checkbox("Accès à distance (HTTPS)", &enabled)) set_remote_access_enabled(state, enabled);
    ImGui::EndDisabled();
    ImGui::SameLine();
    const std::string status = remote_access_status(state);
    // An error colours the status red before running is looked at.
    ImGui::TextColored(!remote.error.empty() ? kBad : remote.running ? kGood : kDim, "%s", status.c_str());

    // The port and the addresses are chosen while the access is off.
    ImGui::BeginDisabled(remote.running != nullptr);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Port :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90.0f);
    // The port is edited through an int copy; a value outside 1 to 65535 is dropped and the port
    // stays as it was.
    int port = remote.port;
    if (ImGui::InputInt("##remote_port", &port, 0, 0) && port >= 1 && port <= 65535)
        remote.port = static_cast<std::uint16_t>(port);
    ImGui::SameLine();
    ImGui::TextUnformatted("Adresses :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputTextWithHint("##remote_listen", "réseau local et VPN (par défaut)", &remote.listen);
    ImGui::SetNextItemWidth(250.0f);
    ImGui::InputTextWithHint("##remote_cert", "certificat personnel (PEM)", &remote.certificate);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputTextWithHint("##remote_key", "sa clé (vide : auto-signé)", &remote.key);
    ImGui::EndDisabled();

    // The addresses, fingerprint, setup code and stop button are shown only while the server runs.
    if (!remote.running) return;
    for (const std::string &address : remote.addresses)
        ImGui::TextUnformatted(address.c_str());
    ImGui::TextColored(kDim, "Empreinte SHA-256 du certificat :");
    ImGui::PushTextWrapPos(ImGui::GetContentRegionAvail().x);
    ImGui::TextUnformatted(remote.fingerprint.c_str());
    ImGui::PopTextWrapPos();
    // The setup code line appears only while the server returns a code.
    if (const auto code = remote.running->server->setup_code()) {
        ImGui::TextColored(rgb_vec(255, 193, 7), "Code d'installation du premier compte : %s", code->c_str());
    }
    if (ImGui::Button("Couper l'accès à distance")) set_remote_access_enabled(state, false);
}

void draw_sessions(AppState &state) {
    auto &remote = state.remote;
    // The seat holder is the panel if it holds the seat, else the account of a nonzero
    // seat_session, else nobody.
    ImGui::TextColored(kDim, "La main : %s",
                       remote.panel_holds_seat    ? "l'opérateur du panneau"
                       : remote.seat_session != 0 ? remote.seat_account.c_str()
                                                  : "personne");
    ImGui::SameLine();
    // This toggles the panel's hold on the seat even when the server is not running.
    if (ImGui::SmallButton(remote.panel_holds_seat ? "Rendre la main" : "Reprendre la main"))
        set_panel_holds_seat(state, !remote.panel_holds_seat);
    if (!remote.running) return;
    // Sessions are fetched from the running server on each frame and drawn from this local value.
    const auto sessions = remote.running->server->sessions();
    if (sessions.empty()) {
        ImGui::TextColored(kDim, "Personne n'est connecté.");
        return;
    }
    // The early return leaves EndTable uncalled, which is right when BeginTable fails.
    if (!ImGui::BeginTable("##remote_sessions", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) return;
    for (const RemoteSessionInfo &s : sessions) {
        ImGui::PushID(static_cast<int>(s.session));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(s.account.c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(rights_text(s.rights).c_str());
        ImGui::TableNextColumn();
        ImGui::Text("depuis %s, %s", utc_text(s.since_utc, false).c_str(), s.address.c_str());
        ImGui::TableNextColumn();
        // A delay is shown only for audio sessions that report one.
        if (s.audio && s.delay_ms)
            ImGui::Text("audio, %.0f ms", *s.delay_ms);
        else
            ImGui::TextUnformatted(s.audio ? "audio" : "");
        ImGui::TableNextColumn();
        if (ImGui::SmallButton("Déconnecter")) disconnect_remote_session(state, s.session);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void draw_accounts(AppState &state) {
    auto &remote = state.remote;
    // Reloads the lists when they are marked stale, before they are drawn.
    if (remote.lists_stale) refresh_remote_lists(state);
    if (ImGui::BeginTable("##remote_accounts", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        std::optional<std::pair<std::int64_t, RemoteRights>> change;
        std::optional<std::int64_t> removal;
        for (const RemoteAccount &account : remote.accounts) {
            ImGui::PushID(static_cast<int>(account.id));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(account.name.c_str());
            // An account reads as blocked while its locked_until, in epoch seconds, lies after
            // now.
            if (account.locked_until > now) {
                ImGui::SameLine();
                ImGui::TextColored(kBad, "(bloqué)");
            }
            ImGui::TableNextColumn();
            // The checkboxes edit a copy of the rights. Only the last row changed in a frame is
            // applied, and only after the table ends.
            RemoteRights rights = account.rights;
            if (ImGui::Checkbox("commander", &rights.command)) change = std::make_pair(account.id, rights);
            ImGui::TableNextColumn();
            if (ImGui::Checkbox("émettre", &rights.transmit)) change = std::make_pair(account.id, rights);
            ImGui::TableNextColumn();
            if (ImGui::SmallButton("Supprimer")) removal = account.id;
            ImGui::PopID();
        }
        ImGui::EndTable();
        // After the list: it is not changed under its own loop.
        if (change) change_remote_rights(state, change->first, change->second);
        if (removal) remove_remote_account(state, *removal);
    }
    ImGui::SetNextItemWidth(140.0f);
    ImGui::InputTextWithHint("##account_name", "nom", &remote.form_name);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160.0f);
    ImGui::InputTextWithHint("##account_password", "mot de passe", &remote.form_password, ImGuiInputTextFlags_Password);
    ImGui::SameLine();
    ImGui::Checkbox("commander##new", &remote.form_command);
    ImGui::SameLine();
    ImGui::Checkbox("émettre##new", &remote.form_transmit);
    ImGui::SameLine();
    // Ajouter is disabled while account_job holds a value.
    ImGui::BeginDisabled(remote.account_job.has_value());
    if (ImGui::Button("Ajouter")) add_remote_account_from_form(state);
    ImGui::EndDisabled();
    if (!remote.form_status.empty()) ImGui::TextColored(kDim, "%s", remote.form_status.c_str());
    ImGui::TextColored(kDim, "« émettre » servira à l'émission depuis la page ; elle n'est pas encore possible.");
}

void draw_audit(AppState &state) {
    if (ImGui::SmallButton("Actualiser")) refresh_remote_lists(state);
    // A fixed, bordered 140 px child that scrolls once the audit has more lines than fit.
    ImGui::BeginChild("##remote_audit", ImVec2(0, 140), true);
    for (const AuditEntry &e : state.remote.audit) {
        ImGui::Text("%s  %s  %s  %s  %s", utc_text(e.time_utc, true).c_str(), e.account.c_str(), e.address.c_str(),
                    e.event.c_str(), e.detail.c_str());
    }
    ImGui::EndChild();
}

} // namespace

// Draws the four parts in order: switches, sessions, accounts and audit, each under a separator
// and a heading.
void draw_remote_window_contents(AppState &state) {
    draw_switch_rows(state);
    horizontal_separator(8.0f);
    ImGui::TextUnformatted("Connectés");
    draw_sessions(state);
    horizontal_separator(8.0f);
    ImGui::TextUnformatted("Comptes");
    draw_accounts(state);
    horizontal_separator(8.0f);
    ImGui::TextUnformatted("Journal (UTC)");
    draw_audit(state);
}

} // namespace korvane
