/*
 * Default link for the interface layer: all three clocks read the terminal tick count, and no
 * shader is served. SetUILLink swaps in a replacement atomically, and GetUILLink falls back to a
 * static default while none is set.
 */
#include "qvUILLink.h"

#include "crTerminal.h"
#include "reShader.h"

#include <atomic>

namespace QV
{
namespace
{
std::atomic<UILLink*> s_pUILLink{nullptr};
}

uint32_t UILLink::GetGameRealTime()
{
    return YOK::Terminal::GetTickCount();
}

uint32_t UILLink::GetScriptRealTime()
{
    return YOK::Terminal::GetTickCount();
}

uint32_t UILLink::GetTickCount()
{
    return YOK::Terminal::GetTickCount();
}

YOK::RCPtr<Shader> UILLink::GetShader(YOK::StrID)
{
    return nullptr;
}

void SetUILLink(UILLink* link)
{
    s_pUILLink.store(link);
}

UILLink& GetUILLink()
{
    static UILLink s_defaultLink;
    UILLink* link = s_pUILLink.load();
    return link != nullptr ? *link : s_defaultLink;
}

} // namespace QV
