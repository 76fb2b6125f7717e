#include "gui/view/fonts.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

constexpr std::array kSizes{10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 22.0f, 36.0f};
constexpr std::size_t kFaceCount = 3;

std::array<std::array<ImFont *, kSizes.size()>, kFaceCount> loaded{};

// Text ranges: Latin with accents, Greek, punctuation, arrows, mathematical operators, box and
// geometric shapes, miscellaneous symbols and dingbats, and the emoji variation selector.
const ImWchar kTextRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100,
                               0x214F, 0x2190, 0x23FF, 0x2500, 0x27BF, 0xFE00, 0xFE0F, 0};
// Taken from Symbola where DejaVu has nothing: the ranges above plus the pictographs that category
// headings and buttons use (📻 🔴 📥 🔍 🗑 and their neighbours).
const ImWchar kSymbolRanges[] = {0x2100, 0x214F,  0x2190,  0x23FF,  0x2500,  0x27BF, 0xFE00,
                                 0xFE0F, 0x1F300, 0x1F5FF, 0x1F680, 0x1F6FF, 0};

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

const char *face_file(FontFace face) {
    switch (face) {
    case FontFace::Bold: return "DejaVuSans-Bold.ttf";
    case FontFace::Mono: return "DejaVuSansMono.ttf";
    case FontFace::Regular: break;
    }
    return "DejaVuSans.ttf";
}

} // namespace

void load_fonts(ImGuiIO &io) {
    load_fonts(*io.Fonts);
    io.FontDefault = font(FontFace::Regular, kDefaultFontSize);
}

void load_fonts(ImFontAtlas &atlas) {
    ImFontAtlas *fonts = &atlas;
    fonts->Clear();
    const auto symbola = find_font("Symbola_hint.ttf");
    if (!symbola)
        std::fprintf(stderr,
                     "korvane: police Symbola_hint.ttf introuvable (paquet fonts-symbola), symboles remplacés\n");
    ImFont *fallback = nullptr;
    // Regular at the default size comes first: it becomes ImGui's default font.
    const std::array faces{FontFace::Regular, FontFace::Bold, FontFace::Mono};
    for (const FontFace face : faces) {
        const auto path = find_font(face_file(face));
        if (!path)
            std::fprintf(stderr,
                         "korvane: police %s introuvable (paquet fonts-dejavu-core), police de secours utilisée\n",
                         face_file(face));
        for (std::size_t i = 0; i < kSizes.size(); ++i) {
            ImFont *f = nullptr;
            if (path) {
                ImFontConfig config;
                config.OversampleH = 1;
                f = fonts->AddFontFromFileTTF(path->c_str(), kSizes[i], &config, kTextRanges);
                if (f != nullptr && symbola) {
                    ImFontConfig merge;
                    merge.MergeMode = true;
                    merge.OversampleH = 1;
                    fonts->AddFontFromFileTTF(symbola->c_str(), kSizes[i], &merge, kSymbolRanges);
                }
            }
            if (f == nullptr) {
                if (fallback == nullptr) fallback = fonts->AddFontDefault();
                f = fallback;
            }
            loaded[static_cast<std::size_t>(face)][i] = f;
        }
    }
}

ImFont *font(FontFace face, float size) {
    const auto &row = loaded[static_cast<std::size_t>(face)];
    std::size_t best = 0;
    for (std::size_t i = 1; i < kSizes.size(); ++i)
        if (std::fabs(kSizes[i] - size) < std::fabs(kSizes[best] - size)) best = i;
    ImFont *f = row[best];
    return f != nullptr ? f : ImGui::GetFont();
}

} // namespace korvane
