/*
 * Exercises CMetalTexture's copy, clear, upload, map, resolve and format-substitution paths on a
 * Metal device, and checks them through the recorded command log and read-back texels. The fixture
 * makes a draw-configured device for each test and runs it once, so each later Run() returns only
 * the commands the test queued. Helpers build square texture descriptions, fill mip levels and
 * read raw bytes. Most tests make textures with MakeTexture, queue work, call Run(), then filter
 * the log with OfKind or DrawOf. Some tests change device caps, feature bits or driver-bug flags
 * in place.
 */
#include "Core/Vodir3DAdjustPixelFormat.h"
#include "Core/Vodir3DPixelFormat.h"
#include "Metal/CMetalRenderPipelineKey.h"
#include "MTLInternal.h"
#include "MetalDrawFixture.h"
#include "NMutex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace MetalTextureCopyTests
{
using Vodir3D::Format;

// Each test starts from a fresh device whose setup commands have already been run and discarded.
class MetalTextureCopy : public MetalDrawFixture::Fixture
{
  protected:
    void SetUp() override
    {
        MetalDrawFixture::Fixture::SetUp();
        ASSERT_NE(Create(DrawConfig()), nullptr);
        // Drains the commands queued while the device was made, so the first log a test reads
        // holds only its own work.
        Run();
    }

    using Vec3 = CVodirVector3<unsigned>;

    // Builds a square texture description: both sides are `size`. Only single-sample textures get
    // CPU-read storage; multisampled ones get no storage flags.
    static Vodir3DTextureDesc Desc(uint32_t size, Format format, uint32_t binding, uint32_t mips = 1,
                                   uint32_t samples = 1)
    {
        Vodir3DTextureDesc desc = TargetDesc(size, size, format);
        desc.binding = binding;
        desc.mipCount = mips;
        desc.sampleCount = samples;
        desc.storageFlags = samples == 1 ? uint32_t(Vodir3D::kStorageCPURead) : 0u; // readable back in the tests
        return desc;
    }

    // Level `mip` of a texture filled with `byte`.
    static void Fill(CMetalTexture& texture, unsigned mip, uint8_t byte)
    {
        // The size comes from the width alone, so this is only right for square textures; for
        // example, width 16 at mip 2 gives 4, so 4 x 4 x 4 = 64 bytes for RGBA8.
        const unsigned size = std::max(texture.GetDesc().width >> mip, 1u);
        const uint32_t bpp = Vodir3DPixelFormat::GetBytesPerBlock(texture.GetDesc().GetFormat());
        std::vector<uint8_t> bytes(size_t(size) * size * bpp, byte);
        texture.UpdateSubresource(bytes.data(), size * bpp, size * size * bpp, Vec3(0, 0, 0), Vec3(size, size, 1), mip,
                                  0);
    }

    // The caller gives the row pitch and row count. For block-compressed or expanded data these
    // are rows of blocks or pixels as stored; an 8 x 8 BC1 texture is read as 2 rows of 16 bytes.
    static std::vector<uint8_t> Bytes(MTLTexture texture, NSUInteger rowBytes, NSUInteger rows)
    {
        std::vector<uint8_t> bytes(rowBytes * rows);
        texture.getBytes(bytes.data(), rowBytes, MTLRegionMake2D(0, 0, texture.width(), texture.height()), 0);
        return bytes;
    }

    // The stand-in's device has no BC formats; some tests want them.
    void SetBCFormats(bool on)
    {
        // Rewrites the caps with only bit 7 changed and keeps the current limits and floats.
        std::bitset<64> bits = Metal().GetCapBits();
        bits.set(7, on);
        Metal().SetCaps(bits, Metal().GetCapLimits(), Metal().GetCapFloats());
    }

    static const MTLCommandRecord* DrawOf(const std::vector<MTLCommandRecord>& log)
    {
        // Returns null unless there was exactly one draw, so a non-null check also proves a single
        // draw.
        const auto draws = OfKind(log, MTLCommandKind::Draw);
        return draws.size() == 1 ? draws.front() : nullptr;
    }
};

TEST_F(MetalTextureCopy, LaterClearsReplaceOnlyTheClearsTheyCover)
{
    struct Case
    {
        Vodir3D::Rect first, second;
        size_t queued;
    };
    // A rectangle of all zeros is treated as a full clear; `queued` is how many clears should
    // remain afterwards.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 16, 16}, 1}, // two full clears: only the second
        {{0, 0, 0, 0}, {4, 4, 8, 8}, 2},   // a full clear then a partial one: both
        {{4, 4, 8, 8}, {0, 0, 0, 0}, 1},   // the full clear covers the partial one
        {{0, 0, 8, 8}, {4, 4, 16, 16}, 2}, // overlapping rectangles: both
    };
    for (const Case& c : cases)
    {
        CMetalResourceView* view = BindTarget(16, 16);
        CMetalTexture& texture = *view->GetMetalTexture();
        // Applies any clear queued by binding the target, so the count below starts at zero.
        texture.ApplyAllDeferredClears();
        view->Clear(Vodir3D::ClearData::Color(1, 0, 0, 1), c.first);
        view->Clear(Vodir3D::ClearData::Color(0, 1, 0, 1), c.second);
        // The second rectangle's left edge is streamed to tell the failing case apart.
        ASSERT_EQ(texture.GetDeferredClears().size(), c.queued) << c.second.left;
        // The last queued clear is the green one, so the later clear is never dropped in favour of
        // the earlier one.
        EXPECT_EQ(texture.GetDeferredClears().back().data.color[1], 1.0f);
        // Empties the queue so the next case starts with no clears pending.
        texture.DropDeferredClears();
    }
}

TEST_F(MetalTextureCopy, DepthAndStencilClearCoversAnEarlierDepthClear)
{
    CMetalTexture* texture = MakeTexture(TargetDesc(8, 8, Format::D24_UNORM_S8_UINT));
    Vodir3DResourceViewDesc viewDesc = TargetViewDesc(Format::D24_UNORM_S8_UINT);
    viewDesc.binding = Vodir3D::kBindDepthStencil;
    views.push_back(texture->CreateResourceView(viewDesc));
    auto* view = static_cast<CMetalResourceView*>(views.back().get());
    Bind(nullptr, view);
    Vodir3D::ClearData depth;
    depth.kind = Vodir3D::ClearData::kDepth;
    depth.depthStencil.depth = 0.5f;
    Vodir3D::ClearData both = depth;
    both.kind = Vodir3D::ClearData::kDepthStencil;
    view->Clear(depth, {});
    view->Clear(both, {});
    // The depth-and-stencil clear covers the earlier depth-only one, so only it is left.
    ASSERT_EQ(texture->GetDeferredClears().size(), 1u);
    EXPECT_EQ(texture->GetDeferredClears().front().data.kind, Vodir3D::ClearData::kDepthStencil);
    // Depth alone after depth and stencil keeps both.
    view->Clear(depth, {});
    // The reverse does not hold: a depth-only clear covers just part of the depth-and-stencil
    // clear, so both stay queued.
    EXPECT_EQ(texture->GetDeferredClears().size(), 2u);
}

TEST_F(MetalTextureCopy, AClearEqualToTheLastAppliedOneIsSkippedUntilTheTextureIsWritten)
{
    CMetalResourceView* view = BindTarget(8, 8);
    CMetalTexture& texture = *view->GetMetalTexture();
    // Applies and runs the clear queued by binding, so the first red clear below differs from the
    // last clear applied.
    texture.ApplyAllDeferredClears();
    Run();
    // Queues one clear, applies it through a read access, and counts the render passes that
    // actually ran.
    const auto passesAfter = [&](const Vodir3D::ClearData& clear)
    {
        view->Clear(clear, {});
        texture.PrepareForAccess(false);
        return OfKind(Run(), MTLCommandKind::RenderPass).size();
    };
    EXPECT_EQ(passesAfter(Vodir3D::ClearData::Color(1, 0, 0, 1)), 1u);
    EXPECT_EQ(passesAfter(Vodir3D::ClearData::Color(1, 0, 0, 1)), 0u); // same clear, nothing written between
    EXPECT_EQ(passesAfter(Vodir3D::ClearData::Color(0, 0, 1, 1)), 1u); // other values
    texture.PrepareForAccess(true);                                    // a write drops the memo
    EXPECT_EQ(passesAfter(Vodir3D::ClearData::Color(0, 0, 1, 1)), 1u);
}
TEST_F(MetalTextureCopy, CopyReadsTheSourceSubresourceItIsGiven)
{
    // The source has three levels, 16, 8 and 4 texels wide, filled with 0x10, 0x20 and 0x30.
    CMetalTexture* source = MakeTexture(Desc(16, Format::R8G8B8A8_UNORM, Vodir3D::kBindShaderResource, 3));
    CMetalTexture* destination = MakeTexture(Desc(4, Format::R8G8B8A8_UNORM, Vodir3D::kBindShaderResource));
    for (unsigned mip = 0; mip < 3; ++mip)
        Fill(*source, mip, uint8_t(0x10 * (mip + 1)));
    Run();
    ASSERT_EQ(Texels(source->GetActiveTexture())[0], 0x10);
    // Sub-resource 2 of a single-slice three-level texture is level 2, the 4 x 4 level, so all 64
    // destination bytes should be 0x30.
    destination->CopySubresourceRegion(*source, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(4, 4, 1), 2, 0);
    const std::vector<MTLCommandRecord> log = Run();
    ASSERT_EQ(OfKind(log, MTLCommandKind::CopyTextureToTexture).size(), 1u);
    EXPECT_EQ(Texels(destination->GetActiveTexture()), std::vector<uint8_t>(64, 0x30));

    // A copy larger than the level is clamped to it; a sub-resource past the end copies nothing.
    destination->CopySubresourceRegion(*source, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(16, 16, 1), 1, 0);
    Run();
    EXPECT_EQ(Texels(destination->GetActiveTexture()), std::vector<uint8_t>(64, 0x20));
    // Sub-resource 3 is past the last level, so no blit is expected at all.
    destination->CopySubresourceRegion(*source, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(4, 4, 1), 3, 0);
    EXPECT_TRUE(OfKind(Run(), MTLCommandKind::CopyTextureToTexture).empty());

    // The scaled shader copy samples a view of the level, with coordinates of that level.
    CMetalTexture* target = MakeTexture(Desc(4, Format::R8G8B8A8_UNORM, Vodir3D::kBindRenderTarget));
    // The source rectangle is origin (1, 1), size (2, 2) on level 2, which is 4 wide: 1 / 4 = 0.25
    // and (1 + 2) / 4 = 0.75, giving the expected rectangle.
    target->CopySubresourceRegionScaled(*source, Vec3(1, 1, 0), Vec3(2, 2, 1), Vec3(0, 0, 0), Vec3(4, 4, 1),
                                        2, 0, true);
    const std::vector<MTLCommandRecord> drawLog = Run();
    const MTLCommandRecord* draw = DrawOf(drawLog);
    ASSERT_NE(draw, nullptr);
    // The vertex data is four floats, 16 bytes: the source rectangle in normalised coordinates.
    ASSERT_EQ(draw->vertex.buffers.at(0).bytes.size(), 16u);
    float rect[4];
    std::memcpy(rect, draw->vertex.buffers.at(0).bytes.data(), sizeof(rect));
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{0.25f, 0.25f, 0.75f, 0.75f}));
    // The draw samples a separate view of the level, not the texture object itself.
    EXPECT_NE(draw->fragment.textures.at(0).object, source->GetActiveTexture().get());
}

// The source text of every program compiled while it is installed.
struct ProgramTexts : Vodir3DShaderCompilationListener
{
    // Records the program text under its name; a later compile with the same name replaces the
    // earlier text. The mutex guards the map while it is written.
    void ShaderCompiled(Vodir3DShader&, bool, const NString& name, const std::string&,
                        const std::string& source) override
    {
        StNMutex lock(mutex);
        texts[name.GetStdString()] = source;
    }
    NMutex mutex;
    std::map<std::string, std::string> texts;
};

// The member names of `struct <name> { float a, b, ...; }` in a program text, in order.
std::vector<std::string> FloatMembers(const std::string& text, const std::string& name)
{
    // If the struct head is absent, start is npos, end is npos too, and an empty list is returned;
    // a missing ';' after the head also gives an empty list.
    const std::string head = "struct " + name + " { float ";
    const size_t start = text.find(head);
    const size_t end = start == std::string::npos ? start : text.find(';', start);
    if (end == std::string::npos)
        return {};
    std::vector<std::string> names;
    // For "struct VODIR_Subrect { float startU, startV, endU, endV; }" this leaves "startU,
    // startV, endU, endV".
    std::string list = text.substr(start + head.size(), end - start - head.size());
    // Runs one step past the last comma: there, find returns npos, which is clamped to the list
    // size, so the last member is taken and at becomes size + 1. An empty list yields one empty
    // name.
    for (size_t at = 0; at <= list.size();)
    {
        const size_t comma = std::min(list.find(',', at), list.size());
        std::string member = list.substr(at, comma - at);
        // Strips only the leading spaces left after each comma.
        member.erase(0, member.find_first_not_of(' '));
        names.push_back(member);
        at = comma + 1;
    }
    return names;
}

TEST_F(MetalTextureCopy, ScaledCopyDrawsTheSourceRectangleIntoTheDestinationRectangle)
{
    CMetalTexture* source = MakeTexture(Desc(64, Format::R8G8B8A8_UNORM, Vodir3D::kBindShaderResource));
    CMetalTexture* destination = MakeTexture(Desc(64, Format::R8G8B8A8_UNORM, Vodir3D::kBindRenderTarget));
    Run();
    ProgramTexts programs;
    device->SetShaderCompilationListener(&programs);
    // Arguments are source origin (8, 16), source size (16, 32), destination origin (8, 4),
    // destination size (16, 16) on level 0.
    destination->CopySubresourceRegionScaled(*source, Vec3(8, 16, 0), Vec3(16, 32, 1), Vec3(8, 4, 0),
                                             Vec3(16, 16, 1), 0, 0, true);
    const std::vector<MTLCommandRecord> log = Run();
    device->SetShaderCompilationListener(nullptr);
    const MTLCommandRecord* draw = DrawOf(log);
    ASSERT_NE(draw, nullptr);
    float rect[4];
    std::memcpy(rect, draw->vertex.buffers.at(0).bytes.data(), sizeof(rect));
    // On the 64-texel source: 8 / 64 = 0.125, 16 / 64 = 0.25, (8 + 16) / 64 = 0.375 and (16 + 32)
    // / 64 = 0.75.
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{0.125f, 0.25f, 0.375f, 0.75f}));
    // The vertex program reads the four floats under the names of what they hold.
    const std::vector<std::string> members =
        FloatMembers(programs.texts["VODIR_blit_subrect_vs"], "VODIR_Subrect");
    ASSERT_EQ(members.size(), 4u);
    std::map<std::string, float> read;
    // The floats are matched to names from the compiled program, so the check holds whatever order
    // the struct declares them in.
    for (unsigned i = 0; i < 4; ++i)
        read[members[i]] = rect[i];
    EXPECT_EQ(
        read,
        (std::map<std::string, float>{
            {"startU", 8.0f / 64}, {"startV", 16.0f / 64}, {"endU", 24.0f / 64}, {"endV", 48.0f / 64}}));
    EXPECT_EQ(draw->primitiveType, MTLPrimitiveTypeTriangleStrip);
    EXPECT_EQ(draw->vertexCount, 4u);
    ASSERT_EQ(draw->renderState.viewports.size(), 1u);
    // The destination rectangle becomes the viewport: origin x 8 and width 16.
    EXPECT_EQ(draw->renderState.viewports[0].originX, 8.0);
    EXPECT_EQ(draw->renderState.viewports[0].width, 16.0);
    EXPECT_EQ(draw->fragment.textures.at(0).object, source->GetActiveTexture().get());
    EXPECT_EQ(OfKind(log, MTLCommandKind::RenderPass).front()->destination, destination->GetActiveTexture().get());
    // The scaled-copy pipeline key records the destination's colour format.
    EXPECT_EQ(Metal().GetScaledCopyPipelineKey().GetColorFormat(0), Format::R8G8B8A8_UNORM);
}

TEST_F(MetalTextureCopy, ScaledCopiesSampleLinearlyOnlyWhenFiltered)
{
    CMetalTexture* source = MakeTexture(Desc(8, Format::R8G8B8A8_UNORM, Vodir3D::kBindShaderResource));
    CMetalTexture* destination = MakeTexture(Desc(16, Format::R8G8B8A8_UNORM, Vodir3D::kBindRenderTarget));
    Run();
    for (const bool filtered : {false, true})
    {
        destination->CopySubresourceRegionScaled(*source, Vec3(0, 0, 0), Vec3(8, 8, 1), Vec3(0, 0, 0),
                                                 Vec3(16, 16, 1), 0, 0, filtered);
        const std::vector<MTLCommandRecord> log = Run();
        const MTLCommandRecord* draw = DrawOf(log);
        ASSERT_NE(draw, nullptr);
        const auto* pipeline = static_cast<const MetalStandIn::RenderPipelineStateImpl*>(draw->pipelineState);
        ASSERT_NE(pipeline, nullptr);
        // The filtered flag alone picks the linear or the nearest fragment program.
        EXPECT_EQ(pipeline->mDescriptor.fragmentFunction->name(),
                  filtered ? "VODIR_blit_linear_fs" : "VODIR_blit_nearest_fs");
    }
}

TEST_F(MetalTextureCopy, DepthToColourAndColourToDepthCopiesDraw)
{
    struct Case
    {
        Format source, destination;
        uint32_t destinationBinding;
        Vodir3D::CopyDrawShaderMode mode;
    };
    const Case cases[] = {
        {Format::D32_FLOAT, Format::R32_FLOAT, Vodir3D::kBindRenderTarget, Vodir3D::CopyDrawShaderMode::DepthToColour},
        {Format::D16_UNORM, Format::R16_UNORM, Vodir3D::kBindRenderTarget, Vodir3D::CopyDrawShaderMode::DepthToColour},
        {Format::R32_FLOAT, Format::D32_FLOAT, Vodir3D::kBindDepthStencil, Vodir3D::CopyDrawShaderMode::ColourToDepth},
    };
    for (const Case& c : cases)
    {
        // Each source is bindable both as a shader resource and as depth-stencil, so the copy can
        // sample it directly.
        CMetalTexture* source =
            MakeTexture(Desc(8, c.source, Vodir3D::kBindShaderResource | Vodir3D::kBindDepthStencil));
        CMetalTexture* destination = MakeTexture(Desc(8, c.destination, c.destinationBinding));
        Run();
        destination->CopySubresourceRegion(*source, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(8, 8, 1), 0, 0);
        const std::vector<MTLCommandRecord> log = Run();
        // A depth-to-colour or colour-to-depth copy must not be done as a texture blit; the source
        // format is streamed to name the case.
        EXPECT_TRUE(OfKind(log, MTLCommandKind::CopyTextureToTexture).empty()) << int(c.source);
        const MTLCommandRecord* draw = DrawOf(log);
        ASSERT_NE(draw, nullptr) << int(c.source);
        // These copies draw three vertices, unlike the four-vertex strip of the scaled copy.
        EXPECT_EQ(draw->vertexCount, 3u);
        EXPECT_EQ(draw->fragment.textures.at(0).object, source->GetActiveTexture().get());
        const CMetalRenderPipelineKey& key = Metal().GetCopyPipelineKey(c.mode);
        // For copies into depth the key records the depth-stencil format; otherwise it records
        // colour target 0.
        if (c.mode == Vodir3D::CopyDrawShaderMode::ColourToDepth)
            EXPECT_EQ(key.GetDepthStencilFormat(), c.destination);
        else
            EXPECT_EQ(key.GetColorFormat(0), c.destination);
    }
}

TEST_F(MetalTextureCopy, DepthToColourWithoutBindingsGoesThroughTemporariesAndEndsInABlit)
{
    // The source can't be sampled and the destination can't be rendered to, so the copy has to go
    // through intermediate textures.
    CMetalTexture* source = MakeTexture(Desc(8, Format::D32_FLOAT, Vodir3D::kBindDepthStencil));
    CMetalTexture* destination = MakeTexture(Desc(8, Format::R32_FLOAT, Vodir3D::kBindShaderResource));
    Run();
    destination->CopySubresourceRegion(*source, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(8, 8, 1), 0, 0);
    const std::vector<MTLCommandRecord> log = Run();
    const auto blits = OfKind(log, MTLCommandKind::CopyTextureToTexture);
    // One blit takes the source out and one brings the result into the destination, with the draw
    // between them.
    ASSERT_EQ(blits.size(), 2u);
    EXPECT_EQ(blits.front()->source, source->GetActiveTexture().get());
    EXPECT_EQ(blits.back()->destination, destination->GetActiveTexture().get());
    EXPECT_NE(DrawOf(log), nullptr);
    // The final command must be the blit into the destination.
    EXPECT_EQ(log.back().kind, MTLCommandKind::CopyTextureToTexture);
}

TEST_F(MetalTextureCopy, CompressedAndUncompressedCopiesGoThroughABufferCountedInBlocks)
{
    SetBCFormats(true);
    // An 8 x 8 BC1 texture is 2 x 2 blocks of 8 bytes, 32 bytes in all, the same size as 2 x 2
    // texels of 8 bytes in R16G16B16A16, so each block maps to one texel.
    CMetalTexture* compressed = MakeTexture(Desc(8, Format::BC1_UNORM, Vodir3D::kBindShaderResource));
    CMetalTexture* plain = MakeTexture(Desc(2, Format::R16G16B16A16_UINT, Vodir3D::kBindShaderResource));
    ASSERT_EQ(compressed->GetAdjustedFormat(), Format::BC1_UNORM);
    std::vector<uint8_t> blocks(32);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = uint8_t(i * 7 + 1);
    // The row pitch of 16 is two blocks of 8 bytes.
    compressed->UpdateSubresource(blocks.data(), 16, 32, Vec3(0, 0, 0), Vec3(8, 8, 1), 0, 0);
    Run();
    plain->CopySubresourceRegion(*compressed, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(8, 8, 1), 0, 0);
    std::vector<MTLCommandRecord> log = Run();
    // The data goes texture to buffer and then buffer to texture, never texture to texture.
    ASSERT_EQ(OfKind(log, MTLCommandKind::CopyTextureToBuffer).size(), 1u);
    ASSERT_EQ(OfKind(log, MTLCommandKind::CopyBufferToTexture).size(), 1u);
    EXPECT_TRUE(OfKind(log, MTLCommandKind::CopyTextureToTexture).empty());
    // The uncompressed texture holds the block bytes unchanged.
    EXPECT_EQ(Bytes(plain->GetActiveTexture(), 16, 2), blocks);

    // And back: 2 x 2 texels become 8 x 8 texels of blocks.
    CMetalTexture* back = MakeTexture(Desc(8, Format::BC1_UNORM, Vodir3D::kBindShaderResource));
    // The 2 x 2 extent is given in the uncompressed source's texels.
    back->CopySubresourceRegion(*plain, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(2, 2, 1), 0, 0);
    log = Run();
    ASSERT_EQ(OfKind(log, MTLCommandKind::CopyBufferToTexture).size(), 1u);
    EXPECT_EQ(Bytes(back->GetActiveTexture(), 16, 2), blocks);
}

TEST_F(MetalTextureCopy, ResolvesAttachWhatTheFormatHas)
{
    struct Case
    {
        Format format;
        bool depth, stencil;
    };
    const Case cases[] = {
        {Format::D24_UNORM_S8_UINT, true, true},
        {Format::D32_FLOAT, true, false},
    };
    for (const Case& c : cases)
    {
        // Samples of 4 make the multisampled source that is resolved into the single-sample
        // destination.
        CMetalTexture* source = MakeTexture(Desc(8, c.format, Vodir3D::kBindDepthStencil, 1, 4));
        CMetalTexture* destination = MakeTexture(Desc(8, c.format, Vodir3D::kBindDepthStencil));
        Run();
        destination->ResolveSubresource(0, *source, 0, c.format);
        const MTLRenderPassDescriptor& pass = Metal().GetResolvePassDescriptor();
        // A depth resolve uses no colour attachment; the stencil attachment is set only for the
        // format with stencil.
        EXPECT_FALSE(pass.colorAttachments[0].texture) << int(c.format);
        EXPECT_EQ(bool(pass.depthAttachment.texture), c.depth);
        EXPECT_EQ(bool(pass.stencilAttachment.texture), c.stencil);
        if (c.depth)
        {
            EXPECT_TRUE(pass.depthAttachment.texture.get() == source->GetActiveTexture());
            EXPECT_TRUE(pass.depthAttachment.resolveTexture.get() == destination->GetActiveTexture());
        }
        // The resolve runs as exactly one render pass.
        EXPECT_EQ(OfKind(Run(), MTLCommandKind::RenderPass).size(), 1u);
    }
}

TEST_F(MetalTextureCopy, SubstitutedFormatsAreConvertedAtUploadAndClear)
{
    CMetalTexture* luminance = MakeTexture(Desc(2, Format::L8_UNORM, Vodir3D::kBindShaderResource));
    // L8 is stored as RGBA8 on this device.
    ASSERT_EQ(luminance->GetAdjustedFormat(), Format::R8G8B8A8_UNORM);
    const uint8_t texels[4] = {0x40, 0x41, 0x42, 0x43};
    luminance->UpdateSubresource(texels, 2, 4, Vec3(0, 0, 0), Vec3(2, 2, 1), 0, 0);
    Run();
    // Each luminance byte is copied into red, green and blue, and alpha is set to 0xFF.
    EXPECT_EQ(Texels(luminance->GetActiveTexture()),
              (std::vector<uint8_t>{0x40, 0x40, 0x40, 0xFF, 0x41, 0x41, 0x41, 0xFF, 0x42, 0x42, 0x42, 0xFF, 0x43,
                                    0x43, 0x43, 0xFF}));

    // With packed 16-bit colour support the format isn't substituted, so the rest of the test does
    // not apply.
    if (Metal().HasMetalFeature(CMetalDevice::kFeaturePacked16BitColor))
        return; // stored as requested there
    CMetalTexture* packed =
        MakeTexture(Desc(2, Format::B5G5R5A1_UNORM, Vodir3D::kBindShaderResource | Vodir3D::kBindRenderTarget));
    ASSERT_EQ(packed->GetAdjustedFormat(), Format::R8G8B8A8_UNORM);
    CMetalResourceView* view = MakeView(*packed, Format::B5G5R5A1_UNORM);
    view->Clear(Vodir3D::ClearData::Color(0.5f, 0.5f, 0.5f, 0.3f), {});
    packed->PrepareForAccess(false);
    Run();
    // 0.5 in 5 bits is 15, which widens to 123 in 8 bits; alpha 0.3 in one bit is 0.
    EXPECT_EQ(Texels(packed->GetActiveTexture()), (std::vector<uint8_t>{123, 123, 123, 0, 123, 123, 123, 0, 123, 123,
                                                                        123, 0, 123, 123, 123, 0}));
}

TEST_F(MetalTextureCopy, AsyncReadHoldsEverySubresource)
{
    CMetalTexture* texture = MakeTexture(Desc(4, Format::R8G8B8A8_UNORM, Vodir3D::kBindShaderResource, 3));
    for (unsigned mip = 0; mip < 3; ++mip)
        Fill(*texture, mip, uint8_t(0x50 + mip));
    Run();
    auto read = std::make_shared<Vodir3DAsyncReadData>();
    // The read holds every level; the check below reads each one by its sub-resource index.
    texture->BeginAsyncRead(read);
    for (unsigned mip = 0; mip < 3; ++mip)
    {
        Vodir3DAsyncReadData::MapInfo info;
        ASSERT_TRUE(read->GetAsyncReadData(mip, info)) << mip;
        ASSERT_NE(info.data, nullptr);
        EXPECT_EQ(static_cast<const uint8_t*>(info.data)[0], 0x50 + mip);
        // The row pitch follows the level: 4 x 4 = 16 bytes at level 0, 2 x 4 = 8 at level 1, and
        // 1 x 4 = 4 at level 2.
        EXPECT_EQ(info.rowPitch, std::max(4u >> mip, 1u) * 4);
    }
}

TEST_F(MetalTextureCopy, DepthBiasEpsilonFollowsTheStoredDepthFormat)
{
    EXPECT_EQ(Metal().GetDepthBiasEpsilon(Format::D32_FLOAT), 8388608.0f);
    // D16 gets its own value only when feature 33 is present; otherwise it is expected to match
    // D32.
    EXPECT_EQ(Metal().GetDepthBiasEpsilon(Format::D16_UNORM),
              Metal().HasMetalFeature(CMetalDevice::FeatureBit(33)) ? 65536.0f : 8388608.0f);
}
TEST_F(MetalTextureCopy, SubstitutionFollowsTheDeviceAndTheTexture)
{
    struct Case
    {
        Format requested;
        uint32_t width, height, mips;
        bool bc, expandBug, bufferBacked, volume;
        Format stored;
        Vodir3D::FormatConversion conversion;
    };
    // Without BC caps, BC formats expand to BGRA8, or to BC7's RGBA8, unless the texture is
    // buffer-backed. With driver bug 58 set, only the 100-wide cases with two levels expand. A BC1
    // sRGB volume expands even with BC caps.
    const Case cases[] = {
        {Format::BC1_UNORM, 8, 8, 1, false, false, false, false, Format::B8G8R8A8_UNORM,
         Vodir3D::kConversionExpandCompressed},
        {Format::BC1_UNORM, 8, 8, 1, false, false, true, false, Format::BC1_UNORM, Vodir3D::kConversionNone},
        {Format::BC3_UNORM, 256, 256, 2, true, true, false, false, Format::BC3_UNORM, Vodir3D::kConversionNone},
        {Format::BC3_UNORM, 100, 256, 2, true, true, false, false, Format::B8G8R8A8_UNORM,
         Vodir3D::kConversionExpandCompressed},
        {Format::BC3_UNORM, 100, 256, 1, true, true, false, false, Format::BC3_UNORM, Vodir3D::kConversionNone},
        {Format::BC1_UNORM_SRGB, 8, 8, 1, true, false, false, true, Format::B8G8R8A8_UNORM_SRGB,
         Vodir3D::kConversionExpandCompressed},
        {Format::BC7_UNORM, 100, 256, 2, true, true, false, false, Format::R8G8B8A8_UNORM,
         Vodir3D::kConversionExpandCompressed},
        {Format::BC7_UNORM, 100, 256, 2, true, false, false, false, Format::BC7_UNORM, Vodir3D::kConversionNone},
        {Format::L8_UNORM, 8, 8, 1, false, false, false, false, Format::R8G8B8A8_UNORM,
         Vodir3D::kConversionLuminance},
        {Format::L8_UNORM, 8, 8, 1, false, false, true, false, Format::L8_UNORM, Vodir3D::kConversionNone},
        {Format::B8G8R8X8_UNORM, 8, 8, 1, false, false, false, false, Format::B8G8R8A8_UNORM,
         Vodir3D::kConversionNone},
        {Format::D32_UNORM, 8, 8, 1, false, false, true, false, Format::D32_FLOAT, Vodir3D::kConversionNone},
    };
    for (const Case& c : cases)
    {
        SetBCFormats(c.bc);
        // The flag is set or cleared for each case, so cases don't depend on their order.
        Metal().SetDriverBug(58, c.expandBug);
        Vodir3DTextureDesc desc = Desc(c.width, c.requested, Vodir3D::kBindShaderResource, c.mips);
        // Desc makes square textures, so the height is set here for the non-square cases.
        desc.height = c.height;
        if (c.volume)
            desc.type = Vodir3D::ResourceType::Texture3D;
        Format format = c.requested;
        Vodir3D::FormatConversion conversion = Vodir3D::kConversionNone;
        // Buffer-backed cases keep the requested format; that includes L8 and BC1, while D32_UNORM
        // is still mapped to D32_FLOAT.
        AdjustPixelFormat(Metal(), c.bufferBacked, desc, format, conversion);
        EXPECT_EQ(format, c.stored) << int(c.requested) << " " << c.width << "x" << c.height;
        EXPECT_EQ(conversion, c.conversion) << int(c.requested);
    }
    // Turns the driver bug off again for the checks below.
    Metal().SetDriverBug(58, false);

    // 24-bit depth never becomes a depth-only format.
    for (const bool depth24 : {false, true})
    {
        // Clears the depth-24 feature bit, then sets it from the loop value.
        Metal().metalFeatureBits &= ~(1ull << CMetalDevice::kFeatureDepth24Stencil8);
        Metal().metalFeatureBits |= uint64_t(depth24) << CMetalDevice::kFeatureDepth24Stencil8;
        Format format = Format::D24_UNORM;
        Vodir3D::FormatConversion conversion = Vodir3D::kConversionNone;
        AdjustPixelFormat(Metal(), false, Desc(8, format, Vodir3D::kBindDepthStencil), format, conversion);
        // Without the feature, D24 becomes the 32-bit float depth with 8-bit stencil format, not a
        // depth-only one.
        EXPECT_EQ(format, depth24 ? Format::D24_UNORM_S8_UINT : Format::D32_FLOAT_S8X24_UINT);
    }
}

TEST_F(MetalTextureCopy, CompressedTexturesAreExpandedOnDevicesWithoutBC)
{
    // One BC1 block: colour 0 pure red, colour 1 pure blue, every pixel colour 0 but the last (colour 1).
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x40};
    // Two levels: level 0 is 4 x 4 and level 1 is 2 x 2.
    CMetalTexture* texture = MakeTexture(Desc(4, Format::BC1_UNORM, Vodir3D::kBindShaderResource, 2));
    ASSERT_EQ(texture->GetAdjustedFormat(), Format::B8G8R8A8_UNORM);
    texture->UpdateSubresource(block, 8, 8, Vec3(0, 0, 0), Vec3(4, 4, 1), 0, 0);
    // Level 1 is 2 x 2: the caller gives a whole block, the texture takes its top-left pixels.
    texture->UpdateSubresource(block, 8, 8, Vec3(0, 0, 0), Vec3(4, 4, 1), 1, 0);
    Run();
    std::vector<uint8_t> expected;
    // Sixteen pixels in B, G, R, A order; 0x00, 0x00, 0xFF, 0xFF is red.
    for (int i = 0; i < 16; ++i)
        expected.insert(expected.end(), {0x00, 0x00, 0xFF, 0xFF});
    // Bytes 60 to 63 are pixel 15; setting blue to 0xFF and red to 0 makes it blue.
    expected[60] = 0xFF, expected[62] = 0x00; // the last pixel is blue
    EXPECT_EQ(Bytes(texture->GetActiveTexture(), 16, 4), expected);
    std::vector<uint8_t> level1(16);
    // Level 1 is read as 2 rows of 8 bytes; its four pixels are all red, like the first four
    // bytes-worth of level 0's first row.
    texture->GetActiveTexture().getBytes(level1.data(), 8, MTLRegionMake2D(0, 0, 2, 2), 1);
    EXPECT_EQ(level1, std::vector<uint8_t>(expected.begin(), expected.begin() + 16));

    Vodir3DTextureDesc staged = Desc(4, Format::BC1_UNORM, Vodir3D::kBindShaderResource);
    staged.storageFlags = Vodir3D::kStorageStaging;
    // A staging texture keeps the BC1 format even on this device.
    EXPECT_EQ(MakeTexture(staged)->GetAdjustedFormat(), Format::BC1_UNORM);
}

TEST_F(MetalTextureCopy, ConvertedTexturesMapInTheRequestedFormat)
{
    CMetalTexture* luminance = MakeTexture(Desc(2, Format::L8_UNORM, Vodir3D::kBindShaderResource));
    const uint8_t texels[4] = {0x40, 0x41, 0x42, 0x43};
    luminance->UpdateSubresource(texels, 2, 4, Vec3(0, 0, 0), Vec3(2, 2, 1), 0, 0);
    Run();
    unsigned rowPitch = 0, slicePitch = 0;
    const auto* read = static_cast<const uint8_t*>(
        luminance->MapBase(0, MetalMap::kRead, Vec3(0, 0, 0), Vec3(0, 0, 0), rowPitch, slicePitch));
    ASSERT_NE(read, nullptr);
    // The map hands back data in the requested L8 layout: 2 bytes per row and 4 per slice, not the
    // stored RGBA8 layout.
    EXPECT_EQ(rowPitch, 2u);
    EXPECT_EQ(slicePitch, 4u);
    EXPECT_EQ(std::vector<uint8_t>(read, read + 4), std::vector<uint8_t>(texels, texels + 4));
    luminance->UnmapBase(0);

    // 4-4-4-4 written through a map is stored widened and reads back nibble for nibble.
    CMetalTexture* packed = MakeTexture(Desc(4, Format::B4G4R4A4_UNORM, Vodir3D::kBindShaderResource));
    auto* write = static_cast<uint8_t*>(
        packed->MapBase(0, MetalMap::kWrite, Vec3(0, 0, 0), Vec3(0, 0, 0), rowPitch, slicePitch));
    ASSERT_NE(write, nullptr);
    // 4 texels of 2 bytes each make an 8-byte row.
    ASSERT_EQ(rowPitch, 8u);
    std::vector<uint8_t> nibbles(32);
    for (size_t i = 0; i < nibbles.size(); ++i)
        nibbles[i] = uint8_t(i * 0x11 + (i >> 4)); // every nibble value in every position
    std::memcpy(write, nibbles.data(), nibbles.size());
    packed->UnmapBase(0);
    Run();
    const std::vector<uint8_t> stored = Bytes(packed->GetActiveTexture(), 16, 4);
    // Pixel 0 is 0x1100: alpha 1, red 1, green 0, blue 0.
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 4), (std::vector<uint8_t>{0x11, 0, 0, 0x11}));
    read = static_cast<const uint8_t*>(
        packed->MapBase(0, MetalMap::kRead, Vec3(0, 0, 0), Vec3(0, 0, 0), rowPitch, slicePitch));
    ASSERT_NE(read, nullptr);
    // Reading back through a map turns the stored data into the original 4-4-4-4 bytes.
    EXPECT_EQ(std::vector<uint8_t>(read, read + 32), nibbles);
    packed->UnmapBase(0);
}
TEST_F(MetalTextureCopy, UploadsToDepthStencilTargetsBlitDepthThenStencil)
{
    CMetalTexture* depthStencil = MakeTexture(Desc(4, Format::D32_FLOAT_S8X24_UINT, Vodir3D::kBindDepthStencil));
    CMetalTexture* depth = MakeTexture(Desc(4, Format::D32_FLOAT, Vodir3D::kBindDepthStencil));
    Run();
    const std::vector<uint8_t> texels(4 * 4 * 8, 0x3F);
    // 8 bytes per texel: 4 x 8 = 32 per row and 4 x 32 = 128 for the level.
    depthStencil->UpdateSubresource(texels.data(), 32, 128, Vec3(0, 0, 0), Vec3(4, 4, 1), 0, 0);
    depth->UpdateSubresource(texels.data(), 16, 64, Vec3(0, 0, 0), Vec3(4, 4, 1), 0, 0);
    const std::vector<MTLCommandRecord> log = Run();
    const auto copies = OfKind(log, MTLCommandKind::CopyBufferToTexture);
    // Two uploads into the depth-stencil texture plus one into the depth-only texture.
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0]->blitOptions, MTLBlitOptionDepthFromDepthStencil);
    EXPECT_EQ(copies[1]->blitOptions, MTLBlitOptionStencilFromDepthStencil);
    // Depth and stencil are written by separate blits into the same texture, depth first.
    EXPECT_EQ(copies[0]->destination, copies[1]->destination);
    EXPECT_EQ(copies[2]->blitOptions, MTLBlitOptionNone);
}
TEST_F(MetalTextureCopy, HostOnlyAndStagedTexturesCopyThroughTheCPU)
{
    Vodir3DTextureDesc hostDesc = Desc(4, Format::R8G8B8A8_UNORM, Vodir3D::kBindShaderResource);
    hostDesc.storageFlags = Vodir3D::kStorageStaging | Vodir3D::kStorageHostRequested;
    CMetalTexture* host = MakeTexture(hostDesc);
    ASSERT_TRUE(host->IsHostOnly());
    CMetalTexture* plain = MakeTexture(Desc(4, Format::R8G8B8A8_UNORM, Vodir3D::kBindShaderResource));
    Fill(*plain, 0, 0x5A);
    Run();

    // A texture into host memory: a 2 x 2 region lands at (1, 1).
    host->CopySubresourceRegion(*plain, Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(2, 2, 1), 0, 0);
    unsigned rowPitch = 0, slicePitch = 0;
    const auto* read = static_cast<const uint8_t*>(
        host->MapBase(0, MetalMap::kRead, Vec3(0, 0, 0), Vec3(0, 0, 0), rowPitch, slicePitch));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read[0], 0);
    // rowPitch + 4 is the first byte of pixel (1, 1), inside the copied region.
    EXPECT_EQ(read[rowPitch + 4], 0x5A);
    // 2 * rowPitch + 8 + 3 is the alpha byte of pixel (2, 2), the region's last pixel.
    EXPECT_EQ(read[2 * rowPitch + 8 + 3], 0x5A);
    // 3 * rowPitch + 12 is pixel (3, 3), outside the region, so it stays 0.
    EXPECT_EQ(read[3 * rowPitch + 12], 0);
    host->UnmapBase(0);

    // Host memory into a texture.
    CMetalTexture* back = MakeTexture(Desc(4, Format::R8G8B8A8_UNORM, Vodir3D::kBindShaderResource));
    // This time the copy reads from (1, 1) in host memory and writes to (0, 0).
    back->CopySubresourceRegion(*host, Vec3(1, 1, 0), Vec3(0, 0, 0), Vec3(2, 2, 1), 0, 0);
    Run();
    const std::vector<uint8_t> texels = Bytes(back->GetActiveTexture(), 16, 4);
    EXPECT_EQ(texels[0], 0x5A);
    EXPECT_EQ(texels[16 + 4], 0x5A);
    // Byte 8 is pixel (2, 0), outside the 2 x 2 region.
    EXPECT_EQ(texels[8], 0);

    // Staged BC1 blocks into a texture that stores them expanded.
    Vodir3DTextureDesc stagedDesc = Desc(4, Format::BC1_UNORM, Vodir3D::kBindShaderResource);
    stagedDesc.storageFlags = Vodir3D::kStorageStaging;
    CMetalTexture* staged = MakeTexture(stagedDesc);
    const uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    staged->UpdateSubresource(red, 8, 8, Vec3(0, 0, 0), Vec3(4, 4, 1), 0, 0);
    CMetalTexture* expanded = MakeTexture(Desc(4, Format::BC1_UNORM, Vodir3D::kBindShaderResource));
    // The destination stores BC1 expanded, so the staged blocks must be decoded on the way in.
    ASSERT_EQ(expanded->GetFormatConversion(), Vodir3D::kConversionExpandCompressed);
    expanded->CopySubresourceRegion(*staged, Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(4, 4, 1), 0, 0);
    Run();
    const std::vector<uint8_t> pixels = Bytes(expanded->GetActiveTexture(), 16, 4);
    // The first and last pixels of the expanded result are checked in B, G, R, A order.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(pixels.end() - 4, pixels.end()), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));
}
TEST_F(MetalTextureCopy, UnboundTargetsQueueTheirClearsAndDynamicOnesClearAtOnce)
{
    // Not bound: still queued, applied by the next other access.
    const uint32_t binding = Vodir3D::kBindRenderTarget | Vodir3D::kBindShaderResource;
    CMetalTexture* target = MakeTexture(Desc(8, Format::R8G8B8A8_UNORM, binding));
    CMetalResourceView* view = MakeView(*target, Format::R8G8B8A8_UNORM);
    target->ApplyAllDeferredClears();
    Run();
    view->Clear(Vodir3D::ClearData::Color(1, 0, 0, 1), {});
    // Even an unbound target keeps its clear queued.
    EXPECT_EQ(target->GetDeferredClears().size(), 1u);
    // Running the queue alone doesn't apply the clear; it needs an access.
    EXPECT_TRUE(OfKind(Run(), MTLCommandKind::RenderPass).empty());
    target->PrepareForAccess(false);
    Run();
    // Byte 0 is the red channel of pixel (0, 0).
    EXPECT_EQ(Texels(target->GetActiveTexture())[0], 0xFF);

    // A dynamic target clears at once, and only its rectangle.
    Vodir3DTextureDesc dynamicDesc = Desc(8, Format::R8G8B8A8_UNORM, binding);
    // A usage of 1 makes the texture clear at once instead of queuing.
    dynamicDesc.usage = 1;
    CMetalTexture* dynamic = MakeTexture(dynamicDesc);
    CMetalResourceView* dynamicView = MakeView(*dynamic, Format::R8G8B8A8_UNORM);
    Run();
    // The rectangle spans 4 to 8 on both axes.
    dynamicView->Clear(Vodir3D::ClearData::Color(0, 1, 0, 1), {4, 4, 8, 8});
    EXPECT_TRUE(dynamic->GetDeferredClears().empty());
    Run();
    const std::vector<uint8_t> texels = Texels(dynamic->GetActiveTexture());
    EXPECT_EQ(texels[1], 0x00);                 // (0, 0) outside the rectangle
    // The offset (5 * 8 + 5) * 4 + 1 is the green byte of pixel (5, 5) in an 8-wide RGBA8 texture.
    EXPECT_EQ(texels[(5 * 8 + 5) * 4 + 1], 0xFF); // (5, 5) inside
}
TEST_F(MetalTextureCopy, StencilCloneIsCopiedAgainOnlyAfterAWrite)
{
    Metal().SetDriverBug(47, true); // stencil views read an R8 clone
    CMetalTexture* texture = MakeTexture(
        Desc(4, Format::D32_FLOAT_S8X24_UINT, Vodir3D::kBindDepthStencil | Vodir3D::kBindShaderResource));
    // This view reads only the stencil part of the texture.
    Vodir3DResourceViewDesc stencilDesc = TargetViewDesc(Format::X32_TYPELESS_G8X24_UINT);
    stencilDesc.binding = Vodir3D::kBindShaderResource;
    views.push_back(texture->CreateResourceView(stencilDesc));
    auto* stencil = static_cast<CMetalResourceView*>(views.back().get());
    ASSERT_TRUE(stencil->UsesStencilClone());
    Vodir3DResourceViewDesc depthDesc = TargetViewDesc(Format::D32_FLOAT_S8X24_UINT);
    depthDesc.binding = Vodir3D::kBindDepthStencil;
    CMetalResourceView* depth = static_cast<CMetalResourceView*>(
        views.emplace_back(texture->CreateResourceView(depthDesc)).get());
    Vodir3D::ClearData clear;
    clear.kind = Vodir3D::ClearData::kStencil;
    clear.depthStencil.stencil = 7;
    depth->Clear(clear, {});

    // Runs the queue and counts the blits that copy stencil out to a buffer, which is how the
    // clone is refreshed.
    const auto stencilCopies = [&]
    {
        size_t copies = 0;
        const std::vector<MTLCommandRecord> log = Run();
        for (const MTLCommandRecord* record : OfKind(log, MTLCommandKind::CopyTextureToBuffer))
            copies += record->blitOptions == MTLBlitOptionStencilFromDepthStencil ? 1 : 0;
        return copies;
    };
    MTLTexture clone = stencil->GetMTLTexture();
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone.pixelFormat(), MTLPixelFormatR8Uint);
    // The first request for the clone copies the stencil once.
    EXPECT_EQ(stencilCopies(), 1u);
    // The clone is private: read it through a shared buffer.
    MTLStrong<MTLBuffer> shared = NewBuffer(16);
    // 4 x 4 bytes at 4 bytes per row and 16 per image, matching the 16-byte buffer.
    Queue().GetBlitEncoder()->CopyFromTextureToBuffer(clone, 0, 0, MTLOrigin{0, 0, 0}, MTLSize{4, 4, 1}, shared.get(),
                                                      0, 4, 16);
    Run();
    const auto* bytes = static_cast<const uint8_t*>(shared->contents());
    // Every clone byte holds the cleared stencil value 7.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(16, 7));

    EXPECT_TRUE(stencil->GetMTLTexture() == clone);
    // Asking again returns the same clone without copying.
    EXPECT_EQ(stencilCopies(), 0u); // nothing written since
    clear.depthStencil.stencil = 9;
    depth->Clear(clear, {});
    stencil->GetMTLTexture();
    // After the stencil clear to 9, the clone is copied again.
    EXPECT_EQ(stencilCopies(), 1u);
    Metal().SetDriverBug(47, false);
}
TEST_F(MetalTextureCopy, ConversionReadsTexelsAtAnOffsetInsideABuffer)
{
    CMetalTexture* luminance = MakeTexture(Desc(2, Format::L8_UNORM, Vodir3D::kBindShaderResource));
    // The luminance texels 0x40 and 0x80 sit at offsets 4 and 5 of an 8-byte buffer.
    const uint8_t bytes[8] = {0, 0, 0, 0, 0x40, 0x80, 0, 0};
    Vodir3DBufferDesc desc{{Vodir3D::ResourceType::Buffer, 1, 0}, 0, sizeof(bytes)};
    desc.storageFlags = Vodir3D::kStorageCPURead;
    std::unique_ptr<Vodir3DBuffer> buffer = Metal().CreateBuffer(desc, bytes, NString("texels"), false);
    Run();
    std::vector<uint8_t> out;
    // With a buffer given, the pointer argument is used as a byte offset into it.
    const auto at = [](uintptr_t offset) { return reinterpret_cast<const void*>(offset); };
    ASSERT_TRUE(luminance->ConvertFormat(out, Format::L8_UNORM, Format::R8G8B8A8_UNORM, 0, Vec3(0, 0, 0),
                                         Vec3(2, 1, 1), buffer.get(), at(4), 0, false));
    EXPECT_EQ(out, (std::vector<uint8_t>{0x40, 0x40, 0x40, 0xFF, 0x80, 0x80, 0x80, 0xFF}));
    // A region reaching past the buffer's end is refused.
    EXPECT_FALSE(luminance->ConvertFormat(out, Format::L8_UNORM, Format::R8G8B8A8_UNORM, 0, Vec3(0, 0, 0),
                                          Vec3(2, 1, 1), buffer.get(), at(7), 0, false));
    // The largest offset would wrap around when the length is added, and it is also refused.
    EXPECT_FALSE(luminance->ConvertFormat(out, Format::L8_UNORM, Format::R8G8B8A8_UNORM, 0, Vec3(0, 0, 0),
                                          Vec3(2, 1, 1), buffer.get(), at(~uintptr_t(0)), 0, false));
    // A texture stored as asked has nothing to convert.
    CMetalTexture* plain = MakeTexture(Desc(2, Format::R8G8B8A8_UNORM, Vodir3D::kBindShaderResource));
    // A texture with no conversion returns false even when it is given data.
    EXPECT_FALSE(plain->ConvertFormat(out, Format::L8_UNORM, Format::R8G8B8A8_UNORM, 0, Vec3(0, 0, 0), Vec3(2, 1, 1),
                                      nullptr, bytes, 0, false));
}
TEST_F(MetalTextureCopy, ShaderCopiesPairSRGBAndAddressTheDestinationSubresource)
{
    struct Case
    {
        Format source, destination;
        bool sourceThroughView, destinationThroughView;
        Format keyFormat;
    };
    // When only one side is sRGB, that side is reached through a view, and the key uses the
    // non-sRGB format.
    const Case cases[] = {
        {Format::B8G8R8A8_UNORM_SRGB, Format::B8G8R8A8_UNORM, true, false, Format::B8G8R8A8_UNORM},
        {Format::B8G8R8A8_UNORM, Format::B8G8R8A8_UNORM_SRGB, false, true, Format::B8G8R8A8_UNORM},
        {Format::B8G8R8A8_UNORM, Format::B8G8R8A8_UNORM, false, false, Format::B8G8R8A8_UNORM},
    };
    for (const Case& c : cases)
    {
        CMetalTexture* source = MakeTexture(Desc(8, c.source, Vodir3D::kBindShaderResource));
        CMetalTexture* destination = MakeTexture(Desc(8, c.destination, Vodir3D::kBindRenderTarget));
        Run();
        // A whole-resource scaled copy still goes through a draw.
        destination->CopyResourceScaled(*source);
        const std::vector<MTLCommandRecord> log = Run();
        const MTLCommandRecord* draw = DrawOf(log);
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->fragment.textures.at(0).object == source->GetActiveTexture().get(), !c.sourceThroughView)
            << int(c.source);
        EXPECT_EQ(OfKind(log, MTLCommandKind::RenderPass).front()->destination ==
                      destination->GetActiveTexture().get(),
                  !c.destinationThroughView)
            << int(c.source);
        EXPECT_EQ(Metal().GetCopyPipelineKey(Vodir3D::CopyDrawShaderMode::Colour).GetColorFormat(0), c.keyFormat);
    }

    // Sub-resource 5 of a 3-mip array is level 2 of slice 1.
    Vodir3DTextureDesc arrayDesc = Desc(8, Format::R8G8B8A8_UNORM, Vodir3D::kBindRenderTarget, 3);
    arrayDesc.type = Vodir3D::ResourceType::Texture2DArray;
    arrayDesc.arraySize = 2;
    CMetalTexture* array = MakeTexture(arrayDesc);
    CMetalTexture* source = MakeTexture(Desc(2, Format::R8G8B8A8_UNORM, Vodir3D::kBindShaderResource));
    Run();
    // With 3 levels per slice, index 5 is slice 5 / 3 = 1, level 5 % 3 = 2.
    ASSERT_TRUE(Metal().DrawTextureToTexture(*source, *array, 5, Vodir3D::CopyDrawShaderMode::Colour));
    Run();
    const MTLRenderPassColorAttachmentDescriptor& attachment = Metal().GetBlitPassDescriptor().colorAttachments[0];
    EXPECT_EQ(attachment.level, 2u);
    EXPECT_EQ(attachment.slice, 1u);
}

TEST_F(MetalTextureCopy, AViewFlushesTheClearsQueuedOnItsTexture)
{
    const uint32_t binding = Vodir3D::kBindRenderTarget | Vodir3D::kBindShaderResource;
    CMetalTexture* target = MakeTexture(Desc(8, Format::R8G8B8A8_UNORM, binding));
    CMetalResourceView* view = MakeView(*target, Format::R8G8B8A8_UNORM);
    // The view is bound as a target before its clear is queued.
    Bind(view);
    target->ApplyAllDeferredClears();
    Run();
    view->Clear(Vodir3D::ClearData::Color(0, 0, 1, 1), {});
    ASSERT_EQ(target->GetDeferredClears().size(), 1u);
    // Flushing through the view applies the texture's queued clear and empties the queue.
    view->FlushDeferredClears();
    EXPECT_FALSE(target->HasDeferredClears());
    EXPECT_EQ(OfKind(Run(), MTLCommandKind::RenderPass).size(), 1u);
    // Byte 2 is the blue channel of pixel (0, 0).
    EXPECT_EQ(Texels(target->GetActiveTexture())[2], 0xFF);
    // Nothing queued: nothing runs.
    view->FlushDeferredClears();
    EXPECT_TRUE(OfKind(Run(), MTLCommandKind::RenderPass).empty());
}
} // namespace MetalTextureCopyTests
