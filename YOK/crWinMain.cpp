// The engine's entry point, started by the emulation on the "WinMain" thread. In a file of its own so that
// programs without the application shell's YokMain do not link it.

#include "crSystem.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    YOK::InitFromWinMain(instance, commandLine);
    return YokMain();
}
