// The process entry: the library starts, the main thread keeps the main run loop while WinMain runs on its
// own thread, and the library shuts down.

#include "Threads/CHThread.h"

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
    BrixInitialiseThreads();
    BrixInitialize();
    BrixSetWinMain(VodirWinMain);
    BrixInvokeWinMain();
    BrixTerminate();
    return 0;
}
