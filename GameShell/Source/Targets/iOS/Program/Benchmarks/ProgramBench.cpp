// The program on the sample world: each case starts the release build's vodir on a fresh copy of the generated
// sample world (a home folder of its own, so no saved game is continued), plays a fixed number of scene frames and
// reads the program's own benchmark lines. The time column is the milliseconds per scene frame; the counters are
// the objects placed, the milliseconds per frame and per object, and each stage's share of the frame, the Metal
// stand-in's apart from the engine's. Arguments: 1, 10 and 100 times the sample's objects (the same types,
// spread over the realm). VODIR_BENCH_FRAMES sets the frames played (default 300).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr int kDefaultFrames = 300;
constexpr int kTimeoutSeconds = 900;

int Frames()
{
    const char* text = std::getenv("VODIR_BENCH_FRAMES");
    const int frames = text != nullptr ? std::atoi(text) : 0;
    return frames > 0 ? frames : kDefaultFrames;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What one run of the program reported.
struct Report
{
    bool ok = false;
    std::string error;
    double msPerFrame = 0;
    unsigned long long frames = 0;
    long long objects = 0;
    std::vector<std::pair<std::string, double>> shares; // stage, % of the mean frame
    std::string lines;                                   // the program's benchmark lines as it printed them
};

// "render and present" -> "render_and_present".
std::string CounterName(const std::string& stage)
{
    std::string name;
    for (char c : stage)
    {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += char(std::tolower(static_cast<unsigned char>(c)));
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

Report Failed(std::string error)
{
    Report report;
    report.error = std::move(error);
    return report;
}

Report Parse(const std::string& out)
{
    Report report;
    static const std::regex frameLine(
        R"(benchmark: (\d+) scene frames in [0-9.]+ s: [0-9.]+ frames per second, ([0-9.]+) ms per frame)");
    static const std::regex stageLine(R"(benchmark:   (.+?)\s+([0-9.]+) ms per frame\s+([0-9.]+)%)");
    static const std::regex objectsLine(R"(sample: (\d+) objects)");
    std::istringstream in(out);
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
    {
        if (std::regex_search(line, match, frameLine))
        {
            report.frames = std::stoull(match[1]);
            report.msPerFrame = std::stod(match[2]);
            report.ok = true;
        }
        else if (std::regex_search(line, match, stageLine))
            report.shares.emplace_back(match[1], std::stod(match[3]));
        else if (std::regex_search(line, match, objectsLine))
            report.objects = std::stoll(match[1]);
        if (line.rfind("benchmark:", 0) == 0)
            report.lines += line + "\n";
    }
    if (!report.ok)
        report.error = "the program printed no benchmark line";
    return report;
}

// Plays `frames` scene frames of a fresh copy of the sample world holding `scale` times its objects.
Report Play(int scale, int frames)
{
    const fs::path root = fs::path(VODIR_BENCH_SCRATCH) / ("x" + std::to_string(scale));
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root / "home");
    const fs::path world = root / "world";
    fs::copy(VODIR_SAMPLE_WORLD, world, fs::copy_options::recursive, ignored);
    if (ignored)
        return Failed("cannot copy the sample world " VODIR_SAMPLE_WORLD ": " + ignored.message());
    if (scale > 1)
        std::ofstream(world / "objectscale.txt") << scale << "\n";
    const fs::path outFile = root / "out.txt", errFile = root / "err.txt";
    const pid_t child = fork();
    if (child == 0)
    {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        setenv("HOME", (root / "home").c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CACHE_HOME");
        unsetenv("VODIR_RUNTIME_DATA_FOLDER");
        unsetenv("VODIR_METAL_COMMAND_LOG");
        std::string program = VODIR_PROGRAM, worldArg = world.string(), framesArg = std::to_string(frames);
        std::string worldOption = "--world", framesOption = "--frames";
        char* argv[] = {program.data(), worldOption.data(), worldArg.data(), framesOption.data(), framesArg.data(),
                        nullptr};
        execv(program.c_str(), argv);
        _exit(127);
    }
    if (child < 0)
        return Failed("cannot start " VODIR_PROGRAM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) != child)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return Failed("the program did not finish in " + std::to_string(kTimeoutSeconds) + " s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Report report = Parse(ReadFile(outFile));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Failed("the program ended with status " + std::to_string(status) + "; see " + errFile.string());
    if (report.ok && report.frames + 1 < unsigned(frames))
        return Failed("the program played " + std::to_string(report.frames) + " scene frames, not " +
                                 std::to_string(frames));
    return report;
}

void SampleWorld(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const int frames = Frames();
    for (auto _ : state)
    {
        const Report report = Play(scale, frames);
        if (!report.ok)
        {
            state.SkipWithError(report.error.c_str());
            return;
        }
        state.SetIterationTime(report.msPerFrame / 1000.0);
        state.counters["objects"] = double(report.objects);
        state.counters["ms/frame"] = report.msPerFrame;
        if (report.objects > 0)
            state.counters["us/object"] = 1000.0 * report.msPerFrame / double(report.objects);
        for (const auto& [stage, share] : report.shares)
            state.counters[CounterName(stage) + "%"] = share;
        std::fprintf(stderr, "sample world x%d (%lld objects):\n%s", scale, report.objects, report.lines.c_str());
    }
}
BENCHMARK(SampleWorld)->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
