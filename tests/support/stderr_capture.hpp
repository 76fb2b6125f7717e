#pragma once
// Sends the process's standard error stream into a temporary file for the capture's life, so a test can read
// what the program told a user who started it from a terminal.

#include <string>

namespace korvane::testing {

class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Everything written so far.
    std::string text() const;

  private:
    int saved_ = -1;
    int file_ = -1;
};

} // namespace korvane::testing
