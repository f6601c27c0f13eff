/*
 * Turns the hidden text field and the hardware keys into keyboard and text events, sent through
 * the view's CVodirUIWindow. Each text change is diffed against the field's remembered text.
 * Removed characters become Backspace presses, added ones become a text-input event, and a
 * trailing line break becomes a Return press. The text view's backspace callback and
 * keyEventHandled together keep one deletion from being reported twice. Keyboard show and hide
 * notifications become keyboard events carrying the keyboard's end frame.
 */
#include "UserInterface/CVodirUIView.h"

#include "UserInterface/CVodirUIWindow.h"

#include "Events/CVodirEvent.h"

#include "UApplication.h"
#include "UNotificationCenter.h"

namespace
{
// Shared by all key input views. While it is set, new views take focus at once and
// SetKeyboardEnabled always shows the keyboard.
std::atomic<bool> gKeyboardAlwaysEnabled{false};
} // namespace

CVodirUIView::CVodirUIView(const NRectangleT<float>& frame) : UView(frame)
{
    multipleTouchEnabled = true;
    userInteractionEnabled = true;
    keyEventHandled = false;
    autoCapType = kUTextAutocapitalizationSentences;
    // The field reports backspaces back to this view through OnBackspacePress.
    mTextInputField = std::make_shared<CVodirTextView>(this);
    AddSubview(mTextInputField);
    mTextInputField->returnKeyType = kUReturnKeyDone;
    if (gKeyboardAlwaysEnabled.load())
    {
        mTextInputField->BecomeFirstResponder();
        UApplication::ShowKeyboard();
    }
    // These lambdas capture this, so the destructor must remove the observers before the view goes
    // away.
    UNotificationCenter::AddObserver(this, kUTextViewTextDidChangeNotification, nullptr,
                                     [this](const void*, const NDictionary&) { DispatchKeypress(); });
    UNotificationCenter::AddObserver(this, kUKeyboardWillShowNotification, nullptr,
                                     [this](const void*, const NDictionary& info) { KeyboardWillShow(info); });
    UNotificationCenter::AddObserver(this, kUKeyboardWillHideNotification, nullptr,
                                     [this](const void*, const NDictionary& info) { KeyboardWillHide(info); });
}

CVodirUIView::~CVodirUIView()
{
    UNotificationCenter::RemoveObserver(this);
}

void CVodirUIView::SetKeyboardAlwaysEnabled(bool enabled)
{
    gKeyboardAlwaysEnabled = enabled;
}

bool CVodirUIView::IsKeyboardAlwaysEnabled()
{
    return gKeyboardAlwaysEnabled.load();
}

void CVodirUIView::SetKeyboardEnabled(bool enabled)
{
    if (gKeyboardAlwaysEnabled.load() || enabled)
    {
        mTextInputField->BecomeFirstResponder();
        UApplication::ShowKeyboard();
    }
    else
    {
        mTextInputField->ResignFirstResponder();
        UApplication::HideKeyboard(true);
    }
}

void CVodirUIView::SetKeyboardType(int64_t type)
{
    if (!isDeviceOrientationChanging)
        mTextInputField->keyboardType = type;
}

// Forcing upper case also overwrites autoCapType, so turning it off later applies whatever
// autoCapType holds at that time.
void CVodirUIView::SetKeyboardAlwaysUseUpper(bool upper)
{
    alwaysUseUpperCase = upper;
    if (upper)
    {
        mTextInputField->autocapitalizationType = kUTextAutocapitalizationAllCharacters;
        autoCapType = kUTextAutocapitalizationAllCharacters;
    }
    else
        mTextInputField->autocapitalizationType = autoCapType;
}

void CVodirUIView::SetKeyboardAutoCapitalization(int64_t type)
{
    // The type is always remembered, but it reaches the field only while upper case is not forced.
    autoCapType = type;
    if (!alwaysUseUpperCase)
        mTextInputField->autocapitalizationType = type;
}

// Events are dropped during a rotation and when the view is not inside a CVodirUIWindow.
int CVodirUIView::DispatchEvent(CVodirEvent* event)
{
    if (isDeviceOrientationChanging)
        return kNErrNotHandled;
    auto* window = dynamic_cast<CVodirUIWindow*>(GetWindow());
    if (window == nullptr)
        return kNErrNotHandled;
    return window->DispatchEvent(event);
}

// A press is a key-down followed by a key-up with the same code and modifiers.
void CVodirUIView::DispatchKeyPress(KKeyCode code, uint32_t modifiers)
{
    CVodirEvent down(kKEventClassKeyboard, kKEventKeyDown);
    down.SetKeyCode(code);
    down.SetKeyModifiers(modifiers);
    DispatchEvent(&down);
    CVodirEvent up(kKEventClassKeyboard, kKEventKeyUp);
    up.SetKeyCode(code);
    up.SetKeyModifiers(modifiers);
    DispatchEvent(&up);
}

// Example: the remembered text is cat and the new text is cap plus a line break. The common prefix
// is ca, so one Backspace is sent for t, then a text-input event for p, then a Return press.
void CVodirUIView::DispatchKeypress()
{
    const std::u32string previous = mTextInputField->GetMText().GetUTF32();
    const NString currentText = mTextInputField->GetText();
    const std::u32string current = currentText.GetUTF32();

    size_t same = 0;
    // Compares UTF-32 code points, so a character beyond the basic plane costs a single Backspace.
    while (same < previous.size() && same < current.size() && previous[same] == current[same])
        ++same;
    for (size_t i = same; i < previous.size(); ++i)
        DispatchKeyPress(kKKeyBackspace, 0);

    std::u32string added = current.substr(same);
    bool typedReturn = false;
    if (!added.empty() && added.back() == U'\n')
    {
        added.pop_back();
        typedReturn = true;
    }
    if (!added.empty())
    {
        CVodirEvent text(kKEventClassText, kKEventTextInput);
        NString addedText{std::u32string_view(added)};
        // With upper case forced, the text is uppercased even when the keyboard sent lower case.
        text.SetText(alwaysUseUpperCase ? addedText.GetUpper() : addedText);
        DispatchEvent(&text);
    }
    if (typedReturn)
        DispatchKeyPress(kKKeyReturn, 0);

    // Setting the flag tells the OnBackspacePress that follows this change that the deletion was
    // already sent. The remembered text then becomes the base of the next diff.
    keyEventHandled = true;
    mTextInputField->SetMText(currentText);
}

// Runs after the base deletion. If a text change was already diffed, only the flag is cleared.
// Otherwise no change was reported, as when deleting in an empty field, so the Backspace press is
// sent here.
void CVodirUIView::OnBackspacePress()
{
    if (!keyEventHandled)
        DispatchKeyPress(kKKeyBackspace, 0);
    else
        keyEventHandled = false;
}

void CVodirUIView::DispatchKeyboardEvent(KEventKind kind, const NDictionary& userInfo)
{
    CVodirEvent event(kKEventClassKeyboard, kind);
    event.SetKeyboardFrame(userInfo.GetValueRectangle(kUKeyboardFrameEndUserInfoKey));
    DispatchEvent(&event);
}

void CVodirUIView::KeyboardWillShow(const NDictionary& userInfo)
{
    DispatchKeyboardEvent(kKEventKeyboardWillShow, userInfo);
}

void CVodirUIView::KeyboardWillHide(const NDictionary& userInfo)
{
    DispatchKeyboardEvent(kKEventKeyboardWillHide, userInfo);
}

// The six hardware keys map to key presses with no modifiers.
std::vector<UKeyCommand> CVodirUIView::GetKeyCommands()
{
    return {
        {kUKeyInputEscape, 0, [this] { DispatchEscapeKeypress(); }},
        {kUKeyInputUpArrow, 0, [this] { DispatchUpArrowKeyPress(); }},
        {kUKeyInputDownArrow, 0, [this] { DispatchDownArrowKeyPress(); }},
        {kUKeyInputLeftArrow, 0, [this] { DispatchLeftArrowKeyPress(); }},
        {kUKeyInputRightArrow, 0, [this] { DispatchRightArrowKeyPress(); }},
        {kUKeyInputReturn, 0, [this] { DispatchReturnKeyPress(); }},
    };
}

// Searches only direct subviews. Returns null for a null window or when no subview matches.
CVodirUIView* CVodirUIView::GetVodirView(UWindow* window)
{
    if (window == nullptr)
        return nullptr;
    for (const auto& view : window->GetSubviews())
        if (auto* vodirView = dynamic_cast<CVodirUIView*>(view.get()))
            return vodirView;
    return nullptr;
}
