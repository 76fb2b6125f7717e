#pragma once
// A fresh temporary working directory for a benchmark's memories.db, left and removed at the end.

#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace korvane::tools {

class BenchWorkDir {
  public:
    // The directory is named after the benchmark: /tmp/korvane-<name>-XXXXXX.
    explicit BenchWorkDir(const std::string &name) : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / ("korvane-" + name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~BenchWorkDir() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    BenchWorkDir(const BenchWorkDir &) = delete;
    BenchWorkDir &operator=(const BenchWorkDir &) = delete;

    // False when the directory could not be made (the working directory is then unchanged).
    bool ok() const { return !path_.empty(); }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

} // namespace korvane::tools
