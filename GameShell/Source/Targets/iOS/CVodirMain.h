#pragma once

#include "NFile.h"

#include <cstdint>
#include <functional>

class CVodirGame;

// Indexes of the exit-status table.
enum KGameResult : int32_t
{
    kGameResultSuccess = 0,
    kGameResultQuit = 1,
    kGameResultFailure = 2,
};

// The process entry's steps and the run procedure; no instances.
class CVodirMain
{
  public:
    static void InitialiseApp(int argc, const char* const* argv);
    // Creates the game object, runs it, deletes it (unless the process ends fast) and terminates the process.
    [[noreturn]] static void RunApp();
    static int GetResultCode(KGameResult result) { return sResults[result]; }
    static bool IsAppRunning() { return false; }
    // Nothing can be launched here: the process ends with the failure status.
    [[noreturn]] static void RelaunchApp(const NFile& app);

    // Replaces CVodirGame::Create for tests; null restores it.
    static void SetGameFactoryForTesting(const std::function<CVodirGame*()>& factory);

    static int32_t sResults[3];
};

// Hands the arguments to the foundation kit, installs the run procedure and starts the application loop.
[[noreturn]] void vodir_main(int argc, char** argv);
