#pragma once

// The nearest-rank percentile the benchmarks print (share 0.5: p50, 0.95: p95, 1: the maximum);
// 0 for no values.

#include <algorithm>
#include <cmath>
#include <vector>

inline double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    if (values.empty()) {
        return 0;
    }
    const auto rank =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}
