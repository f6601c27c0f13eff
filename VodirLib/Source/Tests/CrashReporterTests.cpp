/*
 * Drives the crash pipeline end to end. A forked child aborts under the installed catcher and
 * leaves a pending report. The next CCrashReporter::Init turns that report into a crash file and
 * an analytics crash event and, depending on the flags and a scripted alert answer, into a
 * multipart post to a local CrashService. The CrashReports fixture builds a fake app bundle and a
 * catcher folder inside a temporary folder, points the process-wide bundle, catcher and alert
 * presenter at them, and undoes each in TearDown. Other tests call the wrapper's record builder
 * and sender directly, and check attachment-path storage and the machine description text.
 */
#include "Analytics/CCrashCatcher.h"
#include "Analytics/CCrashReporter.h"
#include "Analytics/CVodirAnalytics.h"
#include "Analytics/VodirCrashReporterWrapper.h"

#include "NBundle.h"
#include "NFileUtilities.h"
#include "NXMLEncoder.h"
#include "NetworkTestSupport.h"
#include "Testing/NMainLoopThread.h"
#include "Testing/NTestFolder.h"
#include "UAlertPresenter.h"

#include "USysctl.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace crash_reporter_tests
{
namespace Wrapper = VodirCrashReporterWrapper;

// The crash-report service on 127.0.0.1: answers with a set status and keeps each "xmlstring" field.
class CrashService
{
  public:
    CrashService()
    {
        // The handler can run on a server thread while the test calls Posts or SetStatus, so it
        // fills in and stores the post under the same lock. fields counts every part of the
        // multipart form, so a post with extra parts shows up as more than one.
        mServer.Get().Post("/crash/crash_report.php", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard hold(mLock);
            Posted posted;
            posted.userAgent = request.get_header_value("User-Agent");
            posted.contentType = request.get_header_value("Content-Type");
            posted.fields = request.files.size();
            if (request.has_file("xmlstring"))
                posted.record = request.get_file_value("xmlstring").content;
            mPosts.push_back(posted);
            response.status = mStatus;
        });
        // The result is kept rather than asserted here; SetUp checks it before any test uses the
        // service.
        mStarted = mServer.Start();
    }

    struct Posted
    {
        // record stays empty when the post has no xmlstring part.
        std::string userAgent, contentType, record;
        size_t fields = 0;
    };

    bool IsStarted() const { return mStarted; }
    NString GetBase() const { return mServer.GetURL("/crash/"); }
    void SetStatus(int status)
    {
        std::lock_guard hold(mLock);
        mStatus = status;
    }
    // Returns a copy taken under the lock, so callers can compare counts before and after an Init
    // without racing the handler.
    std::vector<Posted> Posts()
    {
        std::lock_guard hold(mLock);
        return mPosts;
    }

  private:
    NetworkTestServer mServer;
    bool mStarted = false;
    std::mutex mLock;
    std::vector<Posted> mPosts;
    // Reply status for every post until SetStatus changes it.
    int mStatus = 200;
};

class CrashReports : public NTestFolder
{
  protected:
    // The service must be up before anything else. Info.json gives the reporter its application
    // name and versions, with short version 1.2b3.
    void SetUp() override
    {
        NTestFolder::SetUp();
        ASSERT_TRUE(mService.IsStarted());
        UAlertPresenter::Reset();
        NFile bundle = Child("Vodir.app");
        ASSERT_EQ(bundle.CreateDirectory(), kNoErr);
        const std::string info = R"({"CFBundleName": "Vodir", "CFBundleExecutable": "Vodir",
            "CFBundleIdentifier": "com.example.vodir", "CFBundleVersion": "1.2",
            "CFBundleShortVersionString": "1.2b3"})";
        ASSERT_EQ(bundle.GetChild("Info.json").SetData(Bytes(info)), kNoErr);
        NBundle::SetMainFolder(bundle);
        // The catcher folder is registered first and created on disk right after, so pending
        // reports have a place to land.
        CCrashCatcher::SetFolder(Child("Catcher"));
        NFile(Child("Catcher")).CreateDirectory();
        // Resetting the crash event to kNoCrashEvent lets a test tell whether a later Init
        // recorded an event of its own.
        CVodirAnalytics::Get()->AddCrashEvent(CVodirAnalyticsEvent(CVodirAnalytics::kNoCrashEvent));
    }
    // Clears the bundle, catcher folder and alert presenter so that no global still points into
    // the deleted temporary folder when the next test runs.
    void TearDown() override
    {
        NBundle::SetMainFolder(NFile());
        CCrashCatcher::SetFolder(NFile());
        UAlertPresenter::Reset();
        NTestFolder::TearDown();
    }

    // Puts a report where the catcher leaves one, so Init can be driven without crashing a child.
    void WritePendingReport(const std::string& text)
    {
        ASSERT_EQ(Child("Catcher").GetChild("Pending.crash").SetData(Bytes(text)), kNoErr);
    }

    // A child process that turns the catcher on and aborts; true when it died of SIGABRT. The child only
    // installs the handlers: after a fork of a threaded process it must not take locks.
    static bool CrashAChild()
    {
        // Prepare runs in the parent before the fork, so the child only has to install handlers. A
        // failed Prepare returns false without forking.
        if (!CCrashCatcher::Prepare())
            return false;
        const pid_t child = fork();
        if (child == 0)
        {
            // A failed install exits with status 3 instead of aborting, so it can never pass for a
            // caught SIGABRT. _exit skips the parent's atexit handlers in the child.
            if (!CCrashCatcher::InstallHandlers())
                _exit(3);
            std::abort();
        }
        int status = 0;
        // A failed fork (negative pid) and a failed wait both count as no crash.
        if (child < 0 || waitpid(child, &status, 0) != child)
            return false;
        // True only when the child was killed by SIGABRT, not when it exited.
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    }

    CrashService mService;
    NMainLoopThread mMainLoop;
};

// Each case crashes a new child, so every Init finds a pending report of its own. Posts and alerts
// pile up across the cases, so the checks compare against counts taken just before Init.
TEST_F(CrashReports, ACrashedChildIsReportedAtTheNextInit)
{
    struct Case
    {
        uint32_t flags;
        int press; // the dialog's answer; 0 when no dialog shows
        bool sent;
        size_t buttons;
    };
    // With both the dialog flag and send-without-asking set, a three-button dialog still appears,
    // and answer 6 leads to no post; answer 7 in the second case does send. The mandatory dialog
    // offers two buttons.
    const Case cases[] = {
        {CCrashReporter::kInitSendWithoutAsking, 0, true, 0},
        {CCrashReporter::kInitShowDialog, 7, true, 3},
        {CCrashReporter::kInitShowDialog | CCrashReporter::kInitSendWithoutAsking, 6, false, 3},
        {CCrashReporter::kInitDialogMandatory, 7, true, 2},
    };
    CCrashReporter* reporter = CCrashReporter::GetCrashReporter();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        ASSERT_TRUE(CrashAChild());
        ASSERT_TRUE(Wrapper::HasCrashReport());
        const size_t postsBefore = mService.Posts().size();
        const size_t shownBefore = UAlertPresenter::GetShown().size();
        if (c.press != 0)
            UAlertPresenter::Script(UAlertAnswer::Press(c.press));

        // Init processes the pending report. It writes the crash file with the given header first,
        // records the crash event, shows the dialog or sends as the flags say, and purges the
        // pending report.
        reporter->Init(Child("CrashReports"), mService.GetBase(), c.flags, "Header\n", "install-1");

        // The crash file holds the header and the report with its identifier and backtrace.
        const NFile crashFile = reporter->GetLastCrashFile();
        ASSERT_TRUE(crashFile.IsFile());
        const std::string text = Text(crashFile.GetData());
        EXPECT_EQ(text.rfind("Header\nIncident Identifier: ", 0), 0u);
        EXPECT_NE(text.find("Exception Type:  SIGABRT"), std::string::npos);
        EXPECT_NE(text.find("Thread 0 Crashed:\n0   "), std::string::npos);
        EXPECT_NE(text.find("vodirlib_tests   0x"), std::string::npos); // a frame of the test itself
        EXPECT_NE(text.find("\nBinary Images:\n0x"), std::string::npos);
        EXPECT_NE(text.find("iPhone OS "), std::string::npos);
        NFile(crashFile).Delete();

        const CVodirAnalytics::EventData event = CVodirAnalytics::Get()->GetCrashEvent();
        EXPECT_EQ(event.name, "Vodir.VodirLib.GameCrashed");
        const NString crashId = event.values.GetValueString("CrashID");
        // 36 characters of uppercase hex digits and dashes, the length of a UUID written as text.
        EXPECT_TRUE(crashId.IsMatch("^[0-9A-F-]{36}$")) << crashId.GetUTF8();
        EXPECT_EQ(event.values.GetValueInt64("SubmittedCrash"), c.sent ? 1 : 0);

        // Exactly one alert for a case that expects buttons, and none otherwise.
        EXPECT_EQ(UAlertPresenter::GetShown().size() - shownBefore, c.buttons != 0 ? 1u : 0u);
        if (c.buttons != 0)
        {
            EXPECT_EQ(UAlertPresenter::GetShown().back().buttons.size(), c.buttons);
        }
        const std::vector<CrashService::Posted> posts = mService.Posts();
        ASSERT_EQ(posts.size() - postsBefore, c.sent ? 1u : 0u);
        if (c.sent)
        {
            const CrashService::Posted& posted = posts.back();
            EXPECT_EQ(posted.fields, 1u);
            // The boundary is fixed, so the whole content type is compared as one string.
            EXPECT_EQ(posted.contentType, "multipart/form-data; boundary=----FOO");
            EXPECT_EQ(posted.userAgent, Wrapper::GetUserAgent().GetStdString());
            EXPECT_EQ(posted.record.rfind("<crash version=\"3\"><applicationname>Vodir</applicationname>", 0), 0u);
            EXPECT_NE(posted.record.find("<install-id>install-1</install-id>"), std::string::npos);
        }
        EXPECT_FALSE(Wrapper::HasCrashReport()); // purged, sent or not
    }
    // Set once any Init has processed a report.
    EXPECT_TRUE(Wrapper::HasProcessedACrashReport());
}

TEST_F(CrashReports, ReportsWithoutAnIdentifierOrAnAddress)
{
    CCrashReporter* reporter = CCrashReporter::GetCrashReporter();
    // This report has no Incident Identifier line, and the base URL is empty. The crash file is
    // still written and the CrashID falls back to "ID Not Found". Nothing is posted, and even with
    // send-without-asking the event carries no SubmittedCrash value at all.
    WritePendingReport("Hardware Model: iPad8,1\nno identifier here\n");
    reporter->SaveAttachmentFilePaths({"/tmp/save1"});
    reporter->Init(Child("CrashReports"), NString(), CCrashReporter::kInitSendWithoutAsking, "H\n", "id");
    const CVodirAnalytics::EventData event = CVodirAnalytics::Get()->GetCrashEvent();
    EXPECT_EQ(event.values.GetValueString("CrashID"), "ID Not Found");
    EXPECT_FALSE(event.values.HasKey("SubmittedCrash"));
    EXPECT_TRUE(reporter->GetLastCrashFile().IsFile());
    EXPECT_TRUE(mService.Posts().empty());
    // Attachment paths saved before Init are purged by it.
    EXPECT_FALSE(Child("CrashReports").GetChild("crashReportAttachments.txt").Exists());

    // A second crash of that name gets a file of its own; an identifier without a line end is not found.
    const NFile first = reporter->GetLastCrashFile();
    WritePendingReport("Incident Identifier: ABC");
    reporter->Init(Child("CrashReports"), NString(), 0, "H\n", "id");
    EXPECT_NE(reporter->GetLastCrashFile(), first);
    EXPECT_EQ(CVodirAnalytics::Get()->GetCrashEvent().values.GetValueString("CrashID"), "ID Not Found");

    // An empty report: no file, no event, still purged.
    const NFile last = reporter->GetLastCrashFile();
    // The crash event is reset so the checks below can see that an empty report records no event.
    CVodirAnalytics::Get()->AddCrashEvent(CVodirAnalyticsEvent(CVodirAnalytics::kNoCrashEvent));
    WritePendingReport("");
    reporter->Init(Child("CrashReports"), mService.GetBase(), CCrashReporter::kInitSendWithoutAsking, "H\n", "id");
    EXPECT_EQ(reporter->GetLastCrashFile(), last);
    EXPECT_EQ(CVodirAnalytics::Get()->GetCrashEvent().name, CVodirAnalytics::kNoCrashEvent);
    EXPECT_FALSE(Wrapper::HasCrashReport());
    EXPECT_TRUE(mService.Posts().empty());
}

TEST_F(CrashReports, AttachmentPathsSurviveAMovedHome)
{
    CCrashReporter* reporter = CCrashReporter::GetCrashReporter();
    // Gives the reporter its CrashReports folder, where the attachment list file is written.
    reporter->Init(Child("CrashReports"), NString(), 0, "", "");
    NFileUtilities::SetHomeDirectory(Child("home1"));
    const NString saved = Child("home1").GetChild("Documents").GetChild("save1").GetPath();
    reporter->SaveAttachmentFilePaths({saved, "/elsewhere/save2"});
    const std::string stored = Text(Child("CrashReports").GetChild("crashReportAttachments.txt").GetData());
    // A path under the home folder is stored with the $IOS_HOME_DIR token in place of the home
    // prefix. Other paths are kept verbatim, and each ends with a newline.
    EXPECT_EQ(stored, "$IOS_HOME_DIR/Documents/save1\n/elsewhere/save2\n");

    NFileUtilities::SetHomeDirectory(Child("home2"));
    // Loading under a different home expands the token to that home, so saved paths follow a moved
    // home folder.
    const std::vector<NString> paths = reporter->LoadAttachmentFilePaths();
    // The home override is cleared before any assertion can stop the test.
    NFileUtilities::SetHomeDirectory(NFile());
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[0], Child("home2").GetChild("Documents").GetChild("save1").GetPath());
    EXPECT_EQ(paths[1], "/elsewhere/save2");
    reporter->PurgeAttachmentFilePaths();
    EXPECT_FALSE(Child("CrashReports").GetChild("crashReportAttachments.txt").Exists());
}

TEST_F(CrashReports, RecordFieldsEscapesAndVersionSuffix)
{
    // The quote in the file name checks attribute escaping.
    const NFile save = Child("Documents").GetChild("Vodir").GetChild("Saves").GetChild("a\"b.sav");
    ASSERT_EQ(NFile(save).SetData(Bytes("SAVE")), kNoErr);
    const NString report = "Incident Identifier: X\nHardware Model:   iPhone9,9  \nOS Version: iPhone OS 16.1 (x)\n"
                           "Short version: 3.4\n";
    const NString record = Wrapper::BuildCrashRecord(report, "user & <me>", "c", "id", "desc ]]> tail", {save.GetPath()});
    const std::string text = record.GetStdString();
    EXPECT_EQ(text.find('\n'), text.find("</file>") + 7); // one line but for the file element's end
    // Ampersand and less-than are escaped in element text, while the greater-than sign is kept as
    // is.
    EXPECT_NE(text.find("<userid>user &amp; &lt;me></userid>"), std::string::npos);
    // The report's short version 3.4 has no stage and comes out as 3.4b3. The cases at the end
    // show that a version with its own stage is kept.
    EXPECT_NE(text.find("<version>3.4b3</version>"), std::string::npos);
    // The OS Version line loses its leading OS name.
    EXPECT_NE(text.find("<systemversion>16.1 (x)</systemversion>"), std::string::npos);
    // The file element names the save by its path below the Saves folder, with the quote written
    // as &quot;, and carries the contents in a CDATA block.
    EXPECT_NE(text.find("filename=\"Saves/a&quot;b.sav\" type=\"savegame\"><![CDATA[U0FWRQ==]]></file>"),
              std::string::npos);

    // Decoding the record proves it is well-formed even though the description contains "]]>",
    // which comes back intact.
    const std::unique_ptr<NXMLNode> parsed = NXMLEncoder::Decode(record);
    ASSERT_NE(parsed, nullptr);
    const NXMLNode* crash = parsed->GetChildElement("crash");
    ASSERT_NE(crash, nullptr);
    EXPECT_EQ(crash->GetChildElement("description")->GetElementContents(), "desc ]]> tail");
    // The hardware model is trimmed of its surrounding spaces.
    EXPECT_EQ(crash->FindElement("hardware-model")->GetElementContents(), "iPhone9,9");

    // Without the report's line, the system's hardware model value, not the machine name.
    USysctlSetMachineForTesting("iPad6,4");
    // hw.model is read directly to get the value that an empty report should fall back to.
    char model[256] = {};
    size_t size = sizeof(model);
    ASSERT_EQ(USysctlByName("hw.model", model, &size), 0);
    const std::unique_ptr<NXMLNode> bare = NXMLEncoder::Decode(Wrapper::BuildCrashRecord("", "", "", "", "", {}));
    // The override is cleared before the assertions below.
    USysctlSetMachineForTesting(NString());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->FindElement("hardware-model")->GetElementContents(), NString(model));
    // Guards against the fallback picking up the overridden machine name.
    EXPECT_NE(NString(model), "iPad6,4");
    // For this input, the log element holds the report in a fixed encoded form.
    EXPECT_EQ(crash->GetChildElement("log")->GetElementContents(),
              NString("SW5jaWRlbnQgSWRlbnRpZmllcjogWApIYXJkd2FyZSBNb2RlbDogICBpUGhvbmU5LDkgIApPUyBWZXJzaW9uOiBpUGhvbmUg"
                      "T1MgMTYuMSAoeCkKU2hvcnQgdmVyc2lvbjogMy40Cg=="));

    // A version that already names its stage gets nothing appended; with no line the bundle's version.
    struct Case
    {
        const char* report;
        const char* version;
    };
    const Case cases[] = {{"Short version: 1.2b3\n", "1.2b3"}, {"Short version: 2.0RC1\n", "2.0RC1"}, {"", "1.2b3"}};
    for (const Case& c : cases)
        EXPECT_NE(Wrapper::BuildCrashRecord(c.report, "", "", "", "", {}).GetStdString().find(
                      std::string("<version>") + c.version + "</version>"),
                  std::string::npos)
            << c.report;
}

TEST_F(CrashReports, OnlyA2xxReplyCountsAsSent)
{
    const int statuses[] = {200, 204, 302, 400, 500};
    for (int status : statuses)
    {
        mService.SetStatus(status);
        // Statuses below 300 count as sent. 200 and 204 succeed; a redirect, a client error and a
        // server error do not.
        EXPECT_EQ(Wrapper::SendCrashReport(mService.GetBase(), "r", "u", "c", "i", "d", {}), status < 300) << status;
    }
    // Nothing is expected to listen on port 1, so a failed connection also yields false.
    EXPECT_FALSE(Wrapper::SendCrashReport(NString("http://127.0.0.1:1/"), "r", "u", "c", "i", "d", {}));
}

TEST_F(CrashReports, MachineDescription)
{
    // With no GPU provider, the description ends with an empty GPUs section.
    CCrashReporter::SetGPUListProvider(nullptr);
    const NString bare = CCrashReporter::CreateMachineDescription();
    EXPECT_TRUE(bare.IsMatch("^Model: .*\nProcessor: Apple x [0-9]+\nRAM: [0-9]+\n\nGPUs:\n$")) << bare.GetUTF8();
    CCrashReporter::SetGPUListProvider([] {
        // Each GPU prints four indented lines and a blank line. The one whose last field is true
        // (the second here) is preceded by a Current GPU line.
        return std::vector<CCrashReporter::GPU>{{"M1", "dev0", 512, "3.0", false}, {"M2", "dev1", 1024, "4.1", true}};
    });
    const NString full = CCrashReporter::CreateMachineDescription();
    // The provider is reset before the checks, so a failure cannot leave it installed for later
    // tests.
    CCrashReporter::SetGPUListProvider(nullptr);
    EXPECT_TRUE(full.EndsWith("GPUs:\n  Model: M1\n  Device: dev0\n  VRAM: 512MB\n  GL Version: 3.0\n\n  Current GPU\n"
                              "  Model: M2\n  Device: dev1\n  VRAM: 1024MB\n  GL Version: 4.1\n\n"))
        << full.GetUTF8();
}
} // namespace crash_reporter_tests
