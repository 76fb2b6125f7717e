#include "stations/schedule_download.hpp"

#include <thread>

#include "database/schedule_import.hpp"

namespace korvane {

void start_schedule_download(AppState &state) { start_schedule_download(state, default_schedule_url()); }

void start_schedule_download(AppState &state, std::string url) {
    // One download per run: the button is gone once the channel exists.
    if (state.schedule_status_receiver) return;
    auto [sender, receiver] = make_channel<std::string>();
    state.schedule_status_receiver = std::move(receiver);
    std::thread([status = std::move(sender), redraw = state.redraw, address = std::move(url)] {
        download_schedule(status, redraw, address);
    }).detach();
}

} // namespace korvane
