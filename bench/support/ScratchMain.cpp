// main() of the Google Benchmark programs that keep files in the run's scratch folder: runs the
// benchmarks the command line names, then removes the folder (Scratch.h removes it on a signal).
#include <benchmark/benchmark.h>

#include "bench/support/Scratch.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::RemoveScratch();
  return 0;
}
