#pragma once

#include "Events/CVodirEventSource.h"

#include "NGeometry.h"
#include "NRunLoop.h"
#include "NString.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace VodirVirtualKeyboard
{
// 0: no keyboard; 3 and 4 select special platform keyboards; callers use 1 for text.
using Type = int32_t;
} // namespace VodirVirtualKeyboard

// The on-screen keyboard: keeps the request and applies it to the key window's key input view on the main
// thread. The request mutex is never held while waiting for the main thread.
class CVodirVirtualKeyboard : public CVodirEventSource
{
  public:
    static constexpr uint32_t kOptionAlwaysUpper = 4;
    static constexpr uint32_t kOptionNoAutoCapitalisation = 8;
    using Filter = std::function<NString(const NString&, int)>;
    using TextCallback = std::function<void(const NString&)>;

    static CVodirVirtualKeyboard* Get();
    ~CVodirVirtualKeyboard() override;

    void Show(VodirVirtualKeyboard::Type type);
    // With `delay`, the platform hides 0.2 s later unless a Show comes first.
    void Hide(bool delay);
    void FinishHiding();
    bool IsVisible() const { return mVisible.load(); }
    bool RequestUseOverlay(bool use);
    TextCallback GetCallback() const;

    VodirVirtualKeyboard::Type GetType() const;
    void SetOptions(uint32_t options);
    void SetFilter(const Filter& filter);
    void SetText(const NString& text);
    NString GetText() const;
    void SetLabel(const NString& label);
    NString GetLabel() const;
    void SetMaxCharacters(uint32_t count);
    void SetFocusArea(const NRectangleT<float>& area);
    NRectangleT<float> GetFocusArea() const;
    void SetShouldMoveScreen(bool move);
    bool GetShouldMoveScreen() const;
    bool IsPolling() const { return mPoller.load() != kNRunLoopWorkNone; }

    // Applies the current request on the main thread and waits for it.
    void UpdateKeyboard();

  private:
    CVodirVirtualKeyboard() = default;
    // Main thread only.
    void ApplyRequest();

    mutable std::mutex mLock;
    bool mUseOverlay = false;
    VodirVirtualKeyboard::Type mType = 0;
    uint32_t mOptions = 0;
    TextCallback mCallback;
    Filter mFilter;
    NString mText;
    NString mLabel;
    uint32_t mMaxCharacters = 0;
    NRectangleT<float> mFocusArea;
    bool mShouldMoveScreen = false;

    std::atomic<bool> mVisible{false};
    std::atomic<NRunLoopWorkID> mPoller{kNRunLoopWorkNone};
};
