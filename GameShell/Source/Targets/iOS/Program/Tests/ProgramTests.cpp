// The whole program on the sample world: each case starts the real program (the build's vodir) on a copy of
// the generated sample world, with a home folder of its own, and judges the run from its exit code, its
// output, its log and the files it wrote.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ProgramTests
{

namespace fs = std::filesystem;

struct RunResult
{
    int exitCode = -1; // the exit status, or 128 + the signal that ended it
    std::string out, err;
    bool timedOut = false;
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Sanitizer reports end up on standard error.
bool SanitizerReported(const std::string& err)
{
    return Holds(err, "ERROR: AddressSanitizer") || Holds(err, "ERROR: LeakSanitizer") ||
           Holds(err, "runtime error:") || Holds(err, "WARNING: ThreadSanitizer");
}

class ProgramRun : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = fs::path(VODIR_TEST_SCRATCH) / (std::string(info->test_suite_name()) + "." + info->name());
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
        fs::create_directories(m_root / "home");
    }

    // A copy of the sample world to play (and to break).
    fs::path CopyWorld()
    {
        const fs::path world = m_root / "world";
        fs::copy(VODIR_SAMPLE_WORLD, world, fs::copy_options::recursive);
        return world;
    }

    // A fresh copy of the world, changed by `breakWorld`, and an empty home: a first start, also after a run
    // that was ended by force (which the next start would otherwise report as a crash).
    fs::path FreshBrokenWorld(const std::function<void(const fs::path&)>& breakWorld)
    {
        std::error_code ignored;
        fs::remove_all(m_root / "world", ignored);
        fs::remove_all(m_root / "home", ignored);
        fs::create_directories(m_root / "home");
        const fs::path world = CopyWorld();
        breakWorld(world);
        return world;
    }

    // Runs the program with the arguments; `during` runs once the child's output holds `waitFor`.
    RunResult Start(const std::vector<std::string>& args, int timeoutSeconds = 900, const std::string& waitFor = "",
              const std::function<void(pid_t)>& during = nullptr)
    {
        const fs::path outFile = m_root / ("out" + std::to_string(m_runs) + ".txt");
        const fs::path errFile = m_root / ("err" + std::to_string(m_runs) + ".txt");
        ++m_runs;
        const pid_t child = fork();
        if (child == 0)
        {
            const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            setenv("HOME", (m_root / "home").c_str(), 1);
            unsetenv("XDG_DATA_HOME");
            unsetenv("XDG_CONFIG_HOME");
            unsetenv("XDG_CACHE_HOME");
            unsetenv("VODIR_RUNTIME_DATA_FOLDER");
            // System libraries' own process-long allocations are no leak of the program.
            const std::string lsan = std::string("suppressions=") + VODIR_LSAN_SUPPRESSIONS;
            setenv("LSAN_OPTIONS", lsan.c_str(), 1);
            const std::string tsan = std::string("suppressions=") + VODIR_TSAN_SUPPRESSIONS;
            setenv("TSAN_OPTIONS", tsan.c_str(), 1);
            // The Metal stand-in writes the commands it ran here.
            setenv("VODIR_METAL_COMMAND_LOG", (m_root / ("metal" + std::to_string(m_runs - 1) + ".txt")).c_str(), 1);
            std::vector<char*> argv;
            std::string program = VODIR_PROGRAM;
            argv.push_back(program.data());
            std::vector<std::string> copies = args;
            for (std::string& arg : copies)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        RunResult run;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        bool signalled = during == nullptr;
        int status = 0;
        for (;;)
        {
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child)
                break;
            if (!signalled && Holds(ReadFile(outFile), waitFor))
            {
                during(child);
                signalled = true;
            }
            if (std::chrono::steady_clock::now() > deadline)
            {
                run.timedOut = true;
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadFile(outFile);
        run.err = ReadFile(errFile);
        return run;
    }

    // The newest file the program wrote (below the home folder or the played data folder) whose name ends
    // with the suffix.
    std::optional<fs::path> FindWritten(const std::string& suffix) const
    {
        std::optional<fs::path> found;
        fs::file_time_type newest{};
        for (const auto& entry : fs::recursive_directory_iterator(m_root))
        {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || name.size() < suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            if (!found || entry.last_write_time() > newest)
            {
                found = entry.path();
                newest = entry.last_write_time();
            }
        }
        return found;
    }

    std::string Log() const
    {
        const std::optional<fs::path> log = FindWritten(".log");
        return log ? ReadFile(*log) : std::string();
    }

    static std::string Describe(const RunResult& run)
    {
        return "exit " + std::to_string(run.exitCode) + (run.timedOut ? " (timed out)" : "") + "\n--- stdout\n" +
               run.out + "\n--- stderr\n" + run.err;
    }

    fs::path m_root;
    int m_runs = 0;
};

// The width and height of a PNG file, or nothing when it is none.
std::optional<std::pair<uint32_t, uint32_t>> PngSize(const fs::path& path)
{
    const std::string bytes = ReadFile(path);
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 24 || bytes.compare(0, 8, kSignature, 8) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    auto big = [&bytes](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    return std::pair{big(16), big(20)};
}

TEST_F(ProgramRun, HelpVersionAndUnknownOptions)
{
    const RunResult help = Start({"--help"}, 60);
    EXPECT_EQ(help.exitCode, 0) << Describe(help);
    for (const char* part : {"Usage:", "--world DIR", "--frames N", "--seconds S", "--version",
                             "~/.local/share/vodir/Documents", "VODIR_RUNTIME_DATA_FOLDER", "lower-case"})
        EXPECT_TRUE(Holds(help.out, part)) << part << "\n" << Describe(help);

    const RunResult version = Start({"--version"}, 60);
    EXPECT_EQ(version.exitCode, 0) << Describe(version);
    EXPECT_TRUE(Holds(version.out, VODIR_VERSION_TEXT)) << Describe(version);

    const RunResult bogus = Start({"--bogus"}, 60);
    EXPECT_EQ(bogus.exitCode, 2) << Describe(bogus);
    EXPECT_TRUE(Holds(bogus.err, "unknown option '--bogus'")) << Describe(bogus);
    EXPECT_TRUE(bogus.out.empty()) << Describe(bogus);

    const RunResult noFrames = Start({"--frames", "none"}, 60);
    EXPECT_EQ(noFrames.exitCode, 2) << Describe(noFrames);
    EXPECT_TRUE(Holds(noFrames.err, "--frames")) << Describe(noFrames);
    const RunResult noWorld = Start({"--world", (m_root / "absent").string()}, 60);
    EXPECT_EQ(noWorld.exitCode, 2) << Describe(noWorld);
    EXPECT_TRUE(Holds(noWorld.err, "absent")) << Describe(noWorld);
}

// Lines of the scripts' object report ("sample: object <class> <x> <y> <z>"), in order.
std::vector<std::string> ObjectLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("sample: object ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// The game time a line "sample: <prefix> <number>..." reports; -1 without one.
long long ReportedNumber(const std::string& out, const std::string& prefix)
{
    const size_t at = out.find("sample: " + prefix);
    if (at == std::string::npos)
        return -1;
    return std::atoll(out.c_str() + at + 8 + prefix.size());
}

// One draw of the Metal stand-in's command log: its fragment textures' sizes.
struct Draw
{
    std::vector<std::string> textures; // "WxH"

    bool HasTexture(const std::string& size) const
    {
        return std::find(textures.begin(), textures.end(), size) != textures.end();
    }
};

// The draws of one frame: the commands up to the frame's present, a blit of the whole screen.
using Frame = std::vector<Draw>;

std::vector<Frame> Frames(const std::string& commands)
{
    std::vector<Frame> frames(1);
    std::istringstream lines(commands);
    for (std::string line; std::getline(lines, line);)
    {
        if (!Holds(line, " draw-indexed ") && !Holds(line, " draw "))
            continue;
        if (Holds(line, "fs=VODIR_blit_linear_nonpreserved_alpha_fs"))
        {
            frames.emplace_back();
            continue;
        }
        Draw draw;
        for (int t = 0;; ++t)
        {
            const std::string key = " t" + std::to_string(t) + "=";
            const size_t at = line.find(key);
            if (at == std::string::npos)
                break;
            const size_t from = at + key.size();
            draw.textures.push_back(line.substr(from, line.find(' ', from) - from));
        }
        frames.back().push_back(draw);
    }
    return frames;
}

// The kinds of content a scene frame draws and how each is told from the others in the command log: each
// draws with its own effect, which binds its image, and every image of the sample world has a size of its own
// (see the generator).
struct DrawKind
{
    std::string name, how;
    std::function<bool(const Frame&)> drawn;
};

bool AnyDraw(const Frame& frame, const std::function<bool(const Draw&)>& is)
{
    return std::any_of(frame.begin(), frame.end(), is);
}

const std::vector<DrawKind>& DrawKinds()
{
    static const std::vector<DrawKind> kinds = {
        {"terrain", "an image of the terrain types, 64x64",
         [](const Frame& f) { return AnyDraw(f, [](const Draw& d) { return d.HasTexture("64x64"); }); }},
        {"water", "the water's bump image, 32x32",
         [](const Frame& f) { return AnyDraw(f, [](const Draw& d) { return d.HasTexture("32x32"); }); }},
        {"static mesh", "an object's image: the house's 16x16, the tower's 8x8 or the tree's 4x4",
         [](const Frame& f) {
             return AnyDraw(f, [](const Draw& d) {
                 return d.HasTexture("16x16") || d.HasTexture("8x8") || d.HasTexture("4x4");
             });
         }},
        {"animated model", "the walker's image, 24x24",
         [](const Frame& f) { return AnyDraw(f, [](const Draw& d) { return d.HasTexture("24x24"); }); }},
        {"particles", "the fountain's spark image, 12x12",
         [](const Frame& f) { return AnyDraw(f, [](const Draw& d) { return d.HasTexture("12x12"); }); }},
        {"UI", "the page's emblem, 48x48",
         [](const Frame& f) { return AnyDraw(f, [](const Draw& d) { return d.HasTexture("48x48"); }); }},
    };
    return kinds;
}

// The render passes of the command log in order, each with the fragment textures ("WxH") of its draws.
std::vector<std::vector<Draw>> Passes(const std::string& commands)
{
    std::vector<std::vector<Draw>> passes;
    std::istringstream lines(commands);
    for (std::string line; std::getline(lines, line);)
    {
        if (Holds(line, " pass "))
            passes.emplace_back();
        if (passes.empty() || (!Holds(line, " draw-indexed ") && !Holds(line, " draw ")))
            continue;
        Draw draw;
        for (int t = 0;; ++t)
        {
            const std::string key = " t" + std::to_string(t) + "=";
            const size_t at = line.find(key);
            if (at == std::string::npos)
                break;
            const size_t from = at + key.size();
            draw.textures.push_back(line.substr(from, line.find(' ', from) - from));
        }
        passes.back().push_back(draw);
    }
    return passes;
}

// The transforms a draw without a vertex shader is placed with, as the stand-in's log shows its inline vertex
// constants: registers 0-3 world x view and 4-7 projection, each register one column of its matrix.
struct Placement
{
    std::string texture;        // the draw's first fragment texture, "WxH"
    float worldView[4][4] = {}; // row-major
    float projection[4][4] = {};
};

// The scene passes of the command log (those that draw one of the objects' images), each with the placements of
// its terrain and object draws.
std::vector<std::vector<Placement>> ScenePlacements(const std::string& commands)
{
    std::vector<std::vector<Placement>> passes;
    bool objects = false;
    std::istringstream lines(commands);
    for (std::string line; std::getline(lines, line);)
    {
        if (Holds(line, " pass "))
        {
            if (!objects && !passes.empty())
                passes.pop_back();
            passes.emplace_back();
            objects = false;
            continue;
        }
        const size_t texture = line.find(" t0=");
        const size_t constants = line.find(" vc");
        if (passes.empty() || !Holds(line, " vs=vertex_main ") || texture == std::string::npos ||
            constants == std::string::npos)
            continue;
        Placement p;
        p.texture = line.substr(texture + 4, line.find(' ', texture + 4) - texture - 4);
        if (p.texture != "64x64" && p.texture != "16x16" && p.texture != "8x8" && p.texture != "4x4")
            continue;
        objects = objects || p.texture != "64x64";
        std::vector<float> values;
        const size_t from = line.find('=', constants) + 1;
        std::istringstream list(line.substr(from, line.find(' ', from) - from));
        for (std::string value; std::getline(list, value, ',');)
            values.push_back(std::stof(value));
        if (values.size() != 32)
            continue;
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row)
            {
                p.worldView[row][column] = values[size_t(column * 4 + row)];
                p.projection[row][column] = values[size_t(16 + column * 4 + row)];
            }
        passes.back().push_back(p);
    }
    if (!objects && !passes.empty())
        passes.pop_back();
    return passes;
}

TEST_F(ProgramRun, TheSampleWorldPlaysSavesAndLoadsItsSave)
{
    const fs::path world = CopyWorld();
    const RunResult first = Start({"--world", world.string(), "--frames", "300"});
    ASSERT_EQ(first.exitCode, 0) << Describe(first);
    EXPECT_FALSE(SanitizerReported(first.err)) << Describe(first);

    // The script's progress, in order.
    size_t at = 0;
    for (const char* step : {"sample: start-up script run", "sample: game script run", "sample: realm loaded",
                             "sample: played 300 frames", "sample: save written", "sample: screenshot written",
                             "sample: log:", "sample: shutdown"})
    {
        const size_t found = first.out.find(step, at);
        EXPECT_NE(found, std::string::npos) << step << "\n" << Describe(first);
        if (found != std::string::npos)
            at = found;
    }

    // The engine's log: written and closed, every start-up step of shell and engine in it.
    const std::string log = Log();
    ASSERT_FALSE(log.empty()) << "no engine log below " << m_root;
    // The sample world's movie plays once over the realm: the render thread opens it, plays it to its end and
    // the scripts hear "OnBinkStopped".
    {
        const size_t started = first.out.find("sample: movie started: Movies/sample.mov, playing true");
        EXPECT_NE(started, std::string::npos) << Describe(first);
        EXPECT_NE(first.out.find("sample: movie stopped", started), std::string::npos) << Describe(first);
        EXPECT_FALSE(Holds(first.out, "the movie did not end in time")) << Describe(first);
        const size_t opened = log.find("BinkPlayer::Play(Movies/sample.mov)");
        EXPECT_NE(opened, std::string::npos);
        EXPECT_NE(log.find("Playing finished", opened), std::string::npos);
        EXPECT_FALSE(Holds(log, "BinkOpen failed"));
    }
    for (const char* step :
         {"boot_start packs mounted", "LuaAutorunOp ended", "Startup: script tables registered", "Startup: Engine::Init",
          "Startup: global autorun", "Startup: AppBoot::Init", "Startup: InitPreLoad", "Startup: entities loaded",
          "Startup: particles loaded", "Startup: base classes loaded", "Startup: Engine::PostInit",
          "Startup: InitPostLoad", "Startup: game threads started", "Startup: meshes and animations loaded",
          "Startup: Engine::LateInit", "Startup: AppBoot::Done", "Startup: world ready", "*** Debug::Done()"})
        EXPECT_TRUE(Holds(log, step)) << step;
    // The game shell's start-up, in order: its 30 steps, the pre-execution steps, no unset link, a present.
    // The shell writes them to standard error.
    std::vector<std::string> shellSteps;
    for (int step = 1; step <= 30; ++step)
        shellSteps.push_back("GameShell: start-up step " + std::to_string(step) + " ");
    shellSteps.push_back("GameShell: start-up done");
    shellSteps.push_back("GameShell: execute: pre-execution");
    for (int step = 1; step <= 6; ++step)
        shellSteps.push_back("GameShell: pre-execution step " + std::to_string(step) + " ");
    shellSteps.push_back("GameShell: unset links: none");
    shellSteps.push_back("GameShell: execute: engine");
    shellSteps.push_back("GameShell: first present");
    shellSteps.push_back("GameShell: execute: engine ended");
    size_t shellAt = 0;
    for (const std::string& step : shellSteps)
    {
        const size_t found = first.err.find(step, shellAt);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << Describe(first);
        if (found == std::string::npos)
            break;
        shellAt = found + step.size();
    }
    // A script line is logged once, not again by each console it passes.
    size_t printed = 0;
    for (size_t at = log.find("sample: game script run"); at != std::string::npos;
         at = log.find("sample: game script run", at + 1))
        ++printed;
    EXPECT_EQ(printed, 1u);
    // The links left unset after the boot are the ones the Parts leave unset.
    const std::vector<std::string> kAllowedUnsetLinks = {};
    std::vector<std::string> unset;
    std::istringstream logLines(log);
    for (std::string line; std::getline(logLines, line);)
        if (line.rfind("Startup: unset link: ", 0) == 0 && std::find(unset.begin(), unset.end(), line.substr(21)) == unset.end())
            unset.push_back(line.substr(21));
    EXPECT_TRUE(Holds(log, "Startup: unset links: ")) << "the boot logs no unset-link list";
    EXPECT_EQ(unset, kAllowedUnsetLinks);

    // Scene frames presented: render passes with draws in the Metal stand-in's command log.
    const std::string commands = ReadFile(m_root / "metal0.txt");
    size_t passes = 0, draws = 0;
    std::istringstream lines(commands);
    for (std::string line; std::getline(lines, line);)
    {
        passes += line.find(" pass ") != std::string::npos;
        draws += line.find(" draw") != std::string::npos;
    }
    EXPECT_GE(passes, 300u) << "render passes in the command log";
    EXPECT_GT(draws, 0u) << "draws in the command log";
    // Each kind of content draws in the scene frames (see DrawKinds).
    const std::vector<Frame> frames = Frames(commands);
    for (const DrawKind& kind : DrawKinds())
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const Frame& f) { return kind.drawn(f); }))
            << "no scene frame draws " << kind.name << " (" << kind.how << ")";
    // The movie's frames are drawn from its luma plane, 40x24 (see the generator).
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const Frame& f) {
        return AnyDraw(f, [](const Draw& d) { return d.HasTexture("40x24"); });
    })) << "no frame draws the movie";
    // They share one frame: the scene as a whole is shown.
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const Frame& f) {
        for (const DrawKind& kind : DrawKinds())
            if (!kind.drawn(f))
                return false;
        return true;
    })) << "no one frame draws every kind that draws";
    // The baked terrain, 2048 x 2048 (the game's "BakedTerrainResolution"): the terrain's far patches sample it
    // in place of a terrain image, and the minimap's terrain layer is painted from its patches, all 8 x 8 of the
    // realm in one pass that draws terrain images only.
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const Frame& f) {
        return AnyDraw(f, [](const Draw& d) { return !d.textures.empty() && d.textures[0] == "2048x2048"; });
    })) << "no far terrain patch draws the baked terrain texture";
    const std::vector<std::vector<Draw>> renderPasses = Passes(commands);
    EXPECT_TRUE(std::any_of(renderPasses.begin(), renderPasses.end(), [](const std::vector<Draw>& pass) {
        const auto terrain = std::count_if(pass.begin(), pass.end(), [](const Draw& d) {
            return !d.textures.empty() && d.textures[0] == "64x64";
        });
        const auto other = std::count_if(pass.begin(), pass.end(), [](const Draw& d) {
            return !d.textures.empty() && d.textures[0] != "64x64";
        });
        return terrain >= 64 && other == 0;
    })) << "no pass paints the minimap's terrain layer from the baked patches";

    // The renderer measured the adapter's video memory.
    {
        const size_t at = log.find("approx video memory: ");
        ASSERT_NE(at, std::string::npos) << "no video memory in the log";
        EXPECT_GT(std::atoi(log.c_str() + at + 21), 0) << log.substr(at, 40);
    }

    // The terrain and the objects are drawn through the scene's camera: in every scene pass (the main scene and
    // the water's reflection) each terrain patch and object draws with a perspective projection of the screen's
    // shape, not the identity, and all terrain patches of a pass agree on the eye's height above the ground.
    const size_t screenLine = first.out.find("sample: screen ");
    ASSERT_NE(screenLine, std::string::npos) << Describe(first);
    unsigned screenWidth = 0, screenHeight = 0;
    ASSERT_EQ(std::sscanf(first.out.c_str() + screenLine, "sample: screen %ux%u", &screenWidth, &screenHeight), 2);
    const std::vector<std::vector<Placement>> scenes = ScenePlacements(commands);
    size_t terrainDraws = 0, objectDraws = 0;
    for (const std::vector<Placement>& pass : scenes)
    {
        std::optional<float> eyeHeight;
        for (const Placement& p : pass)
        {
            (p.texture == "64x64" ? terrainDraws : objectDraws) += 1;
            const auto& P = p.projection;
            EXPECT_EQ(P[2][3], 1.0f) << p.texture << ": no perspective projection";
            EXPECT_EQ(P[3][3], 0.0f) << p.texture;
            EXPECT_NEAR(P[1][1] / P[0][0], float(screenWidth) / float(screenHeight), 1e-3f) << p.texture;
            const auto& M = p.worldView;
            EXPECT_FALSE(M[0][0] == 1.0f && M[1][1] == 1.0f && M[2][2] == 1.0f && M[3][0] == 0.0f &&
                         M[3][1] == 0.0f && M[3][2] == 0.0f)
                << p.texture << ": an identity view";
            if (p.texture != "64x64")
                continue;
            // A patch's world is a height scaling of 2.55 placed on the ground: the eye's height follows from
            // the view's rows.
            const float height = -(M[3][0] * M[2][0] + M[3][1] * M[2][1] + M[3][2] * M[2][2]) / 2.55f;
            if (!eyeHeight)
                eyeHeight = height;
            EXPECT_NEAR(height, *eyeHeight, 0.05f * std::max(1.0f, std::fabs(*eyeHeight)));
        }
    }
    EXPECT_GT(terrainDraws, 0u) << "no terrain patch drawn with the camera's transforms";
    EXPECT_GT(objectDraws, 0u) << "no object drawn with the camera's transforms";

    // The save and the screenshot: a PNG of the screen's size.
    EXPECT_TRUE(FindWritten("save0000.sav").has_value());
    const std::optional<fs::path> shot = FindWritten("sample-screenshot.png");
    ASSERT_TRUE(shot.has_value());
    const auto size = PngSize(*shot);
    ASSERT_TRUE(size.has_value()) << *shot << " is no PNG";
    const size_t screen = first.out.find("sample: screen ");
    ASSERT_NE(screen, std::string::npos) << Describe(first);
    unsigned width = 0, height = 0;
    ASSERT_EQ(std::sscanf(first.out.c_str() + screen, "sample: screen %ux%u", &width, &height), 2);
    EXPECT_GT(width, 0u);
    EXPECT_EQ(size->first, width);
    EXPECT_EQ(size->second, height);

    // A second run continues the saved game: the same objects at the same places, the clock where it was.
    const std::vector<std::string> saved = ObjectLines(first.out);
    const long long savedTime = ReportedNumber(first.out, "played 300 frames; game time ");
    const RunResult second = Start({"--world", world.string(), "--frames", "30"});
    ASSERT_EQ(second.exitCode, 0) << Describe(second);
    EXPECT_FALSE(SanitizerReported(second.err)) << Describe(second);
    EXPECT_TRUE(Holds(second.out, "sample: saved game loaded")) << Describe(second);
    const std::vector<std::string> loaded = ObjectLines(second.out.substr(0, second.out.find("sample: played")));
    EXPECT_FALSE(saved.empty());
    EXPECT_EQ(std::vector<std::string>(loaded.begin(), loaded.begin() + std::min(loaded.size(), saved.size())),
              std::vector<std::string>(saved.end() - std::min(loaded.size(), saved.size()), saved.end()));
    const long long loadedTime = ReportedNumber(second.out, "saved game loaded: realm hills, game time ");
    EXPECT_GE(loadedTime, savedTime);
    EXPECT_LT(loadedTime, savedTime + 10000); // the load itself runs unpaused for a moment
}

// A minimal data folder of our own: start-up scripts that define only the clocks and the per-frame signal
// (none of the sample world's tables), and one 65 x 65 realm, flat with one hill. The game script changes to
// that world on its first signal, switches to the scene and counts the signals and the presented frames of at
// least 4 seconds and 200 frames of play (it gives up after two minutes).
void WriteMinimalWorld(const fs::path& root, bool withTypeMap)
{
    const auto write = [&root](const std::string& name, const std::string& bytes)
    {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary | std::ios::trunc) << bytes;
    };
    write("data/zek/global/autorun.lua", R"(
Test = {realTime = 0, gameTime = 0}
function AdvanceRealTime(time, set)
    Test.realTime = time
    set(time)
    if Test.deadline and time >= Test.deadline and not Test.quitting then
        Test.quitting = true
        print("test: gave up")
        quit()
    end
end
function AdvanceGameTime(time, set) Test.gameTime = time set(time) end
function RealTime() return Test.realTime end
local handlers = {}
function OnSignal(name, handler) handlers[name] = handler end
function RaiseSignal(name, ...) if handlers[name] then handlers[name](...) end end
if not InitRenderEngine(1, 1, 320, 240) then error("no renderer") end
)");
    write("data/zek/autorun.lua", R"(
local step, signals, firstFrame, started = "start", 0, 0, 0
OnSignal("OnRender", function()
    if step == "start" then
        step = "play"
        EngineChangeWorld("Worlds/Test")
        print("test: realm " .. tostring(GetRealm() ~= nil))
        if cameraRTS and cameraRTS.Activate then cameraRTS.Activate() end
        SetRenderMode("scene")
        -- Only a safety net: the run ends after 200 frames, which a ThreadSanitizer build on a loaded machine
        -- draws at about one a second.
        Test.deadline = RealTime() + 480000
    elseif step == "play" then
        if started == 0 then
            firstFrame, started = GetFrameNo(), RealTime()
            return
        end
        signals = signals + 1
        local frames = GetFrameNo() - firstFrame
        if RealTime() - started >= 4000 and frames >= 200 then
            print(string.format("test: %d signals, %d frames", signals, frames))
            step = "done"
            quit()
        end
    end
end)
)");
    write("worlds/test/realms.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<realms>\n"
                                    "  <realm name=\"hill\" dir=\"hill\" desc=\"One hill\"/>\n"
                                    "  <default realm=\"hill\"/>\n</realms>\n");
    write("worlds/test/hill/mapdata.lua", "mapdata = {Width = 65, Height = 65}\n");
    std::string heights;
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 65; ++x)
        {
            const double d = ((x - 32) * (x - 32) + (y - 32) * (y - 32)) / 64.0;
            const int h = int(2000 + 1000 * std::exp(-d));
            heights += char(h & 0xFF);
            heights += char(h >> 8);
        }
    write("worlds/test/hill/hill.terrain", heights);
    if (withTypeMap)
        write("worlds/test/hill/hill.type", std::string(64 * 64, '\0'));
}

// The scripts' count of signals and presented frames: {signals, frames}, or nothing without the line.
std::optional<std::pair<int, int>> SignalsAndFrames(const std::string& out)
{
    const size_t at = out.find("test: ");
    int signals = 0, frames = 0;
    for (size_t line = at; line != std::string::npos; line = out.find("test: ", line + 1))
        if (std::sscanf(out.c_str() + line, "test: %d signals, %d frames", &signals, &frames) == 2)
            return std::pair{signals, frames};
    return std::nullopt;
}

TEST_F(ProgramRun, TheSceneOverAMinimalRealmPresentsFramesAndSignalsEach)
{
    const fs::path world = m_root / "minimal";
    WriteMinimalWorld(world, true);
    const RunResult run = Start({"--world", world.string()}, 600);
    ASSERT_FALSE(run.timedOut) << Describe(run);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_FALSE(SanitizerReported(run.err)) << Describe(run);
    EXPECT_TRUE(Holds(run.out, "test: realm true")) << Describe(run);
    const auto counted = SignalsAndFrames(run.out);
    ASSERT_TRUE(counted.has_value()) << Describe(run);
    // Frames presented one after another get one signal each; a game-state turn late on a loaded machine may
    // find two.
    EXPECT_GE(counted->second, 200) << Describe(run);
    EXPECT_GE(counted->first, counted->second * 4 / 5) << Describe(run);
    EXPECT_LE(counted->first, counted->second) << Describe(run);
}

// A realm folder without its type map does not load: the run names it and fails, and the scene goes on
// presenting frames (with no world), so the scripts keep their signal and can end the run.
TEST_F(ProgramRun, ARealmThatFailsToLoadIsNamedAndTheSceneGoesOn)
{
    const fs::path world = m_root / "minimal";
    WriteMinimalWorld(world, false);
    const RunResult run = Start({"--world", world.string()}, 600);
    ASSERT_FALSE(run.timedOut) << Describe(run);
    EXPECT_NE(run.exitCode, 0) << Describe(run);
    EXPECT_FALSE(SanitizerReported(run.err)) << Describe(run);
    EXPECT_TRUE(Holds(run.err, "the realm folder Worlds/Test/hill/ could not be loaded: its type map"))
        << Describe(run);
    EXPECT_TRUE(Holds(run.out, "test: realm false")) << Describe(run);
    const auto counted = SignalsAndFrames(run.out);
    ASSERT_TRUE(counted.has_value()) << Describe(run);
    EXPECT_GE(counted->second, 200) << Describe(run);
    EXPECT_GE(counted->first, counted->second * 4 / 5) << Describe(run);
}

TEST_F(ProgramRun, TheRunNamesTheHostFileOfEachFileItWrote)
{
    const fs::path world = CopyWorld();
    const RunResult run = Start({"--world", world.string(), "--frames", "30"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    std::vector<fs::path> written;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("file written: ", 0) == 0)
            written.emplace_back(line.substr(14));
    // Each one a file of this run's home folder; the save, the screenshot and the engine log among them.
    const fs::path home = fs::weakly_canonical(m_root / "home");
    for (const fs::path& path : written)
    {
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_EQ(fs::weakly_canonical(path).string().rfind(home.string(), 0), 0u) << path;
    }
    for (const char* name : {"save0000.sav", "sample-screenshot.png"})
        EXPECT_TRUE(std::any_of(written.begin(), written.end(), [&](const fs::path& p) { return p.filename() == name; }))
            << name << "\n" << Describe(run);
    EXPECT_TRUE(std::any_of(written.begin(), written.end(), [](const fs::path& p) { return p.extension() == ".log"; }))
        << Describe(run);
}

// With streaming on ("qv.UseDtm"), the texture streamer makes its slots within its share of the video memory.
TEST_F(ProgramRun, StreamingMakesSlotsInTheVideoMemory)
{
    const fs::path world = CopyWorld();
    const fs::path script = world / "data" / "zek" / "global" / "autorun.lua";
    const std::string text = ReadFile(script);
    std::ofstream(script, std::ios::trunc) << "SetVar(\"qv.UseDtm\", 1)\nSetVar(\"DTM.max_vidmem_usage\", 2)\n" << text;
    const RunResult run = Start({"--world", world.string(), "--frames", "20"}, 900);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_FALSE(SanitizerReported(run.err)) << Describe(run);
    const std::string log = Log();
    const size_t reset = log.find("DTM Reset slots:");
    ASSERT_NE(reset, std::string::npos) << "the streamer made no slots";
    // "    <size> - <count>" per slot size, from the largest.
    std::istringstream lines(log.substr(reset));
    std::string line;
    std::getline(lines, line);
    int slots = 0;
    int size = 0, count = 0;
    while (std::getline(lines, line) && std::sscanf(line.c_str(), " %d - %d", &size, &count) == 2)
        slots += count;
    EXPECT_GT(slots, 0) << log.substr(reset, 400);
}

TEST_F(ProgramRun, AMissingStartUpScriptIsNamedAndFails)
{
    const fs::path world = CopyWorld();
    fs::remove(world / "data" / "zek" / "global" / "autorun.lua");
    const RunResult run = Start({"--world", world.string(), "--frames", "10"}, 300);
    EXPECT_NE(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Holds(run.err, "Data/ZEK/Global/autorun.lua is missing")) << Describe(run);
    EXPECT_TRUE(Holds(run.err, (world / "data/zek/global/autorun.lua").string())) << Describe(run);
}

TEST_F(ProgramRun, ATruncatedRealmListIsNamedAndFails)
{
    const fs::path world = CopyWorld();
    const fs::path list = world / "worlds" / "sample" / "realms.xml";
    const std::string text = ReadFile(list);
    std::ofstream(list, std::ios::trunc) << text.substr(0, text.size() / 2);
    const RunResult run = Start({"--world", world.string(), "--frames", "10"}, 300);
    EXPECT_NE(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Holds(run.err, "Worlds/Sample/realms.xml could not be read")) << Describe(run);
}

TEST_F(ProgramRun, ADamagedMovieIsReportedAndTheWorldPlaysOn)
{
    const fs::path world = CopyWorld();
    const fs::path movie = world / "movies" / "sample.mov";
    const std::string bytes = ReadFile(movie);
    ASSERT_FALSE(bytes.empty()) << movie;
    std::ofstream(movie, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    const RunResult run = Start({"--world", world.string(), "--frames", "10"}, 600);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_FALSE(SanitizerReported(run.err)) << Describe(run);
    EXPECT_TRUE(Holds(run.out, "sample: movie no longer playing")) << Describe(run);
    EXPECT_TRUE(Holds(run.out, "sample: played 10 frames")) << Describe(run);
    EXPECT_FALSE(Holds(run.out, "sample: movie stopped")) << Describe(run); // it never opened
    // The movie API answers no reason; the reader logs it to the program's log.
    EXPECT_TRUE(Holds(Log(), "BinkOpen failed: <unknown error>"));
    EXPECT_TRUE(Holds(run.err, "BinkOpen: Movies/sample.mov: not a movie the reader can play")) << Describe(run);
}

TEST_F(ProgramRun, SigtermQuitsThroughTheScripts)
{
    const fs::path world = CopyWorld();
    // Signalled once the scene plays (the first frame report), so the quit runs through the scripts whatever the
    // machine's load; a quit during the realm's load may be forced after its 5 seconds.
    const RunResult run = Start({"--world", world.string(), "--seconds", "600"}, 600, "frames per second",
                                [](pid_t child) { kill(child, SIGTERM); });
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << Describe(run); // the scripts quit, but the run was cut short
    EXPECT_FALSE(SanitizerReported(run.err)) << Describe(run);
    EXPECT_TRUE(Holds(run.err, "SIGTERM: quitting")) << Describe(run);
    EXPECT_TRUE(Holds(run.out, "sample: shutdown: the scripts are done")) << Describe(run);
    EXPECT_TRUE(Holds(Log(), "*** Debug::Done()"));
}

// Script errors open their box in developer mode only.
void TurnDeveloperModeOn(const fs::path& world)
{
    const fs::path script = world / "data" / "zek" / "global" / "autorun.lua";
    const std::string text = ReadFile(script);
    std::ofstream(script, std::ios::trunc) << "SetVar(\"config.Developer\", true)\n" << text;
}

// The sample world's global script without one function the engine calls (the save's GetLuaSaveGameData), be it
// written over several lines or on one ("function terminal.SysEvent(name) end").
void RemoveScriptFunction(const fs::path& world, const std::string& name)
{
    const fs::path script = world / "data" / "zek" / "global" / "autorun.lua";
    std::string text = ReadFile(script);
    const size_t start = text.find("function " + name + "(");
    ASSERT_NE(start, std::string::npos) << name;
    const size_t lineEnd = text.find('\n', start);
    ASSERT_NE(lineEnd, std::string::npos) << name;
    const bool oneLine = text.compare(lineEnd - 4, 4, " end") == 0;
    const size_t end = oneLine ? lineEnd + 1 : text.find("\nend\n", start);
    ASSERT_NE(end, std::string::npos) << name;
    text.erase(start, (oneLine ? end : end + 5) - start);
    std::ofstream(script, std::ios::trunc) << text;
}

// Whether a line of the text holds both parts.
bool LineHolds(const std::string& text, const std::string& part, const std::string& other)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (Holds(line, part) && Holds(line, other))
            return true;
    return false;
}

TEST_F(ProgramRun, AScriptLackingAnEngineCallbackIsNamedAndNobodyIsWaitedFor)
{
    const fs::path world = CopyWorld();
    TurnDeveloperModeOn(world);
    RemoveScriptFunction(world, "GetLuaSaveGameData");
    const RunResult run = Start({"--world", world.string(), "--frames", "30"}, 600);
    ASSERT_FALSE(run.timedOut) << Describe(run);
    EXPECT_FALSE(SanitizerReported(run.err)) << Describe(run);
    // The error names the function; the script-error box shows it, logs it and takes its default answer.
    EXPECT_TRUE(Holds(run.err, "the engine calls the script function 'GetLuaSaveGameData', which is not defined"))
        << Describe(run);
    EXPECT_TRUE(Holds(run.err, "Brixwin: modal box \"Lua error\"")) << Describe(run);
    EXPECT_TRUE(Holds(run.err, "nobody to answer")) << Describe(run);
    EXPECT_TRUE(Holds(run.out, "sample: saving failed")) << Describe(run);
    EXPECT_TRUE(Holds(run.out, "sample: shutdown: the scripts are done")) << Describe(run);
    EXPECT_TRUE(Holds(Log(), "GetLuaSaveGameData"));
}

// Scripts that lack callbacks the engine calls on the game-state thread (the terminal's system events, the
// console's visibility): each error opens the script-error box there, which takes its answer while the render
// thread, which the script thread holds up, keeps serving what the box sends it. In a timed run every box logs
// its text and takes its default answer and the run plays to its end; without one the UI kit's stand-in answers
// and a quit signal still ends the program at once.
TEST_F(ProgramRun, ScriptErrorsOnTheGameStateThreadNeverHoldThePlay)
{
    const fs::path world = CopyWorld();
    TurnDeveloperModeOn(world);
    RemoveScriptFunction(world, "terminal.SysEvent");
    RemoveScriptFunction(world, "UI.ShowConsoleLog");
    const char* const kMissing[] = {"'terminal.SysEvent'", "'UI.ShowConsoleLog'"};

    const RunResult timed = Start({"--world", world.string(), "--frames", "200"}, 600);
    ASSERT_FALSE(timed.timedOut) << Describe(timed);
    EXPECT_EQ(timed.exitCode, 0) << Describe(timed);
    EXPECT_FALSE(SanitizerReported(timed.err)) << Describe(timed);
    for (const char* missing : kMissing)
        EXPECT_TRUE(LineHolds(timed.err, std::string("Brixwin: modal box \"Lua error\"") + ": attempt to call a nil value: "
                                             "the engine calls the script function " + missing,
                              "nobody to answer: it takes its default answer"))
            << missing << "\n" << Describe(timed);
    EXPECT_TRUE(Holds(timed.out, "sample: played 200 frames")) << Describe(timed);

    // Without a limit: the signal comes once the game-state thread's box was shown and answered.
    const fs::path errFile = m_root / ("err" + std::to_string(m_runs) + ".txt");
    bool answered = false;
    std::chrono::steady_clock::time_point signalled;
    const RunResult quit = Start({"--world", world.string()}, 600, "",
                                 [&](pid_t child)
                                 {
                                     const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
                                     while (!answered && std::chrono::steady_clock::now() < deadline)
                                     {
                                         const std::string err = ReadFile(errFile);
                                         const size_t shown = err.find("[alert] Lua error | attempt to call a nil "
                                                                       "value: the engine calls the script function "
                                                                       "'terminal.SysEvent'");
                                         answered = shown != std::string::npos &&
                                                    err.find("[alert] Lua error: no answer, cancelled", shown) !=
                                                        std::string::npos;
                                         if (!answered)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     }
                                     signalled = std::chrono::steady_clock::now();
                                     kill(child, SIGTERM);
                                 });
    const auto ended = std::chrono::steady_clock::now() - signalled;
    EXPECT_TRUE(answered) << Describe(quit);
    EXPECT_FALSE(quit.timedOut) << Describe(quit);
    EXPECT_EQ(quit.exitCode, 128 + SIGTERM) << Describe(quit);
    EXPECT_LE(ended, std::chrono::seconds(5)) << Describe(quit);
    EXPECT_FALSE(SanitizerReported(quit.err)) << Describe(quit);
    EXPECT_TRUE(Holds(quit.err, "SIGTERM: quitting")) << Describe(quit);
    EXPECT_FALSE(Holds(quit.err, "the quit did not end the program within")) << Describe(quit);
    EXPECT_TRUE(Holds(Log(), "terminal.SysEvent")) << "the engine log was not flushed";
}

// A quit signal while the script thread cannot quit: held in a box nobody answers (the UI kit's stand-in is
// told to leave alerts up), or busy in a loop that never ends. Either way the program ends, with the log
// flushed and the signal's status.
TEST_F(ProgramRun, SigtermEndsTheProgramWhileTheScriptThreadIsHeld)
{
    struct Case
    {
        const char* name;
        std::function<void(const fs::path&)> breakWorld;
        std::string heldWhen; // in the standard output or error stream
        std::string answered; // in the standard error stream once the signal came
        std::string logged;   // in the engine log
    };
    const std::vector<Case> cases = {
        {"box",
         [](const fs::path& world)
         {
             TurnDeveloperModeOn(world);
             RemoveScriptFunction(world, "GetLuaSaveGameData");
         },
         "[alert] Lua error", "nobody to answer", "GetLuaSaveGameData"},
        {"busy loop",
         [](const fs::path& world)
         {
             std::ofstream(world / "data" / "zek" / "autorun.lua", std::ios::app)
                 << "\nOnSignal(\"OnRender\", function()\n\tif Sample.step == \"play\" then\n"
                    "\t\tSample.say(\"busy for ever\")\n\t\twhile true do end\n\tend\nend)\n";
         },
         "sample: busy for ever", "the quit did not end the program within", "Startup: world ready"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const fs::path world = FreshBrokenWorld(test.breakWorld);
        // The usage-consent alert at start-up is answered; the next alert (the script-error box) stays up.
        setenv("VODIR_ALERT_ANSWERS", "cancel,ignore", 1);
        const fs::path outFile = m_root / ("out" + std::to_string(m_runs) + ".txt");
        const fs::path errFile = m_root / ("err" + std::to_string(m_runs) + ".txt");
        bool held = false;
        const RunResult run = Start({"--world", world.string()}, 600, "sample: realm loaded",
                                    [&](pid_t child)
                                    {
                                        const auto deadline =
                                            std::chrono::steady_clock::now() + std::chrono::minutes(5);
                                        while (!(held = Holds(ReadFile(outFile) + ReadFile(errFile),
                                                                      test.heldWhen)) &&
                                               std::chrono::steady_clock::now() < deadline)
                                            std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                        kill(child, SIGTERM);
                                    });
        unsetenv("VODIR_ALERT_ANSWERS");
        EXPECT_TRUE(held) << Describe(run);
        EXPECT_FALSE(run.timedOut) << Describe(run);
        EXPECT_EQ(run.exitCode, 128 + SIGTERM) << Describe(run);
        EXPECT_FALSE(SanitizerReported(run.err)) << Describe(run);
        EXPECT_TRUE(Holds(run.err, "SIGTERM: quitting")) << Describe(run);
        EXPECT_TRUE(Holds(run.err, test.answered)) << Describe(run);
        EXPECT_TRUE(Holds(Log(), test.logged)) << "the engine log was not flushed";
    }
}

// The game's start-up script missing or failing, or the world's realm list missing: each ends the run at once,
// naming the file, though the run's limit lives in that script.
TEST_F(ProgramRun, ABrokenGameScriptOrAMissingRealmListEndsTheRun)
{
    struct Case
    {
        const char* name;
        std::function<void(const fs::path&)> breakWorld;
        std::vector<std::string> named; // in the standard error stream
    };
    const auto prepend = [](const fs::path& file, const std::string& text)
    {
        const std::string old = ReadFile(file);
        std::ofstream(file, std::ios::trunc) << text << old;
    };
    const std::vector<Case> cases = {
        {"script missing", [](const fs::path& world) { fs::remove(world / "data" / "zek" / "autorun.lua"); },
         {"the start-up script data/ZEK/autorun.lua is missing", "data/zek/autorun.lua"}},
        {"syntax error", [&](const fs::path& world) { prepend(world / "data" / "zek" / "autorun.lua", "local x = (\n"); },
         {"the start-up script data/ZEK/autorun.lua failed:"}},
        {"runtime error at the top",
         [&](const fs::path& world)
         { prepend(world / "data" / "zek" / "autorun.lua", "error(\"the sample broke at its top\")\n"); },
         {"the start-up script data/ZEK/autorun.lua failed:", "the sample broke at its top"}},
        {"realm list missing", [](const fs::path& world) { fs::remove(world / "worlds" / "sample" / "realms.xml"); },
         {"the world's realm list Worlds/Sample/realms.xml is missing", "worlds/sample/realms.xml"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const fs::path world = FreshBrokenWorld(test.breakWorld);
        const RunResult run = Start({"--world", world.string(), "--seconds", "4"}, 120);
        EXPECT_FALSE(run.timedOut) << Describe(run);
        EXPECT_NE(run.exitCode, 0) << Describe(run);
        EXPECT_NE(run.exitCode, 128 + SIGKILL) << Describe(run);
        EXPECT_FALSE(SanitizerReported(run.err)) << Describe(run);
        for (const std::string& part : test.named)
            EXPECT_TRUE(Holds(run.err, part)) << part << "\n" << Describe(run);
    }
}

// The names in a folder, and below it when `deep`.
std::set<std::string> Entries(const fs::path& folder, bool deep)
{
    std::set<std::string> names;
    std::error_code error;
    if (deep)
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            names.insert(it->path().string());
    else
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            names.insert(it->path().string());
    return names;
}

// A folder the program writes below that cannot be made or written: the start-up names it and why, and ends
// before anything is written. Nothing appears at the file system's root or in the played data folder.
TEST_F(ProgramRun, AFolderTheProgramWritesThatCannotBeMadeEndsTheStartUp)
{
    struct Case
    {
        const char* name;
        fs::path folder; // below the home folder
        bool asFile;     // a file in its place, else a folder nobody may write
        std::string why;
    };
    const fs::path program = ".local/share/vodir";
    const std::vector<Case> cases = {
        {"a file in place of the program's folder", program, true, "is not a folder"},
        {"a file in place of the game's folder VFS/User",
         program / "Library/Application Support/Brenhold Games/Marendo3/VFS/User", true, "is not a folder"},
        {"a program folder that cannot be written", program, false, "Permission denied"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        if (!test.asFile && geteuid() == 0)
        {
            std::printf("[   NOTE   ] %s: skipped, the test runs as root\n", test.name);
            continue;
        }
        const fs::path home = m_root / "home";
        std::error_code ignored;
        fs::permissions(home / program, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(home, ignored);
        fs::remove_all(m_root / "world", ignored);
        const fs::path world = CopyWorld();
        const fs::path folder = home / test.folder;
        fs::create_directories(test.asFile ? folder.parent_path() : folder);
        if (test.asFile)
            std::ofstream(folder) << "in the way\n";
        else
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        const std::set<std::string> root = Entries("/", false), played = Entries(world, true);

        const RunResult run = Start({"--world", world.string(), "--seconds", "4"}, 300);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        EXPECT_FALSE(run.timedOut) << Describe(run);
        EXPECT_NE(run.exitCode, 0) << Describe(run);
        EXPECT_FALSE(SanitizerReported(run.err)) << Describe(run);
        EXPECT_TRUE(LineHolds(run.err, folder.string(), test.why)) << Describe(run);
        EXPECT_FALSE(Holds(run.out, "sample: ")) << "the game ran\n" << Describe(run);
        std::vector<std::string> added;
        for (const std::set<std::string>* before : {&root, &played})
        {
            const std::set<std::string> after = Entries(before == &root ? fs::path("/") : world, before == &played);
            std::set_difference(after.begin(), after.end(), before->begin(), before->end(), std::back_inserter(added));
        }
        EXPECT_TRUE(added.empty()) << "written outside the home folder: " << ::testing::PrintToString(added);
    }
}

} // namespace ProgramTests
