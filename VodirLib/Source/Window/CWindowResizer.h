#pragma once

#include "NGeometry.h"

#include <cstdint>

class CVodirWindow;

// Keeps a window inside its display's usable area while it is moved or resized, and snaps a resize to the
// aspect ratio of the game's resolution: the area snaps to multiples of the snap step (percent of the base
// area) when it comes within the tolerance of one. One thread at a time.
class CWindowResizer
{
  public:
    // Anchor bits: which edge stays while the other moves.
    enum : uint32_t
    {
        kAnchorLeft = 1,
        kAnchorRight = 2,
        kAnchorCentreX = 4,
        kAnchorTop = 8,
        kAnchorBottom = 0x10,
        kAnchorCentreY = 0x20,
    };

    // Minimums below 400 x 300 are raised; a step of 0 becomes 25, a tolerance not below the step 3.
    CWindowResizer(CVodirWindow* window, uint32_t minWidth, uint32_t minHeight, uint32_t snapStep,
                   uint32_t snapTolerance);

    void SetResizeStarted(bool started) { mResizeStarted = started; }
    NRectangleT<float> ResizeWhileMaintainingAspectRatio(const NRectangleT<float>& oldFrame,
                                                         const NRectangleT<float>& newFrame, bool keepSize);
    // Records the start frame, chooses the anchor from the mouse and reads the base size.
    void InitWindowResize(const NRectangleT<float>& startFrame);
    // Keeps the frame inside the screen's bounds: moved back with keepSize, else shrunk.
    void ConstrainNewSizeToDrawableDisplaySize(NRectangleT<float>& frame, bool keepSize) const;

    uint32_t GetMinWidth() const { return mMinWidth; }
    uint32_t GetMinHeight() const { return mMinHeight; }
    uint32_t GetSnapStep() const { return mSnapStep; }
    uint32_t GetSnapTolerance() const { return mSnapTolerance; }
    uint32_t GetAnchor() const { return mAnchor; }
    NSizeT<float> GetBaseSize() const { return mBaseSize; }

  private:
    CVodirWindow* mWindow;
    bool mResizeStarted = false;
    uint32_t mAnchor = 0;
    NRectangleT<float> mStartFrame;
    uint32_t mMinWidth;
    uint32_t mMinHeight;
    NSizeT<float> mBaseSize;
    uint32_t mSnapStep;
    uint32_t mSnapTolerance;
};
