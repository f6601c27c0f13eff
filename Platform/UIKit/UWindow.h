#pragma once

#include "UView.h"
#include "UViewController.h"

#include <memory>

// A headless window: a view with a root view controller that can be made the key window.
class UWindow : public UView
{
  public:
    UWindow() = default;
    explicit UWindow(const NRectangleT<float>& frame) : UView(frame) {}

    std::shared_ptr<UViewController> GetRootViewController() const { return mRootViewController; }
    void SetRootViewController(const std::shared_ptr<UViewController>& controller) { mRootViewController = controller; }

    // Makes this the key window; the previous key window is told nothing.
    void MakeKeyWindow();
    static UWindow* GetKeyWindow();
    ~UWindow() override;

  protected:
    virtual void BecomeKeyWindow() {}

  private:
    std::shared_ptr<UViewController> mRootViewController;
};
