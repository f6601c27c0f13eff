/*
 * Ties a native view's lifetime to the wrapper: construction makes an empty one only when none was
 * given, and destruction takes the view out of its superview before dropping this reference.
 */
#include "Window/CVodirView.h"

#include "NRunLoop.h"
#include "UView.h"

// Native views belong to the main thread: every operation runs there and waits.

CVodirView::CVodirView(std::shared_ptr<UView> native) : mNative(std::move(native))
{
    if (mNative == nullptr)
        CreateNative();
}

CVodirView::~CVodirView()
{
    DestroyNative();
}

void CVodirView::CreateNative()
{
    NRunLoop::AddToMainSync([this] { mNative = std::make_shared<UView>(NRectangleT<float>()); });
}

void CVodirView::DestroyNative()
{
    NRunLoop::AddToMainSync(
        [this]
        {
            if (mNative != nullptr)
                mNative->RemoveFromSuperview();
            // Drops only this wrapper's reference; others holding the shared pointer keep the view
            // alive.
            mNative.reset();
        });
}

void CVodirView::SetVisible(bool visible)
{
    NRunLoop::AddToMainSync(
        [this, visible]
        {
            if (mNative != nullptr)
                mNative->hidden = !visible;
        });
}
