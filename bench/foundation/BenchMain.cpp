// Entry point of bench_foundation; the benchmark files beside it only register.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
