#pragma once
// The benchmarks' short mode: KORAV_BENCH_SHORT=1 (CI runs every benchmark once this way, with a
// small --benchmark_min_time) shrinks sizes and windows so each run proves only that it still runs.
#include <algorithm>
#include <cstdlib>
#include <string>

namespace bench_curto {

inline bool Curto() {
    const char* curto = std::getenv("KORAV_BENCH_SHORT");
    return curto && std::string(curto) == "1";
}

// n, or a hundredth of it (at least 1) in the short mode.
inline long Tamanho(long n) {
    return Curto() ? std::max(1L, n / 100) : n;
}

}  // namespace bench_curto
