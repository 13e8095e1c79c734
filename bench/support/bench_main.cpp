/*
 * Entry point of each benchmark program; it runs the benchmarks through RunBenchmarks.
 */
#include "whole_csv_reporter.h"

int main(int argc, char** argv) { return ovx::bench::RunBenchmarks(argc, argv); }
