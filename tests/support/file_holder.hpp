#pragma once
// Another process holding a file open, as a second program holds a serial port, until the holder ends.

#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::testing {

// A child process that opens the file and keeps it open until this object ends.
class FileHolder {
  public:
    explicit FileHolder(const std::string &path) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(release_) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(release_[1]); // so the parent's close is seen as the end
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
            char byte = fd >= 0 ? '1' : '0';
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(release_[0], &byte, 1);
            ::_exit(0);
        }
        char byte = '0';
        ::close(ready[1]); // a child that could not start leaves the read at its end
        (void)!::read(ready[0], &byte, 1);
        holding_ = pid_ > 0 && byte == '1';
        ::close(release_[0]);
        ::close(ready[0]);
    }
    ~FileHolder() {
        ::close(release_[1]);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    FileHolder(const FileHolder &) = delete;
    FileHolder &operator=(const FileHolder &) = delete;

    bool holding() const { return holding_; }

  private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool holding_ = false;
};

} // namespace korvane::testing
