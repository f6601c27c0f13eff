#pragma once

#include "NGeometry.h"
#include "NString.h"
#include "NanoTypes.h"

#include <cstdint>
#include <vector>

// One gamma-table entry, each channel 0 to 1.
struct NColorRGB
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;

    bool operator==(const NColorRGB&) const = default;
};

// One screen: its screen object (the display id; 0 makes the display invalid), a renderer selection mask and
// the interface orientation, kept current from the device's orientation notifications. Copies are plain
// field copies: only an object made by a constructor or SetDisplayID observes the notifications, and each
// removes its own observations when it goes.
class CVodirDisplay
{
  public:
    CVodirDisplay();
    explicit CVodirDisplay(unsigned long id);
    CVodirDisplay(const CVodirDisplay& other);
    CVodirDisplay& operator=(const CVodirDisplay& other);
    virtual ~CVodirDisplay();

    void InitialiseSelf(unsigned long id, uint32_t mask);

    unsigned long GetDisplayID() const { return mDisplayID; }
    void SetDisplayID(unsigned long id) { InitialiseSelf(id, mOpenGLDisplayMask); }
    bool IsValid() const { return mDisplayID != 0; }

    static unsigned long GetMainDisplayID();
    bool IsMain() const { return IsValid() && mDisplayID == GetMainDisplayID(); }

    uint32_t GetOpenGLDisplayMask() const { return mOpenGLDisplayMask; }
    void SetOpenGLDisplayMask(uint32_t mask) { mOpenGLDisplayMask = mask; }
    uint32_t GetInterfaceOrientation() const { return mOrientation; }

    // The screen's bounds in points, and the application window's bounds (the same for every display).
    NRectangleT<float> GetFrame() const;
    NSizeT<float> GetSize() const { return GetFrame().size; }
    NRectangleT<float> GetVisibleFrame() const;
    float GetMenuHeight() const;
    float GetPhysicalScale() const;
    bool IsRetina() const { return GetPhysicalScale() > 1.0f; }
    float GetRefreshRate() const;
    // 2 while the screen is captured, else 1.
    uint32_t GetRecordingState() const;
    NString GetName() const { return NString(); }
    bool IsTouchEnabled() const { return true; }
    bool IsMultiTouchCapable() const { return true; }
    bool IsMirrored() const;
    // The built-in screen's size in millimetres, width the longer side, by the device model.
    NSizeT<float> GetPhysicalSize() const;
    static NSizeT<float> GetPhysicalSizeForModel(const NString& model);

    // The default ramp; the table cannot be changed on this platform (SetGammaTable gives -14).
    NStatus GetGammaTable(std::vector<NColorRGB>& table, unsigned long count) const;
    NStatus SetGammaTable(const std::vector<NColorRGB>& table);
    static void GetDefaultGamma(std::vector<NColorRGB>& table, unsigned long count);

    // Points to pixels: positions relative to the display's origin, rounded to nearest (halves to even);
    // sizes and vectors rounded away from zero. Pixels to points: not rounded.
    NPointT<float> ToPhysical(const NPointT<float>& point) const;
    NSizeT<float> ToPhysical(const NSizeT<float>& size) const;
    NVectorT<float> ToPhysical(const NVectorT<float>& vector) const;
    NRectangleT<float> ToPhysical(const NRectangleT<float>& rect) const;
    NPointT<float> FromPhysical(const NPointT<float>& point) const;
    NSizeT<float> FromPhysical(const NSizeT<float>& size) const;
    NRectangleT<float> FromPhysical(const NRectangleT<float>& rect) const;

    // Reads the status bar's orientation on the main thread into the orientation field (landscape values
    // exchanged, so the field follows the device numbering).
    void UpdateUIOrientation();

    bool operator==(const CVodirDisplay& other) const
    {
        return mDisplayID == other.mDisplayID && mOpenGLDisplayMask == other.mOpenGLDisplayMask;
    }

  private:
    unsigned long mDisplayID = 0;
    uint32_t mOpenGLDisplayMask = 0;
    uint32_t mOrientation = 0;
};
