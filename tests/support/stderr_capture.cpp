/*
 * Sends file descriptor 2 into an unlinked temporary file for the object's lifetime and reads it
 * back on demand. Both the constructor and the destructor flush the C++ and C streams before
 * switching descriptors, so buffered text lands on the side it was written for.
 */
#include "support/stderr_capture.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace korvane::testing {

StderrCapture::StderrCapture() {
    char path[] = "/tmp/korvane-stderr-XXXXXX";
    file_ = mkstemp(path);
    if (file_ < 0) throw std::runtime_error("mkstemp failed");
    // The file is unlinked at once: the open descriptor keeps it alive, and it disappears when
    // closed.
    unlink(path);
    std::cerr.flush();
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
    std::cerr.flush();
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(file_);
}

std::string StderrCapture::text() const {
    std::cerr.flush();
    std::fflush(stderr);
    std::string out;
    char buffer[4096];
    for (off_t offset = 0;;) {
        // pread reads from explicit offsets and leaves the file offset unchanged, so stderr writes
        // keep appending while text() collects everything written so far.
        const ssize_t n = pread(file_, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return out;
}

} // namespace korvane::testing
