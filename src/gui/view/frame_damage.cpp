#include "gui/view/frame_damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace korvane {

namespace {

// Far beyond any window, near enough that int conversions stay defined.
constexpr float kFar = 1.0e7f;

float bounded(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -kFar, kFar); }

// The pixels a triangle can touch. Rasterisation covers pixels whose centres fall inside, so the rounded-out
// bounds hold them all; one more pixel on each side leaves room for the rasteriser's snapping.
PixelRect triangle_bounds(const ImVec2 &a, const ImVec2 &b, const ImVec2 &c) {
    const float x0 = std::min({a.x, b.x, c.x});
    const float y0 = std::min({a.y, b.y, c.y});
    const float x1 = std::max({a.x, b.x, c.x});
    const float y1 = std::max({a.y, b.y, c.y});
    return {static_cast<int>(std::floor(bounded(x0))) - 1, static_cast<int>(std::floor(bounded(y0))) - 1,
            static_cast<int>(std::ceil(bounded(x1))) + 1, static_cast<int>(std::ceil(bounded(y1))) + 1};
}

PixelRect unite(const PixelRect &a, const PixelRect &b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool near(const PixelRect &a, const PixelRect &b, int gap) {
    return a.x0 - gap < b.x1 && b.x0 - gap < a.x1 && a.y0 - gap < b.y1 && b.y0 - gap < a.y1;
}

bool contains(const PixelRect &outer, const PixelRect &inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// The damaged area as a few disjoint rectangles: close ones are joined, and beyond the cap the two whose
// union wastes least become one.
class RectSet {
  public:
    explicit RectSet(std::size_t cap, int gap) : cap_(cap), gap_(gap) {}

    void add(PixelRect r) {
        if (r.empty()) return;
        for (const auto &e : rects_)
            if (contains(e, r)) return;
        absorb(r);
        while (rects_.size() > cap_) {
            std::size_t best_a = 0;
            std::size_t best_b = 1;
            long long best_waste = -1;
            for (std::size_t a = 0; a < rects_.size(); ++a)
                for (std::size_t b = a + 1; b < rects_.size(); ++b) {
                    const long long waste = unite(rects_[a], rects_[b]).area() - rects_[a].area() - rects_[b].area();
                    if (best_waste < 0 || waste < best_waste) {
                        best_waste = waste;
                        best_a = a;
                        best_b = b;
                    }
                }
            const PixelRect joined = unite(rects_[best_a], rects_[best_b]);
            rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(best_b));
            rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(best_a));
            absorb(joined);
        }
    }

    std::vector<PixelRect> take() { return std::move(rects_); }

  private:
    // Joins r with every rectangle near it, repeatedly, so the rectangles stay apart.
    void absorb(PixelRect r) {
        for (bool joined = true; joined;) {
            joined = false;
            for (std::size_t i = 0; i < rects_.size(); ++i)
                if (near(rects_[i], r, gap_)) {
                    r = unite(r, rects_[i]);
                    rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
                    joined = true;
                    break;
                }
        }
        rects_.push_back(r);
    }

    std::size_t cap_;
    int gap_;
    std::vector<PixelRect> rects_;
};

using List = FrameDamage::List;

bool same_list(const List &a, const List &b) {
    if (a.vertices.size() != b.vertices.size() || a.indices.size() != b.indices.size() ||
        a.commands.size() != b.commands.size())
        return false;
    for (std::size_t i = 0; i < a.commands.size(); ++i) {
        const auto &x = a.commands[i];
        const auto &y = b.commands[i];
        if (std::memcmp(&x.clip_rect, &y.clip_rect, sizeof x.clip_rect) != 0 || x.texture != y.texture ||
            x.vertex_offset != y.vertex_offset || x.index_offset != y.index_offset || x.count != y.count)
            return false;
    }
    return std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(ImDrawVert)) == 0 &&
           std::memcmp(a.indices.data(), b.indices.data(), a.indices.size() * sizeof(ImDrawIdx)) == 0;
}

// A list's triangles in drawing order, read where they lie. A triangle is its three vertices and the state
// it is drawn with (texture, scissor).
class Triangles {
  public:
    // False when an index points outside the list's vertices.
    bool view(const List &list, int framebuffer_height) {
        list_ = &list;
        first_.clear();
        scissors_.clear();
        command_of_.clear();
        count_ = 0;
        for (const auto &c : list.commands) {
            if (static_cast<std::size_t>(c.index_offset) + c.count > list.indices.size()) return false;
            for (unsigned i = 0; i < c.count; ++i)
                if (static_cast<std::size_t>(c.vertex_offset) + list.indices[c.index_offset + i] >=
                    list.vertices.size())
                    return false;
            first_.push_back(count_);
            scissors_.push_back(scissor_of(c.clip_rect, framebuffer_height));
            count_ += c.count / 3;
            command_of_.resize(count_, static_cast<std::uint32_t>(first_.size() - 1));
        }
        return true;
    }
    std::size_t size() const { return count_; }

    bool same(std::size_t i, const Triangles &other, std::size_t j) const {
        const Ref a = at(i);
        const Ref b = other.at(j);
        if (list_->commands[a.command].texture != other.list_->commands[b.command].texture ||
            scissors_[a.command] != other.scissors_[b.command])
            return false;
        for (unsigned k = 0; k < 3; ++k)
            if (std::memcmp(&vertex(a, k), &other.vertex(b, k), sizeof(ImDrawVert)) != 0) return false;
        return true;
    }

    // Equal triangles hash alike.
    std::uint64_t hash(std::size_t i) const {
        const Ref r = at(i);
        std::uint64_t h = reinterpret_cast<std::uintptr_t>(list_->commands[r.command].texture);
        const PixelRect &s = scissors_[r.command];
        const auto mix = [&h](std::uint64_t v) {
            h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            h *= 0xff51afd7ed558ccdULL;
        };
        mix(static_cast<std::uint32_t>(s.x0) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.y0)) << 32);
        mix(static_cast<std::uint32_t>(s.x1) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.y1)) << 32);
        for (unsigned k = 0; k < 3; ++k) {
            std::uint64_t words[3] = {};
            std::memcpy(words, &vertex(r, k), sizeof(ImDrawVert));
            for (const auto w : words)
                mix(w);
        }
        return h;
    }

    // The pixels the triangle can touch, within its scissor.
    PixelRect footprint(std::size_t i) const {
        const Ref r = at(i);
        return intersect(triangle_bounds(vertex(r, 0).pos, vertex(r, 1).pos, vertex(r, 2).pos), scissors_[r.command]);
    }

    // The part of the footprint that shows texture rows v0..v1: for a triangle of an upright picture (its
    // corners on two screen rows, each with one texture row), the screen rows between which those rows
    // fall; for any other triangle, all of it. Nothing when the triangle samples none of them.
    PixelRect footprint_of_rows(std::size_t i, float v0, float v1) const {
        const Ref r = at(i);
        const ImDrawVert *v[3] = {&vertex(r, 0), &vertex(r, 1), &vertex(r, 2)};
        const float tv0 = std::min({v[0]->uv.y, v[1]->uv.y, v[2]->uv.y});
        const float tv1 = std::max({v[0]->uv.y, v[1]->uv.y, v[2]->uv.y});
        if (tv1 <= v0 || tv0 >= v1) return {}; // touching at an edge samples none of them
        const PixelRect whole = footprint(i);
        const float top = std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y});
        const float bottom = std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y});
        std::optional<float> v_top;
        std::optional<float> v_bottom;
        for (const ImDrawVert *corner : v) {
            std::optional<float> &at_row = corner->pos.y == top ? v_top : v_bottom;
            if (corner->pos.y != top && corner->pos.y != bottom) return whole;
            if (at_row && *at_row != corner->uv.y) return whole;
            at_row = corner->uv.y;
        }
        if (!v_top || !v_bottom || *v_top == *v_bottom || !(bottom > top)) return whole;
        const auto y_of = [&](float tv) { return top + (tv - *v_top) / (*v_bottom - *v_top) * (bottom - top); };
        const float ya = std::clamp(y_of(v0), top, bottom);
        const float yb = std::clamp(y_of(v1), top, bottom);
        const PixelRect rows{whole.x0, static_cast<int>(std::floor(bounded(std::min(ya, yb)))) - 1, whole.x1,
                             static_cast<int>(std::ceil(bounded(std::max(ya, yb)))) + 1};
        return intersect(whole, rows);
    }

    // The triangles of one command.
    std::pair<std::size_t, std::size_t> of_command(std::size_t command) const {
        return {first_[command], first_[command] + list_->commands[command].count / 3};
    }

  private:
    struct Ref {
        std::size_t command;
        std::size_t index; // the first of its three
    };
    Ref at(std::size_t i) const {
        const std::size_t command = command_of_[i];
        return {command, list_->commands[command].index_offset + 3 * (i - first_[command])};
    }
    const ImDrawVert &vertex(const Ref &r, unsigned k) const {
        const auto &c = list_->commands[r.command];
        return list_->vertices[c.vertex_offset + list_->indices[r.index + k]];
    }

    const List *list_ = nullptr;
    std::vector<std::size_t> first_; // each command's first triangle
    std::vector<PixelRect> scissors_;
    std::vector<std::uint32_t> command_of_; // each triangle's command
    std::size_t count_ = 0;
};

// Equal triangles are paired in order; a pixel that no unpaired triangle covers sees the same triangles in
// the same order, so only the unpaired ones damage, each where it was drawn before or is drawn now.
class TriangleAlignment {
  public:
    TriangleAlignment(const Triangles &before, const Triangles &after, RectSet &damage)
        : before_(before), after_(after), damage_(damage) {}

    void run() {
        std::size_t a0 = 0;
        std::size_t a1 = before_.size();
        std::size_t b0 = 0;
        std::size_t b1 = after_.size();
        trim(a0, a1, b0, b1);
        if (small(a0, a1, b0, b1)) return in_place(a0, a1, b0, b1);
        pair_unique(a0, a1, b0, b1);
        align(a0, a1, b0, b1, kMaxDepth);
    }

  private:
    // Deep enough for the few separate changes of one frame; past it, what is left is compared in place.
    static constexpr int kMaxDepth = 12;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Few triangles damage little wherever they are: not worth a search.
    static bool small(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
        return a0 == a1 || b0 == b1 || (a1 - a0) + (b1 - b0) < 256;
    }

    // Drops the equal triangles at both ends.
    void trim(std::size_t &a0, std::size_t &a1, std::size_t &b0, std::size_t &b1) const {
        while (a0 < a1 && b0 < b1 && before_.same(a0, after_, b0)) {
            ++a0;
            ++b0;
        }
        while (a0 < a1 && b0 < b1 && before_.same(a1 - 1, after_, b1 - 1)) {
            --a1;
            --b1;
        }
    }

    // For each triangle of after_ whose hash occurs once on each side, its place in before_.
    void pair_unique(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
        const auto sorted_hashes = [](const Triangles &t, std::size_t from, std::size_t to) {
            std::vector<std::pair<std::uint64_t, std::size_t>> h;
            h.reserve(to - from);
            for (std::size_t i = from; i < to; ++i)
                h.emplace_back(t.hash(i), i);
            std::sort(h.begin(), h.end());
            return h;
        };
        const auto unique_at = [](const auto &h, std::size_t k) {
            return (k == 0 || h[k - 1].first != h[k].first) && (k + 1 == h.size() || h[k + 1].first != h[k].first);
        };
        const auto old_hashes = sorted_hashes(before_, a0, a1);
        const auto new_hashes = sorted_hashes(after_, b0, b1);
        first_ = b0;
        partner_.assign(b1 - b0, kNone);
        for (std::size_t i = 0, j = 0; i < old_hashes.size() && j < new_hashes.size();) {
            if (old_hashes[i].first < new_hashes[j].first) {
                ++i;
            } else if (new_hashes[j].first < old_hashes[i].first) {
                ++j;
            } else {
                if (unique_at(old_hashes, i) && unique_at(new_hashes, j))
                    partner_[new_hashes[j].second - first_] = old_hashes[i].second;
                ++i;
                ++j;
            }
        }
    }

    void align(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, int depth) {
        trim(a0, a1, b0, b1);
        if (depth == 0 || small(a0, a1, b0, b1)) return in_place(a0, a1, b0, b1);
        // Content that only moved in the drawing order (an item added above it) is found again through a
        // triangle that occurs once on each side, the nearest to the middle; the two halves around it are
        // aligned in turn.
        const std::size_t middle = b0 + (b1 - b0) / 2;
        for (std::size_t step = 0; step < 2 * (b1 - b0); ++step) {
            // middle, middle + 1, middle - 1, middle + 2, ...
            const std::size_t offset = (step + 1) / 2;
            if (step % 2 == 0 && offset > middle - b0) continue;
            const std::size_t j = step % 2 == 1 ? middle + offset : middle - offset;
            if (j >= b1) continue;
            const std::size_t i = partner_[j - first_];
            if (i == kNone || i < a0 || i >= a1 || !before_.same(i, after_, j)) continue;
            align(a0, i, b0, j, depth - 1);
            align(i, a1, j, b1, depth - 1);
            return;
        }
        in_place(a0, a1, b0, b1);
    }

    // Place by place: both of an unequal pair damage, as does every triangle one side has beyond the other.
    void in_place(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
        for (std::size_t k = 0; k < std::max(a1 - a0, b1 - b0); ++k) {
            const bool in_old = a0 + k < a1;
            const bool in_new = b0 + k < b1;
            if (in_old && in_new && before_.same(a0 + k, after_, b0 + k)) continue;
            if (in_old) damage_.add(before_.footprint(a0 + k));
            if (in_new) damage_.add(after_.footprint(b0 + k));
        }
    }

    const Triangles &before_;
    const Triangles &after_;
    RectSet &damage_;
    std::size_t first_ = 0;
    std::vector<std::size_t> partner_; // by place in after_, from first_
};

// Pairs the lists of two frames by their owner (window), keeping their order; unpaired lists are -1.
std::vector<int> pair_lists(const std::vector<List> &before, const std::vector<List> &after) {
    const std::size_t n = before.size();
    const std::size_t m = after.size();
    std::vector<int> partner(m, -1);
    bool same_order = n == m;
    for (std::size_t i = 0; same_order && i < n; ++i)
        same_order = before[i].owner == after[i].owner;
    if (same_order) {
        for (std::size_t i = 0; i < m; ++i)
            partner[i] = static_cast<int>(i);
        return partner;
    }
    // Longest common subsequence of the owners.
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            lcs[i][j] =
                before[i].owner == after[j].owner ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (before[i].owner == after[j].owner) {
            partner[j] = static_cast<int>(i);
            ++i;
            ++j;
        } else if (lcs[i + 1][j] >= lcs[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return partner;
}

void snapshot(const ImDrawData &frame, std::vector<List> &lists, bool &has_callback) {
    lists.resize(static_cast<std::size_t>(std::max(frame.CmdListsCount, 0)));
    for (int n = 0; n < frame.CmdListsCount; ++n) {
        const ImDrawList &source = *frame.CmdLists[n];
        List &list = lists[static_cast<std::size_t>(n)];
        list.owner = source._OwnerName != nullptr ? source._OwnerName : "";
        list.vertices.assign(source.VtxBuffer.begin(), source.VtxBuffer.end());
        list.indices.assign(source.IdxBuffer.begin(), source.IdxBuffer.end());
        list.commands.clear();
        for (const ImDrawCmd &c : source.CmdBuffer) {
            if (c.UserCallback != nullptr) has_callback = true;
            if (c.ElemCount == 0) continue;
            list.commands.push_back({c.ClipRect, c.TextureId, c.VtxOffset, c.IdxOffset, c.ElemCount});
        }
    }
}

} // namespace

PixelRect intersect(const PixelRect &a, const PixelRect &b) {
    PixelRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    return r.empty() ? PixelRect{} : r;
}

PixelRect scissor_of(const ImVec4 &clip_rect, int framebuffer_height) {
    const float min_x = bounded(clip_rect.x);
    const float min_y = bounded(clip_rect.y);
    const float max_x = bounded(clip_rect.z);
    const float max_y = bounded(clip_rect.w);
    if (max_x <= min_x || max_y <= min_y) return {};
    // The renderer's own arithmetic: glScissor(int(min x), int(height - max y), int(width), int(height)).
    const int x = static_cast<int>(min_x);
    const int width = static_cast<int>(max_x - min_x);
    const int gl_y = static_cast<int>(static_cast<float>(framebuffer_height) - max_y);
    const int height = static_cast<int>(max_y - min_y);
    PixelRect r{x, framebuffer_height - gl_y - height, x + width, framebuffer_height - gl_y};
    return r.empty() ? PixelRect{} : r;
}

Damage FrameDamage::update(const ImDrawData &frame, const std::vector<TextureChange> &changed_textures) {
    bool has_callback = false;
    snapshot(frame, spare_, has_callback);
    const ImVec2 size = frame.DisplaySize;
    // A framebuffer scale other than 1 or a callback leaves the pixels beyond what the lists say.
    const bool trusted = frame.Valid && !has_callback && frame.DisplayPos.x == 0 && frame.DisplayPos.y == 0 &&
                         frame.FramebufferScale.x == 1 && frame.FramebufferScale.y == 1;
    const bool comparable = valid_ && trusted && size.x == size_.x && size.y == size_.y;
    std::swap(previous_, spare_);
    size_ = size;
    valid_ = trusted;
    Damage damage;
    if (!comparable) {
        damage.full = true;
        return damage;
    }
    const std::vector<List> &before = spare_;
    const std::vector<List> &after = previous_;

    const int width = static_cast<int>(size.x);
    const int height = static_cast<int>(size.y);
    RectSet rects(max_rects, merge_gap);
    Triangles old_triangles;
    Triangles new_triangles;
    const auto all_of = [&](const List &list, Triangles &view) {
        if (!view.view(list, height)) return false;
        for (std::size_t i = 0; i < view.size(); ++i)
            rects.add(view.footprint(i));
        return true;
    };
    const std::vector<int> partner = pair_lists(before, after);
    std::vector<bool> paired(before.size(), false);
    for (std::size_t j = 0; j < after.size(); ++j) {
        if (partner[j] < 0) {
            if (!all_of(after[j], new_triangles)) damage.full = true;
            continue;
        }
        const List &old_list = before[static_cast<std::size_t>(partner[j])];
        paired[static_cast<std::size_t>(partner[j])] = true;
        if (same_list(old_list, after[j])) continue;
        if (!old_triangles.view(old_list, height) || !new_triangles.view(after[j], height)) {
            damage.full = true;
            continue;
        }
        TriangleAlignment(old_triangles, new_triangles, rects).run();
    }
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!paired[i] && !all_of(before[i], old_triangles)) damage.full = true;

    // Pixels of a texture updated in place change wherever they are drawn.
    const auto changed = [&](ImTextureID texture) {
        return std::any_of(changed_textures.begin(), changed_textures.end(),
                           [&](const TextureChange &c) { return c.texture == texture; });
    };
    for (const auto &list : after) {
        if (std::none_of(list.commands.begin(), list.commands.end(), [&](const auto &c) { return changed(c.texture); }))
            continue;
        if (!new_triangles.view(list, height)) {
            damage.full = true;
            break;
        }
        for (std::size_t c = 0; c < list.commands.size(); ++c) {
            const ImTextureID texture = list.commands[c].texture;
            if (!changed(texture)) continue;
            const auto [first, end] = new_triangles.of_command(c);
            for (const TextureChange &change : changed_textures) {
                if (change.texture != texture) continue;
                for (std::size_t i = first; i < end; ++i)
                    rects.add(change.v0 <= 0.0f && change.v1 >= 1.0f
                                  ? new_triangles.footprint(i)
                                  : new_triangles.footprint_of_rows(i, change.v0, change.v1));
            }
        }
    }

    if (damage.full) return damage;
    const PixelRect screen{0, 0, width, height};
    long long total = 0;
    for (const auto &r : rects.take()) {
        const PixelRect on_screen = intersect(r, screen);
        if (on_screen.empty()) continue;
        damage.rects.push_back(on_screen);
        total += on_screen.area();
    }
    // Past half the window one plain pass costs less than the clipped ones.
    if (2 * total > screen.area()) {
        damage.full = true;
        damage.rects.clear();
    }
    return damage;
}

void clip_commands(const ImDrawList &list, const std::vector<PixelRect> &rects, int framebuffer_height, RowOrder rows,
                   ImVector<ImDrawCmd> &out, const ImDrawCmd *after_callback) {
    out.resize(0);
    const auto height = static_cast<float>(framebuffer_height);
    const auto vertices = static_cast<unsigned>(list.VtxBuffer.Size);
    const auto indices = static_cast<unsigned>(list.IdxBuffer.Size);
    for (const ImDrawCmd &c : list.CmdBuffer) {
        if (c.UserCallback != nullptr) {
            out.push_back(c);
            if (after_callback != nullptr) out.push_back(*after_callback);
            continue;
        }
        const PixelRect scissor = scissor_of(c.ClipRect, framebuffer_height);
        const unsigned triangles = c.IdxOffset <= indices ? std::min(c.ElemCount, indices - c.IdxOffset) / 3 : 0;
        for (const auto &r : rects) {
            const PixelRect shared = intersect(scissor, r);
            if (shared.empty()) continue;
            ImDrawCmd clipped = c;
            if (shared != scissor) {
                // The first and the last triangle that may touch the shared pixels.
                unsigned first = triangles;
                unsigned last = 0;
                bool readable = true;
                // triangle_bounds(...) meets shared, without rounding: floor(x) - 1 < right exactly when
                // x < right + 1, and so on. A NaN meets everything.
                const float left = static_cast<float>(shared.x0 - 1);
                const float right = static_cast<float>(shared.x1 + 1);
                const float top = static_cast<float>(shared.y0 - 1);
                const float bottom = static_cast<float>(shared.y1 + 1);
                for (unsigned t = 0; t < triangles && readable; ++t) {
                    const ImDrawIdx *at = &list.IdxBuffer[static_cast<int>(c.IdxOffset + 3 * t)];
                    ImVec2 corner[3];
                    for (unsigned k = 0; k < 3 && readable; ++k) {
                        const unsigned v = c.VtxOffset + at[k];
                        readable = v < vertices;
                        if (readable) corner[k] = list.VtxBuffer[static_cast<int>(v)].pos;
                    }
                    if (!readable) break;
                    const bool apart = std::min({corner[0].x, corner[1].x, corner[2].x}) >= right ||
                                       std::max({corner[0].x, corner[1].x, corner[2].x}) <= left ||
                                       std::min({corner[0].y, corner[1].y, corner[2].y}) >= bottom ||
                                       std::max({corner[0].y, corner[1].y, corner[2].y}) <= top;
                    if (!apart) {
                        first = std::min(first, t);
                        last = t;
                    }
                }
                if (readable) {
                    if (first == triangles) continue;
                    clipped.IdxOffset = c.IdxOffset + 3 * first;
                    clipped.ElemCount = 3 * (last - first + 1);
                }
            }
            const float top = static_cast<float>(shared.y0);
            const float bottom = static_cast<float>(shared.y1);
            // The renderer's scissor starts at row height - clip bottom: turned over, it starts at the top row.
            clipped.ClipRect = rows == RowOrder::FromBottom
                                   ? ImVec4(static_cast<float>(shared.x0), top, static_cast<float>(shared.x1), bottom)
                                   : ImVec4(static_cast<float>(shared.x0), height - bottom,
                                            static_cast<float>(shared.x1), height - top);
            out.push_back(clipped);
        }
    }
}

} // namespace korvane
