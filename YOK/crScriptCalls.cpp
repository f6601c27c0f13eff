/*
 * One atomic pointer holds the installed implementation, so installing and reading need no lock.
 */
#include "crScriptCalls.h"

#include <atomic>

namespace YOK
{

namespace
{
std::atomic<IScriptCalls*> s_scriptCalls{nullptr};
}

IScriptCalls* SetScriptCalls(IScriptCalls* calls)
{
    return s_scriptCalls.exchange(calls);
}

IScriptCalls* GetScriptCalls()
{
    return s_scriptCalls.load();
}

} // namespace YOK
