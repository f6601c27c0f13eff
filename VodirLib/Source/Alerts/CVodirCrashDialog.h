#pragma once

#include "NFile.h"
#include "NString.h"

#include <vector>

// Asks the player whether to report a crash of an earlier run.
class CVodirCrashDialog
{
  public:
    CVodirCrashDialog(const NFile& crashFile, const NString& machineDescription, const std::vector<NFile>& attachments);
    virtual ~CVodirCrashDialog();

    // Shows the dialog; `mandatory` leaves out the reject button. True when the player declined the report.
    bool Show(bool mandatory);

    // Offers the crash log as an e-mail with `text` added to the body. True when the mail composer was
    // shown (and has been closed); false when only a mail link could be opened.
    virtual bool PresentEmail(const NString& text);

    const NString& GetContactText() const { return mContactText; }
    const NString& GetCommentText() const { return mCommentText; }

  protected:
    void Initialise() {}
    void Deinitialise() {}

    NFile mCrashFile;
    NString mMachineDescription;
    std::vector<NFile> mAttachments;
    NString mContactText;
    NString mCommentText;
};
