#include "app/command_line.hpp"
#include "gui/shell/window_shell.hpp"
#include "wiring/serve_loop.hpp"

int main(int argc, char **argv) {
    const auto command = korvane::read_command_line(argc, argv);
    // Without a window, nothing of the window system is touched: no display is needed.
    if (command.serve && command.action == korvane::StartAction::Run) return korvane::run_serve(command);
    return korvane::run_panel(command);
}
