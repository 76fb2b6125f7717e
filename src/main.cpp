#include "app/command_line.hpp"
#include "gui/shell/window_shell.hpp"

int main(int argc, char **argv) { return korvane::run_panel(korvane::read_command_line(argc, argv)); }
