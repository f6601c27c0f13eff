#pragma once

#include "MMailComposer.h"

#include <cstdint>

// The mail composer's delegate: dismisses it and tells the player when the mail failed or was sent.
class CVodirEmailController : public MMailComposerDelegate
{
  public:
    // `presentation` tells this composer from those presented before and after it.
    explicit CVodirEmailController(uint64_t presentation) : mPresentation(presentation) {}

    void DidFinish(MMailComposer& composer, MMailComposeResult result, const NString& errorDescription) override;

  private:
    uint64_t mPresentation;
};
