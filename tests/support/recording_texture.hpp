#pragma once
// Stands in for the window shell's waterfall texture in headless frames: keeps what was filled and every
// row update, in order, installed for as long as it lives.

#include <cstdint>
#include <utility>
#include <vector>

#include "gui/view/waterfall_texture.hpp"

namespace korvane::testing {

class RecordingTexture final : public WaterfallTexture {
  public:
    struct Fill {
        int width;
        int height;
        std::vector<ImU32> texels;
    };
    struct Row {
        int row;
        std::vector<ImU32> texels;
    };

    RecordingTexture() { use_waterfall_texture(this); }
    ~RecordingTexture() override { use_waterfall_texture(nullptr); }
    RecordingTexture(const RecordingTexture &) = delete;
    RecordingTexture &operator=(const RecordingTexture &) = delete;

    void fill(int width, int height, std::span<const ImU32> texels) override {
        fills.push_back({width, height, {texels.begin(), texels.end()}});
    }
    void update_row(int row, std::span<const ImU32> texels) override {
        rows.push_back({row, {texels.begin(), texels.end()}});
    }
    ImTextureID id() const override { return fills.empty() ? nullptr : reinterpret_cast<ImTextureID>(kId); }

    static constexpr std::uintptr_t kId = 0x5C09E;
    std::vector<Fill> fills;
    std::vector<Row> rows;
};

} // namespace korvane::testing
