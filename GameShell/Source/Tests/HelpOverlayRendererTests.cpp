/*
 * Checks the help overlay renderer. It renders a page from the bundle's HelpOverlays folder
 * through a web view and caches the image and what the page read on disk. Later renders replay
 * that cache until a read value, the page, or the Shared folder changes. Outcomes show up as
 * analytics events, as cache files, and as whether the completion ran inside RenderOverlay. A
 * second fixture connects the overlay to a Metal 3D device and checks when images are uploaded and
 * drawn, including through the game's present hook.
 */
#include "GameShellFixture.h"

#include "User Interface/HelpOverlayUI/CVodirHelpOverlayRenderer.h"

#include "Analytics/CVodirAnalytics.h"
#include "Files/CVodirBundle.h"
#include "Images/CImage.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Strings/CVodirStrings.h"
#include "WKWebView.h"

#include "NRunLoop.h"
#include "dtMD5.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace HelpOverlayRendererTests
{
// Set as the app registry key in SetUp, so cache switches written under it reach the renderer.
constexpr const char* kGameKey = "Software\\Test\\Game";

// A page that declares a style variable, reads it and one substitution, then reports it is built.
constexpr const char* kPage = "<html>\n"
                              "@bridge set mainStartupStart none []\n"
                              "@bridge register VariableStyleUsage array<string,string>\n"
                              "@bridge set VariableStyleUsage array<string,string> [[[\"w\",\"int\"]]]\n"
                              "@bridge register VariableStyle dict<string>\n"
                              "@bridge get VariableStyle dict<string>\n"
                              "@bridge register substitute-#{Who} string\n"
                              "@bridge get substitute-#{Who} string\n"
                              "@bridge set MainPropLoadComplete none []\n"
                              "@bridge set mainStartupDone none []\n"
                              "</html>\n";

// What the render completion reported; calls stays 0 while the render is still under way.
struct Outcome
{
    int calls = 0;
    bool success = false;
    uint32_t width = 0;
};

class HelpRenderer : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        GameShellFixture::SetUp();
        CVodirGameProperties::Get()->SetProperty(kKPropertyAppRegistry, kGameKey);
        // The cache starts enabled; a test that needs it off writes the flag again afterwards.
        SetBrixRegistryBoolean(kGameKey, "EnableHelpOverlayCache", true, HKEY_CURRENT_USER);
        // The bundle's HelpOverlays resource folder, under which each test writes the page and the
        // Shared folder.
        help = CVodirBundle(NFile()).GetResource("HelpOverlays", NString());
        Write(help.GetChild("annotations/intro.html"), kPage);
        Write(help.GetChild("Shared/style.css"), "body{}");
        // The page reads this through substitute-#{Who}, so changing it later must invalidate the
        // cached state.
        CVodirStrings::Get().AddSubstitution("Who", "Ann", true);
        // The Shared folder digest is kept once per process, so it is reset to be computed from
        // this test's files.
        CVodirHelpOverlayRenderer::ResetSharedFolderDigestForTesting();
        // Drains events queued so far, so EventNames sees only this test's events.
        CVodirAnalytics::Get()->TakeQueued();
    }
    void TearDown() override
    {
        // The renderer is released before the fixture removes the registry and folders it may
        // still use.
        renderer.reset();
        CVodirStrings::Get().RemoveSubstitution("Who");
        CVodirStrings::Get().RemoveSubstitution("Other");
        GameShellFixture::TearDown();
    }

    static void Write(NFile file, const std::string& text)
    {
        NFile parent = file.GetParent();
        parent.CreateDirectory();
        // An ASSERT inside a helper returns only from Write, but gtest still records the failure
        // against the test.
        ASSERT_EQ(file.SetData(NData(text.size(), text.data())), kNoErr);
    }

    void MakeRenderer(const char* id = "intro")
    {
        renderer = std::make_unique<CVodirHelpOverlayRenderer>();
        // A 64 by 32 point size and style variable w set to 5, which the page declares as int and
        // reads.
        renderer->SetOverlayData(NSizeT<float>(64, 32), NDictionary{{"w", NString("5")}});
        renderer->SetHelpOverlay(id, "annotations/intro");
    }

    // Renders; `synchronous` tells whether the completion ran before RenderOverlay returned.
    Outcome Render(bool* synchronous = nullptr)
    {
        // Shared, so that the completion can still write to it if it runs after Render has
        // returned.
        auto outcome = std::make_shared<Outcome>();
        renderer->RenderOverlay(
            [outcome](bool success, std::unique_ptr<CImage> image)
            {
                outcome->calls++;
                outcome->success = success;
                outcome->width = image != nullptr ? image->GetWidth() : 0;
            });
        // Read right after RenderOverlay returns and before the main loop runs, so a count of 1
        // means the completion ran inside the call.
        if (synchronous != nullptr)
            *synchronous = outcome->calls == 1;
        // Runs the main loop in 10 ms slices up to 500 times, about five seconds, until the
        // completion arrives.
        for (int i = 0; i < 500 && outcome->calls == 0; i++)
            NRunLoop::GetMain()->Run(0.01);
        return *outcome;
    }

    NFile Cache(const char* name) const { return CVodirHelpOverlayRenderer::GetLocalCacheFolder().GetChild(name); }

    // The PNG is written by a pool worker.
    // Waits until the image written in the background is whole: it ends with its IEND chunk.
    bool WaitForImage(const char* name)
    {
        auto whole = [this, name]
        {
            const NData data = Cache(name).GetData();
            // A PNG ends with the IEND chunk type and a 4-byte CRC, so the type starts 8 bytes
            // from the end; 12 bytes is the size of that last chunk alone.
            return data.GetSize() >= 12 && std::memcmp(data.GetData() + data.GetSize() - 8, "IEND", 4) == 0;
        };
        // Polls every 10 ms for at most about ten seconds.
        for (int i = 0; i < 1000 && !whole(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return whole();
    }

    static std::vector<NString> EventNames()
    {
        std::vector<NString> names;
        for (const CVodirAnalyticsEvent& event : CVodirAnalytics::Get()->TakeQueued())
            if (event.GetName().StartsWith("Vodir.GameShell.HelpOverlayRendererCache."))
                names.push_back(event.GetName().GetStdString().substr(41));
        return names;
    }

    NFile help;
    std::unique_ptr<CVodirHelpOverlayRenderer> renderer;
};
} // namespace HelpOverlayRendererTests

using HelpOverlayRendererTests::HelpRenderer;
using HelpOverlayRendererTests::kGameKey;
using HelpOverlayRendererTests::Outcome;

TEST_F(HelpRenderer, IdsUpTo100CharactersNameTheirFilesLongerOnesTheirMD5)
{
    const std::string hundred(100, 'x');
    MakeRenderer(hundred.c_str());
    EXPECT_EQ(renderer->GetCacheKey(), NString(hundred));
    const std::string longer = hundred + "y";
    renderer->SetHelpOverlay(NString(longer), "annotations/intro");
    YOK::MD5Hash md5;
    md5.Update(reinterpret_cast<const unsigned char*>(longer.data()), uint32_t(longer.size()));
    md5.Finalize();
    EXPECT_EQ(renderer->GetCacheKey(), NString(md5.GetStringHash()));
    EXPECT_EQ(renderer->GetCacheKey().GetLength(), 32);
}

TEST_F(HelpRenderer, RenderIsCachedAndReplayedUntilAReadValueChanges)
{
    MakeRenderer();
    const int views = WKWebView::GetCreatedCount();
    bool synchronous = true;
    // A miss builds a web view and loads the page, so the completion arrives from the main loop;
    // the records are written at once, but the image must be waited for.
    Outcome first = Render(&synchronous);
    EXPECT_FALSE(synchronous);
    EXPECT_TRUE(first.success);
    EXPECT_EQ(WKWebView::GetCreatedCount(), views + 1);
    EXPECT_TRUE(Cache("annotations/intro.cache.file.json").Exists());
    EXPECT_TRUE(Cache("intro.cache.request.json").Exists());
    ASSERT_TRUE(WaitForImage("intro.cache.png"));
    EXPECT_TRUE(EventNames().empty()); // a first render with no alternate cache sends nothing

    // A hit completes inside RenderOverlay without a page load.
    Outcome hit = Render(&synchronous);
    EXPECT_TRUE(synchronous);
    EXPECT_TRUE(hit.success);
    EXPECT_EQ(hit.width, first.width);
    EXPECT_EQ(WKWebView::GetCreatedCount(), views + 1);

    // A value the page never read changes: still a hit.
    CVodirStrings::Get().AddSubstitution("Other", "Zed", true);
    EXPECT_TRUE(Render(&synchronous).success);
    EXPECT_TRUE(synchronous);
    EXPECT_TRUE(EventNames().empty());

    // A value it read changes: Invalid, and the page renders again.
    CVodirStrings::Get().AddSubstitution("Who", "Bo", true);
    EXPECT_TRUE(Render(&synchronous).success);
    EXPECT_FALSE(synchronous);
    // One Invalid event per miss: the stale entry is reported once and replaced by the new render.
    EXPECT_EQ(EventNames(), (std::vector<NString>{"Invalid"}));
    // So does a style variable the page read.
    renderer->SetOverlayData(NSizeT<float>(64, 32), NDictionary{{"w", NString("6")}});
    EXPECT_TRUE(Render(&synchronous).success);
    EXPECT_FALSE(synchronous);
    EXPECT_EQ(EventNames(), (std::vector<NString>{"Invalid"}));
    EXPECT_TRUE(Render(&synchronous).success);
    EXPECT_TRUE(synchronous);
}

TEST_F(HelpRenderer, ChangedPageOrSharedFileInvalidatesDamagedStateIsCorrupt)
{
    MakeRenderer();
    ASSERT_TRUE(Render().success);
    ASSERT_TRUE(WaitForImage("intro.cache.png"));

    // One byte under "Shared": the next process's digest differs.
    Write(help.GetChild("Shared/style.css"), "body{ ");
    // Without this reset the digest computed earlier would be reused and the change would go
    // unnoticed.
    CVodirHelpOverlayRenderer::ResetSharedFolderDigestForTesting();
    // A fresh renderer, as a new process would build.
    MakeRenderer();
    bool synchronous = true;
    EXPECT_TRUE(Render(&synchronous).success);
    EXPECT_FALSE(synchronous);
    EXPECT_EQ(EventNames(), (std::vector<NString>{"Invalid"}));

    // A single trailing space added to the page is enough to invalidate.
    Write(help.GetChild("annotations/intro.html"), std::string(HelpOverlayRendererTests::kPage) + " ");
    EXPECT_TRUE(Render(&synchronous).success);
    EXPECT_FALSE(synchronous);
    EXPECT_EQ(EventNames(), (std::vector<NString>{"Invalid"}));

    // A request file holding an array: Corrupt, and a web render that writes a sound entry.
    Write(Cache("intro.cache.request.json"), "[1,2]");
    EXPECT_TRUE(Render(&synchronous).success);
    EXPECT_FALSE(synchronous);
    const std::vector<CVodirAnalyticsEvent> events = CVodirAnalytics::Get()->TakeQueued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetName(), NString("Vodir.GameShell.HelpOverlayRendererCache.Corrupt"));
    // The Corrupt event carries the raw bytes of the damaged request file, all 5 of them.
    EXPECT_EQ(events[0].GetValue("CachedRequestContents"), NVariant(NData(5, "[1,2]")));
    // The rewritten image must be whole before it is damaged below, or the worker could still
    // overwrite it.
    ASSERT_TRUE(WaitForImage("intro.cache.png"));

    // An unreadable image is Invalid too.
    Write(Cache("intro.cache.png"), "not a png");
    EXPECT_TRUE(Render(&synchronous).success);
    EXPECT_FALSE(synchronous);
    EXPECT_EQ(EventNames(), (std::vector<NString>{"Invalid"}));
}

TEST_F(HelpRenderer, DebugModeArchivesEachDistinctStateOnce)
{
    // In debug mode each distinct cache state is copied once into a numbered intro.duplicate.N
    // folder.
    SetBrixRegistryBoolean(kGameKey, "DebugHelpOverlayCache", true, HKEY_CURRENT_USER);
    MakeRenderer();
    ASSERT_TRUE(Render().success); // state A
    EXPECT_TRUE(Cache("intro.cache.png").Exists()); // written at once in debug mode
    CVodirStrings::Get().AddSubstitution("Who", "Bo", true);
    ASSERT_TRUE(Render().success); // A archived at the lookup, B at the save
    // A duplicate folder has the layout of a cache folder for "annotations/" pages.
    EXPECT_TRUE(Cache("intro.duplicate.0/annotations/intro.cache.file.json").Exists());
    // Reads a cache file as UTF-8 text to look for the substituted name.
    const auto text = [this](const char* name) { return NString(Cache(name).GetData(), NStringEncoding::UTF8); };
    EXPECT_TRUE(text("intro.duplicate.0/intro.cache.request.json").Contains("Ann"));
    EXPECT_TRUE(text("intro.duplicate.1/intro.cache.request.json").Contains("Bo"));
    EXPECT_TRUE(Cache("intro.duplicate.1/intro.cache.png").Exists());
    CVodirStrings::Get().AddSubstitution("Who", "Ann", true);
    // "Ann" matches the state already archived as duplicate 0, so no third folder appears.
    ASSERT_TRUE(Render().success); // back to A: nothing new
    EXPECT_FALSE(Cache("intro.duplicate.2").Exists());
}

TEST_F(HelpRenderer, DisabledCacheReadsAndWritesNothing)
{
    SetBrixRegistryBoolean(kGameKey, "EnableHelpOverlayCache", false, HKEY_CURRENT_USER);
    MakeRenderer();
    // With the cache off, each render creates its own web view; the short sleep below gives a
    // background write time to appear before the folder is checked.
    const int views = WKWebView::GetCreatedCount();
    EXPECT_TRUE(Render().success);
    EXPECT_TRUE(Render().success);
    EXPECT_EQ(WKWebView::GetCreatedCount(), views + 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(CVodirHelpOverlayRenderer::GetLocalCacheFolder().GetChildren().empty());
}

TEST_F(HelpRenderer, MissingInputsFailAtOnce)
{
    // Each failure completes inside RenderOverlay with success false: a missing page, a path that
    // climbs out with "..", and a zero height.
    MakeRenderer();
    renderer->SetHelpOverlay("intro", "annotations/none");
    bool synchronous = false;
    EXPECT_FALSE(Render(&synchronous).success);
    EXPECT_TRUE(synchronous);
    renderer->SetHelpOverlay("intro", "../intro");
    EXPECT_FALSE(Render(&synchronous).success);
    renderer->SetHelpOverlay("intro", "annotations/intro");
    renderer->SetOverlayData(NSizeT<float>(64, 0), NDictionary());
    EXPECT_FALSE(Render(&synchronous).success);
    EXPECT_TRUE(synchronous);
}

#include "User Interface/HelpOverlayUI/CVodirHelpOverlay.h"

#include "Core/CVodirGPU.h"
#include "Core/Vodir3DOverlay.h"
#include "Device/Vodir3DDevice.h"
#include "MTLTestControls.h"
#include "Targets/iOS/Metal/CiOSMetalDevice.h"

namespace HelpOverlayRendererTests
{
// The help overlay over a Metal device of the stand-in GPU.
class HelpOverlayShown : public HelpRenderer
{
  protected:
    void SetUp() override
    {
        HelpRenderer::SetUp();
        MTLTestControls::Reset();
        Vodir3DRegisterMetalBackend();
        gpu.supportedAPIs = uint32_t(Vodir3D::API::Metal);
        // The overlay below is made without a device and only gets one on the first Present.
        device = Vodir3DDevice::Create(gpu, nullptr, 0, 0, 0, 0, Vodir3DConfig());
        ASSERT_NE(device, nullptr);
        overlay = std::make_unique<CVodirHelpOverlay>();
    }
    void TearDown() override
    {
        // Released in order: overlay, then device, then a wait for the GPU before the Metal
        // factory is cleared.
        overlay.reset();
        device.reset();
        MTLTestControls::WaitUntilGPUIdle();
        Vodir3DSetMetalDeviceFactory(nullptr);
        MTLTestControls::Reset();
        HelpRenderer::TearDown();
    }

    void Show(float width)
    {
        // Height is half the width, so Show(64) asks for 64 by 32 points and Show(128) for 128 by
        // 64.
        overlay->SetOverlayData(NRectangleT<float>(10, 20, width, width / 2), NDictionary{{"w", NString("5")}}, true);
        overlay->SetHelpOverlay("intro", "annotations/intro");
        overlay->ShowHelpOverlay();
    }
    void RunMainUntilShowing()
    {
        for (int i = 0; i < 500 && !overlay->IsOverlayShowing(); i++)
            NRunLoop::GetMain()->Run(0.01);
    }
    // What the present hook does.
    void Present()
    {
        // InitialiseOverlay needs the device, so it waits for the first present; drawing happens
        // only while an image is showing.
        if (!overlay->IsOverlayInitialised())
            overlay->InitialiseOverlay(*device);
        if (overlay->IsOverlayShowing())
            overlay->Draw();
    }
    uint32_t UploadedWidth() const
    {
        // 0 while no 3D overlay exists yet.
        return overlay->GetOverlay() != nullptr ? overlay->GetOverlay()->GetImage().GetWidth() : 0;
    }

    CVodirGPU gpu;
    std::unique_ptr<Vodir3DDevice> device;
    std::unique_ptr<CVodirHelpOverlay> overlay;
};
} // namespace HelpOverlayRendererTests

using HelpOverlayRendererTests::HelpOverlayShown;

TEST_F(HelpOverlayShown, ShownBeforeTheFirstPresentIsDrawnOnceTheOverlayExists)
{
    // Showing works before any present; the image waits until InitialiseOverlay creates the 3D
    // overlay, and the first draw after that uploads it.
    Show(64);
    RunMainUntilShowing();
    ASSERT_TRUE(overlay->IsOverlayShowing());
    EXPECT_FALSE(overlay->IsOverlayInitialised());
    overlay->Draw(); // no 3D overlay yet: the image waits
    Present();
    ASSERT_TRUE(overlay->IsOverlayInitialised());
    EXPECT_EQ(UploadedWidth(), 32u); // half the points at the stand-in screen's scale
}

TEST_F(HelpOverlayShown, TwoRendersBetweenPresentsUploadOnlyTheSecond)
{
    Present();
    Show(64);
    RunMainUntilShowing();
    Show(128); // a cache miss: renders again, the first image stays pending meanwhile
    for (int i = 0; i < 500 && overlay->GetRenderer().IsOverlayLoading(); i++)
        NRunLoop::GetMain()->Run(0.01);
    ASSERT_TRUE(overlay->IsOverlayShowing());
    Present();
    // 64 pixels is the 128-point render at the scale that turned 64 points into 32, so the first
    // image was never uploaded.
    EXPECT_EQ(UploadedWidth(), 64u);
    const Vodir3DTexture* texture = overlay->GetOverlay()->GetTexture();
    Present(); // nothing new to upload
    // The texture pointer is unchanged, so a present with no new image uploads nothing.
    EXPECT_EQ(overlay->GetOverlay()->GetTexture(), texture);
}

TEST_F(HelpOverlayShown, EndingDuringARenderCancelsItAndDrawsNothing)
{
    Present();
    Show(64);
    EXPECT_TRUE(overlay->GetRenderer().IsOverlayLoading());
    // Ending cancels the render at once; the main loop afterwards delivers no completion, so
    // nothing shows or uploads.
    overlay->EndHelpOverlay();
    EXPECT_FALSE(overlay->GetRenderer().IsOverlayLoading());
    for (int i = 0; i < 20; i++)
        NRunLoop::GetMain()->Run(0.01);
    EXPECT_FALSE(overlay->IsOverlayShowing());
    Present();
    EXPECT_EQ(UploadedWidth(), 0u);

    // A failed render hides an overlay that showed.
    Show(64);
    RunMainUntilShowing();
    // A missing page fails inside the show call, and that failure hides the overlay at once.
    overlay->SetHelpOverlay("intro", "annotations/missing");
    overlay->ShowHelpOverlay();
    EXPECT_FALSE(overlay->IsOverlayShowing());
}

#include "Marendo3/CMarendo_3Game.h"

TEST_F(HelpOverlayShown, GamePresentHookDrawsTheShownHelpOverlay)
{
    auto game = std::make_unique<CMarendo_3Game>();
    // ContextPresent does what Present does in the fixture: it initialises the help overlay on the
    // device and draws it once it is showing.
    game->ContextPresent(device.get()); // no help overlay yet: nothing to do
    CVodirHelpOverlay* help = game->GetHelpOverlay();
    ASSERT_EQ(game->GetHelpOverlay(), help);
    help->SetOverlayData(NRectangleT<float>(0, 0, 64, 32), NDictionary{{"w", NString("5")}}, true);
    help->SetHelpOverlay("intro", "annotations/intro");
    help->ShowHelpOverlay();
    for (int i = 0; i < 500 && !help->IsOverlayShowing(); i++)
        NRunLoop::GetMain()->Run(0.01);
    ASSERT_TRUE(help->IsOverlayShowing());
    game->ContextPresent(device.get());
    ASSERT_TRUE(help->IsOverlayInitialised());
    EXPECT_EQ(help->GetOverlay()->GetImage().GetWidth(), 32u);
    // The game is released before TearDown releases the device its overlay was initialised on.
    game.reset();
}
