#pragma once
// A main for benchmark programs whose figures mean nothing once a run stops
// with an error (a file that did not open, a peer that failed): the report is
// the usual console one, and the program exits non-zero when any benchmark
// ended with SkipWithError, so that a script or a person reading only the
// table does not take the figures for measured ones.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

class ErrorNotingReporter : public benchmark::ConsoleReporter
{
public:
    // In colour on a terminal only, as the library's own report.
    ErrorNotingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.error_occurred) {
                m_failed = true;
                std::fprintf(stderr, "%s failed: %s\n", r.benchmark_name().c_str(), r.error_message.c_str());
            }
        ConsoleReporter::ReportRuns(runs);
    }
    bool Failed() const { return m_failed; }

private:
    bool m_failed = false;
};

inline int RunBenchmarksFailingOnError(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ErrorNotingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.Failed() ? 1 : 0;
}
