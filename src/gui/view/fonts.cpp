#include "gui/view/fonts.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_state.hpp"
#include "database/utf8_text.hpp"
#include "imgui_internal.h"

namespace korvane {
namespace {

constexpr std::array kSizes{10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 22.0f, 36.0f};
// Sizes up to this one show running text, the user's included; the larger ones show the frequency.
constexpr float kLargestTextSize = 14.0f;
constexpr std::size_t kFaceCount = 4;

// What a font holds.
enum class GlyphSet {
    Text,  // the panel's own texts and symbols, the other Latin letters and the user's text
    Panel, // the panel's own texts and symbols
    Words, // printable ASCII and Latin-1 only, for words of the panel's own in a face that draws no symbol
};

struct Baked {
    FontFace face;
    float size;
    GlyphSet glyphs;
};

// The other faces are drawn at one or two sizes each; baking them at every size would add thousands of
// glyphs to the atlas for nothing.
constexpr Baked kFewSizes[] = {
    {FontFace::MonoBold, 13.0f, GlyphSet::Words}, // the VFO boxes' frequencies
    {FontFace::Italic, 10.0f, GlyphSet::Words},   // "actif" in the active VFO box
    {FontFace::Italic, 14.0f, GlyphSet::Text},    // the CSV manager's status line: file names, system messages
};

// The sizes regular and bold are drawn at (font() gives another size the nearest). Each baked font costs
// its glyphs and an index as long as its highest character, an emoji: about a megabyte.
constexpr std::array<std::array<bool, kSizes.size()>, 2> kBaked{{
    {true, true, false, true, true, true, true},  // Regular
    {true, true, true, false, true, false, true}, // Bold
}};

std::vector<Baked> baked_fonts() {
    std::vector<Baked> all;
    // Regular at the default size comes early: the first font is ImGui's default until io says otherwise.
    for (const FontFace face : {FontFace::Regular, FontFace::Bold})
        for (std::size_t i = 0; i < kSizes.size(); ++i)
            if (kBaked[face == FontFace::Regular ? 0 : 1][i])
                all.push_back({face, kSizes[i], kSizes[i] <= kLargestTextSize ? GlyphSet::Text : GlyphSet::Panel});
    all.insert(all.end(), std::begin(kFewSizes), std::end(kFewSizes));
    return all;
}

struct Loaded {
    FontFace face;
    float size;
    ImFont *font;
};
std::vector<Loaded> loaded;

// What every size carries: printable ASCII and Latin-1 (French), and the symbols of the panel's own
// texts and buttons. A panel that draws a new symbol adds it here.
constexpr const char *kPanelSymbols = "📻 🔴 ⏰ ✈️ 📥 🔍 ➕ ➖ 🗑 ✏ ℹ ★ ☆ ● ○ ◆ ■ □ "
                                      "▲ ▼ ◀ ▶ ► ◄ ↑ ↓ ← → ↺ ↻ ⇄ ± × ÷ ° µ · • "
                                      "… – — ‘ ’ “ ” « » ‹ › € ™ © ® ✓ ✔ ✗ ✘ "
                                      "⚠ ⚙ ⚡ ⏻ ⏸ ⏹ ⏺ 📡 📶 🔊 🔇 🔒 🔓 💾 📂 📁 "
                                      "📋 🌐 🕒 ⌚ 🎙 🎤 ♪ Œ œ Ÿ Δ";
const ImWchar kCommonRanges[] = {0x0020, 0x007E, 0x00A0, 0x00FF, 0};
// Running text also gets the rest of the Latin letters of European languages.
const ImWchar kTextRanges[] = {0x0100, 0x017F, 0};

// The font files, mapped once and lent to the atlas at every rebuild: the system's page cache holds their
// bytes, not the panel's own memory.
struct FontFile {
    std::string path;
    const char *bytes = nullptr;
    std::size_t size = 0;
};

std::optional<std::string> find_font(const char *file) {
    static const std::array dirs{"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/ancient-scripts/",
                                 "/usr/share/fonts/truetype/", "/usr/local/share/fonts/"};
    for (const char *dir : dirs) {
        std::string path = std::string(dir) + file;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return std::nullopt;
}

// Mapped for the program's life (never unmapped: the atlas may be rebuilt from it between any two frames).
std::optional<FontFile> read_font(const char *file) {
    auto path = find_font(file);
    if (!path) return std::nullopt;
    const int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    void *mapped = MAP_FAILED;
    if (fstat(fd, &info) == 0 && info.st_size > 0)
        mapped = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return std::nullopt;
    return FontFile{std::move(*path), static_cast<const char *>(mapped), static_cast<std::size_t>(info.st_size)};
}

struct FaceFile {
    const char *file;
    const char *package; // Debian's, named when the file is missing
};

FaceFile face_file(FontFace face) {
    switch (face) {
    case FontFace::Bold: return {"DejaVuSans-Bold.ttf", "fonts-dejavu-core"};
    case FontFace::MonoBold: return {"DejaVuSansMono-Bold.ttf", "fonts-dejavu-core"};
    case FontFace::Italic: return {"DejaVuSans-Oblique.ttf", "fonts-dejavu-extra"};
    case FontFace::Regular: break;
    }
    return {"DejaVuSans.ttf", "fonts-dejavu-core"};
}

// What a face is drawn in when its file is missing.
FontFace plain_neighbour(FontFace face) {
    switch (face) {
    case FontFace::MonoBold: return FontFace::Bold;
    case FontFace::Italic:
    case FontFace::Bold:
    case FontFace::Regular: break;
    }
    return FontFace::Regular;
}

void mark_requested(std::vector<bool> &requested, std::string_view text);

struct Glyphs {
    Glyphs() {
        for (const ImWchar *ranges : {kCommonRanges, kTextRanges})
            for (const ImWchar *r = ranges; r[0] != 0; r += 2)
                for (ImWchar c = r[0]; c <= r[1]; ++c)
                    requested[c] = true;
        mark_requested(requested, kPanelSymbols);
    }
    bool files_read = false;
    std::array<std::optional<FontFile>, kFaceCount> faces;
    std::optional<FontFile> symbola;
    // Code points asked for so far, the user's text included; a set bit is never asked for again, so a
    // character no font has does not rebuild the atlas at every frame.
    std::vector<bool> requested = std::vector<bool>(0x110000, false);
    ImVector<ImWchar> user; // code points brought by the user's text
    bool rebuild_needed = false;
    // Kept alive while the atlas may be built from them.
    ImVector<ImWchar> large_ranges;
    ImVector<ImWchar> text_ranges;
};

void mark_requested(std::vector<bool> &requested, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = decode_utf8_at(text, at);
        if (!decoded) {
            ++at;
            continue;
        }
        if (decoded->first < requested.size()) requested[decoded->first] = true;
        at += decoded->second;
    }
}

Glyphs &glyphs() {
    static Glyphs g;
    return g;
}

void read_files(Glyphs &g) {
    if (g.files_read) return;
    g.files_read = true;
    for (const FontFace face : {FontFace::Regular, FontFace::Bold, FontFace::MonoBold, FontFace::Italic}) {
        auto &slot = g.faces[static_cast<std::size_t>(face)];
        const FaceFile file = face_file(face);
        slot = read_font(file.file);
        if (!slot)
            std::fprintf(stderr, "korvane: police %s introuvable (paquet %s), police de secours utilisée\n", file.file,
                         file.package);
    }
    g.symbola = read_font("Symbola_hint.ttf");
    if (!g.symbola)
        std::fprintf(stderr,
                     "korvane: police Symbola_hint.ttf introuvable (paquet fonts-symbola), symboles remplacés\n");
}

void build_ranges(Glyphs &g) {
    ImFontGlyphRangesBuilder large;
    large.AddRanges(kCommonRanges);
    large.AddText(kPanelSymbols);
    large.AddChar(0xFE0F); // the emoji presentation selector the symbols use
    large.AddChar(0xFFFD); // shown for what no font has
    g.large_ranges.clear();
    large.BuildRanges(&g.large_ranges);

    ImFontGlyphRangesBuilder text = large;
    text.AddRanges(kTextRanges);
    for (const ImWchar c : g.user)
        text.AddChar(c);
    g.text_ranges.clear();
    text.BuildRanges(&g.text_ranges);
}

// Lends the file's bytes to the atlas. ImGui copies data it does not own, once per font and size: several
// megabytes each time. Marked as the atlas's own while it is added, so it is not copied, then as ours
// again, so the atlas never frees it.
void add_lent(ImFontAtlas &atlas, const FontFile &file, float size, ImFontConfig config, const ImWchar *ranges) {
    config.FontDataOwnedByAtlas = true;
    // Only read (FreeType takes the bytes as const), so a read-only mapping serves.
    atlas.AddFontFromMemoryTTF(const_cast<char *>(file.bytes), static_cast<int>(file.size), size, &config, ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
}

ImFont *add_face(ImFontAtlas &atlas, const Glyphs &g, const Baked &baked) {
    const auto &file = g.faces[static_cast<std::size_t>(baked.face)];
    if (!file) return nullptr;
    const ImWchar *ranges = baked.glyphs == GlyphSet::Text    ? g.text_ranges.Data
                            : baked.glyphs == GlyphSet::Panel ? g.large_ranges.Data
                                                              : kCommonRanges;
    const float size = baked.size;
    ImFontConfig config;
    config.OversampleH = 1;
    // Named for ImGui's metrics window and the tests.
    ImFormatString(config.Name, IM_ARRAYSIZE(config.Name), "%s, %.0fpx", face_file(baked.face).file,
                   static_cast<double>(size));
    add_lent(atlas, *file, size, config, ranges);
    ImFont *f = atlas.Fonts.back();
    if (g.symbola && baked.glyphs != GlyphSet::Words) {
        // Symbola only fills what DejaVu lacks: the first source of a glyph wins.
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.OversampleH = 1;
        add_lent(atlas, *g.symbola, size, merge, ranges);
    }
    return f;
}

} // namespace

void load_fonts(ImGuiIO &io) {
    load_fonts(*io.Fonts);
    io.FontDefault = font(FontFace::Regular, kDefaultFontSize);
}

void load_fonts(ImFontAtlas &atlas) {
    Glyphs &g = glyphs();
    read_files(g);
    build_ranges(g);
    g.rebuild_needed = false;
    atlas.Clear();
    ImFont *fallback = nullptr;
    loaded.clear();
    for (const Baked &baked : baked_fonts()) {
        ImFont *f = add_face(atlas, g, baked);
        if (f == nullptr) {
            // The other faces are drawn in their plain neighbour; regular and bold in ImGui's own font.
            if (baked.face != FontFace::Regular && baked.face != FontFace::Bold) continue;
            if (fallback == nullptr) fallback = atlas.AddFontDefault();
            f = fallback;
        }
        loaded.push_back({baked.face, baked.size, f});
    }
    atlas.Build();
}

bool want_glyphs(std::string_view text) {
    Glyphs &g = glyphs();
    bool added = false;
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) { // ASCII is always there
            ++at;
            continue;
        }
        const auto decoded = decode_utf8_at(text, at);
        if (!decoded) {
            ++at;
            continue;
        }
        at += decoded->second;
        const char32_t c = decoded->first;
        if (c >= g.requested.size() || g.requested[c]) continue;
        g.requested[c] = true;
        g.user.push_back(static_cast<ImWchar>(c));
        g.rebuild_needed = added = true;
    }
    return added;
}

bool want_glyphs(const AppState &state) {
    Glyphs &g = glyphs();
    bool added = false;
    const auto text = [&](std::string_view t) { added = want_glyphs(t) || added; };
    for (const auto &memory : state.memory_list) {
        text(memory.category);
        text(memory.name);
    }
    for (const auto *list : {&state.schedule_results, &state.probable_stations})
        for (const auto &entry : *list) {
            text(entry.station);
            text(entry.time);
            text(entry.language);
            text(entry.target);
        }
    for (const auto &port : state.port_list)
        text(port.label);
    for (const auto &macro : state.cw.macros) {
        text(macro.label);
        text(macro.text);
    }
    // The schedule around the scope's span: looked at again only when it was read again.
    static const AppState *band_state_seen = nullptr;
    static std::uint64_t band_reads_seen = 0;
    if (&state != band_state_seen || state.band.schedule.reads != band_reads_seen) {
        band_state_seen = &state;
        band_reads_seen = state.band.schedule.reads;
        for (const auto &entry : state.band.schedule.entries) {
            text(entry.station);
            text(entry.language);
            text(entry.target);
        }
    }
    if (state.show_band_survey && state.band.survey.survey)
        for (const auto &row : state.band.survey.survey->rows) {
            text(row.entry.station);
            text(row.entry.target);
        }
    for (const std::string *t :
         {&state.form_category, &state.form_name, &state.form_frequency_text, &state.search_text, &state.wiki_text,
          &state.status_message, &state.backup_status, &state.port_name, &state.settings_csv_path,
          &state.memories_csv_path, &state.schedule_csv_path, &state.band.survey.csv_path, &state.band.survey.status,
          &state.cw.my_call, &state.cw.notice})
        text(*t);
    return added || g.rebuild_needed;
}

bool fonts_need_rebuild() { return glyphs().rebuild_needed; }

ImFont *font(FontFace face, float size) {
    for (;;) {
        const Loaded *best = nullptr;
        for (const Loaded &l : loaded)
            if (l.face == face && (best == nullptr || std::fabs(l.size - size) < std::fabs(best->size - size)))
                best = &l;
        if (best != nullptr) return best->font;
        if (face == FontFace::Regular) return ImGui::GetFont();
        face = plain_neighbour(face);
    }
}

} // namespace korvane
