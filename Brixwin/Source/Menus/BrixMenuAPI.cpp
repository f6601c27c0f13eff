// Menus over the framework's menus: a window's menu hangs under the game item of the menu bar, and a chosen
// item reaches the active window as WM_COMMAND.

#include "Text/BrixNarrowText.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include "Application/CVodirApplication.h"
#include "Strings/CVodirStrings.h"
#include "Window/CVodirMenu.h"
#include "Window/CVodirMenuItem.h"

#include <cstring>
#include <mutex>
#include <string>

namespace Brixwin
{
namespace
{
// The top four bits mark commands of this layer; the low 16 are the Windows identifier.
constexpr uint32_t kCommandTag = 0xF0000000;
// The bar's game item carries the tag alone, so choosing it passes IsOurCommand and posts
// WM_COMMAND with identifier 0.
constexpr int32_t kGameMenuCommand = int32_t(kCommandTag);

bool IsOurCommand(int32_t command)
{
    // Example: 0xF0001234 matches; a command with any of the top four bits clear does not.
    return (uint32_t(command) & kCommandTag) == kCommandTag;
}

class CMenusEventHandler : public CVodirEventHandler
{
  public:
    static CMenusEventHandler* theEventHandler;

    // Commands of this layer report status 0; every other command is left to other handlers.
    NStatus DoEventCommandUpdateStatus(CVodirEvent& event) override
    {
        return IsOurCommand(event.GetCommandID()) ? 0 : kNErrNotHandled;
    }

    NStatus DoEventCommandProcess(CVodirEvent& event) override
    {
        const int32_t command = event.GetCommandID();
        if (!IsOurCommand(command))
            return kNErrNotHandled;
        // Goes to whichever window is active at that moment; command 0xF0001234 posts wParam
        // 0x1234 and lParam 0.
        PostMessageA(GetActiveWindow(), WM_COMMAND, WPARAM(uint32_t(command) & 0xFFFF), 0);
        return 0;
    }
};

CMenusEventHandler* CMenusEventHandler::theEventHandler = nullptr;
// Serializes changes to the menu bar's items and to menus' item lists across SetMenu, DestroyMenu
// and InsertMenuItemW.
std::mutex sMenuLock;

// An HMENU is the CVodirMenu pointer itself, as CreateMenu makes it.
CVodirMenu* MenuOf(HMENU menu)
{
    return reinterpret_cast<CVodirMenu*>(menu);
}

CVodirMenuItem* FindItem(CVodirMenu* menu, UINT id, UINT flags)
{
    // By position the identifier is an index; otherwise it is a Windows identifier, tagged the
    // same way InsertMenuItemW stores the command.
    if ((flags & MF_BYPOSITION) != 0)
        return menu->GetItemAt(long(id));
    return menu->GetItem(int32_t(id | kCommandTag));
}
} // namespace
} // namespace Brixwin

using namespace Brixwin;

extern "C"
{
    HMENU WINAPI GetMenu(HWND hWnd)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        // A window's menu is kept in its GWLP_ID value, which SetMenu writes and DestroyMenu
        // clears.
        return window != nullptr ? reinterpret_cast<HMENU>(window->GetValue(GWLP_ID)) : nullptr;
    }

    BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        if (window == nullptr)
            return FALSE;
        std::lock_guard lock(sMenuLock);
        CVodirMenuBar* bar = CVodirMenuBar::Get();
        // The game item is made once and reused; each later call only swaps its submenu.
        CVodirMenuItem* item = bar->GetItem(kGameMenuCommand);
        if (item == nullptr)
        {
            item = new CVodirMenuItem(CVodirStrings::Get().GetString("GenericUI.MenuTitleGame"), kGameMenuCommand);
            bar->AddItem(item, -1);
            // item is still used after Release, so this relies on the bar keeping the item alive.
            item->Release();
        }
        if (hMenu != nullptr)
        {
            item->SetSubmenu(MenuOf(hMenu));
            // The handler is installed by the first SetMenu with a menu and removed and deleted by
            // any SetMenu with null.
            if (CMenusEventHandler::theEventHandler == nullptr)
            {
                CMenusEventHandler::theEventHandler = new CMenusEventHandler;
                if (CVodirApplication* application = CVodirApplication::Get())
                    application->AddEventHandler(CMenusEventHandler::theEventHandler);
            }
        }
        else
        {
            item->SetSubmenu(nullptr);
            if (CMenusEventHandler* handler = CMenusEventHandler::theEventHandler)
            {
                if (CVodirApplication* application = CVodirApplication::Get())
                    application->RemoveEventHandler(handler);
                delete handler;
                CMenusEventHandler::theEventHandler = nullptr;
            }
        }
        window->SetValue(GWLP_ID, reinterpret_cast<LONG_PTR>(hMenu), true);
        return TRUE;
    }

    HMENU WINAPI CreateMenu(void)
    {
        return reinterpret_cast<HMENU>(new CVodirMenu(nullptr));
    }

    BOOL WINAPI DestroyMenu(HMENU hMenu)
    {
        if (hMenu == nullptr)
            return TRUE;
        // Windows still holding this menu are cleared first, so their GetMenu no longer returns
        // it.
        for (CHWindow* window : CWindowManager::Get().GetWindows())
            if (window->GetValue(GWLP_ID) == reinterpret_cast<LONG_PTR>(hMenu))
                window->SetValue(GWLP_ID, 0, true);
        CVodirMenu* menu = MenuOf(hMenu);
        {
            std::lock_guard lock(sMenuLock);
            // Only the detach from its parent takes the lock; Release runs outside it.
            menu->UnattachParent();
        }
        menu->Release();
        return TRUE;
    }

    HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos)
    {
        if (hMenu == nullptr)
            return nullptr;
        CVodirMenuItem* item = MenuOf(hMenu)->GetItemAt(nPos);
        return item != nullptr ? reinterpret_cast<HMENU>(item->GetSubmenu()) : nullptr;
    }

    int WINAPI GetMenuItemCount(HMENU hMenu)
    {
        // -1 for a null menu, the Windows failure value for this call.
        return hMenu != nullptr ? int(MenuOf(hMenu)->GetSize()) : -1;
    }

    BOOL WINAPI Vodir_EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable)
    {
        // Returns -1 for a null menu or an unknown item, otherwise 1 or 0 for whether the item was
        // enabled before.
        if (hMenu == nullptr)
            return -1;
        CVodirMenuItem* item = FindItem(MenuOf(hMenu), uIDEnableItem, uEnable);
        if (item == nullptr)
            return -1;
        const BOOL previous = item->IsEnabled() ? 1 : 0;
        // Either MF_GRAYED or MF_DISABLED disables; MF_BYPOSITION only affects the lookup in
        // FindItem.
        item->SetEnabled((uEnable & (MF_GRAYED | MF_DISABLED)) == 0);
        return previous;
    }

    BOOL WINAPI InsertMenuItemW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW lpmi)
    {
        if (hmenu == nullptr || lpmi == nullptr)
            return FALSE;
        auto* made = new CVodirMenuItem;
        // A separator takes none of the other fields.
        if ((lpmi->fMask & MIIM_FTYPE) != 0 && (lpmi->fType & MFT_SEPARATOR) != 0)
            made->SetSeparator(true);
        else
        {
            // Identifier 0 leaves the item without a command; others are tagged so that
            // CMenusEventHandler recognises them.
            if ((lpmi->fMask & MIIM_ID) != 0 && lpmi->wID != 0)
                made->SetCommand(int32_t(lpmi->wID | kCommandTag));
            if ((lpmi->fMask & (MIIM_TYPE | MIIM_STRING)) != 0 && lpmi->dwTypeData != nullptr)
                made->SetText(NString(static_cast<const char16_t*>(lpmi->dwTypeData)));
            made->SetChecked((lpmi->fState & MFS_CHECKED) != 0);
            made->SetEnabled((lpmi->fState & MFS_GRAYED) == 0);
            if ((lpmi->fMask & MIIM_SUBMENU) != 0 && lpmi->hSubMenu != nullptr)
                made->SetSubmenu(MenuOf(lpmi->hSubMenu));
        }
        CVodirMenu* menu = MenuOf(hmenu);
        // -1 is the index used when a position is at or past the end or the identifier is not
        // found; example: with 3 items, position 3 or 5 gives -1.
        long index = -1;
        if (fByPosition)
            index = long(item) < menu->GetSize() ? long(item) : -1;
        else if (CVodirMenuItem* before = menu->GetItem(int32_t(item | kCommandTag)))
            index = menu->GetItemIndex(before);
        {
            std::lock_guard lock(sMenuLock);
            menu->AddItem(made, index);
        }
        made->Release();
        return TRUE;
    }

    BOOL WINAPI InsertMenuItemA(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOA lpmi)
    {
        if (hmenu == nullptr || lpmi == nullptr)
            return FALSE;
        MENUITEMINFOW wide{};
        // The ANSI and wide structures have the same size, so every field is copied bytewise and
        // only the string pointer is replaced.
        static_assert(sizeof wide == sizeof *lpmi);
        std::memcpy(&wide, lpmi, sizeof wide);
        std::u16string text;
        // The copied narrow pointer must not be read as UTF-16, so it is cleared before any
        // converted text is set.
        wide.dwTypeData = nullptr;
        if (lpmi->dwTypeData != nullptr && (lpmi->fMask & MIIM_STRING) != 0)
        {
            // text lives until InsertMenuItemW returns, which covers its only use of dwTypeData.
            text = Brixwin::NarrowToWide(lpmi->dwTypeData);
            wide.dwTypeData = text.data();
        }
        return InsertMenuItemW(hmenu, item, fByPosition, &wide);
    }

    // From here on each entry point returns a fixed value and touches no menu; DrawMenuBar alone
    // reports success.
    BOOL WINAPI DrawMenuBar(HWND) { return TRUE; }
    HMENU WINAPI LoadMenuA(HINSTANCE, LPCSTR) { return nullptr; }
    HMENU WINAPI LoadMenuW(HINSTANCE, LPCWSTR) { return nullptr; }
    HMENU WINAPI CreatePopupMenu(void) { return nullptr; }
    HMENU WINAPI GetSystemMenu(HWND, BOOL) { return nullptr; }
    BOOL WINAPI RemoveMenu(HMENU, UINT, UINT) { return 0; }
    BOOL WINAPI TrackPopupMenu(HMENU, UINT, int, int, int, HWND, const RECT*) { return 0; }
    BOOL WINAPI AppendMenuA(HMENU, UINT, UINT_PTR, LPCSTR) { return 0; }
    BOOL WINAPI AppendMenuW(HMENU, UINT, UINT_PTR, LPCWSTR) { return 0; }
    BOOL WINAPI ModifyMenuA(HMENU, UINT, UINT, UINT_PTR, LPCSTR) { return 0; }
    BOOL WINAPI ModifyMenuW(HMENU, UINT, UINT, UINT_PTR, LPCWSTR) { return 0; }
    BOOL WINAPI InsertMenuA(HMENU, UINT, UINT, UINT_PTR, LPCSTR) { return 0; }
    BOOL WINAPI InsertMenuW(HMENU, UINT, UINT, UINT_PTR, LPCWSTR) { return 0; }
    BOOL WINAPI SetMenuItemInfoA(HMENU, UINT, BOOL, LPCMENUITEMINFOA) { return 0; }
    BOOL WINAPI SetMenuItemInfoW(HMENU, UINT, BOOL, LPCMENUITEMINFOW) { return 0; }
    BOOL WINAPI GetMenuItemInfoA(HMENU, UINT, BOOL, LPMENUITEMINFOA) { return 0; }
    BOOL WINAPI GetMenuItemInfoW(HMENU, UINT, BOOL, LPMENUITEMINFOW) { return 0; }
    BOOL WINAPI CheckMenuRadioItem(HMENU, UINT, UINT, UINT, UINT) { return 0; }
    int WINAPI GetMenuStringW(HMENU, UINT, LPWSTR, int, UINT) { return 0; }
    UINT WINAPI GetMenuState(HMENU, UINT, UINT) { return UINT(-1); }
    DWORD WINAPI CheckMenuItem(HMENU, UINT, UINT) { return DWORD(-1); }
}
