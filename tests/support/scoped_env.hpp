#pragma once
// An environment variable set for a scope and put back as it was: a test points the sound libraries at a server
// or a device of its own (they read the environment when they connect or open).

#include <cstdlib>
#include <optional>
#include <string>

namespace korvane::testing {

class ScopedEnv {
  public:
    ScopedEnv(const char *name, const std::string &value) : name_(name) {
        if (const char *old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    const char *name_;
    std::optional<std::string> previous_;
};

} // namespace korvane::testing
