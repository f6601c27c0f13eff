#pragma once

#include "UView.h"

#include "NColor.h"

#include <functional>
#include <optional>

// An on/off switch of the system's size. Toggle (the person's action) flips it and reports the change;
// SetOn (the program's) reports nothing.
class USwitch : public UView
{
  public:
    using UView::UView;

    bool IsOn() const { return mOn; }
    virtual void SetOn(bool on, bool /*animated*/) { mOn = on; }
    void SetValueChangedAction(const std::function<void(USwitch*)>& action) { mAction = action; }
    void Toggle();

    NSizeT<float> GetIntrinsicContentSize(float) const override { return NSizeT<float>(51.0f, 31.0f); }
    float GetContentHuggingPriority(int) const override { return 750.0f; }

    std::optional<NColor> onTintColor; // none: the system tint

  private:
    bool mOn = false;
    std::function<void(USwitch*)> mAction;
};
