/*
 * Tests for CVodirEventRecorder's journal. Lines of the form "[seconds] Kind Name=Value ..." are
 * decoded against the recorder's start time. A journal folder holding Events.txt is opened and its
 * lines are replayed on the main run loop at their times. Recording is started in a temporary
 * app-support folder. The base recorder reports kErrUnsupported for both replay and recording, so
 * ReplayingRecorder overrides the native hooks in order to capture what would be injected.
 */
#include "Events/CVodirEventRecorder.h"
#include "Files/CVodirFolders.h"
#include "Window/CVodirWindow.h"

#include "NFileUtilities.h"
#include "NRunLoop.h"
#include "NTimeUtilities.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace EventJournalTests
{
// A journal whose native layer replays: it sees every injected event.
class ReplayingRecorder : public CVodirEventRecorder
{
  public:
    // Every event passed to ReplayEvent, in replay order.
    std::vector<CVodirEvent> replayed;

  protected:
    // Reports success so that StartReplaying proceeds to schedule the lines.
    NStatus ReplayStart() override { return kNoErr; }
    void ReplayEvent(const CVodirEvent& event) override { replayed.push_back(event); }
};

// Builds a folder under /tmp named with the process ID and the given name, holding Events.txt with
// the given text. Any earlier folder of that name is deleted first.
NFile JournalFolder(const char* name, const char* text)
{
    NFile folder(NString::Format("/tmp/vodir-journal-%d-%s", int(getpid()), name));
    folder.Delete();
    folder.CreateDirectory();
    NFileUtilities::SetFileText(folder.GetChild("Events.txt"), text);
    return folder;
}
} // namespace EventJournalTests

TEST(EventJournal, LinesParseByTheirTables)
{
    CVodirWindow window(NRectangleT<float>(100, 200, 400, 300));
    CVodirEvent activate(kKEventClassWindow, kKEventWindowDidActivate);
    activate.SetWindow(&window);
    // Makes the window active, because local mouse locations are resolved against the active
    // window.
    window.DoEventWindowDidActivate(activate);
    CVodirEventRecorder recorder;
    recorder.SetStartTime(10.0);
    CVodirEvent event;
    // The stamp is an offset from the start time (10 + 0.5 = 10.5). Local (0.5, 0.5) is a fraction
    // of the 400 × 300 window, giving (200, 150), which is then converted to global coordinates.
    ASSERT_TRUE(recorder.DecodeEvent(
        event, "[0.5] MouseDown MouseButtons=Button1 MouseLocation=Local,X=0.5,Y=0.5 MouseClicks=1"));
    EXPECT_TRUE(event.IsKind(kKEventMouseDown));
    EXPECT_EQ(event.GetClass(), kKEventClassMouse);
    EXPECT_DOUBLE_EQ(event.GetTime(), 10.5);
    EXPECT_EQ(event.GetMouseButton(), 1u);
    EXPECT_EQ(event.GetMouseClicks(), 1);
    ASSERT_EQ(CVodirWindow::GetActive(), &window);
    EXPECT_EQ(event.GetMouseLocation(), window.ToGlobal(NPointT<float>(200, 150)));

    ASSERT_TRUE(recorder.DecodeEvent(event, "[1] KeyDown KeyModifiers=LeftShift,RightCommand KeyCode=ScollLock"));
    EXPECT_EQ(event.GetKeyModifiers(), 0x204u);
    EXPECT_EQ(event.GetKeyCode(), kKKeyScrollLock);
    // Unknown values and malformed tokens are dropped one by one, and the line still decodes
    // without those attributes.
    ASSERT_TRUE(recorder.DecodeEvent(event, "[1] KeyUp KeyModifiers=Bogus KeyCode=ScrollLock junk MouseDelta=a,X=1"));
    EXPECT_FALSE(event.GetAttributes().HasKey("key_modifiers"));
    EXPECT_FALSE(event.GetAttributes().HasKey("key_code"));
    EXPECT_FALSE(event.GetAttributes().HasKey("mouse_delta"));
    // The first field of MouseScroll is not checked; X and Y give the vector.
    ASSERT_TRUE(recorder.DecodeEvent(event, "[2] MouseScrolled MouseScroll=Any,X=3,Y=-1"));
    EXPECT_EQ(event.GetMouseScroll(), NVectorT<float>(3, -1));

    // A line fails without a bracketed stamp or with an unknown kind name.
    EXPECT_FALSE(recorder.DecodeEvent(event, "MouseDown"));
    EXPECT_FALSE(recorder.DecodeEvent(event, "0.5 MouseDown"));
    EXPECT_FALSE(recorder.DecodeEvent(event, "[0.5] Wiggle"));
}

TEST(EventJournal, JournalsOpenAndReplayAtTheirTimes)
{
    CVodirEventRecorder plain;
    const NFile empty = EventJournalTests::JournalFolder("empty", "");
    // An empty Events.txt inside a folder gives kErrNoLines. Passing the file instead of a folder
    // gives kErrNotJournal.
    EXPECT_EQ(plain.StartReplaying(empty), CVodirEventRecorder::kErrNoLines);
    EXPECT_EQ(plain.StartReplaying(empty.GetChild("Events.txt")), CVodirEventRecorder::kErrNotJournal);
    const NFile folder = EventJournalTests::JournalFolder(
        "lines", "[0] KeyDown KeyCode=ANSI_A\n\nno stamp\n[-5] KeyUp KeyCode=ANSI_A\n[0.02] Nonsense\n");
    EXPECT_EQ(plain.StartReplaying(folder), CVodirEventRecorder::kErrUnsupported);
    // Splitting on newlines gives six lines, counting the blank line and the empty tail. They stay
    // pending even though the base recorder cannot replay them.
    EXPECT_EQ(plain.GetPendingLineCount(), 6u);

    EventJournalTests::ReplayingRecorder replaying;
    ASSERT_EQ(replaying.StartReplaying(folder), kNoErr);
    const double end = NTimeUtilities::GetUpTime() + 5.0;
    // Run the main loop in 5 ms slices until every line is consumed and the journal folder is
    // released, failing after 5 seconds.
    while (replaying.GetPendingLineCount() != 0 || replaying.GetJournalFolder().IsValid())
    {
        NRunLoop::GetMain()->Run(0.005);
        ASSERT_LT(NTimeUtilities::GetUpTime(), end);
    }
    // Only the two decodable lines are replayed; "no stamp", "Nonsense" and the blank lines
    // produce no events.
    ASSERT_EQ(replaying.replayed.size(), 2u);
    EXPECT_TRUE(replaying.replayed[0].IsKind(kKEventKeyDown));
    EXPECT_TRUE(replaying.replayed[1].IsKind(kKEventKeyUp)); // overdue: at once
    NFile(folder).Delete();
    NFile(empty).Delete();
}

TEST(EventJournal, RecordingMakesAnEmptyJournal)
{
    const NFile saved = CVodirFolders::GetAppSupport();
    NFile support(NString::Format("/tmp/vodir-journal-%d-support", int(getpid())));
    support.CreateDirectory();
    CVodirFolders::SetAppSupport(support);
    CVodirEventRecorder recorder;
    // Recording is unsupported natively, yet the journal folder and an empty Events.txt are still
    // created under app support.
    EXPECT_EQ(recorder.StartRecording(), CVodirEventRecorder::kErrUnsupported);
    const NFile folder = recorder.GetJournalFolder();
    EXPECT_TRUE(folder.GetChild("Events.txt").Exists());
    EXPECT_FALSE(recorder.IsRecording());
    recorder.StopRecording();
    // StopRecording releases the journal folder even though recording never began.
    EXPECT_FALSE(recorder.GetJournalFolder().IsValid());
    support.Delete();
    CVodirFolders::SetAppSupport(saved);
}
