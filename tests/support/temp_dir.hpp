#pragma once
// A fresh temporary directory that becomes the working directory for the test's life, so the
// program's relative files (memories.db, info.txt) land in it.

#include <filesystem>
#include <string>

namespace korvane::testing {

class TempWorkDir {
  public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir &) = delete;
    TempWorkDir &operator=(const TempWorkDir &) = delete;

    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// The whole content of a file, byte for byte (empty when it cannot be read).
std::string file_bytes(const std::filesystem::path &path);

} // namespace korvane::testing
