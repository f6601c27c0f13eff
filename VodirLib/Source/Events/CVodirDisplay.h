#pragma once

#include "NGeometry.h"

#include <cstdint>

// One screen: its screen object (the display id), an OpenGL display mask and two spare words. Events carry
// it by value; the display layer fills it in.
class CVodirDisplay
{
  public:
    CVodirDisplay() = default;
    explicit CVodirDisplay(unsigned long id) : mDisplayID(id) {}
    CVodirDisplay(const CVodirDisplay&) = default;
    CVodirDisplay& operator=(const CVodirDisplay&) = default;
    virtual ~CVodirDisplay() = default;

    unsigned long GetDisplayID() const { return mDisplayID; }
    void SetDisplayID(unsigned long id) { mDisplayID = id; }
    bool IsValid() const { return mDisplayID != 0; }

    // The main screen's object, and whether this display shows it.
    static unsigned long GetMainDisplayID();
    bool IsMain() const { return IsValid() && mDisplayID == GetMainDisplayID(); }
    // Pixels per point, and the screen's bounds in points; 1 and zero without a screen.
    float GetPhysicalScale() const;
    NRectangleT<float> GetFrame() const;

    uint32_t GetOpenGLDisplayMask() const { return mOpenGLDisplayMask; }
    void SetOpenGLDisplayMask(uint32_t mask) { mOpenGLDisplayMask = mask; }

    bool operator==(const CVodirDisplay& other) const
    {
        return mDisplayID == other.mDisplayID && mOpenGLDisplayMask == other.mOpenGLDisplayMask;
    }

  private:
    unsigned long mDisplayID = 0;
    uint32_t mOpenGLDisplayMask = 0;
    uint32_t mReserved[2] = {0, 0};
};
