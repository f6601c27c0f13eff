/*
 * Tests CVodirDocumentationManager, the singleton that lists the documents named in the app info,
 * keeps local copies of them and turns names into local files or remote pages. SetUp puts an HTML
 * readme and a PDF manual in the info, resets the singleton and swaps the system opener for one
 * that records each address. Tests that change the info or resources call ResetForTesting before
 * asking again. Opened lets the main loop deliver queued addresses before reading them.
 */
#include "GameShellFixture.h"

#include "Documentation/CVodirDocumentationManager.h"
#include "Input/CVodirKeyboard.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Strings/CVodirStrings.h"
#include "System/CVodirWorkspace.h"
#include "User Interface/DocumentationHandler.h"

#include "Testing/NMainLoopThread.h"

#include <mutex>
#include <string>
#include <vector>

namespace DocumentationTests
{
class DocumentationGame : public CVodirGame
{
  public:
    int32_t GetPropertyNumber(unsigned int code) const override
    {
        // The manager's base address and remote mode are read through these two codes, so the
        // tests steer them with the fields below.
        if (code == VodirPropertyCode("test"))
            return mTest;
        if (code == VodirPropertyCode("furd"))
            return mRemote;
        return CVodirGame::GetPropertyNumber(code);
    }
    int32_t mTest = 0;
    int32_t mRemote = 0;
};

class DocumentationFixture : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        GameShellFixture::SetUp();
        Brixwin::SetBrixAppRegistryKey("Software\\Test\\Game");
        // The manager is a singleton, so state from an earlier test is dropped before the info
        // below is set.
        CVodirDocumentationManager::ResetForTesting();
        SetInfo(NDictionary{
            {"Documentation",
             NVariant(NDictionary{
                 {"Documents", NVariant(NDictionary{
                                   {"readme", NVariant(NDictionary{{"DocumentName", NVariant(NString("ReadMe.html"))}})},
                                   {"manual", NVariant(NDictionary{{"DocumentName", NVariant(NString("Manual.pdf"))}})},
                               })}})}});
        mGame = std::make_unique<DocumentationGame>();
        // In place of the system's opener, which the game installs when it is made.
        CVodirWorkspace::Get().SetURLHandler(
            [this](const NString& url)
            {
                // The handler may run on the main-loop thread while the test thread reads mOpened,
                // so both take mLock.
                std::lock_guard<std::mutex> hold(mLock);
                mOpened.push_back(url);
            });
    }
    void TearDown() override
    {
        CVodirWorkspace::Get().SetURLHandler(nullptr);
        CVodirDocumentationManager::ResetForTesting();
        mGame.reset();
        GameShellFixture::TearDown();
    }

    static void Write(NFile file, const std::string& text)
    {
        file.GetParent().CreateDirectory();
        // An ASSERT in a helper stops only the helper; the calling test goes on.
        ASSERT_EQ(file.SetData(NData(text.size(), text.data())), kNoErr);
    }
    static std::string Read(const NFile& file)
    {
        const NData data = file.GetData();
        return std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
    }
    // What was handed to the system, once the main loop has delivered it.
    std::vector<NString> Opened()
    {
        // Waiting on an empty task first lets the main loop deliver any address queued before it.
        mMainLoop.RunSync([] {});
        std::lock_guard<std::mutex> hold(mLock);
        return mOpened;
    }

    NMainLoopThread mMainLoop;
    std::unique_ptr<DocumentationGame> mGame;
    std::mutex mLock;
    std::vector<NString> mOpened;
};

TEST_F(DocumentationFixture, LocalHTMLCopyIsReplacedOnlyByANewerRevision)
{
    struct Case
    {
        const char* local;
        const char* expected;
    };
    // The local copy is compared by its REV number with the shipped copy at REV 5. A copy at 3 is
    // replaced, copies at 5 and 7 are kept, and one with no mark counts as older and is replaced.
    const Case cases[] = {
        {"<!-- REV 3 --> old", "<!-- REV 5 --> new"},
        {"<!-- REV 5 --> same", "<!-- REV 5 --> same"},
        {"<!-- REV 7 --> newer", "<!-- REV 7 --> newer"},
        {"no mark", "<!-- REV 5 --> new"},
    };
    Write(VodirResource("ReadMe.html"), "<!-- REV 5 --> new");
    const NFile local = CVodirDocumentationManager::GetLocalCopyFolder(true).GetChild("ReadMe.html");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.local);
        // Each case resets the manager, so GetDocumentFiles compares the copy written just before
        // it.
        CVodirDocumentationManager::ResetForTesting();
        Write(local, c.local);
        CVodirDocumentationManager::Get()->GetDocumentFiles();
        EXPECT_EQ(Read(local), c.expected);
    }
}

TEST_F(DocumentationFixture, MissingCopiesAreMadeAndTheListNamesTheResources)
{
    Write(VodirResource("ReadMe.html"), "<!-- REV 1 -->");
    const std::vector<NFile>& files = CVodirDocumentationManager::Get()->GetDocumentFiles();
    // Both listed documents appear, even though only the readme has a resource.
    ASSERT_EQ(files.size(), 2u);
    const NFile folder = CVodirDocumentationManager::GetLocalCopyFolder(false);
    EXPECT_EQ(Read(folder.GetChild("ReadMe.html")), "<!-- REV 1 -->");
    // A document found nowhere is still listed under its resource path.
    EXPECT_FALSE(folder.GetChild("Manual.pdf").Exists());
    int index = CVodirDocumentationManager::Get()->GetDocumentationIndexByName("Manual");
    ASSERT_GE(index, 0);
    EXPECT_EQ(CVodirDocumentationManager::Get()->GetDocumentationFileByIndex(index).GetPath(),
              VodirResource("Manual.pdf").GetPath());
    // Containment, case-sensitive.
    EXPECT_GE(CVodirDocumentationManager::Get()->GetDocumentationIndexByName("Read"), 0);
    EXPECT_EQ(CVodirDocumentationManager::Get()->GetDocumentationIndexByName("read"), -1);
    // An index past the two documents gives an empty path.
    EXPECT_EQ(CVodirDocumentationManager::Get()->GetDocumentationFileByIndex(5).GetPath(), NString());
}

TEST_F(DocumentationFixture, EmptyListFindsAndOpensNothing)
{
    // With no documentation section in the info, the reset leaves the manager listing nothing.
    SetInfo(NDictionary());
    CVodirDocumentationManager::ResetForTesting();
    EXPECT_EQ(CVodirDocumentationManager::Get()->GetDocumentationIndexByName("ReadMe"), -1);
    EXPECT_FALSE(CVodirDocumentationManager::Get()->OpenDocumentationFileByName("ReadMe", ""));
    EXPECT_TRUE(Opened().empty());
}

TEST_F(DocumentationFixture, PagesReachTheManagerWithoutALibraryOfTheirOwn)
{
    SetInfo(NDictionary{
        {"Documentation",
         NVariant(NDictionary{
             {"Documents", NVariant(NDictionary{
                               {"manual", NVariant(NDictionary{{"DocumentName", NVariant(NString("manual.pdf"))}})},
                           })}})}});
    CVodirDocumentationManager::ResetForTesting();
    // A handler built with no library reaches the manager singleton.
    DocumentationHandler handler;
    // Listed but not shipped: no documentation.
    EXPECT_EQ(handler.GetValue("docsEnabled").GetValueBool(0), false);
    Write(VodirResource("manual.pdf"), "%PDF");
    // No reset happens between these checks, so whether the listed file exists is looked at on
    // each request.
    EXPECT_EQ(handler.GetValue("docsEnabled").GetValueBool(0), true);
    handler.SetValue("ViewManual", NArray());
    // A PDF is opened as a file address built from its resource path.
    EXPECT_EQ(Opened(), (std::vector<NString>{"file://" + VodirResource("manual.pdf").GetPath()}));

    SetInfo(NDictionary());
    CVodirDocumentationManager::ResetForTesting();
    EXPECT_EQ(handler.GetValue("docsEnabled").GetValueBool(0), false);
}

TEST_F(DocumentationFixture, RemoteDocsOpenHTMLAsAPageAndOtherDocumentsLocally)
{
    SetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(), "UseRemoteDocs", true, HKEY_CURRENT_USER);
    CVodirDocumentationManager* manager = CVodirDocumentationManager::Get();
    // With UseRemoteDocs set, the HTML readme opens as the support page with the anchor appended,
    // while the PDF still opens as a local file.
    EXPECT_TRUE(manager->OpenDocumentationFileByName("ReadMe", "#top"));
    EXPECT_TRUE(manager->OpenDocumentationFileByName("Manual", ""));
    const NString page = manager->GetDocumentationURL("readme") + "#top";
    EXPECT_EQ(Opened(), (std::vector<NString>{page, "file://" + VodirResource("Manual.pdf").GetPath()}));
    EXPECT_TRUE(page.StartsWith(CVodirDocumentationManager::kSupportURL));

    // The game property asks for every document remotely.
    mGame->mRemote = 1;
    EXPECT_TRUE(manager->GetDocumentationIsRemoteByFile(VodirResource("Manual.pdf")));
}

TEST_F(DocumentationFixture, TestServerSettingOverridesTheTestProperty)
{
    struct Case
    {
        int setting; // -1 absent
        int32_t test;
        const char* expected;
    };
    const Case cases[] = {
        {0, 1, CVodirDocumentationManager::kSupportURL},
        {1, 0, CVodirDocumentationManager::kTestSupportURL},
        {-1, 1, CVodirDocumentationManager::kTestSupportURL},
        {-1, 0, CVodirDocumentationManager::kSupportURL},
    };
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    for (const Case& c : cases)
    {
        // Gives each case a distinct trace label: 1, 10, -9 and -10.
        SCOPED_TRACE(c.setting * 10 + c.test);
        Brixwin::DeleteBrixRegistryValue(appKey, "UseTestDocumentationServer", HKEY_CURRENT_USER);
        if (c.setting >= 0)
            SetBrixRegistryBoolean(appKey, "UseTestDocumentationServer", c.setting != 0, HKEY_CURRENT_USER);
        mGame->mTest = c.test;
        EXPECT_EQ(CVodirDocumentationManager::GetBaseSupportURL(), c.expected);
    }
    // Names pick their page; the whole address is lower case; an empty name adds nothing.
    CVodirDocumentationManager* manager = CVodirDocumentationManager::Get();
    const NString base = CVodirDocumentationManager::GetBaseSupportURL();
    EXPECT_EQ(manager->GetDocumentationURL(""), base);
    EXPECT_EQ(manager->GetDocumentationURL("manual"),
              (base + CVodirStrings::Get().GetString("Vodir.VodirManualURL")).GetLower());
    // "faqs" and an unknown name yield the same address.
    EXPECT_EQ(manager->GetDocumentationURL("faqs"), manager->GetDocumentationURL("anything"));
}

TEST_F(DocumentationFixture, RevisionIsReadOnlyFromTheBytesThere)
{
    struct Case
    {
        std::string text;
        uint32_t expected;
    };
    // "<!-- REV 9" is ten bytes, so 1014 spaces put its digit at byte 1024, the last one scanned,
    // while 1015 spaces push it to byte 1025. Only the first mark counts, so a second mark after
    // it is not read.
    const Case cases[] = {
        {"<html><!-- REV 12 -->", 12},
        {"<!-- REV x", 0},
        {"", 0},
        {std::string(1014, ' ') + "<!-- REV 9", 9},                // the mark and digit end at byte 1024
        {std::string(1015, ' ') + "<!-- REV 9", 0},                // the digit lies past the scanned bytes
        {std::string(2000, ' ') + "<!-- REV 4 -->", 0},            // too far in
        {"<!-- REV <!-- REV 3", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.size());
        const NFile file = Child("doc.html");
        Write(file, c.text);
        EXPECT_EQ(CVodirDocumentationManager::GetDocumentRevision(file), c.expected);
    }
    // A missing file and an empty name both read as revision 0.
    EXPECT_EQ(CVodirDocumentationManager::GetDocumentRevision(Child("missing.html")), 0u);
    EXPECT_EQ(CVodirDocumentationManager::GetDocumentRevision(Child("")), 0u);
}
} // namespace DocumentationTests
