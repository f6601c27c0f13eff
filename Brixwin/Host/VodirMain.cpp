// The process entry: the main thread keeps the main run loop while WinMain runs on its own thread.

#include "Threads/CHThread.h"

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
    char commandLine[] = "";
    return CHThread::RunWinMain(VodirWinMain, nullptr, nullptr, commandLine, 1);
}
