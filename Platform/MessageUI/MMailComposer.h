#pragma once

#include "UViewController.h"

#include "NData.h"
#include "NString.h"

#include <functional>
#include <memory>
#include <vector>

// Results of a mail composer.
enum MMailComposeResult : int32_t
{
    kMMailComposeCancelled = 0,
    kMMailComposeSaved = 1,
    kMMailComposeSent = 2,
    kMMailComposeFailed = 3,
};

struct MMailAttachment
{
    NData data;
    NString mimeType;
    NString fileName;
};

// What a composer held when it was presented.
struct MMailRecord
{
    std::vector<NString> recipients;
    NString subject;
    NString body;
    bool bodyIsHTML = false;
    std::vector<MMailAttachment> attachments;
};

class MMailComposer;

// Told on the main thread when the person finishes with the composer; it is to dismiss the composer.
class MMailComposerDelegate
{
  public:
    virtual ~MMailComposerDelegate() = default;
    virtual void DidFinish(MMailComposer& composer, MMailComposeResult result, const NString& errorDescription) = 0;
};

// The headless mail composer: a view controller that records the mail it was given when presented. Whether
// the device can send mail is a switch (on by default); tests finish the presented composer with a result.
class MMailComposer : public UViewController
{
  public:
    static bool CanSendMail();

    void SetDelegate(const std::shared_ptr<MMailComposerDelegate>& delegate) { mDelegate = delegate; }
    void SetToRecipients(const std::vector<NString>& recipients) { mMail.recipients = recipients; }
    void SetSubject(const NString& subject) { mMail.subject = subject; }
    void SetMessageBody(const NString& body, bool isHTML)
    {
        mMail.body = body;
        mMail.bodyIsHTML = isHTML;
    }
    void AddAttachmentData(const NData& data, const NString& mimeType, const NString& fileName)
    {
        mMail.attachments.push_back({data, mimeType, fileName});
    }
    const MMailRecord& GetMail() const { return mMail; }

    // Test surface.
    static void SetCanSendMail(bool can);
    // Mails of composers presented so far, oldest first.
    static std::vector<MMailRecord> GetPresentedMails();
    static void ResetPresentedMails();
    // Finishes the composer presented last and not yet finished, on the main thread; false when none is.
    static bool FinishPresented(MMailComposeResult result, const NString& errorDescription = NString());

  protected:
    void DidPresent() override;

  private:
    MMailRecord mMail;
    std::shared_ptr<MMailComposerDelegate> mDelegate;
};
