/*
 * Sets up the interface layer over a headless 256x128 32-bit render device, with an in-memory file
 * system that tests fill through AddFile and a TestLink whose frame counter, clock and texture
 * table tests set directly. Frame() registers one renderer on first use, swaps in a new drawing
 * body each call, and forces a rebuild and a render, so s_items and the draw log reflect just that
 * body. The link records script callbacks and minimap destinations and runs onMinimap where the
 * minimap terrain is drawn. TearDown undoes SetUp in reverse so global layer, device and
 * file-system state does not leak between tests.
 */
#pragma once

// The interface layer over a headless render device: files in memory, a link with clocks and a frame counter
// the test moves, and helpers to build small image files.

#include "qvDeviceFixture.h"
#include "qvUIL.h"
#include "qvUILEffect.h"
#include "reBuiltinEffects.h"
#include "qvUILLink.h"
#include "YOKMemFS.h"

#include "FileSystems/fsFacade.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace qvUILFixture
{

inline YOK::Box Box(int x1, int y1, int x2, int y2)
{
    // Both corners get kUnsetZ, so boxes differ only by their x and y.
    return {{x1, y1, YOK::kUnsetZ}, {x2, y2, YOK::kUnsetZ}};
}

// An uncompressed 32-bit top-down TGA whose texel (x, y) is pixel(x, y) as 0xAARRGGBB.
template <class Pixel> std::string MakeTGA(int width, int height, Pixel pixel)
{
    std::string file(18, '\0');
    file[2] = 2;
    file[12] = char(width & 0xFF);
    file[13] = char(width >> 8);
    file[14] = char(height & 0xFF);
    file[15] = char(height >> 8);
    file[16] = 32;
    file[17] = 0x28;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Bytes go out blue, green, red, alpha: 0xFF00FF00 becomes 00 FF 00 FF.
            const uint32_t c = pixel(x, y);
            file += char(c & 0xFF);
            file += char(c >> 8 & 0xFF);
            file += char(c >> 16 & 0xFF);
            file += char(c >> 24);
        }
    return file;
}

inline std::string SolidTGA(int width, int height, uint32_t colour)
{
    return MakeTGA(width, height, [colour](int, int) { return colour; });
}

// A DDS head of a DXT1 image with enough block bytes behind it.
inline std::string MakeDDS(int width, int height)
{
    std::string file(128, '\0');
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = char(v >> (8 * i) & 0xFF);
    };
    file.replace(0, 4, "DDS ");
    put(4, 124);
    // Offsets after the magic are written as 4 + field offset, counting from the start of the
    // 124-byte header.
    put(8, 0x1007);
    put(12, uint32_t(height));
    put(16, uint32_t(width));
    put(4 + 72, 32);
    put(4 + 76, 0x4);
    file.replace(4 + 80, 4, "DXT1");
    put(4 + 104, 0x1000);
    // Appends zeroed DXT1 data of 8 bytes per 4x4 block, rounded up: 10x6 gives 3 x 2 x 8 = 48
    // bytes.
    file.append(size_t((width + 3) / 4) * ((height + 3) / 4) * 8, '\0');
    return file;
}

class TestLink : public QV::UILLink
{
  public:
    // Every clock reports `now` and the frame count reports `frame`, so tests advance time and
    // frames by setting them.
    uint32_t GetNumFrames() override { return frame.load(); }
    uint32_t GetGameRealTime() override { return now.load(); }
    uint32_t GetScriptRealTime() override { return now.load(); }
    uint32_t GetTickCount() override { return now.load(); }
    void RunScriptCallback(int reference) override { callbacks.push_back(reference); }
    // Only the destination box is recorded; source, mode and angle are dropped.
    void MinimapSetParams(const YOK::Box& dst, const YOK::Box&, int, float) override { minimapDraws.push_back(dst); }
    void MinimapRenderTerrain() override
    {
        if (onMinimap)
            onMinimap();
    }
    YOK::RCPtr<QV::Shader> GetShader(YOK::StrID name) override
    {
        // Only the UIL effect name is served; any other name gets null.
        if (std::string(name.c_str()) != "shaders/QV/UIL.fx")
            return nullptr;
        // A fresh effect is built and loaded on each call, so every request returns a new Shader.
        const std::vector<uint8_t> binary = QV::BuildUILEffect();
        YOK::RCPtr<QV::Shader> shader = new QV::Shader();
        if (!shader->LoadBinary(name.c_str(), binary.data(), unsigned(binary.size()), 1, QV::TShaderDef()))
            return nullptr;
        return shader;
    }
    bool IsDeveloper() override { return false; }
    // Texture-manager names the test declares, all of textureSize.
    int FindTextureID(const char* name) override
    {
        // A null name is looked up as the empty string; an unknown name gives -1.
        auto found = textureIds.find(name != nullptr ? name : "");
        return found != textureIds.end() ? found->second : -1;
    }
    // Every texture-manager id reports the same size, textureSize.
    YOK::Point GetTextureSize(int) override { return textureSize; }

    std::map<std::string, int> textureIds;
    YOK::Point textureSize{64, 32};
    std::atomic<uint32_t> frame{1};
    std::atomic<uint32_t> now{10000};
    std::vector<int> callbacks;
    std::vector<YOK::Box> minimapDraws;
    std::function<void()> onMinimap;
};

// A layer that queues what the test gives it.
class FuncRenderer : public QV::IUILRenderer
{
  public:
    explicit FuncRenderer(std::function<void()> body) : m_body(std::move(body)) {}
    void Render() override { m_body(); }

  private:
    std::function<void()> m_body;
};

class Fixture : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        qvDeviceFixture::Fixture::SetUp();
        // Opens the device in 32-bit mode at 256x128.
        ASSERT_TRUE(Open(QV::RenderDevice::InitFlag32Bit, 256, 128));
        files = new YOKMemFS::MemFS();
        // The file is in place before the file system and the layer start.
        files->AddFile("common/ui/system/white4x4.tga", qvUILFixture::SolidTGA(4, 4, 0xFFFFFFFF));
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
        // Link, shader device and vertex buffer device are all set before UIL::Init, which runs
        // last.
        QV::SetUILLink(&link);
        QV::Shader::SetDevice(device.get());
        QV::VertexBuffer::SetDevice(D3D());
        ASSERT_TRUE(QV::UIL::Init());
        ASSERT_TRUE(QV::UIL::s_uilShader);
    }
    void TearDown() override
    {
        // Shuts the layer down first, then clears the globals SetUp set, in reverse order.
        QV::UIL::Done();
        QV::Shader::SetDevice(nullptr);
        QV::VertexBuffer::SetDevice(nullptr);
        QV::SetUILLink(nullptr);
        YOK::FS::Done();
        files.Reset();
        qvDeviceFixture::Fixture::TearDown();
    }
    void AddFile(const std::string& name, const std::string& bytes) { files->AddFile(name, bytes); }

    // One engine frame: a rebuild that runs `body` as the only layer's drawing, then a render.
    void Frame(std::function<void()> body)
    {
        // The layer is registered once; its lambda calls whatever `current` holds, so later frames
        // only swap the body.
        if (!layer)
        {
            layer = new FuncRenderer([this] {
                if (current)
                    current();
            });
            QV::UIL::RegisterRenderer(layer, 0);
        }
        current = std::move(body);
        // Invalidate and a new frame number make Build rerun the layer instead of reusing the
        // retained items.
        QV::UIL::Invalidate();
        ++link.frame;
        QV::UIL::Build();
        QV::UIL::Render();
    }

    TestLink link;
    YOK::RCPtr<YOKMemFS::MemFS> files;
    FuncRenderer* layer = nullptr;
    std::function<void()> current;
};

} // namespace qvUILFixture
