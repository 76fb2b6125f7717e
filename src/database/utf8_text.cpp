/*
 * Decodes one UTF-8 sequence at a time and rejects any sequence that is not well-formed;
 * is_valid_utf8 walks the text with it from start to end.
 */
#include "database/utf8_text.hpp"

namespace korvane {

std::optional<std::pair<char32_t, std::size_t>> decode_utf8_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return std::pair{char32_t{lead}, std::size_t{1}};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    // For C3 A9, the lead matches 110xxxxx, which gives length 2 and code 3. The continuation byte
    // then adds its low six bits, giving 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1Fu;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0Fu;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // This check comes before the continuation bytes are read, so the loop never reads past the
    // end.
    if (text.size() - at < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (next & 0x3Fu);
    }
    // C0 80 decodes to 0, which is below the two-byte minimum, and is rejected as overlong. Leads
    // F5 to F7 pass the mask but always give more than 0x10FFFF.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return std::pair{code, length};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = decode_utf8_at(text, i);
        if (!decoded) return false;
        i += decoded->second;
    }
    return true;
}

} // namespace korvane
