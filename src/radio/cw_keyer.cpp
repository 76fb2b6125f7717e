/*
 * Keys CW text from the panel's line and its F-key macros. key_text refuses a blank text, an
 * unkeyable character, a missing link or a transmit mode other than CW, and it puts the reason in
 * the CW line's notice. Otherwise send_cw_text splits the text into pieces, records each with the
 * transmitter tracker and queues a SendCw for it. Macros expand {MYCALL} whatever its case, and
 * any other braces go out as written. A macro that cannot be saved is reported on the status line
 * instead.
 */
#include "radio/cw_keyer.hpp"

#include <cctype>
#include <utility>

#include "radio/operator_controls.hpp"
#include "radio/radio_control.hpp"

namespace korvane {

bool transmits_in_cw(const AppState &state) {
    if (!state.split_active) return state.mode == OperatingMode::Cw;
    // With split on, the radio transmits on the VFO that is not active, so that VFO's stored mode
    // decides.
    return (state.active_vfo != 0 ? state.mode_a : state.mode_b) == OperatingMode::Cw;
}

bool send_cw_text(AppState &state, std::string_view text, Holder sender) {
    if (!state.connected || !transmits_in_cw(state)) return false;
    for (std::string &piece : cw_pieces(text)) {
        // Each piece is recorded with its sender and the current key speed before its command is
        // queued.
        state.transmitter.cw_sent(sender, piece, key_speed_wpm(state.controls.key_speed), Clock::now());
        send_command(state, cmd::SendCw{std::move(piece)});
    }
    return true;
}

bool stop_cw_text(AppState &state) {
    if (!state.connected) return false;
    state.transmitter.cw_stopped();
    send_command(state, cmd::StopCw{});
    return true;
}

bool set_key_speed(AppState &state, unsigned wpm) {
    if (!state.connected) return false;
    return set_control(state, Control::KeySpeed, key_speed_level(wpm));
}

bool read_key_speed(AppState &state) {
    if (!state.connected) return false;
    send_command(state, cmd::ReadControl{Control::KeySpeed});
    return true;
}

std::string expand_cw_macro(std::string_view text, std::string_view my_call) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // Only a '{' with a later '}' is looked at. The name is upper-cased so "{mycall}" matches.
        // An unknown name such as "{NAME}" falls through and is copied a character at a time.
        const auto close = text[i] == '{' ? text.find('}', i) : std::string_view::npos;
        if (close != std::string_view::npos) {
            std::string name(text.substr(i + 1, close - i - 1));
            for (char &c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (name == "MYCALL") {
                out += my_call;
                i = close + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::optional<char> first_unkeyable(std::string_view text) {
    for (const char c : text)
        if (!is_cw_character(c)) return c;
    return std::nullopt;
}

std::optional<std::string> cw_send_blocker(const AppState &state) {
    if (!state.connected) return "Transceiver non connecté : le texte CW n'est pas envoyé.";
    if (!transmits_in_cw(state)) return "Passez en CW pour envoyer du texte (le transceiver n'émet du texte qu'en CW).";
    return std::nullopt;
}

namespace {

// Checks and keys one text; the notice says why when it does not go.
bool key_text(AppState &state, const std::string &text) {
    CwLine &cw = state.cw;
    // An empty text or one of spaces only is refused.
    if (text.find_first_not_of(' ') == std::string::npos) {
        cw.notice = "Rien à envoyer.";
        return false;
    }
    if (const auto bad = first_unkeyable(text)) {
        cw.notice = std::string("Caractère que le transceiver ne peut pas manipuler : « ") + *bad + " ».";
        return false;
    }
    if (auto blocker = cw_send_blocker(state)) {
        cw.notice = std::move(*blocker);
        return false;
    }
    (void)send_cw_text(state, text);
    cw.notice.clear();
    cw.last_sent.clear();
    // last_sent is rebuilt from the pieces that went out, not from the typed text.
    for (const auto &piece : cw_pieces(text))
        cw.last_sent += piece;
    return true;
}

} // namespace

bool send_cw_line(AppState &state) {
    if (!key_text(state, state.cw.text)) return false;
    state.cw.text.clear();
    return true;
}

bool send_cw_macro(AppState &state, std::size_t slot) {
    // An out-of-range slot is refused without a notice.
    if (slot >= state.cw.macros.size()) return false;
    const std::string &macro = state.cw.macros[slot].text;
    // Expanding with two different calls tells whether the macro holds the placeholder: "CQ
    // {mycall}" yields "CQ " and "CQ X", which differ.
    const bool uses_call = expand_cw_macro(macro, "") != expand_cw_macro(macro, "X");
    if (uses_call && state.cw.my_call.empty()) {
        state.cw.notice =
            "Indiquez votre indicatif (« Mon indicatif ») : la macro F" + std::to_string(slot + 1) + " l'utilise.";
        return false;
    }
    return key_text(state, expand_cw_macro(macro, state.cw.my_call));
}

void stop_cw_line(AppState &state) {
    if (!stop_cw_text(state)) state.cw.notice = "Transceiver non connecté.";
}

void save_cw_macro_edit(AppState &state, std::size_t slot, std::string label, std::string text) {
    if (slot >= state.cw.macros.size()) return;
    if (auto saved = save_cw_macro(slot, label, text); !saved)
        state.status_message =
            "Erreur : macro F" + std::to_string(slot + 1) + " non enregistrée (" + saved.error().message + ")";
    // The slot takes the edit even when saving failed, so it stays for the session.
    state.cw.macros[slot] = CwMacro{std::move(label), std::move(text)};
}

} // namespace korvane
