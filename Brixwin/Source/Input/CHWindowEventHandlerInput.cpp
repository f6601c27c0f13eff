// The window event handler's keyboard, mouse and text events, and the pointer and modifier state between them.

#include "Device/Vodir3DImGUI.h"
#include "Input/CHIMEContext.h"
#include "Input/CHWindowEventHandler.h"

#include "Messages/BrixMessages.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Windows/CHWindow.h"
#include "Windows/CHWindowClass.h"
#include "Windows/CWindowManager.h"

#include "Events/CVodirRecorder.h"
#include "Input/CMouseUtilities.h"
#include "Input/CVodirKeyConverter.h"
#include "Input/CVodirKeyboard.h"
#include "Input/CVodirMouse.h"
#include "Input/CVodirRawInput.h"
#include "Window/CVodirWindow.h"

#include <cctype>
#include <cmath>

// Turns framework mouse, keyboard, text and IME events into Win32 messages and keeps input state
// that is shared across the process. Each message goes to the window under the pointer or to the
// window with keyboard focus. Mouse events pass through PrepareMouseEvent, which picks the target
// window and builds wParam and lParam. PostMouseButtonMessage or a direct Post then sends the
// message. Key events go through ProcessKeyEvent, which may first turn configured keys into mouse
// clicks. The button and movement state behind sMouseLock and the modifier mask in
// sKeyboardModifiers record what has been posted, so later messages and ResetInputState can
// release held buttons and keys.
std::mutex CHWindowEventHandler::sMouseLock;
// Holds the button bits, the accumulated pointer movement and the last wheel delta. It is read and
// written only under sMouseLock.
Brixwin::KMouseState CHWindowEventHandler::sMouseState;
// Holds the modifier bits last acted on. Each event's modifiers are compared with it, so only keys
// that changed produce messages.
std::atomic<uint32_t> CHWindowEventHandler::sKeyboardModifiers{0};

namespace CHWindowEventHandlerInput
{
// Window values read through GetValue. A nonzero paused value makes PrepareMouseEvent drop mouse
// events. The tracking flags decide whether WM_MOUSELEAVE is posted.
constexpr int kWindowValueMousePaused = -1003;
constexpr int kWindowValueTrackingFlags = -1060;

// Pairs a modifier key code with its bit in an event's modifier mask.
struct ModifierKey
{
    KKeyCode key;
    uint32_t mask;
};

// In the order key messages are produced for a modifiers-changed event.
constexpr ModifierKey kModifierKeys[] = {
    {kKKeyShiftLeft, kKKeyModifierLShift},     {kKKeyShiftRight, kKKeyModifierRShift},
    {kKKeyOptionLeft, kKKeyModifierLOption},   {kKKeyOptionRight, kKKeyModifierROption},
    {kKKeyControlLeft, kKKeyModifierLControl}, {kKKeyControlRight, kKKeyModifierRControl},
    {kKKeyCommandLeft, kKKeyModifierLCommand}, {kKKeyCommandRight, kKKeyModifierRCommand},
    {kKKeyCapsLock, kKKeyModifierCapsLock},
};

// The order of the input reset: the left keys first.
constexpr ModifierKey kResetModifierKeys[] = {
    {kKKeyShiftLeft, kKKeyModifierLShift},     {kKKeyOptionLeft, kKKeyModifierLOption},
    {kKKeyControlLeft, kKKeyModifierLControl}, {kKKeyCommandLeft, kKKeyModifierLCommand},
    {kKKeyCapsLock, kKKeyModifierCapsLock},    {kKKeyShiftRight, kKKeyModifierRShift},
    {kKKeyOptionRight, kKKeyModifierROption},  {kKKeyControlRight, kKKeyModifierRControl},
    {kKKeyCommandRight, kKKeyModifierRCommand},
};

// True for codes from kKKeyCapsLock to kKKeyControlRight and for the left and right option and
// shift keys. ResetInputState uses it to leave modifiers to its modifier pass.
bool IsModifierKey(int key)
{
    return (key >= kKKeyCapsLock && key <= kKKeyControlRight) || key == kKKeyOptionLeft ||
           key == kKKeyOptionRight || key == kKKeyShiftLeft || key == kKKeyShiftRight;
}

// Configuration for posting right and middle mouse clicks from keyboard keys. right and middle are
// compared with event key codes, and each means something only when its has flag is set.
struct AlternateClickKeys
{
    bool enabled = false;
    bool hasRight = false;
    bool hasMiddle = false;
    DWORD right = 0;
    DWORD middle = 0;
};

const AlternateClickKeys& GetAlternateClickKeys()
{
    // Read from the registry once, on first use, through a function-local static, so later
    // registry changes are not seen by this process.
    static const AlternateClickKeys keys = []
    {
        AlternateClickKeys read;
        read.enabled =
            GetBrixRegistryBoolean("Software\\Brixwin\\Config", "MapKeysToMouseInput", HKEY_CURRENT_USER);
        read.hasRight = GetRegistryDWord(HKEY_CURRENT_USER, "Software\\Brixwin\\Config", "AlternateRightClickKey",
                                         &read.right);
        read.hasMiddle = GetRegistryDWord(HKEY_CURRENT_USER, "Software\\Brixwin\\Config",
                                          "AlternateMiddleClickKey", &read.middle);
        return read;
    }();
    return keys;
}

// Unlike the click keys, this is read from the registry on every call, so each modifier change
// sees the current setting.
bool RemapCommandToControl()
{
    return GetBrixRegistryBoolean("Software\\Brixwin\\Config", "RemapCommandToControl", HKEY_CURRENT_USER);
}

// Maps a framework key code to the requested Win32 key type. The result is
// CVodirKeyConverter::kNoValue when there is no mapping.
uint32_t ConvertKey(KKeyType to, int key)
{
    return CVodirKeyConverter::GetValue(kKKeyTypeVodirKeyCode, to, uint32_t(key));
}

// Bits 16 to 24 of a key or character message's lParam: the scan code and the extended-key bit.
uint32_t ScanBits(uint32_t scan)
{
    // An unmapped key contributes no bits. Example: scan 0x11C gives (0x1C << 16) | (1 << 24) =
    // 0x011C0000, because its 0x100 bit sets the extended-key bit.
    if (scan == CVodirKeyConverter::kNoValue)
        return 0;
    uint32_t bits = (scan & 0xFF) << 16;
    if ((scan & 0x100) != 0 || Brixwin::IsBrixExtendedKey(scan))
        bits |= 1u << 24;
    return bits;
}

// Null in gives null out, so callers test one pointer for both "no window" and "no handler".
CHWindowEventHandler* HandlerOf(CHWindow* window)
{
    return window != nullptr ? window->GetEventHandler() : nullptr;
}

// client and nonClient are indexed 0 for down, 1 for up and 2 for double click. flag is the
// button's MK_ bit for wParam, and high goes in the high word of a client wParam.
struct ButtonMessages
{
    uint32_t button;
    UINT client[3]; // down, up, double
    UINT nonClient[3];
    WPARAM flag;
    WPARAM high;
};

// Buttons 4 and 5 share the XBUTTON messages and differ only by high. PrepareMouseEvent and
// ResetMouseButtonState walk this table in order for held buttons.
constexpr ButtonMessages kButtons[] = {
    {kKMouseButton1, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}, {0xA1, 0xA2, 0xA3}, MK_LBUTTON, 0},
    {kKMouseButton2, {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK}, {0xA4, 0xA5, 0xA6}, MK_RBUTTON, 0},
    {kKMouseButton3, {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK}, {0xA7, 0xA8, 0xA9}, MK_MBUTTON, 0},
    {kKMouseButton4, {WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK}, {0xAB, 0xAC, 0xAD}, MK_XBUTTON1, XBUTTON1},
    {kKMouseButton5, {WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK}, {0xAB, 0xAC, 0xAD}, MK_XBUTTON2, XBUTTON2},
};

// While the debug GUI holds the input, the game's pointer, button and key state stays as it was.
bool GameInputBlocked()
{
    return Vodir3DImGUI::sBlockGameInput;
}

// Truncates each coordinate to int and keeps its low 16 bits, so negative values keep their
// two's-complement form. Example: (10.7, -2.0) gives a low word of 0x000A and a high word of
// 0xFFFE, so 0xFFFE000A.
LPARAM PackPoint(float x, float y)
{
    const auto low = uint32_t(uint16_t(int16_t(int(x))));
    const auto high = uint32_t(uint16_t(int16_t(int(y))));
    return LPARAM(DWORD(low | (high << 16)));
}
} // namespace CHWindowEventHandlerInput

using namespace CHWindowEventHandlerInput;

// Returns a copy taken under the lock. With reset, the accumulated x, y and wheel go back to zero
// for the next reader, while the button bits stay.
Brixwin::KMouseState CHWindowEventHandler::GetMouseState(bool reset)
{
    std::lock_guard lock(sMouseLock);
    const Brixwin::KMouseState copy = sMouseState;
    if (reset)
    {
        sMouseState.x = sMouseState.y = 0.0f;
        sMouseState.wheel = 0;
    }
    return copy;
}

void CHWindowEventHandler::GetKeyboardState(KKeyboardState& state)
{
    CVodirKeyboard::Get()->GetKeyboardState(state);
}

// Clears both shared states: the mouse state under its lock and the atomic mask directly.
void CHWindowEventHandler::ResetStaticsForTesting()
{
    {
        std::lock_guard lock(sMouseLock);
        sMouseState = Brixwin::KMouseState{};
    }
    sKeyboardModifiers = 0;
}

// button is a bit mask, so several bits can be set or cleared at once; all other bits are kept.
void CHWindowEventHandler::UpdateMouseButtons(uint32_t button, bool down)
{
    std::lock_guard lock(sMouseLock);
    if (down)
        sMouseState.buttons |= button;
    else
        sMouseState.buttons &= ~button;
}

// Deltas accumulate until GetMouseState is called with reset.
void CHWindowEventHandler::AddMouseMovement(float dx, float dy)
{
    std::lock_guard lock(sMouseLock);
    sMouseState.x += dx;
    sMouseState.y += dy;
}

// Replaces rather than adds, so only the latest scroll is kept.
void CHWindowEventHandler::SetWheel(int32_t delta)
{
    std::lock_guard lock(sMouseLock);
    sMouseState.wheel = delta;
}

// Returns the window that should receive a mouse message. It returns null when the mouse is paused
// for this window, when there is no framework window or it is inactive, or when no window is
// found. It also rewrites the event's location to virtual global coordinates and its delta to
// virtual units, and callers read these converted values afterwards. wParam and lParam come out
// ready for a client message unless nonClient is set.
CHWindow* CHWindowEventHandler::PrepareMouseEvent(CVodirEvent& event, bool& nonClient, WPARAM& wParam, LPARAM& lParam,
                                                  bool client)
{
    // The outputs are cleared first so that every early return leaves them zero.
    nonClient = false;
    wParam = 0;
    lParam = 0;
    CVodirWindow* framework = mWindow->GetFrameworkWindow();
    if (mWindow->GetValue(kWindowValueMousePaused) != 0 || framework == nullptr || !framework->IsActive())
        return nullptr;
    const NPointT<float> location = ToVirtualGlobal(event.GetMouseLocation());
    event.SetMouseLocation(location);
    event.SetMouseDelta(framework->ToVirtual(event.GetMouseDelta()));

    const BrixPoint screen = CWindowManager::ToWin32(BrixPoint{location.x, location.y});
    // A window holding mouse focus gets the event wherever the pointer is. Otherwise the window
    // under the point, taken relative to this window's frame, is used.
    CHWindow* target = CWindowManager::Get().GetMouseFocus();
    if (target == nullptr)
    {
        const BrixFrame frame = mWindow->GetFrame(false);
        target = mWindow->FindWindowFromPoint(BrixPoint{screen.x - frame.x, screen.y - frame.y}, false, ~0u);
    }
    if (target == nullptr)
        return nullptr;

    // Client messages get coordinates relative to the target's client area. Otherwise lParam holds
    // Win32 screen coordinates.
    if (client)
    {
        const BrixPoint local = CHWindow::ConvertPoint(screen, nullptr, target);
        const BrixPoint offset = target->GetClientOffset();
        lParam = PackPoint(local.x - offset.x, local.y - offset.y);
    }
    else
        lParam = PackPoint(screen.x, screen.y);

    // Only the left-side modifier bits are tested here.
    const uint32_t modifiers = event.GetKeyModifiers();
    if ((modifiers & kKKeyModifierLControl) != 0)
        wParam |= MK_CONTROL;
    if ((modifiers & kKKeyModifierLShift) != 0)
        wParam |= MK_SHIFT;
    if ((modifiers & kKKeyModifierLCommand) != 0)
        wParam |= 0x20;
    // The event's own button is left out of wParam. PostMouseButtonMessage adds it back for a
    // down, so an up reports the button as already released.
    const bool buttonEvent = event.IsKind(kKEventMouseDown) || event.IsKind(kKEventMouseUp);
    const uint32_t own = buttonEvent ? event.GetMouseButton() : 0;
    const uint32_t held = GetMouseState(false).buttons;
    for (const ButtonMessages& entry : kButtons)
        if ((held & entry.button) != 0 && entry.button != own)
            wParam |= entry.flag;

    // When an app-modal window belongs to another root, or the target is a root, no hit test is
    // done and the message stays a client message.
    CHWindow* modal = CWindowManager::Get().GetAppModal();
    if ((modal != nullptr && target->GetRoot() != modal->GetRoot()) || target->IsRoot())
        return target;
    const LRESULT hit = mWindow->SendMessageMouseHitTest(target, screen);
    // Outside a capture, a hit code above HTCLIENT, compared as unsigned, makes this a non-client
    // message. wParam then becomes the hit code and lParam the screen point.
    if (GetCapture() == nullptr && ULONG_PTR(hit) > HTCLIENT)
    {
        nonClient = true;
        wParam = WPARAM(hit);
        lParam = PackPoint(screen.x, screen.y);
    }
    return target;
}

void CHWindowEventHandler::PostMouseButtonMessage(const CVodirEvent& event, bool nonClient, WPARAM wParam,
                                                  LPARAM lParam, uint32_t button)
{
    // While game input is blocked, nothing is posted and the held-button bits do not change.
    if (GameInputBlocked())
        return;
    const bool down = event.IsKind(kKEventMouseDown);
    // Even click counts are double clicks: counts 2 and 4 give the double message, while 3 gives a
    // plain down. Client windows also need CS_DBLCLKS in their class style; non-client double
    // clicks do not.
    bool doubleClick = down && event.GetMouseClicks() % 2 == 0;
    if (!nonClient)
        doubleClick = doubleClick && (mWindow->GetClass()->GetClassStyle() & CS_DBLCLKS) != 0;
    const ButtonMessages* entry = nullptr;
    for (const ButtonMessages& candidate : kButtons)
        if (candidate.button == button)
            entry = &candidate;
    // A button with no table entry posts nothing and leaves the button state alone.
    if (entry == nullptr)
        return;
    const int which = doubleClick ? 2 : down ? 0 : 1;
    UINT message = nonClient ? entry->nonClient[which] : entry->client[which];
    // Only a client wParam is rewritten: a down adds the button's flag, the low 16 bits are kept
    // and high is placed above them. A non-client wParam keeps the hit code.
    if (!nonClient)
    {
        if (down)
            wParam |= entry->flag;
        wParam = (wParam & 0xFFFF) | (entry->high << 16);
    }
    // The shared bits change before posting, so the next PrepareMouseEvent sees this button as
    // held or released.
    UpdateMouseButtons(button, down);
    // Posted to this handler's window; callers choose the handler of the target window.
    Post(mWindow->GetHandle(), message, wParam, lParam, event);
}

NStatus CHWindowEventHandler::DoEventMouseDown(CVodirEvent& event)
{
    bool nonClient = false;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Returns 0 once the target's handler has posted, and kNotHandled when there is no target or
    // no handler.
    CHWindow* target = PrepareMouseEvent(event, nonClient, wParam, lParam, true);
    CHWindowEventHandler* handler = HandlerOf(target);
    if (handler == nullptr)
        return kNotHandled;
    handler->PostMouseButtonMessage(event, nonClient, wParam, lParam, event.GetMouseButton());
    return 0;
}

NStatus CHWindowEventHandler::DoEventMouseUp(CVodirEvent& event)
{
    // Up and down share one path, and PostMouseButtonMessage picks the message from the event
    // kind.
    return DoEventMouseDown(event);
}

NStatus CHWindowEventHandler::DoEventMouseMoved(CVodirEvent& event)
{
    // Blocked moves report 0 as handled, though nothing is posted and no movement is recorded.
    if (GameInputBlocked())
        return 0;
    // A replay has no pointer of its own: the recorded moves carry it.
    if (CVodirRecorder::sRecorder.IsInReplayMode() && CVodirMouse::Get()->IsConnected())
        CVodirMouse::SetPosition(event.GetMouseLocation());
    bool nonClient = false;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    CHWindow* target = PrepareMouseEvent(event, nonClient, wParam, lParam, true);
    if (target == nullptr)
        return kNotHandled;
    // The delta is already in virtual units from PrepareMouseEvent. It is converted to Win32 units
    // before being accumulated and passed to CVodirMouse.
    const NVectorT<float> delta = event.GetMouseDelta();
    const BrixPoint moved = CWindowManager::ToWin32(BrixPoint{delta.x, delta.y});
    // WM_SETCURSOR is posted before the move and carries HTCLIENT whatever the hit test found.
    PostMessageA(target->GetHandle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(target->GetHandle()),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    AddMouseMovement(moved.x, moved.y);
    CVodirMouse::Get()->OnMouseMove(moved.x, moved.y);
    Post(target->GetHandle(), nonClient ? WM_NCMOUSEMOVE : WM_MOUSEMOVE, wParam, lParam, event);
    CMouseUtilities::RefreshCursorOverrides(mWindow->GetFrameworkWindow());
    return 0;
}

NStatus CHWindowEventHandler::DoEventMouseDragged(CVodirEvent& event)
{
    return DoEventMouseMoved(event);
}

NStatus CHWindowEventHandler::DoEventMouseScrolled(CVodirEvent& event)
{
    if (GameInputBlocked())
        return 0;
    bool nonClient = false;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    CHWindow* target = PrepareMouseEvent(event, nonClient, wParam, lParam, false);
    if (target == nullptr || nonClient)
        return kNotHandled;
    // Only the vertical scroll is used.
    const float amount = event.GetMouseScroll().y;
    if (amount == 0.0f)
        return 0;
    // At most three notches an event, whatever the device reports.
    const int32_t size = int32_t(std::min(std::floor(std::fabs(amount * 120.0f)), 360.0f));
    // Example: an amount of -4.2 gives 504, capped to 360, so delta is -360, and 0.5 gives 60. An
    // amount smaller than 1/120 gives delta 0, which is still posted.
    const int32_t delta = amount < 0.0f ? -size : size;
    SetWheel(delta);
    // The delta goes in the high word of wParam as a 16-bit two's-complement value, with the key
    // and button flags in the low word.
    Post(target->GetHandle(), WM_MOUSEWHEEL, (WPARAM(uint16_t(delta)) << 16) | (wParam & 0xFFFF), lParam, event);
    // Raw input gets only the direction, 1 or uint32_t(-1), not the size.
    if (Brixwin::IsBrixRawInputActive())
        CVodirRawInput::Get()->SendFakeMouseEvent(1, 56, delta < 0 ? uint32_t(-1) : 1u);
    return 0;
}

NStatus CHWindowEventHandler::DoEventMouseLeft(CVodirEvent& event)
{
    CHWindow* focus = CWindowManager::Get().GetMouseFocus();
    // WM_MOUSELEAVE goes only to a mouse-focus window whose tracking flags include TME_LEAVE.
    if (focus != nullptr && (focus->GetValue(kWindowValueTrackingFlags) & TME_LEAVE) != 0)
        Post(focus->GetHandle(), WM_MOUSELEAVE, 0, 0, event);
    return 0;
}

NStatus CHWindowEventHandler::DoEventKeyDown(CVodirEvent& event)
{
    ProcessKeyEvent(event);
    // Each key handler reports kNotHandled, even after messages were posted.
    return kNotHandled;
}

NStatus CHWindowEventHandler::DoEventKeyRepeat(CVodirEvent& event)
{
    ProcessKeyEvent(event);
    return kNotHandled;
}

NStatus CHWindowEventHandler::DoEventKeyUp(CVodirEvent& event)
{
    ProcessKeyEvent(event);
    return kNotHandled;
}

NStatus CHWindowEventHandler::DoEventKeyModifiersChanged(CVodirEvent& event)
{
    ProcessKeyEvent(event);
    return kNotHandled;
}

void CHWindowEventHandler::ProcessKeyEvent(CVodirEvent& event)
{
    // Messages go to the keyboard-focus window's handler, or to this handler when there is none.
    CHWindowEventHandler* target = HandlerOf(CWindowManager::Get().GetKeyboardFocus());
    if (target == nullptr)
        target = this;
    // This runs before PostKeyModifierMessage updates sKeyboardModifiers, because the click-key
    // check finds a modifier change by comparing with that mask. In the other order it would see
    // no change.
    const bool consumed = PostAlternateMouseMessage(target, event);
    if (event.IsKind(kKEventKeyModifiersChanged))
    {
        // Each modifier is compared on its own, so an event that changes several bits posts one
        // message per changed key, in kModifierKeys order. If the event was consumed as a click,
        // the masks are still updated but no key messages are posted.
        for (const ModifierKey& modifier : kModifierKeys)
            target->PostKeyModifierMessage(event, modifier.key, modifier.mask, consumed);
        return;
    }
    if (!consumed)
        target->PostKeyMessage(event, event.GetKeyCode(), event.GetKind());
}

void CHWindowEventHandler::PostKeyModifierMessage(const CVodirEvent& event, KKeyCode key, uint32_t mask, bool suppress)
{
    const uint32_t modifiers = event.GetKeyModifiers();
    // A bit that matches the last recorded state produces nothing. While input is blocked, the
    // mask is not updated either.
    if (GameInputBlocked() || (modifiers & mask) == (sKeyboardModifiers.load() & mask))
        return;
    // The remap changes only the posted key; the mask tested and stored stays the Command bit.
    if (RemapCommandToControl())
    {
        if (key == kKKeyCommandLeft)
            key = kKKeyControlLeft;
        else if (key == kKKeyCommandRight)
            key = kKKeyControlRight;
    }
    const bool pressed = (modifiers & mask) != 0;
    // The shared mask is updated even for Caps Lock and for suppressed events, so later
    // comparisons stay in step with the events seen.
    if (pressed)
        sKeyboardModifiers.fetch_or(mask);
    else
        sKeyboardModifiers.fetch_and(~mask);
    // Caps Lock changes only the mask and never posts a key message.
    if (key == kKKeyCapsLock || suppress)
        return;
    CVodirKeyboard::Get()->OnKeyChanged(key, pressed);
    PostKeyMessage(event, key, pressed ? kKEventKeyDown : kKEventKeyUp);
}

void CHWindowEventHandler::PostKeyMessage(const CVodirEvent& event, KKeyCode key, KEventKind kind)
{
    if (GameInputBlocked())
        return;
    // scan may be kNoValue, which ScanBits turns into no bits. An unmapped virtual key becomes 0.
    const uint32_t scan = ConvertKey(kKKeyTypeWinScanCode, key);
    uint32_t vk = ConvertKey(kKKeyTypeWinVirtualKey, key);
    if (vk == CVodirKeyConverter::kNoValue)
        vk = 0;
    const uint32_t modifiers = event.GetKeyModifiers();
    // Without the left Shift bit, vk passes through std::tolower, which lowercases letter codes
    // such as 'A'.
    if ((modifiers & kKKeyModifierLShift) == 0)
        vk = uint32_t(std::tolower(int(vk)));
    // Side-specific Shift, Control and Alt codes are posted as the generic VK_SHIFT, VK_CONTROL
    // and VK_MENU.
    if (vk == VK_LSHIFT || vk == VK_RSHIFT)
        vk = VK_SHIFT;
    else if (vk == VK_LCONTROL || vk == VK_RCONTROL)
        vk = VK_CONTROL;
    else if (vk == VK_LMENU || vk == VK_RMENU)
        vk = VK_MENU;

    // Repeats post down messages, as Win32 does for held keys.
    const bool pressed = kind == kKEventKeyDown || kind == kKEventKeyRepeat;
    const HWND hwnd = mWindow->GetHandle();
    // Negative codes and kKKeyNone skip the keyboard state update but are still posted.
    if (key != kKKeyNone && int(key) >= 0)
        CVodirKeyboard::Get()->OnKeyChanged(key, pressed);
    if (key == kKKeyOptionRight)
    {
        // AltGr: Windows reports a left Control key first.
        const uint32_t bits = kind == kKEventKeyDown ? 0x021D0001u : kind == kKEventKeyRepeat ? 0x421D0001u : 0xC21D0001u;
        Post(hwnd, pressed ? WM_KEYDOWN : WM_KEYUP, VK_CONTROL, LPARAM(int32_t(bits)), event);
    }

    // lParam follows the Win32 key message layout. The low word is a repeat count of 1, ScanBits
    // supplies the scan code and extended bit, bit 29 is set when Alt is held, bit 30 when the key
    // was already down (a repeat or an up), and bit 31 on release. Bit 25 is always set here.
    uint32_t bits = 1u | ScanBits(scan) | (1u << 25);
    // Left Option on its own does not count as Alt context, so it posts WM_KEYDOWN and WM_KEYUP.
    // Any other key pressed with Option held posts the SYS messages.
    const bool alt = (modifiers & kKKeyModifierLOption) != 0 && key != kKKeyOptionLeft;
    if (alt)
        bits |= 1u << 29;
    if (kind == kKEventKeyRepeat || kind == kKEventKeyUp)
        bits |= 1u << 30;
    if (kind == kKEventKeyUp)
        bits |= 1u << 31;
    const UINT message = alt ? (pressed ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (pressed ? WM_KEYDOWN : WM_KEYUP);
    Post(hwnd, message, vk, LPARAM(int32_t(bits)), event);
    // Releasing Return or Enter with Alt held also posts the system menu command after the key up.
    if (message == WM_SYSKEYUP && (key == kKKeyReturn || key == kKKeyEnter))
        Post(hwnd, WM_SYSCOMMAND, SC_KEYMENU, 13, event);
}

bool CHWindowEventHandler::PostAlternateMouseMessage(CHWindowEventHandler* target, const CVodirEvent& event)
{
    // With no click keys configured, nothing is consumed.
    const AlternateClickKeys& keys = GetAlternateClickKeys();
    if (!keys.enabled || (!keys.hasRight && !keys.hasMiddle))
        return false;

    // The button change of one click key, if this event makes one: 1 down, 0 up, -1 none; a repeat is
    // consumed without a change.
    bool repeatOfKey = false;
    auto change = [&](DWORD clickKey) -> int
    {
        const KKeyCode key = event.GetKeyCode();
        // For a modifiers-changed event, the click key is looked up in kModifierKeys and its bit
        // compared with sKeyboardModifiers. A click key that is not a modifier never matches such
        // an event.
        if (event.IsKind(kKEventKeyModifiersChanged))
        {
            for (const ModifierKey& modifier : kModifierKeys)
                if (DWORD(modifier.key) == clickKey)
                {
                    const uint32_t now = event.GetKeyModifiers() & modifier.mask;
                    if (now == (sKeyboardModifiers.load() & modifier.mask))
                        return -1;
                    return now != 0 ? 1 : 0;
                }
            return -1;
        }
        if (DWORD(key) != clickKey)
            return -1;
        if (event.IsKind(kKEventKeyRepeat))
        {
            repeatOfKey = true;
            return -1;
        }
        return event.IsKind(kKEventKeyDown) ? 1 : event.IsKind(kKEventKeyUp) ? 0 : -1;
    };

    uint32_t button = 0;
    // The right key is tried first, and the middle key only when the right one gives no change, so
    // one event makes at most one click.
    int state = keys.hasRight ? change(keys.right) : -1;
    if (state >= 0)
        button = kKMouseButton2;
    else if (keys.hasMiddle && (state = change(keys.middle)) >= 0)
        button = kKMouseButton3;
    // Without a click, the event counts as consumed only if it was a repeat of a click key, so
    // held click keys post no repeat key messages.
    if (button == 0)
        return repeatOfKey;

    // The synthetic click is placed at the current CVodirMouse position with one click, so it
    // never becomes a double click.
    CVodirEvent mouse(kKEventClassMouse, state == 1 ? kKEventMouseDown : kKEventMouseUp);
    mouse.SetMouseLocation(CVodirMouse::GetPosition());
    mouse.SetMouseButton(button);
    mouse.SetKeyModifiers(event.GetKeyModifiers());
    mouse.SetMouseClicks(1);
    bool nonClient = false;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // The keyboard target's handler prepares the event, and the handler of the window found posts
    // it, as in DoEventMouseDown.
    CHWindow* window = target->PrepareMouseEvent(mouse, nonClient, wParam, lParam, true);
    CHWindowEventHandler* handler = HandlerOf(window);
    // With no window found, false lets the key through as an ordinary key message.
    if (handler == nullptr)
        return false;
    handler->PostMouseButtonMessage(mouse, nonClient, wParam, lParam, button);
    return true;
}

NStatus CHWindowEventHandler::DoEventTextInput(CVodirEvent& event)
{
    // Text goes to the keyboard-focus window, or to this handler's window when there is none.
    CHWindow* target = CWindowManager::Get().GetKeyboardFocus();
    if (target == nullptr)
        target = mWindow;
    const HWND hwnd = target->GetHandle();
    CHIMEContext* context = target->GetIMEContext();
    const NString text = event.GetText();
    // An open IME composition ends with this text as its result. In that case no WM_CHAR is posted
    // and 0 is returned.
    if (context != nullptr && context->HasCompositionString())
    {
        context->NotifyCompositionEnded(text);
        Post(hwnd, WM_IME_COMPOSITION, 0, GCS_RESULTSTR, event);
        Post(hwnd, WM_IME_ENDCOMPOSITION, 0, 0, event);
        return 0;
    }
    // lParam is built as in PostKeyMessage but without bit 25, with the scan bits taken from the
    // event's key code.
    uint32_t bits = 1u | ScanBits(ConvertKey(kKKeyTypeWinScanCode, event.GetKeyCode()));
    if ((event.GetKeyModifiers() & kKKeyModifierLOption) != 0)
        bits |= 1u << 29;
    if (event.IsKind(kKEventKeyRepeat) || event.IsKind(kKEventKeyUp))
        bits |= 1u << 30;
    if (event.IsKind(kKEventKeyUp))
        bits |= 1u << 31;
    // One WM_CHAR is posted per UTF-16 code unit, so a character outside the Basic Multilingual
    // Plane arrives as two messages. An empty text posts nothing.
    for (const char16_t unit : text.GetUTF16())
        Post(hwnd, WM_CHAR, WPARAM(unit), LPARAM(int32_t(bits)), event);
    return kNotHandled;
}

NStatus CHWindowEventHandler::DoEventTextCompositionChanged(CVodirEvent& event)
{
    CHWindow* target = CWindowManager::Get().GetKeyboardFocus();
    if (target == nullptr)
        target = mWindow;
    const HWND hwnd = target->GetHandle();
    CHIMEContext* context = target->GetIMEContext();
    if (context == nullptr)
        return kNotHandled;
    // The start message is posted only when no composition is open, and this is checked before
    // NotifyCompositionChanged records the new text.
    if (!context->HasCompositionString())
        Post(hwnd, WM_IME_STARTCOMPOSITION, 0, 0, event);
    const NString text = event.GetText();
    context->NotifyCompositionChanged(text);
    // Empty text ends the composition instead of updating it.
    if (!text.IsEmpty())
        Post(hwnd, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS, event);
    else
        Post(hwnd, WM_IME_ENDCOMPOSITION, 0, 0, event);
    return kNotHandled;
}

void CHWindowEventHandler::ResetInputState()
{
    if (GameInputBlocked())
        return;
    // The current modifiers come from CVodirKeyboard with only left-side bits and no Caps Lock.
    // Any right-side or Caps Lock bit still in sKeyboardModifiers is therefore cleared, with a key
    // up for each right-side key.
    CVodirEvent modifiersEvent(kKEventClassKeyboard, kKEventKeyModifiersChanged);
    uint32_t current = 0;
    if (CVodirKeyboard::IsShiftDown())
        current |= kKKeyModifierLShift;
    if (CVodirKeyboard::IsOptionDown())
        current |= kKKeyModifierLOption;
    if (CVodirKeyboard::IsControlDown())
        current |= kKKeyModifierLControl;
    if (CVodirKeyboard::IsCommandDown())
        current |= kKKeyModifierLCommand;
    modifiersEvent.SetKeyModifiers(current);
    // The kResetModifierKeys order posts the left keys first.
    for (const ModifierKey& modifier : kResetModifierKeys)
        PostKeyModifierMessage(modifiersEvent, modifier.key, modifier.mask, false);

    CVodirEvent keyUp(kKEventClassKeyboard, kKEventKeyUp);
    // The key ups carry the modifiers left after the reset above.
    keyUp.SetKeyModifiers(sKeyboardModifiers.load());
    KKeyboardState state{};
    GetKeyboardState(state);
    // Codes 0 to 199 are scanned; modifier keys were already handled by the modifier pass.
    for (int key = 0; key < 200; ++key)
        if (state[key] != 0 && !IsModifierKey(key))
        {
            keyUp.SetKeyCode(KKeyCode(key));
            PostKeyMessage(keyUp, KKeyCode(key), kKEventKeyUp);
        }
    // Buttons are released at the accumulated position, not at the cursor.
    ResetMouseButtonState(false);
}

// Posts a client button up for each held button. PostMouseButtonMessage clears each bit as it
// posts, unless game input is blocked.
void CHWindowEventHandler::ResetMouseButtonState(bool useCursorPosition)
{
    CVodirEvent up(kKEventClassMouse, kKEventMouseUp);
    up.SetMouseClicks(1);
    const Brixwin::KMouseState state = GetMouseState(false);
    // By default lParam packs the accumulated x and y of the mouse state. With useCursorPosition
    // it packs the Win32 screen cursor position instead.
    LPARAM lParam = PackPoint(state.x, state.y);
    if (useCursorPosition)
    {
        POINT point{};
        GetCursorPos(&point);
        lParam = PackPoint(float(point.x), float(point.y));
    }
    for (const ButtonMessages& entry : kButtons)
        if ((state.buttons & entry.button) != 0)
        {
            up.SetMouseButton(entry.button);
            // wParam starts at 0, so these ups carry no modifier flags.
            PostMouseButtonMessage(up, false, 0, lParam, entry.button);
        }
}
