#pragma once

#include "UFont.h"
#include "UView.h"

#include "NString.h"

#include <functional>

enum class UButtonType
{
    Custom = 0,
    System = 1,
};

// A titled button. Pressing it (a test's Press) runs its primary action while it is enabled.
class UButton : public UView
{
  public:
    explicit UButton(UButtonType type = UButtonType::System) : mType(type) {}

    UButtonType GetButtonType() const { return mType; }
    void SetTitle(const NString& title) { mTitle = title; }
    const NString& GetTitle() const { return mTitle; }
    void SetPrimaryAction(const std::function<void(UButton*)>& action) { mAction = action; }

    // False when the button is disabled or has no action.
    bool Press();

    NSizeT<float> GetIntrinsicContentSize(float) const override;
    float GetContentHuggingPriority(int) const override { return 750.0f; }

    UFont font = UFont::SystemFont(17.0);
    UEdgeInsets contentEdgeInsets;
    bool enabled = true;

  private:
    UButtonType mType;
    NString mTitle;
    std::function<void(UButton*)> mAction;
};
