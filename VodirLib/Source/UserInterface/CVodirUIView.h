#pragma once

#include "Window/CVodirTextView.h"

#include "Events/VodirEventTypes.h"

#include "NDictionary.h"
#include "UView.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CVodirEvent;
class UWindow;

// The root view of the native window and where keyboard input enters: text typed into its hidden text
// field becomes text-input events, deletions Backspace presses and a typed line break a Return press; six
// hardware keys become key presses; the on-screen keyboard's coming and going becomes keyboard events.
class CVodirUIView : public UView, public CVodirTextViewDelegate
{
  public:
    explicit CVodirUIView(const NRectangleT<float>& frame);
    ~CVodirUIView() override;

    static void SetKeyboardAlwaysEnabled(bool enabled);
    static bool IsKeyboardAlwaysEnabled();

    void SetKeyboardEnabled(bool enabled);
    void SetKeyboardType(int64_t type);
    void SetKeyboardAlwaysUseUpper(bool upper);
    void SetKeyboardAutoCapitalization(int64_t type);

    // -12 while the orientation changes or outside a native window; else the window's answer.
    int DispatchEvent(CVodirEvent* event);
    void DispatchKeyPress(KKeyCode code, uint32_t modifiers);
    void DispatchKeypress(); // a text change of the field
    void DispatchEscapeKeypress() { DispatchKeyPress(kKKeyEscape, 0); }
    void DispatchUpArrowKeyPress() { DispatchKeyPress(kKKeyArrowUp, 0); }
    void DispatchDownArrowKeyPress() { DispatchKeyPress(kKKeyArrowDown, 0); }
    void DispatchLeftArrowKeyPress() { DispatchKeyPress(kKKeyArrowLeft, 0); }
    void DispatchRightArrowKeyPress() { DispatchKeyPress(kKKeyArrowRight, 0); }
    void DispatchReturnKeyPress() { DispatchKeyPress(kKKeyReturn, 0); }
    void KeyboardWillShow(const NDictionary& userInfo);
    void KeyboardWillHide(const NDictionary& userInfo);

    void OnBackspacePress() override;
    std::vector<UKeyCommand> GetKeyCommands() override;

    CVodirTextView* GetTextInputField() const { return mTextInputField.get(); }
    bool isDeviceOrientationChanging = false;
    bool keyEventHandled = false;
    bool alwaysUseUpperCase = false;
    int64_t autoCapType = kUTextAutocapitalizationSentences;

    // The first direct subview of `window` that is a key input view.
    static CVodirUIView* GetVodirView(UWindow* window);

  private:
    void DispatchKeyboardEvent(KEventKind kind, const NDictionary& userInfo);

    std::shared_ptr<CVodirTextView> mTextInputField;
};
