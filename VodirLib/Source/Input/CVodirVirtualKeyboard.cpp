/*
 * Keeps the requested virtual-keyboard state under one mutex and applies it to the key window's
 * view on the main run loop. Show and Hide change the requested type and call UpdateKeyboard,
 * which runs ApplyRequest through the main run loop's synchronous call. A delayed hide goes
 * through FinishHiding, which gives up if a keyboard was requested again. While a type is
 * requested, a run-loop function polls whether the view's text field is first responder and stores
 * the answer in mVisible. The other setters and getters only store and read fields under the lock.
 */
#include "Input/CVodirVirtualKeyboard.h"

#include "Strings/CVodirLanguage.h"
#include "UserInterface/CVodirUIView.h"
#include "Window/CVodirTextView.h"

#include "UWindow.h"

namespace
{
// Null when there is no key window.
CVodirUIView* KeyInputView()
{
    UWindow* window = UWindow::GetKeyWindow();
    return window != nullptr ? CVodirUIView::GetVodirView(window) : nullptr;
}
} // namespace

CVodirVirtualKeyboard* CVodirVirtualKeyboard::Get()
{
    static CVodirVirtualKeyboard keyboard;
    return &keyboard;
}

CVodirVirtualKeyboard::~CVodirVirtualKeyboard()
{
    // The exchange makes sure the poller is removed at most once, even if ApplyRequest stops it at
    // the same time.
    if (const NRunLoopWorkID poller = mPoller.exchange(kNRunLoopWorkNone))
        NRunLoop::GetMain()->RemoveFunction(poller);
}

void CVodirVirtualKeyboard::Show(VodirVirtualKeyboard::Type type)
{
    {
        std::lock_guard guard(mLock);
        mType = type;
    }
    UpdateKeyboard();
}

void CVodirVirtualKeyboard::Hide(bool delay)
{
    {
        std::lock_guard guard(mLock);
        mType = 0;
        mOptions = 0;
        // Options and the focus area are cleared too, so the next Show starts without them.
        mFocusArea = NRectangleT<float>();
    }
    if (delay)
        NRunLoop::AddToMainAsync([this] { FinishHiding(); }, 0.2);
    else
        UpdateKeyboard();
}

void CVodirVirtualKeyboard::FinishHiding()
{
    {
        std::lock_guard guard(mLock);
        if (mType != 0) // shown again meanwhile
            return;
    }
    UpdateKeyboard();
}

void CVodirVirtualKeyboard::UpdateKeyboard()
{
    NRunLoop::AddToMainSync([this] { ApplyRequest(); });
}

void CVodirVirtualKeyboard::ApplyRequest()
{
    VodirVirtualKeyboard::Type type = 0;
    uint32_t options = 0;
    {
        std::lock_guard guard(mLock);
        type = mType;
        options = mOptions;
    }
    CVodirUIView* view = KeyInputView();
    if (type != 0)
    {
        if (view != nullptr)
        {
            view->SetKeyboardAlwaysUseUpper((options & kOptionAlwaysUpper) != 0);
            int64_t keyboardType = 0;
            // Type 4 gives keyboard type 3 and type 3 gives 2; any other non-zero type picks 1 for
            // preferred languages 1 and 2, and 0 otherwise.
            if (type == 4)
                keyboardType = 3;
            else if (type == 3)
                keyboardType = 2;
            else
            {
                const int32_t language = int32_t(CVodirLanguage::Get().GetPreferredLanguage());
                keyboardType = language == 1 || language == 2 ? 1 : 0;
            }
            view->SetKeyboardType(keyboardType);
            // Auto-capitalisation is only ever turned off here; clearing the option does not
            // restore it.
            if ((options & kOptionNoAutoCapitalisation) != 0)
                view->SetKeyboardAutoCapitalization(0);
        }
        // The poller is added only when none is running, so repeated Show calls keep a single one.
        if (mPoller.load() == kNRunLoopWorkNone)
            mPoller = NRunLoop::AddToMainAsync(
                [this]
                {
                    CVodirUIView* polled = KeyInputView();
                    mVisible = polled != nullptr && polled->GetTextInputField() != nullptr &&
                               polled->GetTextInputField()->IsFirstResponder();
                },
                0.2, 0.2);
    }
    else if (const NRunLoopWorkID poller = mPoller.exchange(kNRunLoopWorkNone))
    {
        // Stopping the poller also clears mVisible, which otherwise keeps its last polled value.
        NRunLoop::GetMain()->RemoveFunction(poller);
        mVisible = false;
    }
    if (view != nullptr)
        view->SetKeyboardEnabled(type != 0);
}

bool CVodirVirtualKeyboard::RequestUseOverlay(bool use)
{
    std::lock_guard guard(mLock);
    mUseOverlay = use;
    // The return value is the opposite of the request.
    return !use;
}

CVodirVirtualKeyboard::TextCallback CVodirVirtualKeyboard::GetCallback() const
{
    std::lock_guard guard(mLock);
    return mCallback;
}

VodirVirtualKeyboard::Type CVodirVirtualKeyboard::GetType() const
{
    std::lock_guard guard(mLock);
    return mType;
}

void CVodirVirtualKeyboard::SetOptions(uint32_t options)
{
    std::lock_guard guard(mLock);
    mOptions = options;
}

void CVodirVirtualKeyboard::SetFilter(const Filter& filter)
{
    std::lock_guard guard(mLock);
    mFilter = filter;
}

void CVodirVirtualKeyboard::SetText(const NString& text)
{
    std::lock_guard guard(mLock);
    mText = text;
}

NString CVodirVirtualKeyboard::GetText() const
{
    std::lock_guard guard(mLock);
    return mText;
}

void CVodirVirtualKeyboard::SetLabel(const NString& label)
{
    std::lock_guard guard(mLock);
    mLabel = label;
}

NString CVodirVirtualKeyboard::GetLabel() const
{
    std::lock_guard guard(mLock);
    return mLabel;
}

void CVodirVirtualKeyboard::SetMaxCharacters(uint32_t count)
{
    std::lock_guard guard(mLock);
    mMaxCharacters = count;
}

void CVodirVirtualKeyboard::SetFocusArea(const NRectangleT<float>& area)
{
    std::lock_guard guard(mLock);
    mFocusArea = area;
}

NRectangleT<float> CVodirVirtualKeyboard::GetFocusArea() const
{
    std::lock_guard guard(mLock);
    return mFocusArea;
}

void CVodirVirtualKeyboard::SetShouldMoveScreen(bool move)
{
    std::lock_guard guard(mLock);
    mShouldMoveScreen = move;
}

bool CVodirVirtualKeyboard::GetShouldMoveScreen() const
{
    std::lock_guard guard(mLock);
    return mShouldMoveScreen;
}
