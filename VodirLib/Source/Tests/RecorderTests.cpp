/*
 * Tests the recorder and its replay dispatcher. Recording is switched on by the "-record="
 * command-line option; it captures dispatched events and raw input and writes a JSON object with
 * an "events" array when stopped. LoadRecordedEvents parses such text back into entries with times
 * relative to the start. The dispatcher replays an entry list, delivering window events to the
 * recorder's game window on the main thread and raw input to the raw input queue. Both are shared
 * statics, so TearDown stops them, clears the window, start time and entries, and runs the main
 * loop once.
 */
#include "Display/CVodirDisplayManager.h"
#include "EventLogHandler.h"
#include "Events/CVodirEventSource.h"
#include "Events/CVodirRecorder.h"
#include "Events/CVodirRecorderDispatcher.h"
#include "Input/CVodirRawInput.h"
#include "Window/CVodirWindow.h"

#include "NCommandLine.h"
#include "NFileUtilities.h"
#include "NJSONEncoder.h"
#include "NRunLoop.h"
#include "NTimeUtilities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace RecorderTests
{
NFile TempFile(const char* name)
{
    // The process ID in the name keeps runs of the tests in separate processes from sharing a
    // file.
    return NFile(NString::Format("/tmp/vodir-recorder-%d-%s", int(getpid()), name));
}

// The file's text, read in one go (the race test reads a thousand small files).
NString ReadText(const NFile& file)
{
    std::ifstream in(file.GetPathUTF8());
    std::ostringstream text;
    text << in.rdbuf();
    return NString(text.str());
}

// Switches recording on to `file` through the command line.
void StartRecording(const NFile& file)
{
    // The command line is process-wide, so the arguments are set only around SetModeFromCmdLine
    // and then restored for the rest of the tests.
    const std::vector<NString> saved = NCommandLine::Get()->GetArguments();
    NCommandLine::Get()->SetArguments(std::vector<NString>{"vodirlib_tests", NString("-record=") + file.GetPath()});
    CVodirRecorder::sRecorder.SetModeFromCmdLine();
    NCommandLine::Get()->SetArguments(saved);
    CVodirRecorder::sRecorder.Start();
}

// Builds an entry at an absolute time, as the encoder and dispatcher take it, from the game window
// unless told otherwise.
std::shared_ptr<SVodirRecorderStructureVodirEvent> Entry(double time, CVodirEvent event,
                                                         KRecorderEventSourceKind kind = kKRecorderSourceGameWindow)
{
    auto entry = std::make_shared<SVodirRecorderStructureVodirEvent>();
    entry->time = time;
    entry->event = std::move(event);
    entry->sourceKind = kind;
    return entry;
}

class RecorderTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        CVodirRecorderDispatcher::sDispatchThread.Stop();
        CVodirRecorder::sRecorder.Stop();
        CVodirRecorder::sRecorder.SetGameWindow(nullptr);
        CVodirRecorder::sRecorder.SetStartTime(0.0);
        // Loading an empty events list clears the entries, and running the main loop once lets
        // queued deliveries happen here rather than in the next test.
        CVodirRecorder::sRecorder.LoadRecordedEvents("{\"events\": []}");
        NRunLoop::GetMain()->Run(0.0);
    }
};
} // namespace RecorderTests

using RecorderTests::RecorderTest;

TEST_F(RecorderTest, RecordingKeepsInputAndReadsBack)
{
    const NFile file = RecorderTests::TempFile("keep.json");
    RecorderTests::StartRecording(file);
    CVodirEventSource source;
    CVodirEvent key(kKEventClassKeyboard, kKEventKeyDown);
    key.SetKeyCode(kKKeyA);
    key.SetKeyModifiers(kKKeyModifierLShift);
    CVodirEvent still(kKEventClassMouse, kKEventMouseMoved);
    CVodirEvent scroll(kKEventClassMouse, kKEventMouseScrolled);
    scroll.SetMouseScroll(NVectorT<float>(3.0f, -2.0f));
    CVodirEvent app(kKEventClassApplication, kKEventAppDidActivate);
    CVodirEvent window(kKEventClassWindow, kKEventWindowDidActivate);
    CVodirEvent touch(kKEventClassTouch, kKEventTouchChanged);
    // Of these six only the key and the scroll are kept: the motionless move and the application,
    // window and touch events leave no entry.
    for (CVodirEvent* event : {&key, &still, &scroll, &app, &window, &touch})
        source.DispatchEvent(*event);
    // The raw record keeps its type, action and value, but reads back with device 0, not 0x1234.
    CVodirRecorder::sRecorder.AddRawInputEvent(CRIData{1, 0x1234, 1, 225});
    CVodirRecorder::sRecorder.Stop();
    CVodirRecorder::sRecorder.Stop(); // a second stop writes nothing more

    const NString text = NFileUtilities::GetFileText(file);
    ASSERT_TRUE(CVodirRecorder::sRecorder.LoadRecordedEvents(text));
    const auto entries = CVodirRecorder::sRecorder.GetEntries();
    ASSERT_EQ(entries.size(), 3u);
    const auto& keyEntry = static_cast<const SVodirRecorderStructureVodirEvent&>(*entries[0]);
    EXPECT_TRUE(keyEntry.event.IsKind(kKEventKeyDown));
    EXPECT_EQ(keyEntry.event.GetKeyCode(), kKKeyA);
    EXPECT_EQ(keyEntry.event.GetKeyModifiers(), uint32_t(kKKeyModifierLShift));
    // The key entry keeps the dispatching source's ID and a time counted from the start of
    // recording.
    EXPECT_EQ(keyEntry.sourceID, source.GetSourceID());
    EXPECT_GE(keyEntry.time, 0.0);
    const auto& scrollEntry = static_cast<const SVodirRecorderStructureVodirEvent&>(*entries[1]);
    EXPECT_EQ(scrollEntry.event.GetMouseScroll(), NVectorT<float>(3.0f, -2.0f));
    ASSERT_EQ(entries[2]->type, kKRecorderStructureRawInputEvent);
    const CRIData raw = static_cast<const SVodirRecorderStructureRawInputEvent&>(*entries[2]).data;
    EXPECT_EQ(raw.type, 1u);
    EXPECT_EQ(raw.device, 0u);
    EXPECT_EQ(raw.action, 1);
    EXPECT_EQ(raw.value, 225);
    NFile(file).Delete();
}

TEST_F(RecorderTest, EntriesAreWrittenInTimeOrderFromTheStart)
{
    // With the start at 10, the entry at 9 falls before it, and the other two are written sorted
    // by time, 11 then 12, although the list gives 12 first.
    CVodirRecorder::sRecorder.SetStartTime(10.0);
    CVodirRecorder::EntryList list{RecorderTests::Entry(12.0, CVodirEvent(kKEventClassKeyboard, kKEventKeyUp)),
                                   RecorderTests::Entry(9.0, CVodirEvent(kKEventClassKeyboard, kKEventKeyDown)),
                                   RecorderTests::Entry(11.0, CVodirEvent(kKEventClassKeyboard, kKEventKeyDown))};
    const NVariant root = NJSONEncoder::Decode(CVodirRecorder::sRecorder.EncodeRecording(list));
    ASSERT_NE(root.GetValue<NDictionary>(), nullptr);
    const NArray events = root.GetValue<NDictionary>()->GetValueArray("events");
    ASSERT_EQ(events.GetSize(), 2u); // the entry before the start is left out
    EXPECT_EQ(events.GetValueDictionary(0).GetValueFloat64("timestamp_received"), 11.0);
    EXPECT_EQ(events.GetValueDictionary(1).GetValueFloat64("timestamp_received"), 12.0);
    EXPECT_EQ(events.GetValueDictionary(1).GetValueDictionary("data").GetValueString("kind"), "kKEventKeyUp");
}

TEST_F(RecorderTest, DragsAreWrittenWithTheirDeltaAndNoButton)
{
    CVodirEvent drag(kKEventClassMouse, kKEventMouseDragged);
    drag.SetMouseDelta(NVectorT<float>(3, -2));
    drag.SetMouseButton(kKMouseButton1);
    // A drag writes its delta, but no mouse_button key, although button 1 was set.
    const NVariant root = NJSONEncoder::Decode(CVodirRecorder::sRecorder.EncodeRecording({RecorderTests::Entry(1.0, drag)}));
    ASSERT_NE(root.GetValue<NDictionary>(), nullptr);
    const NDictionary state = root.GetValue<NDictionary>()->GetValueArray("events").GetValueDictionary(0)
                                  .GetValueDictionary("data").GetValueDictionary("state");
    EXPECT_EQ(state.GetValueFloat64("mouse_move_dx"), 3.0);
    EXPECT_EQ(state.GetValueFloat64("mouse_move_dy"), -2.0);
    EXPECT_FALSE(state.HasKey("mouse_button"));
}

TEST_F(RecorderTest, LoadingToleratesOddFilesAndKeepsChildren)
{
    CVodirRecorder& recorder = CVodirRecorder::sRecorder;
    // Text that isn't JSON, a root that isn't an object, and "events" that isn't an array are all
    // refused; an empty array loads with no entries.
    EXPECT_FALSE(recorder.LoadRecordedEvents("not json"));
    EXPECT_FALSE(recorder.LoadRecordedEvents("[1, 2]"));
    EXPECT_FALSE(recorder.LoadRecordedEvents("{\"events\": {}}"));
    ASSERT_TRUE(recorder.LoadRecordedEvents("{\"events\": []}"));
    EXPECT_TRUE(recorder.GetEntries().empty());

    // Here the bare 7 and the controller event yield no entry, leaving the sync point, the mouse
    // event and the raw event. Times are taken from timestamp_start 100: 101 becomes 1.0, received
    // 102.5 becomes 2.5, and the event time 102 becomes 2.0.
    ASSERT_TRUE(recorder.LoadRecordedEvents(R"({"timestamp_start": 100, "events": [
        7, {"structure_type": "controllerEvent"}, {"structure_type": "syncPointEvent", "timestamp_received": 101,
        "data": {"syncpoint_name": "here"}},
        {"structure_type": "vodirEvent", "timestamp_received": 102.5, "data": {"class": "kKEventClassMouse",
         "kind": "kKEventMouseDown", "timestamp": 102, "source_id": 4, "source_kind": "other", "state": {
         "mouse_button": "Button1", "mouse_clicks": 2, "mouse_move_ax": 5, "mouse_move_ay": 6},
         "events": [{"class": "kKEventClassKeyboard", "kind": "kKEventKeyDown", "state": {"key_down": "A"}},
                    {"class": "kKEventClassKeyboard", "kind": "kKEventKeyUp"}]}},
        {"structure_type": "rawInputEvent", "data": {"data": "99999999999999999999999", "flags": "x"}}]})"));
    const auto entries = recorder.GetEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]->type, kKRecorderStructureSyncPointEvent);

    const NVariant commandData = NJSONEncoder::Decode(NString(
        R"({"class": "kKEventClassCommand", "kind": "kKEventCommandProcess", "state": {"cmd_id": "screenshot"}})"));
    ASSERT_NE(commandData.GetValue<NDictionary>(), nullptr);
    // Decoded with no source_kind, the entry gets kKRecorderSourceOther, and the command name is
    // turned into its numeric ID.
    const auto command = recorder.DecodeVodirEvent(0.0, *commandData.GetValue<NDictionary>(), 0.0);
    EXPECT_EQ(command->event.GetCommandID(), 16);
    EXPECT_EQ(command->sourceKind, kKRecorderSourceOther);
    EXPECT_DOUBLE_EQ(entries[0]->time, 1.0);
    const auto& mouse = static_cast<const SVodirRecorderStructureVodirEvent&>(*entries[1]);
    EXPECT_DOUBLE_EQ(mouse.time, 2.5);
    EXPECT_DOUBLE_EQ(mouse.event.GetTime(), 2.0);
    EXPECT_EQ(mouse.sourceID, 4);
    EXPECT_EQ(mouse.event.GetMouseClicks(), 2);
    EXPECT_EQ(mouse.event.GetMouseButton(), uint32_t(kKMouseButton1));
    // The nested "events" become the children of the mouse event, in order.
    ASSERT_EQ(mouse.event.GetNumChildren(), 2u);
    EXPECT_TRUE(mouse.event.GetChildrenBegin()->IsKind(kKEventKeyDown));
    const CRIData raw = static_cast<const SVodirRecorderStructureRawInputEvent&>(*entries[2]).data;
    // The oversized data string and the non-numeric flags still give an entry, with action and
    // value 0.
    EXPECT_EQ(raw.value, 0);
    EXPECT_EQ(raw.action, 0);
}

TEST_F(RecorderTest, StopRacingCaptureWritesAWholeFile)
{
    const NFile file = RecorderTests::TempFile("race.json");
    CVodirEvent key(kKEventClassKeyboard, kKEventKeyDown);
    // Each round races Stop against AddVodirEvent on another thread, stopping after 1 to 8 adds (1
    // + round % 8).
    for (int round = 0; round < 1000; ++round)
    {
        RecorderTests::StartRecording(file);
        std::atomic<int> added{0};
        std::atomic<bool> done{false};
        std::thread capture(
            [&]
            {
                for (int i = 0; i < 64 && !done.load(); ++i) // bounded, so each file stays small
                {
                    CVodirRecorder::sRecorder.AddVodirEvent(key, 1, nullptr);
                    added.fetch_add(1);
                }
            });
        while (added.load() < 1 + round % 8)
            std::this_thread::yield();
        const int addedBeforeStop = added.load(); // these are in the file, whatever comes after is not
        CVodirRecorder::sRecorder.Stop();
        done = true;
        capture.join();

        ASSERT_TRUE(CVodirRecorder::sRecorder.LoadRecordedEvents(RecorderTests::ReadText(file))) << round;
        ASSERT_FALSE(CVodirRecorder::sRecorder.IsRecording());
        const size_t written = CVodirRecorder::sRecorder.GetEntries().size();
        // In every round the file must parse, and the count written must lie between the adds made
        // before Stop and all adds made.
        ASSERT_GE(written, size_t(addedBeforeStop)) << round;
        ASSERT_LE(written, size_t(added.load())) << round;
    }
    NFile(file).Delete();
}

TEST_F(RecorderTest, ReplayScalesToTheScreenAndDeliversOnTheMainThread)
{
    int width = 0, height = 0; // a recording made on a screen twice this size
    CVodirRecorder::GetScreenWidthAndHeight(width, height);
    ASSERT_GT(width, 0);

    CVodirWindow window(NRectangleT<float>(0, 0, 1024, 768));
    EventLogHandler log;
    window.AddEventHandler(&log);
    CVodirRecorder::sRecorder.SetGameWindow(&window);

    CVodirEvent down(kKEventClassMouse, kKEventMouseDown);
    down.SetMouseLocation(NPointT<float>(400, 300));
    // The recorded frame is twice the screen size, so (400,300) should arrive as (200,150) after
    // the same absolute conversion that expected goes through.
    down.SetWindowFrameCurrent(NRectangleT<float>(0, 0, 2.0f * float(width), 2.0f * float(height)));
    CVodirEvent expected(kKEventClassMouse, kKEventMouseDown);
    expected.SetMouseLocation(NPointT<float>(200, 150));
    CVodirRecorder::sRecorder.ConvertToAbsoluteLocation(expected);

    CVodirRecorderDispatcher& dispatcher = CVodirRecorderDispatcher::sDispatchThread;
    // The second entry is 0.05 after start, so replay must take at least that long, and that event
    // is stamped no earlier than start + 0.05.
    dispatcher.AssignEventList({RecorderTests::Entry(0.0, down), RecorderTests::Entry(0.05, down)});
    const double start = NTimeUtilities::GetUpTime();
    dispatcher.SetStartTime(start);
    dispatcher.Start();
    ASSERT_TRUE(dispatcher.WaitUntilDone(5.0));
    const double took = NTimeUtilities::GetUpTime() - start;
    EXPECT_GE(took, 0.05);

    const std::vector<CVodirEvent> events = log.Take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].GetMouseLocation(), expected.GetMouseLocation());
    EXPECT_GE(events[1].GetTime(), start + 0.05);
    // Delivered events carry the recorder's game window.
    EXPECT_EQ(events[0].GetWindow(), &window);

    window.RemoveEventHandler(&log);
}

TEST_F(RecorderTest, SyncPointStopsReplayAndStopNeverHangs)
{
    CVodirWindow window(NRectangleT<float>(0, 0, 100, 100));
    EventLogHandler log;
    window.AddEventHandler(&log);
    CVodirRecorder::sRecorder.SetGameWindow(&window);
    auto sync = std::make_shared<SVodirRecorderStructureSyncPointEvent>();
    sync->type = kKRecorderStructureSyncPointEvent;
    CVodirRecorderDispatcher& dispatcher = CVodirRecorderDispatcher::sDispatchThread;
    // A sync point at the head holds replay: WaitUntilDone times out, and the key behind it is
    // never delivered before Stop.
    dispatcher.AssignEventList({sync, RecorderTests::Entry(0.0, CVodirEvent(kKEventClassKeyboard, kKEventKeyDown))});
    dispatcher.SetStartTime(NTimeUtilities::GetUpTime());
    dispatcher.Start();
    EXPECT_FALSE(dispatcher.WaitUntilDone(0.05));
    EXPECT_TRUE(log.Take().empty());
    dispatcher.Stop();
    EXPECT_FALSE(dispatcher.IsRunning());

    // A delivery waiting for the main thread: stopping from the main thread drops it instead of hanging.
    dispatcher.AssignEventList({RecorderTests::Entry(0.0, CVodirEvent(kKEventClassKeyboard, kKEventKeyDown))});
    dispatcher.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dispatcher.Stop();
    // Running the main loop would deliver anything still queued, so an empty log shows that Stop
    // dropped the pending delivery.
    NRunLoop::GetMain()->Run(0.0);
    EXPECT_TRUE(log.Take().empty());
    window.RemoveEventHandler(&log);
}

TEST_F(RecorderTest, ReplayedRawInputIsQueuedAndNoWindowDropsEvents)
{
    CVodirRawInput* input = CVodirRawInput::Get();
    // Reset empties the shared queue first. With no game window the key entry is dropped, and only
    // the raw record reaches the queue, unchanged.
    input->Reset();
    auto raw = std::make_shared<SVodirRecorderStructureRawInputEvent>();
    raw->type = kKRecorderStructureRawInputEvent;
    raw->data = CRIData{0, 0, 4, -3};
    CVodirRecorderDispatcher& dispatcher = CVodirRecorderDispatcher::sDispatchThread;
    dispatcher.AssignEventList({RecorderTests::Entry(0.0, CVodirEvent(kKEventClassKeyboard, kKEventKeyDown)), raw});
    dispatcher.Start();
    ASSERT_TRUE(dispatcher.WaitUntilDone(5.0));
    CRIData data;
    ASSERT_TRUE(input->GetInputData(data));
    EXPECT_EQ(data.action, 4);
    EXPECT_EQ(data.value, -3);
    EXPECT_FALSE(input->GetInputData(data));
}
