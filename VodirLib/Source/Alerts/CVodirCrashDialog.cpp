#include "Alerts/CVodirCrashDialog.h"

#include "Alerts/CVodirAlert.h"
#include "Strings/CVodirStrings.h"

#include <cstdio>

namespace
{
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
    return result != kCrashResultSendEmail && result != kCrashResultJustReport;
}

void CVodirCrashDialog::PresentEmail(const NString&)
{
    // This platform has no mail composer: the log says where the crash log is.
    std::fprintf(stderr, "[mail] crash log offered for e-mail: %s\n", mCrashFile.GetPathUTF8().c_str());
}
