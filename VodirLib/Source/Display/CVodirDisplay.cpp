/*
 * Answers questions about one screen by treating the display id as the address of a platform
 * screen object. Frame, scale, refresh rate and capture state are read straight from that object,
 * or are zero or empty when the id is 0. The window's bounds and the status bar orientation are
 * read on the main thread through synchronous run-loop calls. Conversion between points and pixels
 * multiplies or divides by the native scale after moving to the display's origin. Each object
 * registers for device orientation notifications in InitialiseSelf and removes its registration in
 * the destructor. Physical size comes from a fixed model table, and the gamma table is a fixed
 * linear ramp.
 */
#include "Display/CVodirDisplay.h"

#include "Application/CVodirUIApplication.h"
#include "Display/CVodirDisplayManager.h"
#include "Sound/CVodirAudioDeviceManager.h"
#include "System/CSystemUtilities.h"

#include "NRunLoop.h"
#include "UApplication.h"
#include "UDevice.h"
#include "UNotificationCenter.h"
#include "UScreen.h"
#include "UWindow.h"

#include <cmath>
#include <initializer_list>

// On this platform a display id is the address of its screen object.

namespace
{
const UScreen* ScreenOf(unsigned long id)
{
    // There is no lookup or check: an id is assumed to be either 0 or a live screen address.
    return reinterpret_cast<const UScreen*>(id);
}

// Matching is exact, with no prefix or case folding.
bool IsOneOf(const NString& model, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (model == name)
            return true;
    return false;
}

// Rounds a scaled size component away from zero.
float RoundAway(float value)
{
    // Negative values go down and positive values go up. For example, 2.1 becomes 3 and −2.1
    // becomes −3, so a non-zero scaled size never shrinks to a smaller pixel count.
    return value < 0.0f ? std::floor(value) : std::ceil(value);
}
} // namespace

CVodirDisplay::CVodirDisplay()
{
    InitialiseSelf(0, 0);
}

CVodirDisplay::CVodirDisplay(unsigned long id)
{
    InitialiseSelf(id, 0);
}

// The observer registration is not copied: the lambda in InitialiseSelf captures the original's
// `this`.
CVodirDisplay::CVodirDisplay(const CVodirDisplay& other)
    : mDisplayID(other.mDisplayID), mOpenGLDisplayMask(other.mOpenGLDisplayMask), mOrientation(other.mOrientation)
{
}

CVodirDisplay& CVodirDisplay::operator=(const CVodirDisplay& other)
{
    mDisplayID = other.mDisplayID;
    mOpenGLDisplayMask = other.mOpenGLDisplayMask;
    mOrientation = other.mOrientation;
    return *this;
}

CVodirDisplay::~CVodirDisplay()
{
    // Every observation registered under this object is removed, so the lambda can never call into
    // a destroyed object.
    UNotificationCenter::RemoveObserver(this);
}

void CVodirDisplay::InitialiseSelf(unsigned long id, uint32_t mask)
{
    mDisplayID = id;
    mOpenGLDisplayMask = mask;
    // Orientation notifications arrive only while the device generates them, so generation is
    // started once if it is not already running.
    if (!UDevice::IsGeneratingDeviceOrientationNotifications())
        UDevice::BeginGeneratingDeviceOrientationNotifications();
    // Removing first means that calling InitialiseSelf again, for example through SetDisplayID,
    // leaves exactly one observation.
    UNotificationCenter::RemoveObserver(this);
    UNotificationCenter::AddObserver(this, kUDeviceOrientationDidChangeNotification, nullptr,
                                     [this](const void*, const NDictionary&) { UpdateUIOrientation(); });
}

unsigned long CVodirDisplay::GetMainDisplayID()
{
    return reinterpret_cast<unsigned long>(UScreen::GetMain());
}

NRectangleT<float> CVodirDisplay::GetFrame() const
{
    const UScreen* screen = ScreenOf(mDisplayID);
    return screen != nullptr ? screen->bounds : NRectangleT<float>();
}

NRectangleT<float> CVodirDisplay::GetVisibleFrame() const
{
    NRectangleT<float> frame;
    // The call blocks until the main thread has run the lambda, so capturing `frame` by reference
    // is sound. With neither a window nor a main screen, the result stays an empty rectangle.
    NRunLoop::AddToMainSync(
        [&frame]
        {
            CVodirUIApplication* delegate = CVodirUIApplication::SharedInstance();
            if (UWindow* window = delegate != nullptr ? delegate->GetWindow() : nullptr)
                frame = window->GetBounds();
            else if (const UScreen* screen = UScreen::GetMain())
                frame = screen->bounds; // no application window yet: the whole screen
        });
    return frame;
}

float CVodirDisplay::GetMenuHeight() const
{
    // The result depends only on the application's status bar, not on the display it is asked of.
    return UApplication::GetStatusBarFrame().size.height;
}

float CVodirDisplay::GetPhysicalScale() const
{
    const UScreen* screen = ScreenOf(mDisplayID);
    return screen != nullptr ? screen->nativeScale : 0.0f;
}

float CVodirDisplay::GetRefreshRate() const
{
    const UScreen* screen = ScreenOf(mDisplayID);
    return screen != nullptr ? float(screen->maximumFramesPerSecond) : 0.0f;
}

uint32_t CVodirDisplay::GetRecordingState() const
{
    const UScreen* screen = ScreenOf(mDisplayID);
    // An invalid id counts as not captured.
    return screen != nullptr && screen->captured ? 2 : 1;
}

bool CVodirDisplay::IsMirrored() const
{
    // Mirroring is reported only when audio goes out over one of the two external routes named
    // below and more than one screen is present. The count rebuilds the manager's display list.
    const NString route = CVodirAudioDeviceManager::Get()->GetCurrentOutputDeviceString();
    if (route != "AirPlay" && route != "HDMI")
        return false;
    return CVodirDisplayManager::CountPickableDisplays() > 1;
}

NSizeT<float> CVodirDisplay::GetPhysicalSize() const
{
    return GetPhysicalSizeForModel(CSystemUtilities::GetModelName());
}

NSizeT<float> CVodirDisplay::GetPhysicalSizeForModel(const NString& m)
{
    // Checks run in order. The first list holds models that a later prefix would otherwise catch,
    // so exact lists must stay ahead of the prefix tests. Each family ends with a prefix fallback,
    // and unknown models get the first tablet size.
    if (IsOneOf(m, {"iPad5,3", "iPad5,4", "iPad4,2", "iPad4,1", "iPad6,4", "iPad6,3", "iPad6,11", "iPad6,12"}))
        return {197.0f, 148.0f};
    if (m.StartsWith("iPad4") || IsOneOf(m, {"iPad5,1", "iPad5,2"}))
        return {160.0f, 120.0f};
    if (IsOneOf(m, {"iPad6,7", "iPad6,8", "iPad7,1", "iPad7,2"}))
        return {263.0f, 197.0f};
    if (IsOneOf(m, {"iPad7,3", "iPad7,4"}))
        return {214.0f, 160.5f};
    if (m.StartsWith("iPad"))
        return {197.0f, 148.0f};
    if (m.StartsWith("iPhone6") || m == "iPhone8,4")
        return {88.4f, 50.0f};
    if (IsOneOf(m, {"iPhone7,2", "iPhone8,1", "iPhone9,1", "iPhone9,3", "iPhone10,1", "iPhone10,4"}))
        return {104.0f, 58.5f};
    if (IsOneOf(m, {"iPhone7,1", "iPhone8,2", "iPhone9,2", "iPhone9,4", "iPhone10,2", "iPhone10,5"}))
        return {122.0f, 68.5f};
    if (IsOneOf(m, {"iPhone10,3", "iPhone10,6"}))
        return {135.0f, 62.0f};
    if (m == "iPhone11,2")
        return {135.1f, 62.4f};
    if (m == "iPhone11,6")
        return {149.1f, 68.9f};
    if (m == "iPhone11,8")
        return {139.6f, 64.5f};
    if (m.StartsWith("iPhone"))
        return {104.0f, 58.5f};
    if (m == "iPod7,1")
        return {88.4f, 50.0f};
    return {197.0f, 148.0f};
}

NStatus CVodirDisplay::GetGammaTable(std::vector<NColorRGB>& table, unsigned long count) const
{
    GetDefaultGamma(table, count);
    return kNoErr;
}

NStatus CVodirDisplay::SetGammaTable(const std::vector<NColorRGB>&)
{
    return kNErrNotSupported;
}

void CVodirDisplay::GetDefaultGamma(std::vector<NColorRGB>& table, unsigned long count)
{
    // A count of 0 leaves the table empty.
    table.resize(count);
    // A one-entry ramp has nothing to divide by: its entry is 0, like the first entry of every ramp.
    const float last = count > 1 ? float(count - 1) : 1.0f;
    for (unsigned long i = 0; i < count; ++i)
    {
        // For example, a count of 5 gives 0, 0.25, 0.5, 0.75 and 1 on all three channels.
        const float value = float(i) / last;
        table[i] = NColorRGB{value, value, value};
    }
}

NPointT<float> CVodirDisplay::ToPhysical(const NPointT<float>& point) const
{
    const float s = GetPhysicalScale();
    const NPointT<float> origin = GetFrame().origin;
    // For example, at scale 2 with origin (0, 0), x = 1.25 becomes 2.5 and rounds to 2.
    return {std::nearbyint(s * (point.x - origin.x)), std::nearbyint(s * (point.y - origin.y))};
}

NSizeT<float> CVodirDisplay::ToPhysical(const NSizeT<float>& size) const
{
    const float s = GetPhysicalScale();
    return {RoundAway(s * size.width), RoundAway(s * size.height)};
}

NVectorT<float> CVodirDisplay::ToPhysical(const NVectorT<float>& vector) const
{
    const float s = GetPhysicalScale();
    return {RoundAway(s * vector.x), RoundAway(s * vector.y)};
}

NRectangleT<float> CVodirDisplay::ToPhysical(const NRectangleT<float>& rect) const
{
    // The origin is rounded to nearest and the size away from zero, so the rectangle's far edge
    // can grow by up to a pixel.
    return {ToPhysical(rect.origin), ToPhysical(rect.size)};
}

NRectangleT<float> CVodirDisplay::FromPhysical(const NRectangleT<float>& rect) const
{
    const float s = GetPhysicalScale();
    const NPointT<float> origin = GetFrame().origin;
    // There is no rounding, so a ToPhysical round trip can differ from the input by up to half a
    // point.
    return {origin.x + rect.origin.x / s, origin.y + rect.origin.y / s, rect.size.width / s, rect.size.height / s};
}

NPointT<float> CVodirDisplay::FromPhysical(const NPointT<float>& point) const
{
    // A zero size is used so the call reuses the rectangle conversion; only the origin is taken
    // from it.
    return FromPhysical(NRectangleT<float>(point, NSizeT<float>())).origin;
}

NSizeT<float> CVodirDisplay::FromPhysical(const NSizeT<float>& size) const
{
    // The origin of the conversion is offset by the frame, but the size is only divided by the
    // scale.
    return FromPhysical(NRectangleT<float>(NPointT<float>(), size)).size;
}

void CVodirDisplay::UpdateUIOrientation()
{
    // Any status bar value outside 1 to 4 leaves 0.
    mOrientation = 0;
    UInterfaceOrientation orientation = kUInterfaceOrientationUnknown;
    // The read is synchronous, so `orientation` is set before the switch.
    NRunLoop::AddToMainSync([&orientation] { orientation = UApplication::GetStatusBarOrientation(); });
    switch (orientation)
    {
        case 1:
            mOrientation = 1;
            break;
        case 2:
            mOrientation = 2;
            break;
        case 3:
            mOrientation = 4;
            break;
        case 4:
            mOrientation = 3;
            break;
        default:
            mOrientation = 0;
            break;
    }
}
