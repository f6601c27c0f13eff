/*
 * Writes and replays a plain-text journal of input events, one event per line, as
 * whitespace-separated tokens such as "[1.25] KeyDown KeyCode=ANSI_A". CreateJournal makes a new
 * folder named by the current date and opens Events.txt for writing. OpenJournal loads an existing
 * journal into mPendingLines in reverse, so the next line to replay sits at the back.
 * ReplayContinue pops one stamped line at a time and schedules it on the main run loop at
 * mStartTime plus its stamp; each scheduled call decodes the line through the name tables here,
 * hands the event to ReplayEvent, then schedules the next line. The native hooks RecordStart,
 * ReplayStart and their stops are virtual, and both starts fail in this class.
 */
#include "Events/CVodirEventRecorder.h"

#include "Display/CVodirDisplayManager.h"
#include "Files/CVodirFolders.h"
#include "Window/CVodirWindow.h"

#include "NDate.h"
#include "NFileUtilities.h"
#include "NRunLoop.h"
#include "NTimeUtilities.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace
{
// Maps the type token, which is the second token of a journal line, to the event class and kind it
// decodes to; a name not listed here makes DecodeEvent reject the line.
const std::map<std::string, std::pair<KEventClass, KEventKind>>& TypeTable()
{
    static const std::map<std::string, std::pair<KEventClass, KEventKind>> table = {
        {"KeyDown", {kKEventClassKeyboard, kKEventKeyDown}},
        {"KeyRepeat", {kKEventClassKeyboard, kKEventKeyRepeat}},
        {"KeyUp", {kKEventClassKeyboard, kKEventKeyUp}},
        {"KeyModifiersChanged", {kKEventClassKeyboard, kKEventKeyModifiersChanged}},
        {"MouseDown", {kKEventClassMouse, kKEventMouseDown}},
        {"MouseUp", {kKEventClassMouse, kKEventMouseUp}},
        {"MouseMoved", {kKEventClassMouse, kKEventMouseMoved}},
        {"MouseDragged", {kKEventClassMouse, kKEventMouseDragged}},
        {"MouseScrolled", {kKEventClassMouse, kKEventMouseScrolled}},
    };
    return table;
}

// Bit values for the names in a KeyModifiers value; "None" adds no bit, so a value of only None
// decodes to zero and sets nothing.
const std::map<std::string, uint32_t>& ModifierTable()
{
    static const std::map<std::string, uint32_t> table = {
        {"None", 0},          {"CapsLock", 0x1},     {"Function", 0x2},     {"LeftShift", 0x4},
        {"LeftOption", 0x8},  {"LeftControl", 0x10}, {"LeftCommand", 0x20}, {"RightShift", 0x40},
        {"RightOption", 0x80}, {"RightControl", 0x100}, {"RightCommand", 0x200},
    };
    return table;
}

// Same scheme for MouseButtons: each ButtonN name is one bit, from 0x1 for Button1 up to 0x10 for
// Button5.
const std::map<std::string, uint32_t>& ButtonTable()
{
    static const std::map<std::string, uint32_t> table = {{"None", 0},      {"Button1", 0x1}, {"Button2", 0x2},
                                                          {"Button3", 0x4}, {"Button4", 0x8}, {"Button5", 0x10}};
    return table;
}

// Built once, on first use. The key code of each name is its position in the list assembled below,
// so F1 is 0, F20 is 19, Arrow_Down is 20, ANSI_0 is 53 and ANSI_A is 63; the order of the pushes
// is what fixes every code.
const std::map<std::string, int32_t>& KeyTable()
{
    static const std::map<std::string, int32_t> table = []
    {
        std::vector<std::string> names;
        for (int i = 1; i <= 20; ++i)
            names.push_back("F" + std::to_string(i));
        for (const char* name :
             {"Arrow_Down", "Arrow_Left", "Arrow_Right", "Arrow_Up", "Backspace", "Caps_Lock", "Command_Left",
              "Command_Right", "Control_Left", "Control_Right", "Delete", "End", "Enter", "Escape", "Function",
              "Help", "Home", "Option_Left", "Option_Right", "Page_Down", "Page_Up", "Print_Screen", "Return",
              "Shift_Left", "Shift_Right", "Space", "Tab", "Volume_Down", "Volume_Mute", "Volume_Up", "Pause",
              "ScollLock", "Application"})
            names.push_back(name);
        for (char c = '0'; c <= '9'; ++c)
            names.push_back(std::string("ANSI_") + c);
        for (char c = 'A'; c <= 'Z'; ++c)
            names.push_back(std::string("ANSI_") + c);
        for (char c = '0'; c <= '9'; ++c)
            names.push_back(std::string("ANSI_Keypad_") + c);
        for (const char* name :
             {"ANSI_Keypad_Clear", "ANSI_Keypad_Decimal", "ANSI_Keypad_Divide", "ANSI_Keypad_Enter",
              "ANSI_Keypad_Equal", "ANSI_Keypad_Minus", "ANSI_Keypad_Multiply", "ANSI_Keypad_Plus",
              "ANSI_Backslash", "ANSI_Bracket_Left", "ANSI_Bracket_Right", "ANSI_Comma", "ANSI_Equal", "ANSI_Grave",
              "ANSI_Minus", "ANSI_Period", "ANSI_Quote", "ANSI_Semicolon", "ANSI_Slash", "ISO_Section",
              "ISO_NonUSBackslash", "JIS_Eisuu", "JIS_Kana", "JIS_Keypad_Comma", "JIS_Underscore", "JIS_Yen"})
            names.push_back(name);
        std::map<std::string, int32_t> reverse;
        // emplace keeps the first position if a name appears twice.
        for (size_t i = 0; i < names.size(); ++i)
            reverse.emplace(names[i], int32_t(i));
        return reverse;
    }();
    return table;
}

// Always returns at least one part: empty input gives one empty string, and "a,,b" gives "a", "",
// "b". On the last pass end is npos, and substr with that length takes the rest of the text.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// ORs together the bits of each comma-separated name and ignores unknown names. Example:
// "LeftShift,LeftCommand" gives 0x4 | 0x20 = 0x24.
uint32_t DecodeTableBits(const std::map<std::string, uint32_t>& table, const std::string& value)
{
    uint32_t bits = 0;
    for (const std::string& name : Split(value, ','))
    {
        auto found = table.find(name);
        if (found != table.end())
            bits |= found->second;
    }
    return bits;
}

// "Space,X=%f,Y=%f"; false unless exactly three parts that match.
bool DecodePoint(const std::string& value, std::string& space, float& x, float& y)
{
    const std::vector<std::string> parts = Split(value, ',');
    if (parts.size() != 3)
        return false;
    space = parts[0];
    // Example: "Local,X=0.5,Y=0.25" gives space "Local", x 0.5 and y 0.25; the space name is not
    // checked here.
    return std::sscanf(parts[1].c_str(), "X=%f", &x) == 1 && std::sscanf(parts[2].c_str(), "Y=%f", &y) == 1;
}

bool ParseTimeStamp(const std::string& token, double& seconds)
{
    // "[2.5]" gives 2.5. sscanf counts the conversion before it reaches the closing bracket, so
    // success depends only on the opening bracket and the number.
    return std::sscanf(token.c_str(), "[%lf]", &seconds) == 1;
}

// Splits on any run of whitespace, so an attribute value cannot contain a space and no empty
// tokens are produced.
std::vector<std::string> Tokens(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> tokens;
    for (std::string token; stream >> token;)
        tokens.push_back(token);
    return tokens;
}
} // namespace

// One recorder per process, made on the first call and destroyed at program exit.
CVodirEventRecorder* CVodirEventRecorder::Get()
{
    static CVodirEventRecorder recorder;
    return &recorder;
}

CVodirEventRecorder::~CVodirEventRecorder()
{
    // Stops only the sides whose state pointer is set, then closes any journal still open.
    if (mRecordState != nullptr)
        RecordStop();
    if (mReplayState != nullptr)
        ReplayStop();
    CloseJournal();
}

// Nulls the handle after closing it, so repeated calls do nothing.
void CVodirEventRecorder::CloseJournal()
{
    if (mJournal != nullptr)
        std::fclose(mJournal);
    mJournal = nullptr;
}

// Resets everything except mJournal, so callers close the journal first or the open handle would
// be left behind.
void CVodirEventRecorder::ClearState()
{
    mStartTime = 0.0;
    mRecordState = mReplayState = nullptr;
    mJournalFolder = NFile();
    mPendingLines.clear();
    mOutputFolder = NFile();
}

NStatus CVodirEventRecorder::StartRecording()
{
    mStartTime = NTimeUtilities::GetUpTime();
    const NStatus status = CreateJournal();
    // If CreateJournal fails, RecordStart is never called. If RecordStart fails, the new folder
    // and the open file remain until StopRecording or destruction.
    return status != kNoErr ? status : RecordStart();
}

void CVodirEventRecorder::StopRecording()
{
    // Native capture stops before the file closes, and then all state is reset for the next
    // session.
    RecordStop();
    CloseJournal();
    ClearState();
}

NStatus CVodirEventRecorder::StartReplaying(const NFile& folder)
{
    // Replay times are mStartTime plus each line's stamp, so this must be set before
    // ReplayContinue schedules anything.
    mStartTime = NTimeUtilities::GetUpTime();
    NStatus status = OpenJournal(folder);
    if (status != kNoErr)
        return status;
    status = ReplayStart();
    if (status != kNoErr)
        return status;
    // Schedules only the first stamped line and returns; the rest of the replay runs from the main
    // run loop.
    ReplayContinue();
    return kNoErr;
}

NStatus CVodirEventRecorder::CreateJournal()
{
    // The folder is named by the current date down to the second. Two recordings started in the
    // same second get the same name, and the older folder is deleted below before the new one is
    // created.
    const NString name = NString("VodirEventRecorder/") + NDate().GetString("yyyyMMddTHHmmss");
    const NFile folder = CVodirFolders::GetAppSupport(name);
    // While recording, output goes to the journal folder itself.
    mJournalFolder = mOutputFolder = folder;
    if (NFile(folder).Exists())
        NFile(folder).Delete();
    const NStatus status = NFile(folder).CreateDirectory();
    if (status != kNoErr)
        return status;
    CloseJournal();
    // Any earlier handle is closed first, and mode "w" truncates Events.txt.
    mJournal = std::fopen(folder.GetChild("Events.txt").GetPathUTF8().c_str(), "w");
    return mJournal != nullptr ? kNoErr : kErrCannotWrite;
}

NStatus CVodirEventRecorder::OpenJournal(const NFile& folder)
{
    // Set before the checks, so GetJournalFolder reports this folder even when it is refused.
    mJournalFolder = folder;
    const NFile journal = folder.GetChild("Events.txt");
    if (!folder.IsDirectory() || !journal.Exists())
        return kErrNotJournal;
    // Replay output goes to a child of the journal folder that GetUniqueFile derives from
    // "Replay".
    mOutputFolder = NFileUtilities::GetUniqueFile(folder, "Replay");
    mPendingLines.clear();
    const std::string text = NFileUtilities::GetFileText(journal).GetStdString();
    // The empty check keeps Split from adding its single empty part, so an empty file returns
    // kErrNoLines. A trailing newline still adds an empty last line, which ReplayContinue skips.
    if (!text.empty())
        for (const std::string& line : Split(text, '\n'))
            mPendingLines.push_back(NString(line));
    // Reversed so the first line is at the back, where ReplayContinue pops it.
    std::reverse(mPendingLines.begin(), mPendingLines.end());
    return mPendingLines.empty() ? kErrNoLines : kNoErr;
}

void CVodirEventRecorder::ReplayContinue()
{
    // Lines with no tokens, or without a leading stamp, are dropped inside this loop without any
    // wait.
    while (!mPendingLines.empty())
    {
        const NString line = mPendingLines.back();
        mPendingLines.pop_back();
        const std::vector<std::string> tokens = Tokens(line.GetStdString());
        double seconds = 0.0;
        if (tokens.empty() || !ParseTimeStamp(tokens[0], seconds))
            continue;
        // Example: start 100.0, stamp 2.5 and now 101.0 give a delay of 1.5 s; a line that is
        // already late runs with no delay.
        const double delay = std::max(0.0, mStartTime + seconds - NTimeUtilities::GetUpTime());
        // The callback holds a copy of the line and the this pointer. It replays the event and
        // then calls ReplayContinue for the next line, so only one line is scheduled at a time and
        // lines replay in file order.
        NRunLoop::AddToMainAsync(
            [this, line]
            {
                CVodirEvent event;
                // A line with a stamp but an unknown type is not replayed, yet it still keeps the
                // chain going.
                if (DecodeEvent(event, line))
                    ReplayEvent(event);
                ReplayContinue();
            },
            delay);
        return;
    }
    ReplayStop();
    // Closing here clears mJournal before ClearState, which does not touch it.
    CloseJournal();
    ClearState();
}

bool CVodirEventRecorder::DecodeEvent(CVodirEvent& event, const NString& line) const
{
    const std::vector<std::string> tokens = Tokens(line.GetStdString());
    // Rejected before Clear, so a line with fewer than two tokens leaves event unchanged.
    if (tokens.size() < 2)
        return false;
    event.Clear();
    double seconds = 0.0;
    if (!ParseTimeStamp(tokens[0], seconds))
        return false;
    // Stored as absolute up time, the same clock that ReplayContinue schedules against.
    event.SetTime(mStartTime + seconds);
    auto type = TypeTable().find(tokens[1]);
    if (type == TypeTable().end())
        return false;
    event.SetClass(type->second.first);
    event.SetKind(type->second.second);

    for (size_t i = 2; i < tokens.size(); ++i)
    {
        // The remaining tokens are name=value pairs in any order; tokens without '=' and unknown
        // names are skipped.
        const size_t equals = tokens[i].find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = tokens[i].substr(0, equals), value = tokens[i].substr(equals + 1);
        if (name == "KeyCode")
        {
            auto key = KeyTable().find(value);
            if (key != KeyTable().end())
                event.SetKeyCode(KKeyCode(key->second));
        }
        else if (name == "KeyModifiers")
        {
            // A zero result, from "None" or from only unknown names, sets nothing rather than
            // storing zero.
            if (const uint32_t bits = DecodeTableBits(ModifierTable(), value))
                event.SetKeyModifiers(bits);
        }
        else if (name == "MouseButtons")
        {
            if (const uint32_t bits = DecodeTableBits(ButtonTable(), value))
                event.SetMouseButton(bits);
        }
        else if (name == "MouseClicks")
        {
            // Text that is not a number parses as 0, values outside int32_t also become 0, and
            // zero clicks are not stored.
            const long long parsed = std::strtoll(value.c_str(), nullptr, 10);
            const int32_t clicks = parsed < INT32_MIN || parsed > INT32_MAX ? 0 : int32_t(parsed);
            if (clicks != 0)
                event.SetMouseClicks(clicks);
        }
        else if (name == "MouseLocation" || name == "MouseDelta" || name == "MouseScroll")
        {
            std::string space;
            float x = 0.0f, y = 0.0f;
            // A malformed point skips only this attribute; the rest of the line still decodes.
            if (!DecodePoint(value, space, x, y))
                continue;
            if (name == "MouseDelta")
                event.SetMouseDelta(NVectorT<float>(x, y));
            else if (name == "MouseScroll")
                event.SetMouseScroll(NVectorT<float>(x, y));
            else if (CVodirWindow* window = CVodirWindow::GetActive(); space == "Local" && window != nullptr)
            {
                const NSizeT<float> size = window->GetFrame().size;
                event.SetMouseLocation(window->ToGlobal(NPointT<float>(x * size.width, y * size.height)));
            }
            else
            {
                // Any other space, or no active window, scales by the main screen size without
                // adding its origin: x 0.5 on a 1440-wide screen gives 720.
                const NRectangleT<float> frame = CVodirDisplayManager::GetMainScreenDevice().GetFrame();
                event.SetMouseLocation(NPointT<float>(x * frame.size.width, y * frame.size.height));
            }
        }
    }
    return true;
}
