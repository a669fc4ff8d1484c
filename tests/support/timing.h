#pragma once

// Timing for benchmarks, which print figures and assert nothing.

#include <algorithm>
#include <chrono>
#include <vector>

namespace vorn::test {

/// How long one run of `call` takes, in microseconds.
template <class Call>
double microsecondsOf(Call&& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

/// The median of `samples` (which it reorders).
inline double medianOf(std::vector<double>& samples) {
  const auto middle = samples.begin() + static_cast<long>(samples.size() / 2);
  std::nth_element(samples.begin(), middle, samples.end());
  return *middle;
}

}  // namespace vorn::test
