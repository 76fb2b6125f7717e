/*
 * Backs the memory form and the memory cards: it parses a typed frequency in MHz into whole Hz,
 * checks the form and submits it as an add or an update, fills the form from the radio or from a
 * card, deletes cards, and formats the texts the cards show. Every write to the memory table is
 * followed by a reload of memory_list, so the list matches the store even when the write failed,
 * in which case the error's message goes to status_message.
 */
#include "memories/memory_editor.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "database/database.hpp"
#include "database/memory_store.hpp"
#include "database/mode_text.hpp"
#include "database/schedule_store.hpp"

namespace korvane {

// Each entry pairs a short label with a longer category text; the array's size fixes four of them.
const CategoryShortcut category_shortcuts[4] = {
    {"Urgence", "🔴 URGENCE & SÉCURITÉ HF"},
    {"SWL", "📻 RADIODIFFUSION (SWL)"},
    {"Aéro", "✈️ AVIATION & VOLMET"},
    {"Heure", "⏰ SIGNAUX HORAIRES"},
};

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::uint64_t hz_max = std::numeric_limits<std::uint64_t>::max();

// Which digit of the mantissa is the last one before the Hz point: the number's integer digits,
// shifted by the exponent and by the six places from MHz to Hz.
std::uint64_t digits_to_hz(const std::string &digits, long long point) {
    // A point at or before the first significant digit means a value under 1 Hz, which truncates
    // to 0.
    if (point <= 0) return 0;
    std::uint64_t hz = 0;
    for (long long i = 0; i < point; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        // Places past the end of the mantissa count as zeros: "7" with point 7 gives 7000000.
        const auto digit = at < digits.size() ? static_cast<std::uint64_t>(digits[at] - '0') : 0;
        // The value saturates at the largest uint64_t instead of wrapping.
        if (hz > (hz_max - digit) / 10) return hz_max;
        hz = hz * 10 + digit;
    }
    return hz;
}

void report_failure(AppState &state, const StorageResult<> &result) {
    if (!result) state.status_message = "Erreur : " + result.error().message;
}

} // namespace

std::optional<std::uint64_t> read_form_frequency(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    // One leading sign is accepted; a negative value is read through and turned to 0 further down.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    std::size_t integer_digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i, ++integer_digits)
        digits += text[i];
    // A comma is taken as the decimal mark as well as a point; integer_digits counts only the
    // digits before it.
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        for (; i < text.size() && is_digit(text[i]); ++i)
            digits += text[i];
    }
    // A digit is needed on at least one side of the mark: ".5" and "5." read, "." alone does not.
    if (digits.empty()) return std::nullopt;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
        // An "e" must be followed by digits, so "7e" and "7e-" are refused.
        if (i == text.size() || !is_digit(text[i])) return std::nullopt;
        for (; i < text.size() && is_digit(text[i]); ++i) {
            // Far past any frequency either way; stop growing.
            if (exponent < 1'000'000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    // Any trailing text, spaces or a unit included, makes the whole entry invalid.
    if (i != text.size()) return std::nullopt;
    // Leading zeros do not count towards the size of the number.
    const auto first = digits.find_first_not_of('0');
    // All zeros, or any negative value, reads as 0 Hz rather than being refused.
    if (first == std::string::npos || negative) return 0;
    // For "7.074": digits "7074", one integer digit, exponent 0, first 0, so point = 1 + 0 + 6 - 0
    // = 7 and the first seven digits "7074000" give 7074000 Hz. For "0.5e-3": digits "05", first
    // 1, point = 1 - 3 + 6 - 1 = 3, giving 500 Hz.
    const long long point = static_cast<long long>(integer_digits) + exponent + 6 - static_cast<long long>(first);
    // More than 40 integer places cannot fit in a uint64_t, so such values saturate without
    // walking the digits.
    if (point > 40) return hz_max;
    return digits_to_hz(digits.substr(first), point);
}

bool memory_form_valid(const AppState &state) {
    // A form needs a readable frequency and a category and name that are not blank; the mode,
    // filter and other fields are not checked here.
    return read_form_frequency(state.form_frequency_text).has_value() && !trim_blanks(state.form_category).empty() &&
           !trim_blanks(state.form_name).empty();
}

void submit_memory_form(AppState &state) {
    if (!memory_form_valid(state)) return;
    const std::uint64_t hz = *read_form_frequency(state.form_frequency_text);
    const auto result = state.editing_memory_id
                            ? update_memory(*state.editing_memory_id, state.form_category, state.form_name, hz,
                                            state.form_mode, state.form_is_data, state.form_filter, state.form_preamp)
                            : add_memory(state.form_category, state.form_name, hz, state.form_mode, state.form_is_data,
                                         state.form_filter, state.form_preamp);
    // The list shows the table as it really is, whatever happened.
    state.memory_list = init_and_load_memories();
    // After a failure the form keeps its contents so the entry can be corrected and sent again.
    if (!result) {
        report_failure(state, result);
        return;
    }
    // Category, mode, data, filter and preamp stay set for the next entry; only the name,
    // frequency and edit target are cleared.
    state.form_name.clear();
    state.form_frequency_text.clear();
    state.editing_memory_id.reset();
}

void capture_radio_state(AppState &state) {
    // The frequency goes in as six-decimal MHz text, which read_form_frequency turns back into the
    // same Hz.
    state.form_frequency_text = mhz_six_decimals(state.frequency);
    state.form_mode = state.mode;
    state.form_is_data = state.is_data_mode;
    state.form_filter = state.filter;
    state.form_preamp = state.preamp;
}

void cancel_memory_edit(AppState &state) {
    state.editing_memory_id.reset();
    state.form_name.clear();
    state.form_frequency_text.clear();
}

void begin_memory_edit(AppState &state, const MemoryRecord &memory) {
    state.editing_memory_id = memory.id;
    state.form_category = memory.category;
    state.form_name = memory.name;
    state.form_frequency_text = mhz_six_decimals(memory.frequency);
    state.form_mode = memory.mode;
    state.form_is_data = memory.is_data;
    state.form_filter = memory.filter;
    state.form_preamp = memory.preamp;
}

void delete_memory_card(AppState &state, std::int32_t id) {
    const auto result = delete_memory(id);
    state.memory_list = init_and_load_memories();
    report_failure(state, result);
}

std::string mhz_six_decimals(std::uint64_t hz) {
    // Integer arithmetic: every Hz value prints exactly.
    char text[32];
    // 7074000 Hz prints as "7.074000", and 500 Hz as "0.000500".
    std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(hz / 1'000'000),
                  static_cast<unsigned long long>(hz % 1'000'000));
    return text;
}

std::string card_frequency_text(std::uint64_t hz) {
    char text[48];
    // The field pads to seven characters with the dot and rounds to the kHz: 7074000 Hz prints as
    // "007.074 MHz".
    std::snprintf(text, sizeof text, "%07.3f MHz", static_cast<double>(hz) / 1e6);
    return text;
}

std::string card_detail_text(const MemoryRecord &memory) {
    std::string text = "[";
    text += mode_to_text(memory.mode);
    if (memory.is_data) text += "-D";
    text += " / FIL" + std::to_string(memory.filter) + " / AMP" + std::to_string(memory.preamp) + "]";
    return text;
}

bool card_highlighted(const AppState &state, const MemoryRecord &memory) {
    // The distance is taken larger minus smaller, so unsigned values never wrap; a card within 1
    // kHz either way of the tuned frequency is highlighted.
    const std::uint64_t difference =
        memory.frequency > state.frequency ? memory.frequency - state.frequency : state.frequency - memory.frequency;
    return difference <= 1000;
}

std::vector<std::string> memory_categories(const std::vector<MemoryRecord> &memories) {
    std::vector<std::string> categories;
    categories.reserve(memories.size());
    for (const auto &memory : memories)
        categories.push_back(memory.category);
    // Sorting comes first because unique only drops adjacent duplicates; the result holds each
    // category once, in order.
    std::sort(categories.begin(), categories.end());
    categories.erase(std::unique(categories.begin(), categories.end()), categories.end());
    return categories;
}

} // namespace korvane
