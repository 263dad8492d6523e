// One whole settings cycle (load, ten lookups, one write, save) on a file of 10,000 entries,
// for our store and for QSettings in IniFormat on the same file, in the same run.
#include "settings/InfFiles.h"
#include "settings/Util.h"

#include <QSettings>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

constexpr int Sections = 100;
constexpr int EntriesPerSection = 100;

// Both are set by main before the benchmarks run, and FreshCopy reads them in every iteration.
std::string Folder;
std::string Original;

// Puts [Default], the section that the QSettings cycle reads, at index 50, in the middle of the
// file. Values run on across sections, so Key9 there holds "value number 5009".
std::string MakeImage() {
    std::string S;
    for (int Sec = 0; Sec < Sections; ++Sec) {
        S += Sec == Sections / 2 ? "[Default]\r\n" : "[Section" + std::to_string(Sec) + "]\r\n";
        for (int E = 0; E < EntriesPerSection; ++E)
            S += "Key" + std::to_string(E) + "=value number " + std::to_string(Sec * EntriesPerSection + E) +
                 "\r\n";
        S += "\r\n";
    }
    return S;
}

// Each iteration works on a fresh copy, so neither side can answer from a cache.
std::string FreshCopy(int64_t I) {
    const std::string Path = Folder + "/cycle" + std::to_string(I) + ".ini";
    // The temporary stream closes at the end of this statement, so the copy is complete on disk
    // before its path is returned.
    std::ofstream(Path, std::ios::binary) << Original;
    return Path;
}

// Making and removing the copy fall outside the timed part. The ten lookups step by 9, from Key0
// to Key81, and all of them exist.
void BM_InfFilesCycle(benchmark::State& State) {
    int64_t I = 0;
    for (auto _ : State) {
        State.PauseTiming();
        const std::string Path = FreshCopy(I++);
        State.ResumeTiming();
        vexo::OpenInf(Path);
        for (int K = 0; K < 10; ++K)
            benchmark::DoNotOptimize(
                vexo::ReadInfString(vexo::DefaultSection, "Key" + std::to_string(K * 9), ""));
        vexo::WriteInfInteger(vexo::DefaultSection, "MainFormTop", static_cast<int32_t>(I));
        // Closing stays inside the timed part so that the store's cycle counts its save, as sync
        // does for QSettings.
        vexo::CloseInf();
        State.PauseTiming();
        std::remove(Path.c_str());
        State.ResumeTiming();
    }
}

void BM_QSettingsCycle(benchmark::State& State) {
    int64_t I = 0;
    for (auto _ : State) {
        State.PauseTiming();
        const std::string Path = FreshCopy(I++);
        State.ResumeTiming();
        {
            // The inner block destroys S while the clock still runs and before the file is
            // removed, so its clean-up is counted too.
            QSettings S(QString::fromStdString(Path), QSettings::IniFormat);
            for (int K = 0; K < 10; ++K)
                benchmark::DoNotOptimize(S.value("Default/Key" + QString::number(K * 9)));
            S.setValue("Default/MainFormTop", static_cast<qint64>(I));
            S.sync();
        }
        State.PauseTiming();
        std::remove(Path.c_str());
        State.ResumeTiming();
    }
}

BENCHMARK(BM_InfFilesCycle)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_QSettingsCycle)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps each benchmark's median of its five repetitions, in the microseconds set at
    // registration, then lets the base class print its usual table.
    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& R : Runs)
            if (R.aggregate_name == "median")
                Medians[R.run_name.function_name] = R.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(Runs);
    }
    std::map<std::string, double> Medians;
};

} // namespace

int main(int argc, char** argv) {
    char Tmpl[] = "/tmp/vexo-bench-XXXXXX";
    if (!mkdtemp(Tmpl))
        return 1;
    Folder = Tmpl;
    Original = MakeImage();
    benchmark::Initialize(&argc, argv);
    RatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    // A benchmark left out by a filter has no median, and operator[] then gives 0, which skips the
    // ratio below. With 400 us against 500 us the ratio is 0.80, within the target.
    const double Ours = Reporter.Medians["BM_InfFilesCycle"];
    const double Theirs = Reporter.Medians["BM_QSettingsCycle"];
    if (Ours > 0 && Theirs > 0)
        std::printf(
            "\nmedian cycle: store %.1f us, QSettings %.1f us, ratio store/QSettings %.2f (target <= 1.00)\n",
            Ours, Theirs, Ours / Theirs);
    std::filesystem::remove_all(Folder);
    return 0;
}
