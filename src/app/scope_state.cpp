#include "app/scope_state.hpp"

namespace korvane {

void ScopeHistory::push(const ScopeLine &line) {
    if (lines_.empty()) lines_.reserve(capacity); // one allocation, taken only once a stream runs
    if (lines_.size() < capacity)
        lines_.push_back(line);
    else
        lines_[total_ % capacity] = line;
    ++total_;
}

const ScopeLine *ScopeHistory::line(std::uint64_t n) const {
    if (n >= total_ || total_ - n > lines_.size()) return nullptr;
    return &lines_[n % capacity];
}

} // namespace korvane
