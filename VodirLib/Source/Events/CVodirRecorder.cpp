/*
 * Records and replays input: while recording, each dispatched event and raw-input report is stored
 * with its uptime; Stop writes the list as a JSON document, and replay mode decodes such a
 * document back into entries for CVodirRecorderDispatcher::sDispatchThread. The state is shared
 * under mLock, and slow work (file reads, writes, encoding) runs on snapshots taken outside it.
 * Start, or StartReplaying directly, must follow the mode setup (SetModeFromCmdLine or
 * EnableReplayMode) and SetGameWindow, because mouse coordinates are converted through the game
 * window and start times are taken there. Stop writes the file once and ends replay.
 */
#include "Events/CVodirRecorder.h"

#include "Application/CVodirApplication.h"
#include "Display/CVodirDisplayManager.h"
#include "Events/CVodirEventSource.h"
#include "Events/CVodirRecorderDispatcher.h"
#include "Window/CVodirMenu.h"
#include "Window/CVodirWindow.h"

#include "NArray.h"
#include "NCommandLine.h"
#include "NDate.h"
#include "NFileUtilities.h"
#include "NJSONEncoder.h"
#include "NMathUtilities.h"
#include "NTimeUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// A small JSON writer for the variants a recording holds.
void WriteJSONString(std::string& out, const std::string& text)
{
    // Quotes, backslashes and the named whitespace get short escapes; bytes of 0x80 and up pass
    // through unchanged, so multi-byte UTF-8 text is kept byte for byte.
    out += '"';
    for (unsigned char c : text)
    {
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    char escaped[8];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                    out += escaped;
                }
                else
                    out += char(c);
        }
    }
    out += '"';
}

void WriteJSONNumber(std::string& out, double value)
{
    // JSON has no NaN or infinity, so a non-finite value is written as 0 rather than producing
    // text the decoder would reject.
    if (!std::isfinite(value))
    {
        out += "0";
        return;
    }
    char text[32];
    // Seventeen significant digits are enough to read any double back unchanged, e.g. 0.1 is
    // written as 0.10000000000000001.
    std::snprintf(text, sizeof(text), "%.17g", value);
    out += text;
}

// Checks the variant's type in a fixed order; any type not listed (including an empty variant) is
// written as null, and floats are widened to double before writing.
void WriteJSON(std::string& out, const NVariant& value)
{
    if (const NDictionary* dict = value.GetValue<NDictionary>())
    {
        out += '{';
        bool first = true;
        // Keys come out in whatever order GetKeys returns them, with no sorting done here.
        for (const NString& key : dict->GetKeys())
        {
            if (!first)
                out += ',';
            first = false;
            WriteJSONString(out, key.GetStdString());
            out += ':';
            WriteJSON(out, dict->GetValue(key));
        }
        out += '}';
    }
    else if (const NArray* array = value.GetValue<NArray>())
    {
        out += '[';
        for (size_t i = 0; i < array->GetSize(); ++i)
        {
            if (i != 0)
                out += ',';
            WriteJSON(out, array->GetValue(i));
        }
        out += ']';
    }
    else if (const NString* text = value.GetValue<NString>())
        WriteJSONString(out, text->GetStdString());
    else if (const bool* flag = value.GetValue<bool>())
        out += *flag ? "true" : "false";
    else if (const int32_t* i32 = value.GetValue<int32_t>())
        out += std::to_string(*i32);
    else if (const int64_t* i64 = value.GetValue<int64_t>())
        out += std::to_string(*i64);
    else if (const uint32_t* u32 = value.GetValue<uint32_t>())
        out += std::to_string(*u32);
    else if (const float* f = value.GetValue<float>())
        WriteJSONNumber(out, double(*f));
    else if (const double* d = value.GetValue<double>())
        WriteJSONNumber(out, *d);
    else
        out += "null";
}

// Only int64_t and double variants are read; a missing key, text, or any other numeric type gives
// 0.
double NumberOr0(const NDictionary& dict, const char* key)
{
    const NVariant value = dict.GetValue(key);
    if (const int64_t* whole = value.GetValue<int64_t>())
        return double(*whole);
    if (const double* real = value.GetValue<double>())
        return *real;
    return 0.0;
}

float FloatOf(const NDictionary& dict, const char* key)
{
    return float(NumberOr0(dict, key));
}

NString TextOf(const NDictionary& dict, const char* key)
{
    const NVariant value = dict.GetValue(key);
    const NString* text = value.GetValue<NString>();
    return text != nullptr ? *text : NString();
}

int64_t WholeOf(const NDictionary& dict, const char* key)
{
    const double value = NumberOr0(dict, key);
    // Rejects values outside the int64_t range before the cast; NaN also fails both comparisons
    // and gives 0.
    if (!(value >= -9.2e18 && value <= 9.2e18))
        return 0;
    return int64_t(value);
}

int32_t Int32Of(const NDictionary& dict, const char* key)
{
    const int64_t value = WholeOf(dict, key);
    // Out-of-range values give 0 instead of wrapping, e.g. 3000000000 reads as 0.
    return value < INT32_MIN || value > INT32_MAX ? 0 : int32_t(value);
}

// A decimal string field of a raw-input entry; anything else reads as 0.
int64_t DecimalOf(const NDictionary& dict, const char* key)
{
    const std::string text = TextOf(dict, key).GetStdString();
    // More than 20 characters cannot be a valid int64_t in decimal, so longer text is refused
    // before parsing.
    if (text.empty() || text.size() > 20)
        return 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The whole string must be digits (with an optional sign): "12x" stops at 'x' and reads as 0.
    return end != nullptr && *end == 0 ? int64_t(value) : 0;
}

// The one command id a recording carries: encoding writes it as the text "screenshot" and decoding
// maps that text back to it.
constexpr int32_t kScreenshotCommand = 16;

float ScreenScale()
{
    const float scale = CVodirDisplayManager::GetScreenDevice().GetPhysicalScale();
    // The fallback of 1 keeps the division in ConvertToAbsoluteLocation away from zero.
    return scale > 0.0f ? scale : 1.0f; // no screen known
}

// The event's global mouse location in the game window's virtual space, in physical pixels.
void RelativeLocation(CVodirEvent& event, CVodirWindow* gameWindow)
{
    if (gameWindow == nullptr)
        return;
    // Global to window coordinates, then window to virtual; the product is scaled to physical
    // pixels, e.g. virtual (100, 50) at scale 2 becomes (200, 100). With no game window the event
    // is left unchanged.
    const NPointT<float> p = gameWindow->ToVirtual(gameWindow->FromGlobal(event.GetMouseLocation()));
    const float scale = ScreenScale();
    event.SetMouseLocation(NPointT<float>(p.x * scale, p.y * scale));
}
} // namespace

NString EncodeStructureType(KRecorderStructureType type)
{
    switch (type)
    {
        case kKRecorderStructureVodirEvent: return "vodirEvent";
        case kKRecorderStructureControllerEvent: return "controllerEvent";
        case kKRecorderStructureRawInputEvent: return "rawInputEvent";
        case kKRecorderStructureSyncPointEvent: return "syncPointEvent";
        // Any other value, including kKRecorderStructureUnknown, gets this text, which
        // DecodeStructureType does not map back to a known kind.
        default: return "Unknown type!";
    }
}

KRecorderStructureType DecodeStructureType(const NString& text)
{
    // Tries the values 0 through 3 in order and returns the first whose encoded name matches the
    // text exactly; no match gives kKRecorderStructureUnknown.
    for (int32_t type = 0; type < 4; ++type)
        if (text == EncodeStructureType(KRecorderStructureType(type)))
            return KRecorderStructureType(type);
    return kKRecorderStructureUnknown;
}

NString EncodeEventSourceKind(KRecorderEventSourceKind kind)
{
    switch (kind)
    {
        case kKRecorderSourceGameWindow: return "gamewindow";
        case kKRecorderSourceApplication: return "application";
        // Every kind except the two named ones is stored as "other".
        default: return "other";
    }
}

// Unrecognised or empty text reads as kKRecorderSourceOther, matching the encoder's fallback.
KRecorderEventSourceKind DecodeEventSourceKind(const NString& text)
{
    if (text == "gamewindow")
        return kKRecorderSourceGameWindow;
    if (text == "application")
        return kKRecorderSourceApplication;
    return kKRecorderSourceOther;
}

CVodirRecorder CVodirRecorder::sRecorder;

bool CVodirRecorder::SetModeFromCmdLine()
{
    NCommandLine* commandLine = NCommandLine::Get();
    const bool record = commandLine->HasArgument("record");
    const bool replay = commandLine->HasArgument("replay");
    // The command line and the file paths are resolved before taking the lock, so the lock covers
    // only the member writes.
    NFile recordFile, replayFile;
    if (record)
    {
        recordFile = commandLine->GetFlagFile("record");
        if (!recordFile.IsValid())
            recordFile = GetDefaultRecordDestination();
    }
    if (replay)
    {
        replayFile = commandLine->GetFlagFile("replay");
        if (!replayFile.IsValid())
            replayFile = GetDefaultReplayDestination();
    }
    std::lock_guard guard(mLock);
    // Flags are only turned on here, never cleared; both switches together set both modes, and
    // IsCapturing then reports false.
    if (record)
    {
        mRecording = true;
        mRecordFile = recordFile;
    }
    if (replay)
    {
        mReplayMode = true;
        mReplayFile = replayFile;
    }
    return record || replay;
}

NFile CVodirRecorder::GetDefaultRecordDestination()
{
    const NGregorianDate date = NDate().GetDate(kNTimeZoneDefault);
    // Fields are not zero-padded, so a time of 9:05 gives "_9-5" in the name.
    const NString name = NString::Format("LogFile_%i-%i-%i_%i-%i.json", int(date.year), int(date.month),
                                         int(date.day), int(date.hour), int(date.minute));
    // The name is handed to NFileUtilities::GetUniqueFile together with the user's app home
    // directory.
    return NFileUtilities::GetUniqueFile(NFileUtilities::GetDirectory(kNLocationAppHome, kNDomainUser), name);
}

NFile CVodirRecorder::GetDefaultReplayDestination()
{
    return NFileUtilities::GetDirectory(kNLocationAppHome, kNDomainUser).GetChild("RecordingLogfile.json");
}

void CVodirRecorder::EnableReplayMode(const NFile& file)
{
    std::lock_guard guard(mLock);
    mReplayMode = true;
    mReplayFile = file;
}

bool CVodirRecorder::IsInReplayMode() const
{
    std::lock_guard guard(mLock);
    return mReplayMode;
}

bool CVodirRecorder::IsRecording() const
{
    std::lock_guard guard(mLock);
    return mRecording;
}

bool CVodirRecorder::IsCapturing() const
{
    std::lock_guard guard(mLock);
    return mRecording && !mReplayMode;
}

double CVodirRecorder::GetStartTime() const
{
    std::lock_guard guard(mLock);
    return mStartTime;
}

void CVodirRecorder::SetStartTime(double time)
{
    std::lock_guard guard(mLock);
    mStartTime = time;
}

CVodirWindow* CVodirRecorder::GetGameWindow() const
{
    std::lock_guard guard(mLock);
    return mGameWindow;
}

void CVodirRecorder::SetGameWindow(CVodirWindow* window)
{
    {
        std::lock_guard guard(mLock);
        mGameWindow = window;
    }
    CVodirRecorderDispatcher::sDispatchThread.SetGameWindow(window);
}

void CVodirRecorder::Start()
{
    {
        std::lock_guard guard(mLock);
        // With both modes on, StartReplaying below overwrites this start time with its own.
        if (mRecording)
            mStartTime = NTimeUtilities::GetUpTime();
    }
    StartReplaying();
}

void CVodirRecorder::StartReplaying()
{
    NFile replayFile;
    {
        std::lock_guard guard(mLock);
        if (!mReplayMode)
            return;
        // The file is copied out so the read and decode below run without holding mLock.
        replayFile = mReplayFile;
    }
    // The result is not checked: when the text holds no recording, mEntries keeps its previous
    // contents and those are what the dispatcher receives.
    LoadRecordedEvents(NFileUtilities::GetFileText(replayFile));
    CVodirRecorderDispatcher& dispatcher = CVodirRecorderDispatcher::sDispatchThread;
    dispatcher.AssignEventList(GetEntries());
    // Loaded times are relative to the recording's start, so taking the start after loading makes
    // replay count from now rather than from before the file read.
    const double startTime = NTimeUtilities::GetUpTime();
    SetStartTime(startTime);
    dispatcher.SetStartTime(startTime);
    dispatcher.Start();
}

void CVodirRecorder::Stop()
{
    // Runs before replay mode is cleared, so the file is written with the state the recording had.
    StopRecording();
    {
        std::lock_guard guard(mLock);
        mReplayMode = false;
    }
    CVodirRecorderDispatcher::sDispatchThread.Stop();
}

void CVodirRecorder::StopRecording()
{
    EntryList entries;
    NFile file;
    double startTime = 0.0;
    CVodirWindow* gameWindow = nullptr;
    {
        std::lock_guard guard(mLock);
        // mRecording is cleared under the lock, so a second call, or a concurrent one, returns
        // here and the file is written once.
        if (!mRecording)
            return;
        mRecording = false;
        // Swapping empties mEntries and moves the list out, so encoding and writing run on a
        // private copy outside the lock.
        entries.swap(mEntries);
        file = mRecordFile;
        startTime = mStartTime;
        gameWindow = mGameWindow;
    }
    NFileUtilities::SetFileText(file, EncodeRecording(std::move(entries), startTime, gameWindow));
}

// Snapshots the start time and game window under the lock, then encodes with them.
NString CVodirRecorder::EncodeRecording(EntryList entries) const
{
    double startTime = 0.0;
    CVodirWindow* gameWindow = nullptr;
    {
        std::lock_guard guard(mLock);
        startTime = mStartTime;
        gameWindow = mGameWindow;
    }
    return EncodeRecording(std::move(entries), startTime, gameWindow);
}

NString CVodirRecorder::EncodeRecording(EntryList entries, double startTime, CVodirWindow* gameWindow) const
{
    // Sorted by capture time; std::sort is not stable, so entries with equal times may come out in
    // either order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a->time < b->time; });
    NArray events;
    for (const std::shared_ptr<SVodirRecorderStructure>& entry : entries)
    {
        // Entries captured before the start time, for instance before Start ran, are left out of
        // the file.
        if (entry->time < startTime)
            continue;
        NDictionary data;
        if (entry->type == kKRecorderStructureVodirEvent)
            data = EncodeVodirEvent(static_cast<const SVodirRecorderStructureVodirEvent&>(*entry), gameWindow);
        else if (entry->type == kKRecorderStructureRawInputEvent)
        {
            const CRIData& raw = static_cast<const SVodirRecorderStructureRawInputEvent&>(*entry).data;
            // Raw-input fields are written as decimal strings; the value goes through uint32_t, so
            // -1 is written as "4294967295", which the loader turns back into -1.
            data.SetValue("data", NString(std::to_string(uint32_t(raw.value))));
            data.SetValue("device_type", NString(std::to_string(uint8_t(raw.type))));
            data.SetValue("flags", NString(std::to_string(raw.action)));
        }
        else if (entry->type == kKRecorderStructureSyncPointEvent)
            data.SetValue("syncpoint_name", static_cast<const SVodirRecorderStructureSyncPointEvent&>(*entry).name);
        // Kinds with no case above, such as controller events, are still written with an empty
        // data object.
        NDictionary encoded;
        encoded.SetValue("data", data);
        encoded.SetValue("structure_type", EncodeStructureType(entry->type));
        // Timestamps stay absolute uptimes; the loader subtracts timestamp_start to make them
        // relative.
        encoded.SetValue("timestamp_received", entry->time);
        events.AppendValue(encoded);
    }
    NDictionary root;
    root.SetValue("timestamp_start", startTime);
    root.SetValue("events", events);
    std::string text;
    WriteJSON(text, NVariant(root));
    return NString(text);
}

NDictionary CVodirRecorder::EncodeVodirEvent(const SVodirRecorderStructureVodirEvent& entry,
                                             CVodirWindow* gameWindow) const
{
    // A copy, so the coordinate conversion below does not alter the stored entry.
    CVodirEvent event = entry.event;
    NDictionary state;
    const KEventKind kind = event.GetKind();
    switch (event.GetClass())
    {
        case kKEventClassCommand:
            // Only the screenshot command is described; any other command keeps an empty state
            // object.
            if (event.GetCommandID() == kScreenshotCommand)
                state.SetValue("cmd_id", NString("screenshot"));
            break;
        case kKEventClassKeyboard:
            if (kind == kKEventKeyDown)
                state.SetValue("key_down", CVodirEvent::EncodeKeyCode(event.GetKeyCode()));
            else if (kind == kKEventKeyRepeat)
                state.SetValue("key_repeat", CVodirEvent::EncodeKeyCode(event.GetKeyCode()));
            else if (kind == kKEventKeyUp)
                state.SetValue("key_up", CVodirEvent::EncodeKeyCode(event.GetKeyCode()));
            // Modifiers are written for every keyboard kind, including kinds without a key field.
            state.SetValue("key_mod_changed", CVodirEvent::EncodeKeyModifiers(event.GetKeyModifiers()));
            break;
        case kKEventClassMouse:
        {
            // Mouse locations are stored in the game window's virtual space in physical pixels;
            // ConvertToAbsoluteLocation reverses this.
            RelativeLocation(event, gameWindow);
            const NPointT<float> location = event.GetMouseLocation();
            state.SetValue("mouse_move_ax", location.x);
            state.SetValue("mouse_move_ay", location.y);
            // The frame written is the one stored at capture, which AddVodirEvent sets to the
            // display options' width and height.
            if (entry.sourceKind == kKRecorderSourceGameWindow && gameWindow != nullptr)
            {
                state.SetValue("frame_width_v2", entry.frame.size.width);
                state.SetValue("frame_height_v2", entry.frame.size.height);
            }
            state.SetValue("key_mod_changed", CVodirEvent::EncodeKeyModifiers(event.GetKeyModifiers()));
            if (kind == kKEventMouseDown || kind == kKEventMouseUp)
            {
                state.SetValue("mouse_button", CVodirEvent::EncodeMouseButtons(event.GetMouseButton()));
                state.SetValue("mouse_clicks", event.GetMouseClicks());
            }
            else if (kind == kKEventMouseMoved || kind == kKEventMouseDragged)
            {
                // Deltas and scroll amounts are written as reported, with no conversion to virtual
                // space.
                const NVectorT<float> delta = event.GetMouseDelta();
                state.SetValue("mouse_move_dx", delta.x);
                state.SetValue("mouse_move_dy", delta.y);
            }
            else if (kind == kKEventMouseScrolled)
            {
                const NVectorT<float> scroll = event.GetMouseScroll();
                state.SetValue("mouse_scroll_x", scroll.x);
                state.SetValue("mouse_scroll_y", scroll.y);
            }
            break;
        }
        case kKEventClassText:
            state.SetValue("input_text", event.GetText());
            break;
        case kKEventClassGesture:
        {
            state.SetValue("gesture_status", int32_t(event.GetGestureStatus()));
            const NPointT<float> location = event.GetGestureLocation();
            state.SetValue("gesture_location_x", location.x);
            state.SetValue("gesture_location_y", location.y);
            // These key choices match the ones DecodeVodirEvent reads, so a change to either side
            // has to be made to both.
            if (kind != kKEventGesturePinch)
                state.SetValue("gesture_touches", event.GetGestureTouches());
            if (kind == kKEventGesturePan || kind == kKEventGesturePinch)
                state.SetValue("gesture_direction", int32_t(event.GetGestureDirection()));
            if (kind == kKEventGestureTap)
                state.SetValue("gesture_taps", event.GetGestureTaps());
            else if (kind == kKEventGesturePan)
            {
                state.SetValue("gesture_delta_x", event.GetGestureDelta().x);
                state.SetValue("gesture_delta_y", event.GetGestureDelta().y);
            }
            else if (kind == kKEventGesturePinch)
            {
                state.SetValue("gesture_scale", event.GetGestureScale());
                state.SetValue("gesture_extent", event.GetGestureExtent());
            }
            else if (kind == kKEventGestureRotate)
            {
                state.SetValue("gesture_speed", event.GetGestureSpeed());
                state.SetValue("gesture_rotation", event.GetGestureRotation());
            }
            else if (kind == kKEventGesturePress)
                state.SetValue("gesture_duration", event.GetGestureDuration());
            break;
        }
        default:
            break;
    }
    NDictionary data;
    data.SetValue("source_id", entry.sourceID);
    data.SetValue("source_kind", EncodeEventSourceKind(entry.sourceKind));
    data.SetValue("class", CVodirEvent::EncodeClass(event.GetClass()));
    data.SetValue("kind", CVodirEvent::EncodeKind(kind));
    // The event's own timestamp, written as reported; decoding subtracts timestamp_start from it
    // as well.
    data.SetValue("timestamp", event.GetTime());
    data.SetValue("state", state);
    return data;
}

bool CVodirRecorder::LoadRecordedEvents(const NString& text)
{
    const NVariant rootValue = NJSONEncoder::Decode(text);
    const NDictionary* root = rootValue.GetValue<NDictionary>();
    // On either failure the method returns before touching mEntries, so the held list survives.
    if (root == nullptr)
        return false;
    const NVariant eventsValue = root->GetValue("events");
    const NArray* events = eventsValue.GetValue<NArray>();
    if (events == nullptr)
        return false;
    const double startTime = NumberOr0(*root, "timestamp_start");

    EntryList loaded;
    for (size_t i = 0; i < events->GetSize(); ++i)
    {
        const NVariant elementValue = events->GetValue(i);
        const NDictionary* found = elementValue.GetValue<NDictionary>();
        // Non-object elements become empty dictionaries, whose missing structure_type decodes as
        // unknown and is skipped below.
        const NDictionary element = found != nullptr ? *found : NDictionary();
        // Entry times become offsets from the recorded start, e.g. received 105.5 with start 100
        // gives 5.5.
        const double time = NumberOr0(element, "timestamp_received") - startTime;
        const NDictionary data = element.GetValueDictionary("data");
        switch (DecodeStructureType(TextOf(element, "structure_type")))
        {
            case kKRecorderStructureVodirEvent:
                loaded.push_back(DecodeVodirEvent(time, data, startTime));
                break;
            case kKRecorderStructureRawInputEvent:
            {
                auto entry = std::make_shared<SVodirRecorderStructureRawInputEvent>();
                entry->time = time;
                entry->type = kKRecorderStructureRawInputEvent;
                // The reverse of the encoder's unsigned conversion: "4294967295" becomes -1 again.
                entry->data.value = int32_t(uint32_t(DecimalOf(data, "data")));
                entry->data.type = uint8_t(DecimalOf(data, "device_type"));
                entry->data.action = uint8_t(DecimalOf(data, "flags"));
                // The device is not stored in the file, so every loaded raw-input entry reports
                // device 0.
                entry->data.device = 0;
                loaded.push_back(entry);
                break;
            }
            case kKRecorderStructureSyncPointEvent:
            {
                auto entry = std::make_shared<SVodirRecorderStructureSyncPointEvent>();
                entry->time = time;
                entry->type = kKRecorderStructureSyncPointEvent;
                entry->name = TextOf(data, "syncpoint_name");
                loaded.push_back(entry);
                break;
            }
            // Controller events and unknown kinds are dropped from the loaded list.
            default:
                break;
        }
    }
    std::lock_guard guard(mLock);
    // The lock guard is destroyed before `loaded`, so the previous entries are released after the
    // lock is given up.
    mEntries.swap(loaded);
    return true;
}

std::shared_ptr<SVodirRecorderStructureVodirEvent> CVodirRecorder::DecodeVodirEvent(double time,
                                                                                    const NDictionary& data,
                                                                                    double startTime) const
{
    CVodirEvent event(CVodirEvent::DecodeClass(TextOf(data, "class")), CVodirEvent::DecodeKind(TextOf(data, "kind")));
    const NDictionary state = data.GetValueDictionary("state");
    // The event time is made relative in the same way as the entry time.
    event.SetTime(NumberOr0(data, "timestamp") - startTime);
    const KEventKind kind = event.GetKind();
    // These lambdas read from `state` and write into `event` by reference, so they must run before
    // `event` is moved into the entry.
    auto modifiers = [&] { event.SetKeyModifiers(CVodirEvent::DecodeKeyModifiers(TextOf(state, "key_mod_changed"))); };
    auto location = [&]
    { event.SetMouseLocation(NPointT<float>(FloatOf(state, "mouse_move_ax"), FloatOf(state, "mouse_move_ay"))); };
    auto delta = [&]
    { event.SetMouseDelta(NVectorT<float>(FloatOf(state, "mouse_move_dx"), FloatOf(state, "mouse_move_dy"))); };
    switch (event.GetClass())
    {
        case kKEventClassCommand:
            if (TextOf(state, "cmd_id") == "screenshot")
            {
                event.SetCommandID(kScreenshotCommand);
                event.SetCommandMenuItem(CVodirMenuBar::Get()->GetItem(kScreenshotCommand));
            }
            break;
        case kKEventClassKeyboard:
            if (kind == kKEventKeyDown)
                event.SetKeyCode(CVodirEvent::DecodeKeyCode(TextOf(state, "key_down")));
            else if (kind == kKEventKeyRepeat)
                event.SetKeyCode(CVodirEvent::DecodeKeyCode(TextOf(state, "key_repeat")));
            else if (kind == kKEventKeyUp)
                event.SetKeyCode(CVodirEvent::DecodeKeyCode(TextOf(state, "key_up")));
            modifiers();
            break;
        case kKEventClassMouse:
            // Without both v2 keys the current frame is set to an empty rectangle.
            if (state.HasKey("frame_width_v2") && state.HasKey("frame_height_v2"))
                event.SetWindowFrameCurrent(
                    NRectangleT<float>(0, 0, FloatOf(state, "frame_width_v2"), FloatOf(state, "frame_height_v2")));
            else
                event.SetWindowFrameCurrent(NRectangleT<float>());
            if (kind == kKEventMouseDown || kind == kKEventMouseUp)
            {
                event.SetMouseButton(CVodirEvent::DecodeMouseButtons(TextOf(state, "mouse_button")));
                event.SetMouseClicks(Int32Of(state, "mouse_clicks"));
            }
            else if (kind == kKEventMouseMoved || kind == kKEventMouseDragged)
            {
                // A dragged event takes a button only when the key is present; otherwise the
                // button is left as constructed.
                if (kind == kKEventMouseDragged && state.HasKey("mouse_button"))
                    event.SetMouseButton(CVodirEvent::DecodeMouseButtons(TextOf(state, "mouse_button")));
                delta();
            }
            else if (kind == kKEventMouseScrolled)
                event.SetMouseScroll(NVectorT<float>(FloatOf(state, "mouse_scroll_x"), FloatOf(state, "mouse_scroll_y")));
            // The location is set exactly as stored, still in physical virtual-space pixels.
            location();
            modifiers();
            break;
        case kKEventClassText:
            event.SetText(TextOf(state, "input_text"));
            break;
        case kKEventClassGesture:
            event.SetGestureStatus(KGestureStatus(Int32Of(state, "gesture_status")));
            event.SetGestureLocation(NPointT<float>(FloatOf(state, "gesture_location_x"), FloatOf(state, "gesture_location_y")));
            if (kind != kKEventGesturePinch)
                event.SetGestureTouches(WholeOf(state, "gesture_touches"));
            if (kind == kKEventGesturePan || kind == kKEventGesturePinch)
                event.SetGestureDirection(KGestureDirection(Int32Of(state, "gesture_direction")));
            if (kind == kKEventGestureTap)
                event.SetGestureTaps(WholeOf(state, "gesture_taps"));
            else if (kind == kKEventGesturePan)
                event.SetGestureDelta(NVectorT<float>(FloatOf(state, "gesture_delta_x"), FloatOf(state, "gesture_delta_y")));
            else if (kind == kKEventGesturePinch)
            {
                event.SetGestureScale(FloatOf(state, "gesture_scale"));
                event.SetGestureExtent(FloatOf(state, "gesture_extent"));
            }
            else if (kind == kKEventGestureRotate)
            {
                event.SetGestureSpeed(FloatOf(state, "gesture_speed"));
                // Rotation is read at double precision, the other gesture values through float.
                event.SetGestureRotation(NumberOr0(state, "gesture_rotation"));
            }
            else if (kind == kKEventGesturePress)
                event.SetGestureDuration(FloatOf(state, "gesture_duration"));
            break;
        default:
            break;
    }

    auto entry = std::make_shared<SVodirRecorderStructureVodirEvent>();
    entry->time = time;
    entry->type = kKRecorderStructureVodirEvent;
    entry->sourceID = Int32Of(data, "source_id");
    entry->sourceKind = DecodeEventSourceKind(TextOf(data, "source_kind"));
    // The entry's frame comes from the game window's frame at load time, not from the recorded
    // frame values.
    if (CVodirWindow* gameWindow = GetGameWindow())
        entry->frame = gameWindow->GetFrame();
    // A nested "events" array, when present, is decoded recursively with the parent's time and
    // added as children; non-object elements are skipped.
    const NArray children = data.GetValueArray("events");
    for (size_t i = 0; i < children.GetSize(); ++i)
    {
        const NVariant childValue = children.GetValue(i);
        if (const NDictionary* child = childValue.GetValue<NDictionary>())
            event.AddChild(DecodeVodirEvent(time, *child, startTime)->event);
    }
    entry->event = std::move(event);
    return entry;
}

// Reads the width and height from the display manager's current video options.
void CVodirRecorder::GetScreenWidthAndHeight(int& width, int& height)
{
    VideoOptions options;
    CVodirDisplayManager::GetOptions(options);
    width = int(options.width);
    height = int(options.height);
}

void CVodirRecorder::ConvertToRelativeLocation(CVodirEvent& event) const
{
    RelativeLocation(event, GetGameWindow());
}

void CVodirRecorder::ConvertToAbsoluteLocation(CVodirEvent& event) const
{
    CVodirWindow* gameWindow = GetGameWindow();
    if (gameWindow == nullptr)
        return;
    const float scale = ScreenScale();
    const NPointT<float> p = event.GetMouseLocation();
    // The inverse of RelativeLocation: divide by the scale, then virtual to window to global, e.g.
    // (200, 100) at scale 2 becomes virtual (100, 50).
    event.SetMouseLocation(gameWindow->ToGlobal(gameWindow->FromVirtual(NPointT<float>(p.x / scale, p.y / scale))));
}

void CVodirRecorder::Append(std::shared_ptr<SVodirRecorderStructure> entry)
{
    std::lock_guard guard(mLock);
    // Rechecked under the lock because callers test the flags separately, and a Stop in between
    // must not add to the list after it was swapped out.
    if (!mRecording || mReplayMode)
        return;
    mEntries.push_back(std::move(entry));
}

CVodirRecorder::EntryList CVodirRecorder::GetEntries() const
{
    std::lock_guard guard(mLock);
    // Copies the shared pointers, so the copy and the list share the same entry objects.
    return mEntries;
}

void CVodirRecorder::AddRawInputEvent(CRIData data)
{
    // An early exit that spares building the entry; Append repeats the check under the lock.
    if (!IsCapturing())
        return;
    auto entry = std::make_shared<SVodirRecorderStructureRawInputEvent>();
    entry->time = NTimeUtilities::GetUpTime();
    entry->type = kKRecorderStructureRawInputEvent;
    entry->data = data;
    Append(std::move(entry));
}

void CVodirRecorder::AddVodirEvent(const CVodirEvent& event, int32_t sourceID, CVodirEventSource* source)
{
    CVodirWindow* gameWindow = nullptr;
    {
        std::lock_guard guard(mLock);
        if (!mRecording || mReplayMode)
            return;
        gameWindow = mGameWindow;
    }

    // Only these five event classes are recorded; every other class returns here.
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
    // Moves with no motion in either axis are not stored.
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
    CVodirApplication* application = CVodirApplication::Get();
    // The source kind is found by comparing pointers with the game window and the application as
    // event sources.
    if (gameWindow != nullptr && source == static_cast<CVodirEventSource*>(gameWindow))
        entry->sourceKind = kKRecorderSourceGameWindow;
    else if (application != nullptr && source == static_cast<CVodirEventSource*>(application))
        entry->sourceKind = kKRecorderSourceApplication;
    else
        entry->sourceKind = kKRecorderSourceOther;
    // With a game window set, the stored frame is the display's configured size at the origin, not
    // the window's own frame.
    if (gameWindow != nullptr)
    {
        int width = 0, height = 0;
        GetScreenWidthAndHeight(width, height);
        entry->frame = NRectangleT<float>(0, 0, float(width), float(height));
    }
    Append(std::move(entry));
}

// Both source hooks forward to CVodirRecorderDispatcher's process-wide source list.
void CVodirRecorder::AddEventSource(CVodirEventSource* source)
{
    CVodirRecorderDispatcher::AddEventSource(source);
}

void CVodirRecorder::RemoveEventSource(CVodirEventSource* source)
{
    CVodirRecorderDispatcher::RemoveEventSource(source);
}
