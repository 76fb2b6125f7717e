#pragma once
// The memory manager's actions: the form (add, edit, capture, cancel), deleting, recalling and the
// texts and groups the list shows. Every database change is followed by a reload of the list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"

namespace korvane {

// The four categories of the seed list, offered as shortcuts (button text, category text).
struct CategoryShortcut {
    const char *button;
    const char *category;
};
extern const CategoryShortcut category_shortcuts[4];

// The MHz text of the form in Hz, when the whole text is a decimal number (a comma counts as the point;
// an exponent is allowed; no blanks, units, "inf" or "nan"). Computed from the decimal digits, so a
// frequency written with six decimals is the exact Hz value; truncated toward zero, a negative number
// gives 0 and a huge one saturates.
std::optional<std::uint64_t> read_form_frequency(std::string_view text);
// A readable frequency, and a category and a name that are not blank.
bool memory_form_valid(const AppState &state);

// Adds the form's memory, or updates the one being edited. On success the name and frequency fields are
// emptied (and editing ends); on failure they keep what the user typed and the status line says why.
// Does nothing while the form is not valid.
void submit_memory_form(AppState &state);
// Fills the frequency, mode, data, filter and preamp fields from the radio; saves nothing.
void capture_radio_state(AppState &state);
void cancel_memory_edit(AppState &state);
void begin_memory_edit(AppState &state, const MemoryRecord &memory);
void delete_memory_card(AppState &state, std::int32_t id);

// 14074000 gives "14.074000".
std::string mhz_six_decimals(std::uint64_t hz);
// 7100000 gives "007.100 MHz".
std::string card_frequency_text(std::uint64_t hz);
// "[USB-D / FIL2 / AMP0]".
std::string card_detail_text(const MemoryRecord &memory);
// Within 1000 Hz of the tuned frequency.
bool card_highlighted(const AppState &state, const MemoryRecord &memory);
// The categories of the list, in byte order, each once.
std::vector<std::string> memory_categories(const std::vector<MemoryRecord> &memories);

} // namespace korvane
