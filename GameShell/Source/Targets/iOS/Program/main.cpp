// The process entry: the program's options, its signals and console output, then the game shell.

#include "Application/CVodirProcess.h"
#include "Application/CVodirRuntime.h"
#include "Dialogs/BrixDialogAnswer.h"
#include "Game/CVodirGame.h"
#include "Marendo3/CMarendo_3Game.h"
#include "Targets/iOS/CVodirMain.h"
#include "VFS/CVodirVFS.h"
#include "LuaThreadTasks.h"
#include "Marendo3Hacks.h"
#include "ProgramOptions.h"
#include "ProgramSignals.h"
#include "luaConsole.h"
#include "luaVars.h"
#include "zekExitStatus.h"
#include "zekFrameStats.h"
#include "VodirAnalytics.h"
#include "MTLTestControls.h"
#include "MTLWorkTimes.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <unistd.h>

// The engine's entry point (the engine base library's, which runs the application shell's YokMain).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

namespace
{
// The run limits the start-up scripts read: they quit through their own shutdown when one is reached.
ZEK::LuaInt g_nRunFrames("vodir.RunFrames", 0);
ZEK::LuaInt g_nRunSeconds("vodir.RunSeconds", 0);

std::mutex gOutputLock;

// When the run began: the files of the game's writable folders changed since then are the run's.
const std::filesystem::file_time_type gRunStart = std::filesystem::file_time_type::clock::now();

// The Metal stand-in's own time, reported by the benchmark apart from the engine's stages.
unsigned long long StandInGpuNanoseconds()
{
    return MTLGetWorkTimes().gpuNanoseconds;
}

unsigned long long StandInRecordingNanoseconds()
{
    return MTLGetWorkTimes().recordingNanoseconds;
}

// Script print lines and console errors, as the console logs them.
void EchoConsole(ZEK::ConsoleLine kind, const char* text)
{
    std::lock_guard hold(gOutputLock);
    std::FILE* out = kind == ZEK::ConsoleLine::Error ? stderr : stdout;
    std::fputs(text, out);
    std::fputc('\n', out);
    std::fflush(out);
}

// The game's file system hides where its files are on this machine: name the host file of each one the run
// wrote.
void ReportWrittenFiles()
{
    std::set<std::filesystem::path> written;
    for (const NFile& folder : CVodirVFS::GetWritableFolders())
    {
        std::error_code error;
        std::filesystem::recursive_directory_iterator walk(
            folder.GetPathUTF8(), std::filesystem::directory_options::skip_permission_denied, error);
        for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error))
        {
            std::error_code ignored;
            if (walk->is_regular_file(ignored) && walk->last_write_time(ignored) >= gRunStart)
                written.insert(walk->path().lexically_normal());
        }
    }
    for (const std::filesystem::path& path : written)
        std::printf("file written: %s\n", path.c_str());
}

// The process ends through the shell's exit (which may skip the atexit handlers) or through a plain exit; a run
// the engine judged failed ends with its status instead.
void ExitWithEngineStatus()
{
    static std::atomic<bool> ran{false};
    if (ran.exchange(true))
        return;
    ReportWrittenFiles();
    // The benchmark of the run's scene frames.
    std::fputs(ZEK::FrameStats::Report().c_str(), stdout);
    std::fflush(stdout);
    std::fflush(stderr);
    if (const int status = ZEK::GetExitStatus(); status != 0)
        ::_exit(status);
    // A run a signal ended did not finish what it was asked to do.
    if (const int signal = ProgramSignals::GetQuitSignal(); signal != 0)
        ::_exit(128 + signal);
}
} // namespace

int main(int argc, char** argv)
{
    const ProgramOptions options = ProgramOptions::Parse(argc, argv);
    const std::string program = argc > 0 && argv[0] != nullptr ? std::filesystem::path(argv[0]).filename().string()
                                                                 : "vodir";
    switch (options.action)
    {
    case ProgramOptions::Action::Help:
        std::fputs(ProgramOptions::Usage(program).c_str(), stdout);
        return 0;
    case ProgramOptions::Action::Version:
        std::printf("%s %s\n", program.c_str(), VODIR_VERSION);
        return 0;
    case ProgramOptions::Action::Error:
        std::fprintf(stderr, "%s: %s (see %s --help)\n", program.c_str(), options.error.c_str(), program.c_str());
        return 2;
    case ProgramOptions::Action::Run:
        break;
    }
    if (!options.world.empty())
    {
        std::error_code error;
        const std::filesystem::path world = std::filesystem::absolute(options.world, error);
        if (error || !std::filesystem::is_directory(world, error))
        {
            std::fprintf(stderr, "%s: --world: no such folder: %s\n", program.c_str(), options.world.c_str());
            return 2;
        }
        CVodirRuntime::SetChosenDataRoot(NFile(NString(world.lexically_normal().string())));
    }
    g_nRunFrames.m_Value = options.frames;
    g_nRunSeconds.m_Value = options.seconds;
    // A timed run has nobody in front of it: a modal box logs its text and takes its default answer.
    if (options.frames > 0 || options.seconds > 0)
        Brixwin::SetUnattended(true);

    // The benchmark's figures of the Metal stand-in: its GPU worker (clears, copies, the command log) and its
    // recording of passes, draws and commits on the render thread (inside "render and present").
    ZEK::FrameStats::AddOutsideStage("stand-in: GPU worker", &StandInGpuNanoseconds);
    ZEK::FrameStats::AddOutsideStage("stand-in: recording", &StandInRecordingNanoseconds);
    // Nothing in the program reads the stand-in's command records: it keeps none (the VODIR_METAL_COMMAND_LOG
    // file is written all the same).
    MTLTestControls::SetCommandLogKept(false);

    ProgramSignals::BlockQuitSignals();
    ProgramSignals::StartQuitWaiter();
    ProgramSignals::InstallCrashFlush();
    ZEK::SetConsoleEcho(EchoConsole);
    std::atexit(ExitWithEngineStatus);
    CVodirProcess::Get()->AddTerminator(&ExitWithEngineStatus);

    // This platform's exit statuses of the game's results: success, quit (-2), failure.
    CVodirMain::sResults[0] = 0;
    CVodirMain::sResults[1] = 1;
    CVodirMain::sResults[2] = 2;
    CVodirGame::SetEngineEntry(&WinMain);
    Marendo3Hacks::RegisterLuaThreadTaskHooks(); // the engine's script-thread tasks go through the port's queue
    Marendo3Hacks::RegisterEngineHooks();
    // The game class's script-thread tasks and analytics sessions go through the port.
    CMarendo_3Game::SetPortLinks({&Marendo3Hacks::RunTaskOnLuaThreadSync, &VodirAnalytics::NotifyAppActivate,
                                  &VodirAnalytics::NotifyAppDeactivate});
    std::vector<char*> passOn;
    for (const std::string& arg : options.passOn)
        passOn.push_back(const_cast<char*>(arg.c_str()));
    passOn.push_back(nullptr);
    vodir_main(int(passOn.size() - 1), passOn.data());
}
