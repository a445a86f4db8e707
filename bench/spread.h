#pragma once

#include <algorithm>
#include <vector>

/// The median of a benchmark's runs and the middle half around it.
struct Spread {
    double median, low, high;
};

inline Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values[n / 4], values[std::min(n - 1, 3 * n / 4)]};
}
