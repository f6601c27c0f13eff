#pragma once

#include "MMailComposer.h"

// The mail composer's delegate: dismisses it and tells the player when the mail failed or was sent.
class CVodirEmailController : public MMailComposerDelegate
{
  public:
    void DidFinish(MMailComposer& composer, MMailComposeResult result, const NString& errorDescription) override;
};
