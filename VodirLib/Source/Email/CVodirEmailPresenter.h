#pragma once

#include "NFile.h"
#include "NString.h"

#include <cstdint>
#include <vector>

// Sends an e-mail with attachments through the system mail composer, or, without mail accounts, hands a
// "mailto:" link to the system (attachments are then left out).
class CVodirEmailPresenter
{
  public:
    enum AttachmentType : int32_t
    {
        kAttachmentText = 0,   // "text/plain"
        kAttachmentBinary = 1, // "application/octet-stream"
    };

    struct VodirAttachmentDetails
    {
        AttachmentType type = kAttachmentText;
        NString name;
        NFile file;
    };

    CVodirEmailPresenter(const NString& recipient, const NString& subject, const NString& body);
    virtual ~CVodirEmailPresenter() = default;
    CVodirEmailPresenter(const CVodirEmailPresenter&) = delete;
    CVodirEmailPresenter& operator=(const CVodirEmailPresenter&) = delete;

    // False, adding nothing, for an empty name, a missing file or a folder. The file is read when the mail
    // is composed.
    bool AddAttachment(AttachmentType type, const NString& name, const NFile& file);
    const std::vector<VodirAttachmentDetails>& GetAttachments() const { return mAttachments; }

    // 2 when the composer is shown (WaitForCompletion waits for it), 1 when a "mailto:" link was opened.
    int PresentEmail();
    // Returns once a composer has finished, turning the calling thread's run loop meanwhile.
    static void WaitForCompletion();

    // The link the fallback opens.
    NString MakeMailtoLink() const;

  private:
    NString mRecipient;
    NString mSubject;
    NString mBody;
    std::vector<VodirAttachmentDetails> mAttachments;
};
