/*
 * Thin entry points the overlay screens use for localised text, HTML escaping, game properties and
 * overlay control. Each overlay call first copies the test hooks under a lock, then uses a hook
 * when it is set and otherwise the real overlay host or strings table. Because the copy is taken
 * first, a hook runs without the lock held, and a test that swaps hooks mid-call cannot pull a
 * std::function out from under a running caller.
 */
#include "User Interface/VodirNetUI/VodirNetUIProperties.h"

#include "Game/CVodirGame.h"
#include "Overlay/CVodirOverlay.h"
#include "Strings/CVodirStrings.h"

#include <mutex>

namespace
{
// Guards only the sHooks pointer: it is held while copying or assigning, never while a hook runs.
std::mutex sHooksLock;
// Not owned: the pointed-to hooks must stay alive for as long as they are installed, since every
// call copies from them.
const VodirNetUI::OverlayHooks* sHooks = nullptr;

VodirNetUI::OverlayHooks CurrentHooks()
{
    std::lock_guard hold(sHooksLock);
    // Returns by value; with no hooks installed every member is an empty std::function, so each
    // caller falls through to the overlay host.
    return sHooks != nullptr ? *sHooks : VodirNetUI::OverlayHooks();
}
} // namespace

namespace VodirNetUI
{
NString GetString(const NString& key)
{
    const OverlayHooks hooks = CurrentHooks();
    return hooks.text ? hooks.text(key) : CVodirStrings::Get().GetString(key);
}

NString XMLEncode(const NString& text)
{
    const std::string source = text.GetStdString();
    std::string encoded;
    encoded.reserve(source.size());
    // Works byte by byte; any byte other than the five special characters is copied unchanged.
    for (char c : source)
    {
        switch (c)
        {
        case '&': encoded += "&amp;"; break;
        case '<': encoded += "&lt;"; break;
        case '>': encoded += "&gt;"; break;
        case '"': encoded += "&quot;"; break;
        case '\'': encoded += "&apos;"; break;
        default: encoded += c;
        }
    }
    return NString(encoded);
}

static uint32_t Code(const char* code)
{
    // Packs four characters big-endian into one number, so "ABCD" becomes 0x41424344. Each char
    // goes through uint8_t first, so a byte above 0x7F is not sign-extended into the high bits.
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

int32_t GetGameNumber(const char* code)
{
    const CVodirGame* game = CVodirGame::Get();
    // A code that is not exactly four characters long gives 0 instead of being read past its end
    // in Code.
    if (game == nullptr || std::char_traits<char>::length(code) != 4)
        return 0;
    return game->GetPropertyNumber(Code(code));
}

NString GetGameText(const char* code)
{
    const CVodirGame* game = CVodirGame::Get();
    if (game == nullptr || std::char_traits<char>::length(code) != 4)
        return NString();
    const char* text = game->GetPropertyString(Code(code));
    return text != nullptr ? NString(text) : NString();
}

ISOLanguage GetGameLanguage()
{
    const CVodirGame* game = CVodirGame::Get();
    return game != nullptr ? game->GetLanguageCode() : ISOLanguage{};
}

void SetOverlayHooksForTesting(const OverlayHooks* hooks)
{
    std::lock_guard hold(sHooksLock);
    sHooks = hooks;
}

void PostNotification(const NString& image, const NString& title, const NString& text, uint64_t value,
                      bool collapse)
{
    const OverlayHooks hooks = CurrentHooks();
    if (hooks.notify)
        hooks.notify(image, title, text, value, collapse);
    else
        CVodirOverlay::Get()->NewNotification(image, title, text, value, collapse);
}

void HideOverlay()
{
    const OverlayHooks hooks = CurrentHooks();
    if (hooks.hide)
        hooks.hide();
    else
        CVodirOverlay::Get()->Hide();
}

bool IsOverlayVisible()
{
    const OverlayHooks hooks = CurrentHooks();
    return hooks.isVisible ? hooks.isVisible() : CVodirOverlay::Get()->IsVisible();
}

void AttachOverlay(bool keep)
{
    const OverlayHooks hooks = CurrentHooks();
    if (hooks.attach)
        hooks.attach(keep);
    else
        CVodirOverlay::Get()->AttachOverlayToWindow(keep);
}

void DetachOverlay(bool request)
{
    const OverlayHooks hooks = CurrentHooks();
    if (hooks.detach)
        hooks.detach(request);
    else
        CVodirOverlay::Get()->DetachOverlayFromWindow(request);
}
} // namespace VodirNetUI
