/*
 * Keeps the eight CW macro slots. default_cw_macros gives the built-in set; load_cw_macros starts
 * from it and overwrites each slot that has a readable row in cw_macros; save_cw_macro upserts one
 * slot. Loading never fails: a database that cannot be opened or queried leaves every default in
 * place.
 */
#include "database/cw_macro_store.hpp"

namespace korvane {

CwMacros default_cw_macros() {
    return {{
        {"CQ", "CQ CQ CQ DE {MYCALL} {MYCALL} {MYCALL} K"},
        {"QRZ?", "QRZ? DE {MYCALL} K"},
        {"5NN", "TU UR 5NN 5NN"},
        {"INDICATIF", "{MYCALL}"},
        {"TU 73", "TU 73"},
        {"AGN?", "AGN?"},
        {"FIN", "TU 73 DE {MYCALL} ^SK"},
        {"CQ TEST", "CQ TEST {MYCALL} {MYCALL} TEST"},
    }};
}

CwMacros load_cw_macros() {
    CwMacros macros = default_cw_macros();
    auto connection = open_connection();
    if (!connection) return macros;
    auto query = Statement::prepare(*connection, "SELECT slot, label, text FROM cw_macros");
    if (!query) return macros;
    // Stops at the last row or the first step error, keeping the slots already read and defaults
    // for the rest.
    for (auto row = query->step(); row && *row; row = query->step()) {
        const auto slot = query->column_int64(0);
        auto label = query->column_text(1);
        auto text = query->column_text(2);
        // A row whose slot is not an integer in 0..7, or whose label or text is not valid UTF-8
        // text, is skipped and that slot keeps its default.
        if (!slot || *slot < 0 || *slot >= static_cast<std::int64_t>(cw_macro_slots) || !label || !text) continue;
        macros[static_cast<std::size_t>(*slot)] = CwMacro{std::move(*label), std::move(*text)};
    }
    return macros;
}

StorageResult<> save_cw_macro(std::size_t slot, std::string_view label, std::string_view text) {
    // Checked before the database is opened, so slot 8 fails without touching the file.
    if (slot >= cw_macro_slots) return tl::unexpected(StorageError{"no CW macro slot " + std::to_string(slot)});
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto upsert = Statement::prepare(*connection, "INSERT INTO cw_macros (slot, label, text) VALUES (?1, ?2, ?3) ON "
                                                  "CONFLICT(slot) DO UPDATE SET label = excluded.label, text = "
                                                  "excluded.text");
    if (!upsert) return tl::unexpected(std::move(upsert.error()));
    return upsert->bind_int64(1, static_cast<std::int64_t>(slot))
        .and_then([&] { return upsert->bind_text(2, label); })
        .and_then([&] { return upsert->bind_text(3, text); })
        .and_then([&] { return upsert->run(); });
}

} // namespace korvane
