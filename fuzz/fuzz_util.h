#pragma once
// What every fuzz target shares: a failed check aborts with its reason, so libFuzzer keeps the
// input that broke it.
#include <cstdio>
#include <cstdlib>

#define KORAV_CHECK(cond)                                                                  \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)
