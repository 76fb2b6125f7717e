#pragma once
// Median, 90th percentile and worst of a benchmark's samples.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace korvane::tools {

struct Spread {
    double median = 0;
    double p90 = 0;
    double worst = 0;
};

inline Spread spread(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
    };
    return {at(0.5), at(0.9), values.back()};
}

} // namespace korvane::tools
