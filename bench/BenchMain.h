#pragma once
// Every benchmark program runs from the one main in BenchMain.cpp: the usual
// report (the format --benchmark_format names), and an exit code of 1 when
// any benchmark ended with SkipWithError, so that a script or a person
// reading only the table does not take the figures of a failed run (a file
// that did not open, a peer that failed) for measured ones.
//
// A program that needs something made before its benchmarks run and kept
// until they end (an application object, a private network) says so once,
// at namespace scope:
//
//     const BenchProgramSetUp kSetUp([](int &argc, char **argv) -> std::shared_ptr<void> {
//         return std::make_shared<QCoreApplication>(argc, argv);
//     });

#include <functional>
#include <memory>

class BenchProgramSetUp
{
public:
    // Called by main with its own argc and argv (they outlive what it
    // makes) before the benchmark flags are read; what it returns is
    // released after the last benchmark. One per program.
    using Make = std::function<std::shared_ptr<void>(int &argc, char **argv)>;
    explicit BenchProgramSetUp(Make make);
};
