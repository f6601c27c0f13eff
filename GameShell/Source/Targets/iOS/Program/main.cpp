// The process entry.

#include "Game/CVodirGame.h"
#include "Targets/iOS/CVodirMain.h"

#include <windows.h>

// The engine's entry point. The engine is not linked into the program yet, so it has nothing to run.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}

int main(int argc, char** argv)
{
    CVodirGame::SetEngineEntry(&WinMain);
    vodir_main(argc, argv);
}
