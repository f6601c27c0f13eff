#include "Events/CVodirRecorder.h"

#include "Events/CVodirEventSource.h"
#include "Events/CVodirRecorderDispatcher.h"
#include "Window/CVodirWindow.h"

#include "NCommandLine.h"
#include "NDate.h"
#include "NFileUtilities.h"
#include "NMathUtilities.h"
#include "NTimeUtilities.h"

CVodirRecorder CVodirRecorder::sRecorder;

bool CVodirRecorder::SetModeFromCmdLine()
{
    NCommandLine* commandLine = NCommandLine::Get();
    const bool record = commandLine->HasArgument("record");
    const bool replay = commandLine->HasArgument("replay");
    if (record)
    {
        mRecording = true;
        mRecordFile = commandLine->GetFlagFile("record");
        if (!mRecordFile.IsValid())
            mRecordFile = GetDefaultRecordDestination();
    }
    if (replay)
    {
        mReplayMode = true;
        mReplayFile = commandLine->GetFlagFile("replay");
        if (!mReplayFile.IsValid())
            mReplayFile = GetDefaultReplayDestination();
    }
    return record || replay;
}

NFile CVodirRecorder::GetDefaultRecordDestination()
{
    const NGregorianDate date = NDate().GetDate(kNTimeZoneDefault);
    const NString name = NString::Format("LogFile_%i-%i-%i_%i-%i.json", int(date.year), int(date.month),
                                         int(date.day), int(date.hour), int(date.minute));
    return NFileUtilities::GetUniqueFile(NFileUtilities::GetDirectory(kNLocationAppHome, kNDomainUser), name);
}

NFile CVodirRecorder::GetDefaultReplayDestination()
{
    return NFileUtilities::GetDirectory(kNLocationAppHome, kNDomainUser).GetChild("RecordingLogfile.json");
}

void CVodirRecorder::EnableReplayMode(const NFile& file)
{
    mReplayMode = true;
    mReplayFile = file;
}

void CVodirRecorder::Stop()
{
    mRecording = false;
    mReplayMode = false;
}

void CVodirRecorder::AddVodirEvent(const CVodirEvent& event, int32_t sourceID, CVodirEventSource* source)
{
    if (!mRecording || mReplayMode)
        return;

    switch (event.GetClass())
    {
        case kKEventClassCommand:
        case kKEventClassKeyboard:
        case kKEventClassMouse:
        case kKEventClassText:
        case kKEventClassGesture:
            break;
        default:
            return;
    }
    if (event.IsKind(kKEventMouseMoved))
    {
        const NVectorT<float> delta = event.GetMouseDelta();
        if (NMathUtilities::IsZero(delta.x) && NMathUtilities::IsZero(delta.y))
            return;
    }

    auto entry = std::make_shared<SVodirRecorderStructureVodirEvent>();
    entry->time = NTimeUtilities::GetUpTime();
    entry->type = kKRecorderStructureVodirEvent;
    entry->event = event;
    entry->sourceID = sourceID;
    const bool fromGameWindow = mGameWindow != nullptr && source == static_cast<CVodirEventSource*>(mGameWindow);
    entry->sourceKind = fromGameWindow ? kKRecorderSourceGameWindow : kKRecorderSourceOther;
    mEntries.push_back(std::move(entry));
}

void CVodirRecorder::AddEventSource(CVodirEventSource* source)
{
    CVodirRecorderDispatcher::AddEventSource(source);
}

void CVodirRecorder::RemoveEventSource(CVodirEventSource* source)
{
    CVodirRecorderDispatcher::RemoveEventSource(source);
}
