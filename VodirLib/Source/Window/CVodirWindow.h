#pragma once

#include "Display/CVodirDisplay.h"
#include "Events/CVodirEventHandler.h"
#include "Events/CVodirEventSource.h"
#include "Events/VodirEventTypes.h"

#include "NAttributes.h"
#include "NBroadcaster.h"
#include "NColor.h"
#include "NGeometry.h"
#include "NMutex.h"
#include "NPosition.h"
#include "NString.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CVodirUIWindow;
class CVodirView;

// Broadcast by a window to its listeners first thing in its destructor, with the window as the parameter.
inline constexpr NBroadcastMsg kKMsgWindowDestroyed = 0xDEAD81D0;
inline constexpr NBroadcastMsg kVodirWindowMsgGoingAway = kKMsgWindowDestroyed;

inline constexpr const char* kKButtonBarImagePlay = "KButtonBarImagePlay";

// One button of the window's button bar, as the game shell fills it; the window gives it no meaning.
struct KButtonBarItem
{
    uint32_t kind = 0;
    uint16_t value16 = 0;
    uintptr_t valuePtr = 0;
    uint32_t value32a = 0;
    uint32_t value32b = 0;
    NString imageName;
    NString title;
    NColor colour;
};

// Safe-area insets in points, in the platform's order.
struct KSafeAreaInsets
{
    double top = 0.0;
    double left = 0.0;
    double bottom = 0.0;
    double right = 0.0;

    bool operator==(const KSafeAreaInsets&) const = default;
};

// The screen area the game draws in and takes input from. Besides its frame (in the native window system's
// points, origin top left) it has a virtual size, the size of the surface the game renders: input positions
// are scaled from the frame into it. Until a virtual size is set every conversion is the identity.
//
// Any thread may call it; native work runs on the main thread and is waited for. GetFrame reads the frame
// the native window last recorded and never waits. Listeners (the window's 3D devices) hear
// kKMsgWindowDestroyed before anything of the window goes.
class CVodirWindow : public NAttributes, public NBroadcaster, public CVodirEventSource, public CVodirEventHandler
{
  public:
    explicit CVodirWindow(const NRectangleT<float>& frame = NRectangleT<float>(), uint32_t attributes = 0);
    ~CVodirWindow() override;
    CVodirWindow(const CVodirWindow&) = delete;
    CVodirWindow& operator=(const CVodirWindow&) = delete;

    // Native window.
    void CreateNative(const NRectangleT<float>& frame, uint32_t attributes);
    void DestroyNative();
    CVodirUIWindow* GetNativeWindow() const { return mNative; }
    // Takes the view (deleting the previous one) and hands its native view to the native window.
    void SetRootView(CVodirView* view);
    CVodirView* GetRootView() const { return mRootView; }
    void RootViewChanged();

    // Geometry.
    NRectangleT<float> GetFrame() const { return mFrame; }
    // Kept by the native window when its frame changes.
    void SetCachedFrame(const NRectangleT<float>& frame) { mFrame = frame; }
    void SetFrame(const NRectangleT<float>& frame);
    void SetVisible(bool visible);
    bool IsVisible() const;
    void Select();
    bool IsActive() const;
    void SetTitle(const NString& title);
    NString GetTitle() const;
    void SetBackgroundColor(const NColor& colour);
    NColor GetBackgroundColor() const { return mBackgroundColour; }
    KSafeAreaInsets GetSafeAreaInsets() const;
    void SetShouldAutoHideHomeIndicator(bool hide);
    // Framework bits 2, 4, 8, 16 become portrait, landscape left, landscape right, upside down.
    void SetInterfaceOrientationMask(uint32_t mask);
    static uint32_t ConvertInterfaceOrientationMask(uint32_t mask);
    void ForceOrientationUpdate();
    // Rebuilds the native window's recognisers for the gesture kinds and their option words.
    void SetGestureEvents(const std::vector<KEventKind>& kinds,
                          const std::unordered_map<KEventKind, unsigned long long>& options);
    // The recogniser mask for the kinds (a set bit leaves a recogniser out).
    static uint32_t GetGestureMask(const std::vector<KEventKind>& kinds,
                                   const std::unordered_map<KEventKind, unsigned long long>& options);

    void GetLimits(NRectangleT<float>& min, NRectangleT<float>& max, bool& hasLimits) const;
    void SetSizeLimits(const NRectangleT<float>&, const NRectangleT<float>&) {}
    void OrderAbove(CVodirWindow*) {}
    void OrderBelow(CVodirWindow*) {}
    bool IsMinimised() const { return false; }
    void SetMinimised(bool) {}
    void BeginAppModal() {}
    void EndAppModal() {}
    float GetStructureMargin(NEdge) const { return 0.0f; }
    CVodirDisplay GetParentDisplay() const;
    void SetPosition(NPosition position, const CVodirDisplay& display);
    void SetParentDisplay(const CVodirDisplay& display);

    // Virtual space and conversions. `frame`, when given, stands for the window's frame.
    void SetVirtualSize(const NSizeT<float>& size) { mVirtualSize = size; }
    NSizeT<float> GetVirtualSize(const NRectangleT<float>* frame = nullptr) const;
    NPointT<float> ToGlobal(const NPointT<float>& point, const NRectangleT<float>* frame = nullptr) const;
    NRectangleT<float> ToGlobal(const NRectangleT<float>& rect, const NRectangleT<float>* frame = nullptr) const;
    NPointT<float> FromGlobal(const NPointT<float>& point, const NRectangleT<float>* frame = nullptr) const;
    NRectangleT<float> FromGlobal(const NRectangleT<float>& rect, const NRectangleT<float>* frame = nullptr) const;
    NPointT<float> ToVirtual(const NPointT<float>& point, const NRectangleT<float>* frame = nullptr) const;
    NRectangleT<float> ToVirtual(const NRectangleT<float>& rect, const NRectangleT<float>* frame = nullptr) const;
    NVectorT<float> ToVirtual(const NVectorT<float>& vector) const;
    NPointT<float> FromVirtual(const NPointT<float>& point) const;
    NRectangleT<float> FromVirtual(const NRectangleT<float>& rect) const;
    NSizeT<float> FromPhysical(const NSizeT<float>& size) const;

    // Attributes: ApplyAttributes hears the bits that changed (every named bit when forced).
    void SetAttributes(uint32_t set, uint32_t clear) override { SetAttributes(set, clear, false); }
    void SetAttributes(uint32_t set, uint32_t clear, bool force);
    void ApplyAttributes(uint32_t, uint32_t) {}

    // Full screen: never wanted on this platform.
    bool WantsFullScreen() const { return mWantsFullScreen; }
    bool IsInFullScreenMode() const { return mInFullScreenMode; }
    bool GetFullScreenExtra() const { return mFullScreenExtra; }
    void BeginFullScreen();
    void EndFullScreen();
    bool HasBegunFullScreen() const { return mFullScreenBegun; }
    bool exclusiveFullScreen = false;

    // Activation, kept from the window events.
    static CVodirWindow* GetActive() { return sActive.load(); }
    NStatus DoEventWindowDidActivate(CVodirEvent& event) override;
    NStatus DoEventWindowDidDeactivate(CVodirEvent& event) override;

    // Button bar.
    void SetButtonBar(const std::vector<KButtonBarItem>& items);
    std::vector<KButtonBarItem> GetButtonBar() const;
    void UpdateButtonBar() { mButtonBarUpdates++; }
    uint32_t GetButtonBarUpdateCount() const { return mButtonBarUpdates.load(); }

  private:
    CVodirUIWindow* mNative = nullptr;
    NColor mBackgroundColour{1.0f, 1.0f, 1.0f, 1.0f};
    CVodirView* mRootView = nullptr;
    std::vector<KButtonBarItem> mButtonBar;
    mutable NMutex mLock{3000};
    bool mWantsFullScreen = false;
    bool mInFullScreenMode = false;
    bool mFullScreenExtra = false;
    bool mFullScreenBegun = false;
    NSizeT<float> mVirtualSize;
    CVodirDisplay mParentDisplay;
    NRectangleT<float> mFrame; // as the native window last recorded it
    std::atomic<uint32_t> mButtonBarUpdates{0};

    static std::atomic<CVodirWindow*> sActive;
};
