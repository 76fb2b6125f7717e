#include "gui/shell/window_shell.hpp"

int main() { return korvane::run_panel(); }
