// The process entry: the emulation starts, the main thread keeps the main run loop while WinMain runs on its
// own thread, and the emulation shuts down.

#include "Brix/BrixProgramStartup.h"

#include <brixwin_startup.h>
#include <windows.h>

namespace
{
// The program's own WinMain until the game shell provides the engine's: nothing to run yet.
int WINAPI VodirWinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}
} // namespace

int main()
{
    Brixwin::BrixStartProgram();
    BrixSetWinMain(VodirWinMain);
    BrixInvokeWinMain();
    Brixwin::BrixStopProgram();
    return 0;
}
