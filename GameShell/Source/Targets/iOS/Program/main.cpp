// The process entry.

#include "Game/CVodirGame.h"
#include "Marendo3/CMarendo_3Game.h"
#include "Targets/iOS/CVodirMain.h"
#include "LuaThreadTasks.h"
#include "Marendo3Hacks.h"
#include "VodirAnalytics.h"

#include <windows.h>

// The engine's entry point (the engine base library's, which runs the application shell's YokMain).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

int main(int argc, char** argv)
{
    CVodirGame::SetEngineEntry(&WinMain);
    Marendo3Hacks::RegisterLuaThreadTaskHooks(); // the engine's script-thread tasks go through the port's queue
    Marendo3Hacks::RegisterEngineHooks();
    // The game class's script-thread tasks and analytics sessions go through the port.
    CMarendo_3Game::SetPortLinks({&Marendo3Hacks::RunTaskOnLuaThreadSync, &VodirAnalytics::NotifyAppActivate,
                                  &VodirAnalytics::NotifyAppDeactivate});
    vodir_main(argc, argv);
}
