/*
 * Creates a view whose Metal layer is bound to the given device and, through keyboard
 * notifications, shifts that device's back buffer vertically so the virtual keyboard's focus area
 * stays visible. The show handler converts the keyboard's end frame from view units into
 * framebuffer pixels, then either lifts the buffer by the whole keyboard height or lifts it just
 * enough to clear the focus area. The hide handler puts the offset back to 0. Both do nothing
 * without a keyboard object, when it does not ask to move the screen, or without a device.
 */
#include "Targets/iOS/Metal/CVodirMetalView.h"

#include "Input/CVodirVirtualKeyboard.h"
#include "Metal/CMetalDevice.h"
#include "UNotificationCenter.h"

#include <algorithm>

CVodirMetalView::CVodirMetalView(const NRectangleT<float>& frame, bool opaque, CMetalDevice* device)
    : CVodirUIView(frame), mLayer(MTLStrong<CAMetalLayer>::Adopt(CAMetalLayer::newLayer())), mDevice(device)
{
    mLayer->setOpaque(opaque);
    if (device != nullptr)
        mLayer->setDevice(device->GetMTLDevice());
    // Drawables stay usable beyond rendering, for example for reading back or sampling.
    mLayer->setFramebufferOnly(false);
    // Registered under a token of this class, so the base keeps its own observers.
    UNotificationCenter::AddObserver(&mObserverToken, kUKeyboardWillShowNotification, nullptr,
                                     [this](const void*, const NDictionary& info) { MetalKeyboardWillShow(info); });
    UNotificationCenter::AddObserver(&mObserverToken, kUKeyboardWillHideNotification, nullptr,
                                     [this](const void*, const NDictionary& info) { MetalKeyboardWillHide(info); });
}

CVodirMetalView::~CVodirMetalView()
{
    // Both observers go in one call, before the object their lambdas capture as this is destroyed.
    UNotificationCenter::RemoveObserver(&mObserverToken);
}

void CVodirMetalView::MetalKeyboardWillShow(const NDictionary& userInfo)
{
    CVodirVirtualKeyboard* keyboard = CVodirVirtualKeyboard::Get();
    if (keyboard == nullptr || !keyboard->GetShouldMoveScreen() || mDevice == nullptr)
        return;
    const NRectangleT<float> end = userInfo.GetValueRectangle(kUKeyboardFrameEndUserInfoKey);
    const NSizeT<float> frameBuffer = mDevice->GetFrameBufferSize();
    const NRectangleT<float> frame = GetFrame();
    // View-to-framebuffer scale; a zero-size frame falls back to 1 rather than dividing by zero.
    // Example: a 375-wide frame over a 750-wide framebuffer gives scaleX 2.
    const float scaleX = frame.size.width > 0.0f ? frameBuffer.width / frame.size.width : 1.0f;
    const float scaleY = frame.size.height > 0.0f ? frameBuffer.height / frame.size.height : 1.0f;
    const float keyX = end.origin.x * scaleX;
    const float keyY = end.origin.y * scaleY;
    const float keyWidth = end.size.width * scaleX;
    const float keyHeight = end.size.height * scaleY;
    const NRectangleT<float> focus = keyboard->GetFocusArea();
    // With no focus area, the buffer is lifted by the full scaled keyboard height.
    if (focus.size.width == 0.0f || focus.size.height == 0.0f)
    {
        mDevice->SetBackBufferOffsetY(-keyHeight);
        return;
    }
    // Intersection of keyboard and focus rectangles; when they do not overlap the current offset
    // is left as it is.
    const float left = std::max(keyX, focus.origin.x);
    const float right = std::min(keyX + keyWidth, focus.origin.x + focus.size.width);
    const float top = std::max(keyY, focus.origin.y);
    const float bottom = std::min(keyY + keyHeight, focus.origin.y + focus.size.height);
    if (right > left && bottom > top)
    {
        // min and max keep this right for negative heights. Example: keyboard top 500 and focus
        // bottom 560 give 500 - 560 - 30 = -90, a 30-pixel gap above the keyboard.
        const float keyboardTop = std::min(keyY, keyY + keyHeight);
        const float focusBottom = std::max(focus.origin.y, focus.origin.y + focus.size.height);
        mDevice->SetBackBufferOffsetY(keyboardTop - focusBottom - 30.0f);
    }
}

void CVodirMetalView::MetalKeyboardWillHide(const NDictionary&)
{
    CVodirVirtualKeyboard* keyboard = CVodirVirtualKeyboard::Get();
    if (keyboard == nullptr || !keyboard->GetShouldMoveScreen() || mDevice == nullptr)
        return;
    mDevice->SetBackBufferOffsetY(0.0f);
}
