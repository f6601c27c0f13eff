/*
 * Supplies the default answers of the interface link and its registration. The three clocks all
 * return the terminal tick count, and the texture queries go to the renderer's texture manager
 * when it exists, otherwise returning -1, null or a zero size. GetUILLink hands out the registered
 * link, or a single static default when none is set; the pointer is atomic, so a store and a load
 * on different threads do not race.
 */
#include "qvUILLink.h"

#include "crTerminal.h"
#include "reShader.h"
#include "reTextureLowLevel.h"
#include "reTextureManager.h"

#include <cctype>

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

int UILLink::FindTextureID(const char* name)
{
    if (g_pTextureManager == nullptr || name == nullptr)
        return -1;
    // CheckID's all-ones result is followed by a load request; the id is returned as int, so
    // all-ones becomes -1.
    uint32_t id = g_pTextureManager->CheckID(name);
    if (id == 0xFFFFFFFFu)
        id = g_pTextureManager->SafeGetTextureID(name, TextureManager::ModeLoad);
    return int(id);
}

IDirect3DTexture9* UILLink::GetTexturePtr(int id)
{
    if (g_pTextureManager == nullptr || id < 0)
        return nullptr;
    IDirect3DBaseTexture9* texture = g_pTextureManager->GetTexturePtr(uint32_t(id));
    // Only plain 2D textures are returned; cube and volume textures give null.
    return texture != nullptr && texture->GetType() == D3DRTYPE_TEXTURE ? static_cast<IDirect3DTexture9*>(texture)
                                                                         : nullptr;
}

YOK::Point UILLink::GetTextureSize(int id)
{
    if (g_pTextureManager == nullptr || id < 0)
        return {0, 0};
    return g_pTextureManager->GetTextureSize(uint32_t(id));
}

std::string UILLink::FindRealTextureName(const char* name)
{
    if (name == nullptr)
        return {};
    // Without the low-level manager the name is only lower-cased, with no search for the real
    // file.
    if (g_pTextureManager != nullptr && g_pTextureManager->GetLowLevel() != nullptr)
        return g_pTextureManager->GetLowLevel()->FindRealName(name).c_str();
    std::string lower = name;
    for (char& c : lower)
        c = char(std::tolower((unsigned char)c));
    return lower;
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
    // Built on first call and used whenever no link is registered, including after
    // SetUILLink(nullptr).
    static UILLink s_defaultLink;
    UILLink* link = s_pUILLink.load();
    return link != nullptr ? *link : s_defaultLink;
}

} // namespace QV
