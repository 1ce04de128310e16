#pragma once
// Every benchmark of the game reports its figures as ratios to a baseline measured in the same run,
// so the numbers mean the same on a fast and a slow machine. CPU time by default: the build machines
// are shared, and wall time there mostly measures the other jobs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vx::bench {

struct TRatioOptions {
  // The baseline's benchmark name. Empty: each figure is compared with the latest run before it
  // whose name contains "Baseline", so one program can hold several groups.
  std::string Baseline;
  std::string Title = "Ratio to the baseline of the same run";
  bool RealTime = false;
};

struct TRatioFigure {
  std::string Name;
  double CpuTime = 0;   // per iteration, in the benchmark's time unit
  double RealTime = 0;
};

class TRatioReporter : public benchmark::ConsoleReporter {
public:
  explicit TRatioReporter(TRatioOptions AOptions) : Options(std::move(AOptions)) {}

  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& R : Runs)
      if (R.run_type == Run::RT_Iteration && !R.error_occurred && R.iterations > 0)
        Figures.push_back({R.benchmark_name(), R.GetAdjustedCPUTime(), R.GetAdjustedRealTime()});
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%s (%s time):\n", Options.Title.c_str(), Options.RealTime ? "real" : "CPU");
    const TRatioFigure* Base = Options.Baseline.empty() ? nullptr : Find(Options.Baseline);
    for (const TRatioFigure& F : Figures) {
      if (Options.Baseline.empty() && F.Name.find("Baseline") != std::string::npos) {
        Base = &F;
        continue;
      }
      if (!Base || &F == Base || Time(*Base) <= 0) continue;
      std::printf("  %-40s %8.2f x %s\n", F.Name.c_str(), Time(F) / Time(*Base), Base->Name.c_str());
    }
  }

  const TRatioFigure* Find(const std::string& Name) const {
    for (const TRatioFigure& F : Figures)
      if (F.Name == Name) return &F;
    return nullptr;
  }

  const std::vector<TRatioFigure>& All() const { return Figures; }

private:
  double Time(const TRatioFigure& F) const { return Options.RealTime ? F.RealTime : F.CpuTime; }

  TRatioOptions Options;
  std::vector<TRatioFigure> Figures;
};

// The body of a benchmark program's main: runs what the command line asks, prints the ratios,
// then hands the figures to After for anything the program reports besides.
inline int RunWithRatios(int argc, char** argv, TRatioOptions Options,
                         const std::function<void(const TRatioReporter&)>& After = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter Reporter(std::move(Options));
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  if (After) After(Reporter);
  benchmark::Shutdown();
  return 0;
}

} // namespace vx::bench
