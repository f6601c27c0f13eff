/*
 * Keeps one process-wide keyboard: a down-or-up flag for each key code from 0 to 199, and the
 * chosen layout number under a mutex. Five layout objects, numbers 0 to 4, are built at
 * construction and serve key names, glyphs and characters. The static modifier checks read the
 * singleton's key flags.
 */
#include "Input/CVodirKeyboard.h"

#include <cstring>

CVodirKeyboard* CVodirKeyboard::Get()
{
    static CVodirKeyboard keyboard;
    return &keyboard;
}

CVodirKeyboard::CVodirKeyboard()
{
    // Layouts 0 through 4 inclusive; a later number falls back to layout 0 in CurrentLayout.
    for (KKeyboardLayout layout = 0; layout <= 4; ++layout)
        mLayouts[layout] = std::make_unique<CVodirKeyboardLayout>(layout);
}

CVodirKeyboard::~CVodirKeyboard() = default;

void CVodirKeyboard::SetLayout(KKeyboardLayout layout)
{
    // Layout 0 goes through SetLayoutFromSystem, which stores 0 under the lock.
    if (layout == 0)
    {
        SetLayoutFromSystem();
        return;
    }
    std::lock_guard guard(mLock);
    mLayout = layout;
}

KKeyboardLayout CVodirKeyboard::GetLayout() const
{
    std::lock_guard guard(mLock);
    return mLayout;
}

void CVodirKeyboard::SetLayoutFromSystem()
{
    std::lock_guard guard(mLock);
    mLayout = 0;
}

void CVodirKeyboard::OnKeyChanged(KKeyCode key, bool down)
{
    // Codes outside 0 to 199 are dropped so that they cannot index past mState.
    if (key < 0 || key >= 200)
        return;
    mState[key] = down ? 1 : 0;
}

void CVodirKeyboard::GetKeyboardState(KKeyboardState& state) const
{
    std::memcpy(state, mState, sizeof(KKeyboardState));
}

bool CVodirKeyboard::IsShiftDown()
{
    // Either the left or the right key counts as down.
    return Get()->IsKeyDown(kKKeyShiftLeft) || Get()->IsKeyDown(kKKeyShiftRight);
}

bool CVodirKeyboard::IsOptionDown()
{
    return Get()->IsKeyDown(kKKeyOptionLeft) || Get()->IsKeyDown(kKKeyOptionRight);
}

bool CVodirKeyboard::IsControlDown()
{
    return Get()->IsKeyDown(kKKeyControlLeft) || Get()->IsKeyDown(kKKeyControlRight);
}

bool CVodirKeyboard::IsCommandDown()
{
    return Get()->IsKeyDown(kKKeyCommandLeft) || Get()->IsKeyDown(kKKeyCommandRight);
}

bool CVodirKeyboard::IsCapsLockOn()
{
    return Get()->IsKeyDown(kKKeyCapsLock);
}

// A layout object for the current number; unknown numbers fall back to layout 0. Called under mLock.
const CVodirKeyboardLayout* CVodirKeyboard::CurrentLayout() const
{
    auto found = mLayouts.find(mLayout);
    if (found == mLayouts.end())
        found = mLayouts.find(0);
    return found->second.get();
}

NString CVodirKeyboard::GetKeyName(KKeyCode key) const
{
    std::lock_guard guard(mLock);
    return CurrentLayout()->GetKeyName(key);
}

NString CVodirKeyboard::GetKeyGlyph(KKeyCode key) const
{
    std::lock_guard guard(mLock);
    return CurrentLayout()->GetKeyGlyph(key);
}

uint32_t CVodirKeyboard::KeyCodeToUTF32(KKeyCode key, uint32_t modifiers) const
{
    // Only the pointer is fetched under the lock. The conversion runs unlocked and relies on the
    // layout objects built in the constructor staying in place.
    const CVodirKeyboardLayout* layout = nullptr;
    {
        std::lock_guard guard(mLock);
        layout = CurrentLayout();
    }
    return layout->KeyCodeToUTF32(key, modifiers);
}
