/*
 * Answers the main-or-WinMain question with the framework's main-thread test.
 */
#include "Threads/CHThread.h"

bool BrixThreadIsMainOrWinMain()
{
    return CHThread::IsMainThread(nullptr);
}
