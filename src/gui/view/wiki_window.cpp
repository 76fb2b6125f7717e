/*
 * Draws the contents of the window that shows the application's info text: the text, wrapped and
 * scrolled in a child region sized to the text's measured height, then a button that reloads it
 * through reload_wiki, and beside it a hint in smaller type on where the text is edited.
 */
#include <algorithm>

#include "app/app_state.hpp"
#include "app/wiki_text.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"

namespace korvane {

void draw_wiki_window_contents(AppState &state) {
    // The text scrolls inside at most 350 points so the button row below always stays visible.
    const float line = font(FontFace::Regular, 13.0f)->FontSize;
    // The scrollbar's width is taken off so the text is measured at the narrower width it wraps to
    // once the child shows a scrollbar.
    const float wrap_width = ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ScrollbarSize;
    const ImVec2 text_size = font(FontFace::Regular, 13.0f)
                                 ->CalcTextSizeA(line, FLT_MAX, wrap_width, state.wiki_text.c_str(),
                                                 state.wiki_text.c_str() + state.wiki_text.size());
    // The child's padding above and below is added, so a short text gets a child just its own
    // height.
    const float height = std::min(350.0f, text_size.y + 2 * ImGui::GetStyle().WindowPadding.y);
    ImGui::BeginChild("##wiki_text", ImVec2(0, height), false);
    {
        ScopedFont text_font(FontFace::Regular, 13.0f);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(state.wiki_text.c_str(), state.wiki_text.c_str() + state.wiki_text.size());
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::Button("Recharger info.txt")) reload_wiki(state);
    ImGui::SameLine();
    ScopedFont hint_font(FontFace::Regular, 11.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(rgb_vec(160, 160, 160),
                       "(Modifiez le fichier \"info.txt\" de l'application pour éditer ce texte)");
}

} // namespace korvane
