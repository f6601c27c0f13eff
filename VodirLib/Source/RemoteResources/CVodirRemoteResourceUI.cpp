/*
 * Gives the remote-resource UI its do-nothing defaults and builds its display texts. Every Ask
 * method and ShowProgress answer not-handled, and the reports are ignored. The static helpers look
 * up keys through Text, with CVodirStrings substitutions kept alive across the lookup so their
 * values fill the text.
 */
#include "RemoteResources/CVodirRemoteResourceUI.h"

#include "RemoteResources/CVodirRemoteResourceUIText.h"
#include "Strings/CVodirStrings.h"

#include <cmath>

namespace
{
constexpr NStatus kNotHandled = kNErrNotHandled;
} // namespace

int CVodirRemoteResourceUI::ShowProgress()
{
    return kNotHandled;
}

void CVodirRemoteResourceUI::OnActionBegin(Action, const CancelFunction&) {}
void CVodirRemoteResourceUI::OnActionSucceed(Action) {}
void CVodirRemoteResourceUI::OnActionFail(Action, CVodirRemoteResource::Error) {}
void CVodirRemoteResourceUI::OnResourceBegin(const ResourceDescription&, const ResourceProgress&, const CancelFunction&)
{
}
void CVodirRemoteResourceUI::OnResourceProgress(const NString&, const ResourceProgress&) {}
void CVodirRemoteResourceUI::OnResourceSucceed(const NString&) {}
void CVodirRemoteResourceUI::OnResourceFail(const NString&, CVodirRemoteResource::Error) {}

int CVodirRemoteResourceUI::AskDownload(const DownloadAnswer&, bool, const DownloadRequest&)
{
    return kNotHandled;
}

int CVodirRemoteResourceUI::AskSucceed()
{
    return kNotHandled;
}

int CVodirRemoteResourceUI::AskRetryGeneric(const RetryAnswer&, bool, CVodirRemoteResource::Error)
{
    return kNotHandled;
}

int CVodirRemoteResourceUI::AskRetryNoSpace(const RetryAnswer&, bool, unsigned long)
{
    return kNotHandled;
}

int CVodirRemoteResourceUI::AskRetryNoConnection(const RetryAnswer&, bool)
{
    return kNotHandled;
}

int CVodirRemoteResourceUI::AskRetryWithCellular(const RetryAnswer&, bool)
{
    return kNotHandled;
}

NString CVodirRemoteResourceUI::GetActionDescription(Action action)
{
    return action == kActionDownload ? Text("RemoteResources.Downloading") : NString();
}

NString CVodirRemoteResourceUI::GetResourceDescription(ResourceAction, const NString& name)
{
    CVodirStrings::StSubstitution resourceName("resource_name", name);
    // The substitution is installed even for an empty name; only the chosen key differs.
    return Text(name.IsEmpty() ? "RemoteResources.Downloading" : "RemoteResources.DownloadingResource");
}

NString CVodirRemoteResourceUI::DurationToString(double seconds)
{
    // NaN, infinities, negatives and anything above a billion seconds all print the placeholder.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 1e9)
        return NString("--:--:--");
    // Truncates, so 3725.9 becomes 3725, which is 1 hour, 2 minutes and 5 seconds, printed as
    // 01:02:05.
    const auto whole = uint64_t(seconds);
    return NString::Format("%02llu:%02llu:%02llu", (unsigned long long)(whole / 3600),
                           (unsigned long long)(whole / 60 % 60), (unsigned long long)(whole % 60));
}

NString CVodirRemoteResourceUI::GetResourceProgressDescription(const ResourceProgress& progress)
{
    switch (progress.state)
    {
    case kStateProcessing:
        return Text("RemoteResources.Processing");
    case kStateConnecting:
        // Only kSourceODR gets its own connecting text; other sources fall back to the processing
        // text.
        return Text(progress.source == kSourceODR ? "RemoteResources.ConnectingToiTunesStore"
                                                  : "RemoteResources.Processing");
    case kStateDownloading:
    {
        // Progress from kSourceKDR gets this prefix before the percentage line.
        NString text = progress.source == kSourceKDR ? NString("Vodir: ") : NString();
        CVodirStrings::StSubstitution percent("percent_complete",
                                              NString::Format("%.0f", progress.progress * 100.0));
        // Bytes done come from the fraction: 2,000,000 total at 0.25 gives 500,000, which is
        // formatted through SizeToString.
        CVodirStrings::StSubstitution done("bytes_complete", SizeToString(progress.totalSize * progress.progress));
        CVodirStrings::StSubstitution total("bytes_total", SizeToString(progress.totalSize));
        CVodirStrings::StSubstitution remaining("time_remaining", DurationToString(progress.timeRemaining));
        return text + Text("Startup.DownloadPercentComplete");
    }
    case kStateInstalling:
        // The installing text is followed by the whole percentage, so 0.426 shows 43%.
        return Text("RemoteResources.Installing") + "\n" + NString::Format("%.0f%%", progress.progress * 100.0);
    default:
        return NString();
    }
}

NString CVodirRemoteResourceUI::SizeToString(double bytes)
{
    static const char* const kKeys[] = {"Startup.Bytes", "Startup.KiloBytes", "Startup.MegaBytes",
                                        "Startup.GigaBytes"};
    static const char* const kNames[] = {"bytes", "kilobytes", "megabytes", "gigabytes"};
    double value = bytes;
    size_t unit = 0;
    // Divides by 1000 until the value falls below 1000 or the gigabyte unit is reached, so
    // 1,500,000 bytes becomes 1.5 in megabytes.
    while (unit + 1 < std::size(kKeys))
    {
        const double quotient = value / 1000.0;
        if (quotient < 1.0)
            break;
        value = quotient;
        ++unit;
    }
    // Values of 100 or more print without decimals; smaller ones keep three significant digits, so
    // 1.5 prints as 1.50.
    const NString number = value >= 100.0 ? NString::Format("%.0f", value) : NString::Format("%#.3g", value);
    NString text;
    {
        CVodirStrings::StSubstitution substitution(kNames[unit], number);
        text = Text(kKeys[unit]);
    }
    // Every dot in the finished text is replaced, not only the one in the number.
    text.Replace(".", Text("GenericUI.DecimalSeparator"));
    return text;
}
