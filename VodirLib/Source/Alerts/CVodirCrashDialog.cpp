/*
 * Shows a crash-report alert with send-by-mail and report buttons, plus a reject button unless the
 * report is mandatory. When the player picks mail, Show calls PresentEmail itself, which builds a
 * support e-mail from the crash file and extra attachments given to the constructor.
 */
#include "Alerts/CVodirCrashDialog.h"

#include "Email/CVodirEmailPresenter.h"

#include "Alerts/CVodirAlert.h"
#include "Strings/CVodirStrings.h"

#include <cstdio>

namespace
{
// Values the alert returns for each button; Show compares DoDialog's result against them, so they
// must stay distinct.
constexpr int kCrashResultSendEmail = 5;
constexpr int kCrashResultJustReport = 7;
constexpr int kCrashResultReject = 6;
} // namespace

CVodirCrashDialog::CVodirCrashDialog(const NFile& crashFile, const NString& machineDescription,
                                     const std::vector<NFile>& attachments)
    : mCrashFile(crashFile), mMachineDescription(machineDescription), mAttachments(attachments)
{
    Initialise();
}

CVodirCrashDialog::~CVodirCrashDialog()
{
    Deinitialise();
}

bool CVodirCrashDialog::Show(bool mandatory)
{
    CVodirStrings& strings = CVodirStrings::Get();
    CVodirAlert alert;
    alert.SetAlertMessage(strings.GetString("GenericUI.CrashDialogTitle"));
    alert.SetExplanation(strings.GetString(mandatory ? "GenericUI.CrashDialogTextAdditionalInfo"
                                                     : "GenericUI.CrashDialogText"));
    alert.AddButton(strings.GetString("GenericUI.CrashDialogSendEmail"), kCrashResultSendEmail, kAlertButtonDefault,
                    true);
    alert.AddButton(strings.GetString("GenericUI.CrashDialogJustReport"), kCrashResultJustReport,
                    kAlertButtonDefault, true);
    if (!mandatory)
        alert.AddButton(strings.GetString("GenericUI.CrashDialogReject"), kCrashResultReject, kAlertButtonAlternate,
                        true);

    int result = alert.DoDialog(-1);
    if (result == kCrashResultSendEmail)
        PresentEmail(NString());
    // Any result other than the two report buttons, the reject button's value included, makes Show
    // return true (declined).
    return result != kCrashResultSendEmail && result != kCrashResultJustReport;
}

bool CVodirCrashDialog::PresentEmail(const NString& text)
{
    const CVodirStrings& strings = CVodirStrings::Get();
    CVodirEmailPresenter presenter(strings.GetString("Vodir.VodirSupportEmail"),
                                   strings.GetString("GenericUI.CrashEmailSubject"),
                                   strings.GetString("GenericUI.CrashEmailBody") + text);
    // The log is attached only when the crash file exists as a regular file; extra attachments are
    // added regardless, under their own names.
    if (mCrashFile.IsFile())
        presenter.AddAttachment(CVodirEmailPresenter::kAttachmentText, "CrashLog.txt", mCrashFile);
    for (const NFile& file : mAttachments)
        presenter.AddAttachment(CVodirEmailPresenter::kAttachmentBinary, file.GetName(), file);
    // Only a presenter result of 2 leads to waiting for the composer to close; any other result
    // returns false at once.
    if (presenter.PresentEmail() != 2)
        return false;
    CVodirEmailPresenter::WaitForCompletion();
    return true;
}
