// Entry point of bench_app; the benchmark files beside it only register.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
