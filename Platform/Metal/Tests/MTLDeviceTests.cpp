/*
 * Checks how the system device and its queries follow settings given through MTLTestControls, how
 * texture and buffer requests are refused, and how libraries come from source text, manifest files
 * or a default list. DeviceTest resets the controls before and after each test, so settings,
 * availability and markers set by one test do not reach the next. The one test outside the fixture
 * resets them itself. Refusals are checked by a null result together with a validation message or
 * an MTLError code.
 */
#include "MTLTestControls.h"
#include "Metal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace MTLDeviceTests
{
class DeviceTest : public ::testing::Test
{
  protected:
    void SetUp() override { MTLTestControls::Reset(); }
    void TearDown() override { MTLTestControls::Reset(); }
    MTLAutoreleasePool pool;
};

TEST_F(DeviceTest, SystemDeviceFollowsTheSettingsAndStaysOneWhileAlive)
{
    MTLDeviceSettings settings;
    // Feature sets and sample counts are bit masks indexed by enum value or by count, so 1u << 4
    // allows a sample count of 4.
    settings.featureSets = (1u << MTLFeatureSet_iOS_GPUFamily3_v1) | (1u << MTLFeatureSet_iOS_GPUFamily1_v1);
    settings.sampleCounts = 1u << 4;
    settings.rasterOrderGroups = false;
    MTLTestControls::SetDeviceSettings(settings);
    MTLStrong<MTLDevice> device = MTLStrong<MTLDevice>::Adopt(MTLCreateSystemDefaultDevice());
    EXPECT_TRUE(device->supportsFeatureSet(MTLFeatureSet_iOS_GPUFamily3_v1));
    EXPECT_FALSE(device->supportsFeatureSet(MTLFeatureSet_iOS_GPUFamily5_v1));
    // A count of 1 is reported as supported though its bit is not set.
    EXPECT_TRUE(device->supportsTextureSampleCount(1));
    EXPECT_FALSE(device->supportsTextureSampleCount(2));
    EXPECT_TRUE(device->supportsTextureSampleCount(4));
    EXPECT_FALSE(device->areRasterOrderGroupsSupported());
    EXPECT_EQ(device->minimumLinearTextureAlignmentForPixelFormat(MTLPixelFormatR32Float), 16u);

    // While a device is alive, creating the system device again returns the same object.
    MTLStrong<MTLDevice> again = MTLStrong<MTLDevice>::Adopt(MTLCreateSystemDefaultDevice());
    EXPECT_EQ(again.get(), device.get());
    // Marking the device unavailable does not affect the live one; only once both references are
    // gone does creation return null.
    MTLTestControls::SetSystemDeviceAvailable(false);
    EXPECT_TRUE(MTLStrong<MTLDevice>::Adopt(MTLCreateSystemDefaultDevice())); // still alive
    device = nullptr;
    again = nullptr;
    EXPECT_FALSE(MTLCreateSystemDefaultDevice());
}

TEST_F(DeviceTest, ReportsAnIOSVersion)
{
    // SetOSVersion replaces this default until the next Reset.
    EXPECT_EQ(MTLSystemOSVersion(), 0x300C0100u);
    MTLTestControls::SetOSVersion(0x300A0300);
    EXPECT_EQ(MTLSystemOSVersion(), 0x300A0300u);
}

TEST_F(DeviceTest, RefusesTextureDescriptorsItCannotMake)
{
    MTLStrong<MTLDevice> device = MTLStrong<MTLDevice>::Adopt(MTLCreateSystemDefaultDevice());
    struct Case
    {
        const char* name;
        MTLTextureDescriptor descriptor;
    };
    // make starts from a 16x16 RGBA8Unorm 2D texture with one level and applies one change, so
    // each case differs from that base in one field.
    auto make = [](auto change) {
        MTLTextureDescriptor d =
            MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatRGBA8Unorm, 16, 16, false);
        change(d);
        return d;
    };
    // A 16-wide texture has at most 5 levels, 16, 8, 4, 2 and 1, so 6 is refused; a cube needs
    // equal width and height.
    const Case cases[] = {
        {"unknown format", make([](auto& d) { d.pixelFormat = MTLPixelFormat(3); })},
        {"zero width", make([](auto& d) { d.width = 0; })},
        {"too wide", make([](auto& d) { d.width = 20000; })},
        {"too many levels", make([](auto& d) { d.mipmapLevelCount = 6; })},
        {"unsupported samples", make([](auto& d) {
             d.textureType = MTLTextureType2DMultisample;
             d.sampleCount = 8;
         })},
        {"samples on a 2D texture", make([](auto& d) { d.sampleCount = 4; })},
        {"non-square cube", make([](auto& d) {
             d.textureType = MTLTextureTypeCube;
             d.height = 8;
         })},
        {"depth on 2D", make([](auto& d) { d.depth = 2; })},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(device->newTextureWithDescriptor(c.descriptor)) << c.name;
        // Each refusal leaves exactly one message, and taking them empties the list before the
        // next case.
        EXPECT_EQ(MTLTestControls::TakeValidationMessages(device).size(), 1u) << c.name;
    }
    MTLTextureDescriptor cube = make([](auto& d) {
        d.textureType = MTLTextureTypeCubeArray;
        d.arrayLength = 2;
        d.mipmapLevelCount = 5;
    });
    MTLStrong<MTLTexture> texture = MTLStrong<MTLTexture>::Adopt(device->newTextureWithDescriptor(cube));
    ASSERT_TRUE(texture);
    // Two cubes make 12 faces; levels of 16x16, 8x8, 4x4, 2x2 and 1x1 make 341 texels a face, at 4
    // bytes each, which is 16368 bytes.
    EXPECT_EQ(texture->allocatedSize(), 12u * 4 * (256 + 64 + 16 + 4 + 1));
    // A zero-length buffer is refused, and so is a private buffer filled from bytes.
    EXPECT_FALSE(device->newBufferWithLength(0, 0));
    EXPECT_FALSE(device->newBufferWithBytes("x", 1, MTLResourceStorageModePrivate));
}

TEST_F(DeviceTest, LibrariesFindTheirFunctionsAndReportErrors)
{
    MTLStrong<MTLDevice> device = MTLStrong<MTLDevice>::Adopt(MTLCreateSystemDefaultDevice());
    // With these markers, source containing the first fails to compile and source containing the
    // second compiles with a warning, as the last checks show.
    MTLTestControls::SetCompileMarkers("#error", "#warning");
    MTLCompileOptions options;
    MTLError error;
    // The commented-out declaration and the kernel text inside a string literal must not count as
    // functions.
    const char* source = "// vertex float4 commented(int x);\n"
                         "#include <metal_stdlib>\nusing namespace metal;\n"
                         "struct Out { float4 position [[position]]; };\n"
                         "vertex Out VODIR_blit_vs(uint id [[vertex_id]]) { Out o; return o; }\n"
                         "fragment half4 VODIR_blit_fs(Out in [[stage_in]], texture2d<half> t [[texture(0)]]) {"
                         " return t.read(uint2(0)); }\n"
                         "kernel void VODIR_copy(device uint* b [[buffer(0)]]) { const char* s = \"kernel void x(\"; }\n";
    MTLStrong<MTLLibrary> library =
        MTLStrong<MTLLibrary>::Adopt(device->newLibraryWithSource(source, options, &error));
    ASSERT_TRUE(library);
    EXPECT_FALSE(error);
    // Only the three real functions are listed, in source order.
    EXPECT_EQ(library->functionNames(), (std::vector<std::string>{"VODIR_blit_vs", "VODIR_blit_fs", "VODIR_copy"}));
    MTLFunctionConstantValues values;
    int32_t one = 1;
    // An int constant at index 3; the function keeps the values it was made with.
    values.setConstantValue(&one, MTLDataTypeInt, NSUInteger(3));
    MTLStrong<MTLFunction> kernel =
        MTLStrong<MTLFunction>::Adopt(library->newFunctionWithName("VODIR_copy", values, &error));
    ASSERT_TRUE(kernel);
    EXPECT_EQ(kernel->functionType(), MTLFunctionTypeKernel);
    EXPECT_EQ(kernel->constantValues().entries().at(0).index, 3u);
    EXPECT_FALSE(library->newFunctionWithName("missing", values, &error));
    // A missing name gives no function and the FunctionNotFound code.
    EXPECT_EQ(error.code, NSInteger(MTLLibraryErrorFunctionNotFound));

    EXPECT_FALSE(device->newLibraryWithSource("#error\nvertex float4 v() {}", options, &error));
    EXPECT_EQ(error.code, NSInteger(MTLLibraryErrorCompileFailure));
    MTLStrong<MTLLibrary> warned =
        MTLStrong<MTLLibrary>::Adopt(device->newLibraryWithSource("#warning\nkernel void k() {}", options, &error));
    EXPECT_TRUE(warned);
    EXPECT_EQ(error.code, NSInteger(MTLLibraryErrorCompileWarning));
}

TEST_F(DeviceTest, PrecompiledLibraryIsAManifestOfKernels)
{
    MTLStrong<MTLDevice> device = MTLStrong<MTLDevice>::Adopt(MTLCreateSystemDefaultDevice());
    // The folder name joins the run's random seed and a stack address, so separate runs are
    // unlikely to share a folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("mtl_device_tests_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                    "_" + std::to_string(reinterpret_cast<uintptr_t>(&folder)));
    std::filesystem::create_directories(folder);
    // Writes text to a file in the folder and returns its path.
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    };
    MTLError error;
    MTLStrong<MTLLibrary> library = MTLStrong<MTLLibrary>::Adopt(device->newLibraryWithFile(
        write("vodir.metallib", "# kernels\nBufferToBufferComputeBlit\r\n  InitialiseDrawIndirectArguments \n\n"),
        &error));
    ASSERT_TRUE(library);
    // The manifest skips the # line and blank lines and trims spaces and the carriage return,
    // leaving one kernel name per line in file order.
    EXPECT_EQ(library->functionNames(),
              (std::vector<std::string>{"BufferToBufferComputeBlit", "InitialiseDrawIndirectArguments"}));
    MTLStrong<MTLFunction> blit =
        MTLStrong<MTLFunction>::Adopt(library->newFunctionWithName("BufferToBufferComputeBlit"));
    EXPECT_EQ(blit->functionType(), MTLFunctionTypeKernel);

    EXPECT_FALSE(device->newLibraryWithFile((folder / "absent.metallib").string(), &error));
    EXPECT_EQ(error.code, NSInteger(MTLLibraryErrorFileNotFound));
    EXPECT_FALSE(device->newLibraryWithFile(write("bad.metallib", "good\nnot a name\n"), &error));
    EXPECT_NE(error.localizedDescription.find("line 2"), std::string::npos);
    // A name listed twice makes the whole file fail.
    EXPECT_FALSE(device->newLibraryWithFile(write("twice.metallib", "k\nk\n"), &error));

    // There is no default library until a function list is set.
    EXPECT_FALSE(device->newDefaultLibrary());
    MTLTestControls::SetDefaultLibraryFunctions({{"dxbc_vs", MTLFunctionTypeVertex}});
    MTLStrong<MTLLibrary> defaults = MTLStrong<MTLLibrary>::Adopt(device->newDefaultLibrary());
    EXPECT_EQ(defaults->functionNames(), std::vector<std::string>{"dxbc_vs"});
    std::filesystem::remove_all(folder);
}
} // namespace MTLDeviceTests

namespace MTLDeviceTests
{
TEST(SystemDevice, RequestsLeftEndAvailability)
{
    // A plain TEST without the fixture, so it resets the controls itself.
    MTLTestControls::Reset();
    // One request is left: the first creation uses it, and the next returns null even though the
    // first device is alive, unlike the availability switch in the fixture test.
    MTLTestControls::SetSystemDeviceRequestsLeft(1);
    MTLStrong<MTLDevice> first = MTLStrong<MTLDevice>::Adopt(MTLCreateSystemDefaultDevice());
    EXPECT_TRUE(first);
    EXPECT_FALSE(MTLCreateSystemDefaultDevice()); // even while the first lives
    // Reset restores the requests, so a device can be made again.
    MTLTestControls::Reset();
    EXPECT_TRUE(MTLStrong<MTLDevice>::Adopt(MTLCreateSystemDefaultDevice()));
}
} // namespace MTLDeviceTests
