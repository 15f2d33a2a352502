// The main of every benchmark program (see BenchMain.h).
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

BenchProgramSetUp::Make &TheSetUp()
{
    static BenchProgramSetUp::Make make;
    return make;
}

// Passes everything on to the report the flags chose and notes every
// benchmark that ended with an error.
class ErrorNotingReporter : public benchmark::BenchmarkReporter
{
public:
    explicit ErrorNotingReporter(std::unique_ptr<benchmark::BenchmarkReporter> report) : m_report(std::move(report))
    {
    }
    bool ReportContext(const Context &context) override { return m_report->ReportContext(context); }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.error_occurred) {
                m_failed = true;
                std::fprintf(stderr, "%s failed: %s\n", r.benchmark_name().c_str(), r.error_message.c_str());
            }
        m_report->ReportRuns(runs);
    }
    void Finalize() override { m_report->Finalize(); }
    bool Failed() const { return m_failed; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> m_report;
    bool m_failed = false;
};

// The value of "--<name>=<value>" in argv ("" for a bare "--<name>"), or
// absent. Read before the library takes its flags out of argv.
std::string FlagValue(int argc, char **argv, const char *name, const char *absent)
{
    const std::string flag = std::string("--") + name;
    std::string value = absent;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == flag)
            value.clear();
        else if (std::strncmp(argv[i], (flag + "=").c_str(), flag.size() + 1) == 0)
            value = argv[i] + flag.size() + 1;
    }
    return value;
}

bool FlagTrue(const std::string &v)
{
    return v.empty() || v == "true" || v == "yes" || v == "on" || v == "1" || v == "t" || v == "y";
}

// The report the library itself would show for these flags: console (in
// colour on a terminal, unless told otherwise) or JSON. Null for a format
// not offered here.
std::unique_ptr<benchmark::BenchmarkReporter> DisplayReport(int argc, char **argv)
{
    const std::string format = FlagValue(argc, argv, "benchmark_format", "console");
    if (format == "json")
        return std::make_unique<benchmark::JSONReporter>();
    if (format != "console")
        return nullptr;
    const std::string color = FlagValue(argc, argv, "benchmark_color", "auto");
    const bool inColor = color == "auto" ? isatty(fileno(stdout)) != 0 : FlagTrue(color);
    const bool tabular = FlagTrue(FlagValue(argc, argv, "benchmark_counters_tabular", "false"));
    int options = benchmark::ConsoleReporter::OO_None;
    if (inColor)
        options |= benchmark::ConsoleReporter::OO_Color;
    if (tabular)
        options |= benchmark::ConsoleReporter::OO_Tabular;
    return std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OutputOptions(options));
}

} // namespace

BenchProgramSetUp::BenchProgramSetUp(Make make)
{
    TheSetUp() = std::move(make);
}

int main(int argc, char **argv)
{
    std::shared_ptr<void> made = TheSetUp() ? TheSetUp()(argc, argv) : nullptr;
    std::unique_ptr<benchmark::BenchmarkReporter> report = DisplayReport(argc, argv);
    if (!report) {
        std::fprintf(stderr, "%s: only the console and json formats are offered\n", argv[0]);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ErrorNotingReporter reporter(std::move(report));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.Failed() ? 1 : 0;
}
