/*
 * Starts the iOS process. vodir_main stores the arguments, registers RunApp as the run procedure
 * and enters the application loop, with an abort after it in case the loop returns. RunApp builds
 * the game through the test factory or CVodirGame::Create, runs it, and maps its result through
 * sResults to the exit status.
 */
#include "Targets/iOS/CVodirMain.h"

#include "Application/CVodirProcess.h"
#include "Application/CVodirUIApplication.h"
#include "Game/CVodirGame.h"

#include "NCommandLine.h"
#include "UApplicationMain.h"

#include <cstdlib>
#include <mutex>

// Zero-initialised; GetResultCode returns these entries as they stand.
int32_t CVodirMain::sResults[3] = {};

namespace
{
std::mutex gFactoryLock;
std::function<CVodirGame*()> gFactory;

CVodirGame* CreateGame()
{
    // Copied under the lock and called outside it, so a factory may itself call
    // SetGameFactoryForTesting.
    std::function<CVodirGame*()> factory;
    {
        std::lock_guard hold(gFactoryLock);
        factory = gFactory;
    }
    return factory ? factory() : CVodirGame::Create();
}
} // namespace

void CVodirMain::InitialiseApp(int argc, const char* const* argv)
{
    NCommandLine::Get()->SetArguments(argc, argv);
}

void CVodirMain::RunApp()
{
    CVodirGame* game = CreateGame();
    const int result = game->Run();
    CVodirProcess* process = CVodirProcess::Get();
    // On fast termination the game is never deleted and the process ends with it alive.
    if (!process->IsFastTerminate())
        delete game;
    process->Terminate(GetResultCode(KGameResult(result)));
}

void CVodirMain::RelaunchApp(const NFile&)
{
    CVodirProcess::Get()->Terminate(GetResultCode(kGameResultFailure));
}

void CVodirMain::SetGameFactoryForTesting(const std::function<CVodirGame*()>& factory)
{
    std::lock_guard hold(gFactoryLock);
    gFactory = factory;
}

void vodir_main(int argc, char** argv)
{
    CVodirMain::InitialiseApp(argc, argv);
    CVodirUIApplication::SetRunProc(&CVodirMain::RunApp);
    // The platform kit's plain application class stands for the touch-display one.
    UApplicationMain([] { return std::make_unique<CVodirUIApplication>(); });
    std::abort();
}
