#pragma once

#include "NGeometry.h"

#include <cstdint>
#include <memory>
#include <mutex>

class CVodirCursor;
class CVodirWindow;

// Hiding and showing the system cursor, the 32 default-cursor override slots, the application's cursor
// shape, confining a point to a window, and the clip rectangle. All static.
//
// With no override, hide and show act at once and record the wish; while overrides are active the default
// cursor shows and hide and show only record the wish (unless forced); ending the last override replays it.
class CMouseUtilities
{
  public:
    static constexpr uint32_t kNoSlot = 0xFFFFFFFF;

    static void HideCursor(bool force);
    static void UnhideCursor(bool force);
    static bool IsCursorHidden() { return sHidden; }
    static void NativeHideCursor();
    static void NativeUnhideCursor();

    // The lowest free slot 0 to 31, or kNoSlot when all are taken.
    static uint32_t AllocOverrideSlot(bool lockPosition);
    static void FreeOverrideSlot(uint32_t slot);
    static void BeginDefaultCursorOverride(uint32_t slot);
    static void EndDefaultCursorOverride(uint32_t slot);
    static void RestoreCursorIcon();

    static void SetCursorShape(const std::shared_ptr<CVodirCursor>& cursor);
    static void RefreshCursorOverrides(CVodirWindow*) {}

    // Copies `in` to `out`, rounds off the bottom corners (unless full screen) and clamps to the window's
    // frame; true when the point had to change. With `move`, a changed point becomes the mouse position.
    static bool ClipMouseToWindow(CVodirWindow* window, const NPointT<float>& in, NPointT<float>& out, bool move);

    // The same on a bare frame; a full-screen frame keeps its corners.
    static bool ClipPointToFrame(const NRectangleT<float>& frame, bool fullScreen, const NPointT<float>& in,
                                 NPointT<float>& out);

    static void SetClipRectangle(const NRectangleT<float>& rect);
    static void UnsetClipRectangle();
    static bool GetClipRectangle(NRectangleT<float>& rect);

    // Puts every flag, mask and reference back to its initial value.
    static void ResetForTesting();

    static bool (*VisibilityChangedCallback)();
    static uint32_t sOverrideBitset;
    static uint32_t sOverrideSlotAllocations;
    static uint32_t sOverrideLockPositionMask;
    static NPointT<float> sStoredMousePosition;
    static std::weak_ptr<CVodirCursor> sStashedCursorForHide;

    static bool sEnableSmoothScrolling;
    static float sSmoothScrollingTickTime;
    static float sDiscreteScrollingThreshold;
    static bool sForceHide;
    static bool sDelayedRestore;
    static bool sPerformEndOverride;
    static bool sJumpToCenter;
    static bool isClampingDisabled;

    static bool IsApplicationVisible() { return sApplicationVisible; }

  private:
    static bool sHidden;
    static bool sApplicationVisible;
    static bool sSavedConnected;
    static std::weak_ptr<CVodirCursor> sApplicationCursor;
    static std::mutex sClipLock;
    static bool sClipEnabled;
    static NRectangleT<float> sClipRectangle;
};
