#pragma once

#include "CAMetalLayer.h"
#include "UserInterface/CVodirUIView.h"

class CMetalDevice;

// The game window's root view while a Metal device draws into it: a key input view whose layer is a Metal
// layer. It moves the back buffer up when the on-screen keyboard would cover the keyboard's focus area.
class CVodirMetalView : public CVodirUIView
{
  public:
    // initWithFrame:isOpaque:device:
    CVodirMetalView(const NRectangleT<float>& frame, bool opaque, CMetalDevice* device);
    ~CVodirMetalView() override;

    CAMetalLayer GetLayer() const { return mLayer.get(); }
    CMetalDevice* GetMetalDevice() const { return mDevice; }

    void MetalKeyboardWillShow(const NDictionary& userInfo);
    void MetalKeyboardWillHide(const NDictionary& userInfo);

  private:
    MTLStrong<CAMetalLayer> mLayer;
    CMetalDevice* mDevice;
    int mObserverToken = 0;
};
