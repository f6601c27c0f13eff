/*
 * Connects the imgui library to a Vodir3D device. Each instance owns its own library context and
 * gathers keyboard, mouse, text and gesture events from the device's window into a pending queue
 * guarded by mInputLock; that input reaches the library only when a frame starts. A frame is
 * NewFrame followed by Draw. NewFrame builds the font texture, states, shaders and buffers on
 * first use. Draw runs every drawable layout and the optional menu bar, and RenderDrawLists then
 * copies the library's geometry into ring-used device buffers and issues one indexed draw per
 * command. Init runs once after construction to hook the window and set files, the key map and the
 * clipboard.
 */
#include "Device/Vodir3DImGUI.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Core/Vodir3DToolClock.h"
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShader.h"
#include "Device/Vodir3DStates.h"
#include "Device/Vodir3DTexture.h"
#include "Events/CVodirEvent.h"
#include "Files/CVodirFolders.h"
#include "Gestures/CVodirGestureRecogniser.h"
#include "Input/CMouseUtilities.h"
#include "Input/CVodirMouse.h"
#include "NRunLoop.h"
#include "System/CVodirClipboard.h"
#include "UserInterface/CVodirImGUILayout.h"
#include "Window/CVodirWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

// Process-wide flag shared by all instances; the Options menu toggles it through its address.
bool Vodir3DImGUI::sBlockGameInput = false;

namespace
{
// Given to the depth and stencil tests so the GUI's triangles pass them.
constexpr uint32_t kCompareAlways = 7;
constexpr NStatus kNotHandled = -12;

// Library key, then the framework's key code.
constexpr std::pair<ImGuiKey, int> kKeyMap[] = {
    {ImGuiKey_Tab, 46},       {ImGuiKey_LeftArrow, 21}, {ImGuiKey_RightArrow, 22}, {ImGuiKey_UpArrow, 23},
    {ImGuiKey_DownArrow, 20}, {ImGuiKey_PageUp, 40},    {ImGuiKey_PageDown, 39},   {ImGuiKey_Home, 36},
    {ImGuiKey_End, 31},       {ImGuiKey_Delete, 30},    {ImGuiKey_Backspace, 24},  {ImGuiKey_Enter, 42},
    {ImGuiKey_Escape, 33},    {ImGuiKey_A, 63},         {ImGuiKey_C, 65},          {ImGuiKey_V, 84},
    {ImGuiKey_X, 86},         {ImGuiKey_Y, 87},         {ImGuiKey_Z, 88},
};

// Modifier bit, then the key it stands for.
constexpr std::pair<unsigned, int> kModifierKeys[] = {
    {1, 25}, {2, 34}, {4, 43}, {8, 37}, {16, 28}, {32, 26}, {64, 44}, {128, 38}, {256, 29}, {512, 27},
};

// The library keeps one current context per process; every entry point makes ours current.
class StContext
{
  public:
    // Keeps the context that was current before the switch, so a caller working in another context
    // gets it back on return.
    explicit StContext(ImGuiContext* context) : mPrevious(ImGui::GetCurrentContext())
    {
        ImGui::SetCurrentContext(context);
    }
    // Runs on scope exit, early returns included.
    ~StContext() { ImGui::SetCurrentContext(mPrevious); }

  private:
    ImGuiContext* mPrevious;
};

// Bindings the GUI sets that are also the renderer's; they are put back after the GUI's draws.
class StGUIBindings
{
  public:
    // Reads the pixel-stage resource and sampler in slot 0 and the vertex-stage constant buffer in
    // slot 1, the same slots RenderDrawLists overwrites.
    explicit StGUIBindings(Vodir3DDevice& device)
        : mDevice(device), mView(device.GetShaderStageResource(Vodir3D::ShaderType::Pixel, 0)),
          mSampler(device.GetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0)),
          mConstants(device.GetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 1))
    {
    }
    // Runs whenever RenderDrawLists returns after construction, so the renderer's own bindings
    // survive a GUI draw.
    ~StGUIBindings()
    {
        mDevice.SetShaderStageResource(Vodir3D::ShaderType::Pixel, 0, mView);
        mDevice.SetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0, mSampler);
        mDevice.SetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 1, mConstants.buffer,
                                             mConstants.offset, mConstants.size);
    }

  private:
    Vodir3DDevice& mDevice;
    Vodir3DResourceView* mView;
    Vodir3DSamplerState* mSampler;
    Vodir3DDevice::ConstantBufferBinding mConstants;
};

// A layout is drawn only when it is available on this device and open, and either the GUI is
// visible or the layout asks to show while hidden.
bool Drawable(const CVodirImGUILayout& layout, const Vodir3DDevice& device, bool visible)
{
    return layout.IsAvailable(device) && (visible || layout.GetShowWhenHidden()) && layout.IsOpen();
}

// Lets focus and use checks go on while the GUI is hidden, as long as at least one layout still
// shows in that state.
bool AnyShownWhenHidden()
{
    for (CVodirImGUILayout* layout : CVodirImGUILayout::GetLayoutList())
        if (layout->GetShowWhenHidden())
            return true;
    return false;
}

// Makes a dynamic buffer the CPU writes by mapping; kind goes to bufferBinding, and no initial
// data is given.
std::unique_ptr<Vodir3DBuffer> MakeBuffer(Vodir3DDevice& device, uint64_t size, uint32_t binding,
                                          uint32_t kind, const char* name)
{
    Vodir3DBufferDesc desc;
    desc.type = Vodir3D::ResourceType::Buffer;
    desc.mapAccess = 2;
    desc.binding = binding;
    desc.usage = 1; // dynamic
    desc.storageFlags = Vodir3D::kStorageCPUWrite;
    desc.bufferBinding = kind;
    desc.size = size;
    return device.CreateBuffer(desc, nullptr, name, false);
}
} // namespace

// Builds the context with the dark style and more transparent window and header backgrounds, then
// restores the previous context so construction does not change which one is current. The cursor
// slot may be kNoSlot, which later code checks.
Vodir3DImGUI::Vodir3DImGUI(Vodir3DDevice& device)
    : mDevice(device), mCursorOverrideSlot(CMouseUtilities::AllocOverrideSlot(false))
{
    ImGuiContext* previous = ImGui::GetCurrentContext();
    mContext = ImGui::CreateContext();
    ImGui::SetCurrentContext(mContext);
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.Colors[ImGuiCol_WindowBg].w = 0.4f;
    style.Colors[ImGuiCol_Header].w = 0.2f;
    // No files until Init names them in the application-support folder.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    ImGui::SetCurrentContext(previous);
}

Vodir3DImGUI::~Vodir3DImGUI()
{
    if (mCursorOverrideSlot != CMouseUtilities::kNoSlot)
        CMouseUtilities::FreeOverrideSlot(mCursorOverrideSlot);
    // Clears the current context if it is ours, so the library is not left pointing at a destroyed
    // context.
    if (ImGui::GetCurrentContext() == mContext)
        ImGui::SetCurrentContext(nullptr);
    ImGui::DestroyContext(mContext);
    // Device objects are released in a fixed order: vertex array first, then buffers, font view
    // before font texture, then states and shaders.
    mVertexArray.reset();
    mConstantBuffer.reset();
    mVertexBuffer.reset();
    mIndexBuffer.reset();
    mFontView.reset();
    mFontTexture.reset();
    mSampler.reset();
    mRasterizerState.reset();
    mDepthStencilState.reset();
    mBlendState.reset();
    mColorFragmentShader.reset();
    mAlphaFragmentShader.reset();
    mVertexShader.reset();
}

// Registers for the window's events only if the device has a window.
void Vodir3DImGUI::Init()
{
    if (CVodirWindow* window = mDevice.GetWindow())
        window->AddEventHandler(this);
    auto path = [](const char* name)
    {
        return CVodirFolders::GetAppSupport().IsValid() ? CVodirFolders::GetAppSupport(name).GetPathUTF8()
                                                        : std::string();
    };
    // Static, so the paths are built once per process and their c_str pointers stay valid as long
    // as the library holds them; every instance shares them.
    static const std::string sIniPath = path("imgui.ini");
    static const std::string sLogPath = path("imgui_log.txt");
    StContext context(mContext);
    ImGuiIO& io = ImGui::GetIO();
    // Without an application-support folder the library keeps no files.
    io.IniFilename = sIniPath.empty() ? nullptr : sIniPath.c_str();
    io.LogFilename = sLogPath.empty() ? nullptr : sLogPath.c_str();
    // Maps the library's navigation and editing keys to the framework codes the key handlers
    // queue.
    for (const auto& [key, code] : kKeyMap)
        io.KeyMap[key] = code;
    io.SetClipboardTextFn = &Vodir3DImGUI::SetClipboardText;
    io.GetClipboardTextFn = &Vodir3DImGUI::GetClipboardText;
    // The clipboard hooks are static functions and need no user data.
    io.ClipboardUserData = nullptr;
    io.ConfigMacOSXBehaviors = false;
}

// Repeating the current value does nothing. Hiding drops focus first, while mVisible is still
// true, so SetFocused's visibility check does not stop it.
void Vodir3DImGUI::SetVisible(bool visible)
{
    if (visible == mVisible)
        return;
    if (!visible)
        SetFocused(false);
    mVisible = visible;
}

void Vodir3DImGUI::SetFocused(bool focused)
{
    // While hidden with no layout shown when hidden, focus stays at its current value.
    if (!mVisible && !AnyShownWhenHidden())
        return;
    if (focused == mFocused)
        return;
    const uint32_t slot = mCursorOverrideSlot;
    // The cursor override change runs on the main run loop; slot and focused are captured by
    // value, so the lambda never reads members later.
    NRunLoop::AddToMainSync(
        [slot, focused]
        {
            if (slot == CMouseUtilities::kNoSlot)
                return;
            if (focused)
                CMouseUtilities::BeginDefaultCursorOverride(slot);
            else
                CMouseUtilities::EndDefaultCursorOverride(slot);
        });
    mFocused = focused;
}

// The GUI counts as used when any layout would be drawn, or while it holds focus even with nothing
// drawable.
bool Vodir3DImGUI::IsUsed() const
{
    if (!mVisible && !AnyShownWhenHidden())
        return false;
    for (CVodirImGUILayout* layout : CVodirImGUILayout::GetLayoutList())
        if (Drawable(*layout, mDevice, mVisible))
            return true;
    return mFocused;
}

// Ratio of a scale to its nearest whole scale, at least 1: 2.0 gives 2/2 = 1, 1.5 gives 1.5/2 =
// 0.75, and 0.4 gives 0.4/1 = 0.4.
float Vodir3DImGUI::PointScale(float scale)
{
    return scale / std::max(std::round(scale), 1.0f);
}

NSizeT<float> Vodir3DImGUI::GetPointScale() const
{
    return NSizeT<float>(PointScale(mFrameBufferScale.width), PointScale(mFrameBufferScale.height));
}

void Vodir3DImGUI::NewFrame()
{
    // Device objects are built lazily here; mFontTexture stays null after a failed build, so the
    // next frame tries again.
    if (mFontTexture == nullptr)
        CreateDeviceObjects();
    StContext context(mContext);
    // Calling NewFrame twice without Draw closes the pending frame, keeping the library's
    // begin/end calls paired.
    if (mFrameStarted)
        ImGui::EndFrame(); // a frame that was never drawn
    ImGuiIO& io = ImGui::GetIO();
    const NSizeT<float> back = mDevice.GetBackBufferSize();
    NSizeT<float> display = back;
    // With a window, the display size is the window frame in points; without one it equals the
    // back buffer, giving a scale of 1.
    if (CVodirWindow* window = mDevice.GetWindow())
        display = window->GetFrame().size;
    display =
        NSizeT<float>(std::trunc(std::max(display.width, 0.0f)), std::trunc(std::max(display.height, 0.0f)));
    io.DisplaySize = ImVec2(display.width, display.height);
    // Back buffer divided by display: a 2560x1440 back buffer in a 1280x720 window gives 2.0 per
    // axis. A display under one point gives 0 instead of dividing by it.
    const NSizeT<float> scale(display.width >= 1.0f ? back.width / display.width : 0.0f,
                              display.height >= 1.0f ? back.height / display.height : 0.0f);
    io.DisplayFramebufferScale = ImVec2(scale.width, scale.height);

    const double now = Vodir3DToolClock::Now();
    // The first frame has no earlier time and uses a 1/60 second step.
    double step = mLastFrameTime > 0.0 ? now - mLastFrameTime : 1.0 / 60.0;
    // The library refuses a step that is not positive (a clock that stood still).
    if (!(step > 0.0))
        step = 1e-6;
    mLastTimeStep = step;
    io.DeltaTime = float(step);
    mLastFrameTime = now;

    {
        // The event handlers write the same fields under this lock, so it is held while their
        // input moves into the library.
        std::lock_guard<std::mutex> lock(mInputLock);
        // Stored for DoEventMouseMoved, which scales later mouse positions by this value.
        mFrameBufferScale = scale;
        ApplyInput();
        for (unsigned i = 0; i < 5; ++i)
        {
            // State 1 is pressed and 2 is released but not yet seen. Both report down for this
            // frame, then 2 becomes 0, so a click pressed and released between two frames is still
            // seen once.
            io.MouseDown[i] = mMouseButtonState[i] != 0;
            if (mMouseButtonState[i] == 2)
                mMouseButtonState[i] = 0;
        }
        // Wheel movement summed since the last frame is handed over once, then reset.
        io.MouseWheel = mWheelDelta;
        mWheelDelta = 0.0f;
    }
    ImGui::NewFrame();
    mFrameStarted = true;
}

// Called only from NewFrame with mInputLock held. Queued events replay in arrival order, and the
// queue is then emptied.
void Vodir3DImGUI::ApplyInput()
{
    ImGuiIO& io = ImGui::GetIO();
    // Each library modifier flag is down when either of two codes from kModifierKeys is down;
    // KeyCtrl, for example, comes from codes 28 and 29.
    auto recompute = [&]
    {
        io.KeyCtrl = mKeysDown[28] || mKeysDown[29];
        io.KeyShift = mKeysDown[43] || mKeysDown[44];
        io.KeyAlt = mKeysDown[37] || mKeysDown[38];
        io.KeySuper = mKeysDown[26] || mKeysDown[27];
    };
    for (const auto& [key, down] : mPending.keys)
    {
        // QueueKey only queues codes 0 to 511, so these indexes stay in that range.
        mKeysDown[key] = down;
        io.KeysDown[key] = down;
        recompute();
    }
    // Each modifier value sets all ten keys in kModifierKeys at once: value 17 (bits 1 and 16)
    // marks codes 25 and 28 down and the other eight up.
    for (unsigned value : mPending.modifierValues)
        for (const auto& [bit, key] : kModifierKeys)
        {
            // Each modifier held is down, also when others are held with it.
            mKeysDown[key] = (value & bit) != 0;
            io.KeysDown[key] = mKeysDown[key];
            recompute();
        }
    for (unsigned character : mPending.characters)
        io.AddInputCharacter(character);
    // When the window is inactive or unfocused, the queued position is -FLT_MAX, which
    // DoEventMouseMoved stores.
    if (mPending.hasMousePosition)
        io.MousePos = ImVec2(mPending.mousePosition.x, mPending.mousePosition.y);
    mPending = PendingInput();
}

// Ends the frame NewFrame began and does nothing if none was started. mDrawDuration records the
// wall time of layouts, menus and rendering together.
void Vodir3DImGUI::Draw()
{
    StContext context(mContext);
    if (!mFrameStarted)
        return; // no frame was started
    mFrameStarted = false;
    const auto start = std::chrono::steady_clock::now();
    // Layouts draw in list order and are told whether the GUI has focus.
    for (CVodirImGUILayout* layout : CVodirImGUILayout::GetLayoutList())
        if (Drawable(*layout, mDevice, mVisible))
            layout->Draw(mDevice, mFocused);
    if (mShowMetrics)
        ImGui::ShowMetricsWindow(&mShowMetrics);
    if (mShowStyleEditor)
    {
        ImGui::Begin("Style Editor", &mShowStyleEditor);
        ImGui::ShowStyleEditor();
        ImGui::End();
    }
    // The menu bar appears only while the GUI is focused and the menu bar is enabled.
    if (mFocused && mMenuBarEnabled && ImGui::BeginMainMenuBar())
    {
        if (ImGui::BeginMenu("Windows"))
        {
            // Lists each layout available on this device; picking one flips its open state.
            for (CVodirImGUILayout* layout : CVodirImGUILayout::GetLayoutList())
                if (layout->IsAvailable(mDevice) &&
                    ImGui::MenuItem(layout->GetName(), nullptr, layout->IsOpen()))
                    layout->SetOpen(!layout->IsOpen());
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Options"))
        {
            // Writes straight into sBlockGameInput through its address.
            ImGui::MenuItem("Block game input", nullptr, &sBlockGameInput);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Help"))
        {
            // Choosing this entry does nothing; hovering it shows the user guide in a tooltip.
            ImGui::MenuItem("User Guide", nullptr, false);
            if (ImGui::IsItemHovered())
            {
                ImGui::BeginTooltip();
                ImGui::ShowUserGuide();
                ImGui::EndTooltip();
            }
            ImGui::MenuItem("Metrics", nullptr, &mShowMetrics);
            ImGui::MenuItem("Style Editor", nullptr, &mShowStyleEditor);
            ImGui::EndMenu();
        }
        ImGui::EndMainMenuBar();
    }
    // Render finishes the frame's draw data, which RenderDrawLists turns into device draws.
    ImGui::Render();
    RenderDrawLists(ImGui::GetDrawData());
    mDrawDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds what RenderDrawLists needs. Buffers are made only once; the font texture, states, shaders
// and vertex array are made again on each call.
void Vodir3DImGUI::CreateDeviceObjects()
{
    StContext context(mContext);
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // The font atlas has one byte per pixel and is uploaded as a single-channel R8 texture of the
    // same size; negative sizes are clamped to 0.
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    Vodir3DTextureDesc font;
    font.type = Vodir3D::ResourceType::Texture2D;
    font.binding = Vodir3D::kBindShaderResource;
    font.width = uint32_t(std::max(width, 0));
    font.height = uint32_t(std::max(height, 0));
    font.depth = 1;
    font.sampleCount = 1;
    font.mipCount = 1;
    font.arraySize = 1;
    font.SetFormat(Vodir3D::Format::R8_UNORM);
    Vodir3DSubresourceDataDesc data;
    data.data = pixels;
    data.rowPitch =
        uint32_t(Vodir3DPixelFormat::CalculatePitchForFormat(Vodir3D::Format::R8_UNORM, font.width));
    data.slicePitch = data.rowPitch * font.height;
    // The old view is released before the texture it views is replaced.
    mFontView.reset();
    mFontTexture = mDevice.CreateTexture(font, {data}, false, "Vodir3D GUI font");
    // If texture creation fails, mFontView stays null.
    if (mFontTexture != nullptr)
    {
        Vodir3DResourceViewDesc view;
        view.count = 1;
        view.mipCount = 1;
        view.binding = Vodir3D::kBindShaderResource;
        view.type = Vodir3D::ResourceType::Texture2D;
        view.SetFormat(Vodir3D::Format::R8_UNORM);
        mFontView = mFontTexture->CreateResourceView(view);
    }

    Vodir3DBlendDesc blend;
    // Alpha blending on every render target: result = source * alpha + destination * (1 - alpha).
    for (Vodir3DRenderTargetBlendDesc& target : blend.renderTargets)
    {
        target.blendEnable = 1;
        target.sourceColor = target.sourceAlpha = Vodir3D::Blend::SourceAlpha;
        target.destinationColor = target.destinationAlpha = Vodir3D::Blend::OneMinusSourceAlpha;
        target.colorOp = target.alphaOp = Vodir3D::BlendOp::Add;
        target.writeMask = Vodir3D::kColorWriteAll;
    }
    mBlendState = mDevice.CreateBlendState(blend);
    Vodir3DDepthStencilDesc depth;
    depth.depthCompare = kCompareAlways;
    depth.frontFace.stencilCompare = depth.backFace.stencilCompare = kCompareAlways;
    mDepthStencilState = mDevice.CreateDepthStencilState(depth);
    Vodir3DRasterizerDesc rasterizer;
    rasterizer.fillMode = Vodir3D::FillMode::Solid;
    // Counterclockwise triangles count as front faces.
    rasterizer.frontCounterClockwise = 1;
    mRasterizerState = mDevice.CreateRasterizerState(rasterizer);
    Vodir3DSamplerDesc sampler;
    // Point filtering with clamped edges; the wide LOD range puts no limit on the single-mip font.
    sampler.minFilter = sampler.magFilter = sampler.mipFilter = Vodir3D::Filter::Point;
    sampler.addressU = sampler.addressV = sampler.addressW = Vodir3D::Address::Clamp;
    sampler.minLOD = -1000.0f;
    sampler.maxLOD = 1000.0f;
    sampler.maxAnisotropy = 1.0f;
    mSampler = mDevice.CreateSamplerState(sampler);

    CreateShaders();

    // Guarded so a later call keeps the existing buffers and their ring offsets.
    if (mVertexBuffer == nullptr)
    {
        // Capacities stay 0: the first frame with geometry makes buffers of its own size.
        mVertexBuffer = MakeBuffer(mDevice, kInitialBufferBytes, 0, 0, "K3DGUIVertexBuffer");
        mIndexBuffer =
            MakeBuffer(mDevice, kInitialBufferBytes, Vodir3D::kBindIndexBuffer, 0, "K3DGUIIndexBuffer");
        // 64 bytes hold the 4x4 float projection RenderDrawLists writes.
        mConstantBuffer = MakeBuffer(mDevice, 64, Vodir3D::kBindConstantBuffer, 5, "K3DGUIConstantBuffer");
    }
    // Attribute 0 is read as four floats at offset 0, and attribute 1 as four normalized bytes at
    // offset 16.
    Vodir3DVertexInputDesc elements[2];
    elements[0].attributeLocation = 0;
    elements[0].format = uint16_t(Vodir3D::Format::R32G32B32A32_FLOAT);
    elements[1].attributeLocation = 1;
    elements[1].format = uint16_t(Vodir3D::Format::R8G8B8A8_UNORM);
    elements[1].offset = 16;
    mVertexArray = mDevice.CreateVertexArray(elements, 2, nullptr, nullptr, 1);
    // The index buffer is attached here and again whenever RenderDrawLists replaces it.
    if (mVertexArray != nullptr && mIndexBuffer != nullptr)
        mVertexArray->SetElementArrayBinding(*mIndexBuffer);
}

// Sets the GUI's states and projection, packs every draw list's vertices and indices into one
// region of each buffer, then issues one indexed draw per command at its place in that region.
void Vodir3DImGUI::RenderDrawLists(ImDrawData* drawData)
{
    if (drawData == nullptr)
        return;
    // Pixel size of the target: 1280x720 points at scale 2 gives 2560x1440. Anything under one
    // pixel draws nothing.
    const int width = int(drawData->DisplaySize.x * drawData->FramebufferScale.x);
    const int height = int(drawData->DisplaySize.y * drawData->FramebufferScale.y);
    if (width < 1 || height < 1)
        return;
    // If any device object is missing, nothing is drawn this frame.
    if (mVertexArray == nullptr || mVertexBuffer == nullptr || mIndexBuffer == nullptr ||
        mConstantBuffer == nullptr)
        return;
    drawData->ScaleClipRects(drawData->FramebufferScale); // no scissoring is applied

    // Built before any binding changes, so every return below restores them.
    StGUIBindings restore(mDevice);
    mDevice.SetBlendState(mBlendState.get());
    mDevice.SetDepthStencilState(mDepthStencilState.get(), 0, 0.0f, 1.0f);
    mDevice.SetRasterizerState(mRasterizerState.get());
    const NSizeT<float> back = mDevice.GetBackBufferSize();
    // The viewport covers the whole back buffer.
    const Vodir3D::Viewport viewport{0.0f, 0.0f, back.width, back.height, 0.0f, 1.0f};
    mDevice.SetViewports(1, &viewport);
    mDevice.SetPrimitiveType(Vodir3D::Primitive::TriangleList, 0);

    // The projection spans the display in points times PointScale. 1280 points at scale 2 gives lx
    // = 1280 * 1 = 1280, so x = 0 maps to -1 and x = 1280 to +1; y is flipped, so 0 is the top.
    const float lx = drawData->DisplaySize.x * PointScale(drawData->FramebufferScale.x);
    const float ly = drawData->DisplaySize.y * PointScale(drawData->FramebufferScale.y);
    const float projection[16] = {2.0f / lx, 0, 0, 0, 0, -2.0f / ly, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    // The copy in mLastProjection is kept whether or not the map below succeeds.
    std::memcpy(mLastProjection, projection, sizeof(projection));
    if (void* constants = mConstantBuffer->Map(Vodir3D::kBufferMapWriteDiscard, 0, 64))
    {
        std::memcpy(constants, projection, sizeof(projection));
        mConstantBuffer->Unmap();
    }
    mDevice.SetShaderStageConstantBuffer(Vodir3D::ShaderType::Vertex, 1, mConstantBuffer.get(), 0, 64);

    // Negative totals count as 0.
    const uint64_t vertexBytes = uint64_t(std::max(drawData->TotalVtxCount, 0)) * kVertexStride;
    const uint64_t indexBytes = uint64_t(std::max(drawData->TotalIdxCount, 0)) * sizeof(ImDrawIdx);
    // Buffers only grow, to exactly this frame's size, and a new buffer starts its ring at 0.
    if (mVertexCapacity < vertexBytes)
    {
        mVertexBuffer = MakeBuffer(mDevice, vertexBytes, 0, 0, "K3DGUIVertexBuffer");
        mVertexCapacity = mVertexBuffer != nullptr ? vertexBytes : 0;
        mVertexWriteOffset = 0;
    }
    if (mIndexCapacity < indexBytes)
    {
        mIndexBuffer = MakeBuffer(mDevice, indexBytes, Vodir3D::kBindIndexBuffer, 0, "K3DGUIIndexBuffer");
        mIndexCapacity = mIndexBuffer != nullptr ? indexBytes : 0;
        mIndexWriteOffset = 0;
        if (mIndexBuffer != nullptr)
            mVertexArray->SetElementArrayBinding(*mIndexBuffer);
    }
    // If growing failed, capacities stay 0 and nothing is drawn; the next frame tries to grow
    // again.
    if (mVertexBuffer == nullptr || mIndexBuffer == nullptr)
        return;

    // Ring use: write after the last frame's data while it fits, else start over with a discard.
    auto map = [](Vodir3DBuffer& buffer, uint64_t capacity, uint64_t& offset, uint64_t need, bool& discard)
    {
        // Example: capacity 1000, offset 800, need 300 leaves 200 bytes, so the map discards and
        // writes at 0. With need 150 it writes at 800 without overwriting earlier data.
        discard = capacity - offset < need;
        if (discard)
            offset = 0;
        return static_cast<uint8_t*>(buffer.Map(
            discard ? Vodir3D::kBufferMapWriteDiscard : Vodir3D::kBufferMapWriteNoOverwrite, offset, need));
    };
    bool vertexDiscard = false;
    bool indexDiscard = false;
    // An empty side maps nothing and keeps its offset.
    uint8_t* vertexOut = vertexBytes != 0 ? map(*mVertexBuffer, mVertexCapacity, mVertexWriteOffset,
                                                vertexBytes, vertexDiscard)
                                          : nullptr;
    uint8_t* indexOut = indexBytes != 0
                            ? map(*mIndexBuffer, mIndexCapacity, mIndexWriteOffset, indexBytes, indexDiscard)
                            : nullptr;
    // Read after map, which may have reset the offsets to 0.
    const uint64_t vertexStart = mVertexWriteOffset;
    const uint64_t indexStart = mIndexWriteOffset;
    mLastVertexStart = vertexStart;
    mLastVertexDiscard = vertexDiscard;

    // Binds the vertex buffer at a byte offset, so vertex 0 of a draw is the vertex at that
    // offset.
    auto bindVertices = [this](uint64_t offset)
    {
        Vodir3DBuffer* buffers[1] = {mVertexBuffer.get()};
        const unsigned long offsets[1] = {static_cast<unsigned long>(offset)};
        const unsigned strides[1] = {kVertexStride};
        mVertexArray->SetSlotBindings(1, buffers, offsets, strides, false);
    };
    bindVertices(vertexStart);
    mDevice.SetVertexArray(mVertexArray.get());
    // The next frame's data goes after this frame's.
    mVertexWriteOffset += vertexBytes;
    mIndexWriteOffset += indexBytes;

    // Copying and drawing go ahead only if every non-empty side mapped.
    const bool mapped =
        (vertexBytes == 0 || vertexOut != nullptr) && (indexBytes == 0 || indexOut != nullptr);
    // Lists are packed back to back in list order, matching the running counts the draw loop uses.
    for (int n = 0; n < drawData->CmdListsCount && mapped; ++n)
    {
        const ImDrawList* list = drawData->CmdLists[n];
        const size_t vertices = size_t(list->VtxBuffer.Size) * kVertexStride;
        const size_t indices = size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx);
        if (vertices != 0)
            std::memcpy(vertexOut, list->VtxBuffer.Data, vertices);
        if (indices != 0)
            std::memcpy(indexOut, list->IdxBuffer.Data, indices);
        vertexOut += vertices;
        indexOut += indices;
    }
    if (vertexOut != nullptr)
        mVertexBuffer->Unmap();
    if (indexOut != nullptr)
        mIndexBuffer->Unmap();
    if (!mapped)
        return;

    // When capability bit 23 is set, each list's vertices are reached through a base-vertex
    // argument. Otherwise the vertex buffer is rebound at each list's start.
    const bool baseVertex = mDevice.GetCapBits()[23];
    uint64_t indicesDone = 0;
    uint64_t verticesDone = 0;
    for (int n = 0; n < drawData->CmdListsCount; ++n)
    {
        const ImDrawList* list = drawData->CmdLists[n];
        for (const ImDrawCmd& command : list->CmdBuffer)
        {
            // A command with its own texture uses mColorFragmentShader and that texture as a
            // resource view. A null texture means the font atlas with mAlphaFragmentShader.
            Vodir3DShader* shaders[Vodir3D::kRenderStageCount] = {};
            shaders[unsigned(Vodir3D::ShaderType::Vertex)] = mVertexShader.get();
            shaders[unsigned(Vodir3D::ShaderType::Pixel)] =
                command.TextureId != nullptr ? mColorFragmentShader.get() : mAlphaFragmentShader.get();
            mDevice.SetRenderPipelineShaders(shaders);
            auto* view = command.TextureId != nullptr ? static_cast<Vodir3DResourceView*>(command.TextureId)
                                                      : mFontView.get();
            mDevice.SetShaderStageResource(Vodir3D::ShaderType::Pixel, 0, view);
            mDevice.SetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0, mSampler.get());
            mDevice.PrepareForOverlayDraw();
            // Callback commands draw nothing here, and the reset-render-state marker is skipped
            // rather than called.
            if (command.UserCallback != nullptr)
            {
                if (command.UserCallback != ImDrawCallback_ResetRenderState)
                    command.UserCallback(list, &command);
            }
            else
                mDevice.DrawIndexedPrimitivesForOverlay(
                    command.ElemCount, Vodir3D::Index::UInt16,
                    static_cast<unsigned long>(indexStart + 2 * indicesDone),
                    baseVertex ? int(verticesDone) : 0);
            // Every command adds to the count, callbacks included, so later commands stay aligned.
            // The byte offset is 2 per UInt16 index: indexStart 400 after 100 indices gives 600.
            indicesDone += command.ElemCount;
        }
        verticesDone += uint64_t(list->VtxBuffer.Size);
        // Rebinding at vertexStart plus the bytes of all earlier lists puts index 0 of the next
        // list on that list's own first vertex.
        if (!baseVertex && drawData->CmdListsCount >= 2)
            bindVertices(vertexStart + kVertexStride * verticesDone);
    }
}

// Codes outside 0 to 511 are dropped so ApplyInput's indexing stays in range.
void Vodir3DImGUI::QueueKey(int key, bool down)
{
    if (key < 0 || key >= 512)
        return;
    std::lock_guard<std::mutex> lock(mInputLock);
    mPending.keys.emplace_back(key, down);
}

// Keys are queued only while focused, and every handler here returns kNotHandled. Codes 102 and 32
// are queued as 42, the code kKeyMap gives ImGuiKey_Enter.
NStatus Vodir3DImGUI::DoEventKeyDown(CVodirEvent& event)
{
    if (mFocused)
    {
        int key = int(event.GetKeyCode());
        if (key == 102 || key == 32)
            key = 42;
        QueueKey(key, true);
    }
    return kNotHandled;
}

// Folds codes the same way as DoEventKeyDown, so a release matches its press.
NStatus Vodir3DImGUI::DoEventKeyUp(CVodirEvent& event)
{
    if (mFocused)
    {
        int key = int(event.GetKeyCode());
        if (key == 102 || key == 32)
            key = 42;
        QueueKey(key, false);
    }
    return kNotHandled;
}

// The whole modifier value is queued; ApplyInput expands it through kModifierKeys.
NStatus Vodir3DImGUI::DoEventKeyModifiersChanged(CVodirEvent& event)
{
    if (mFocused)
    {
        std::lock_guard<std::mutex> lock(mInputLock);
        mPending.modifierValues.push_back(event.GetKeyModifiers());
    }
    return kNotHandled;
}

// Sets each button whose bit 0 to 4 is set in the event's mask and ignores higher bits. State 1 is
// pressed and 2 is released, as NewFrame reads them.
NStatus Vodir3DImGUI::MouseButtons(CVodirEvent& event, uint8_t state)
{
    if (mFocused)
    {
        const uint32_t mask = event.GetMouseButton();
        std::lock_guard<std::mutex> lock(mInputLock);
        for (unsigned i = 0; i < 5; ++i)
            if ((mask & (1u << i)) != 0)
                mMouseButtonState[i] = state;
    }
    return kNotHandled;
}

NStatus Vodir3DImGUI::DoEventMouseDown(CVodirEvent& event)
{
    return MouseButtons(event, 1);
}

NStatus Vodir3DImGUI::DoEventMouseUp(CVodirEvent& event)
{
    return MouseButtons(event, 2);
}

// Runs even when unfocused, then -FLT_MAX is queued. Otherwise the location is scaled by
// PointScale of the last frame's scale: at 1.5, x = 100 becomes 75.
NStatus Vodir3DImGUI::DoEventMouseMoved(CVodirEvent& event)
{
    CVodirWindow* window = mDevice.GetWindow();
    std::lock_guard<std::mutex> lock(mInputLock);
    mPending.hasMousePosition = true;
    if (window != nullptr && window->IsActive() && mFocused)
    {
        const NPointT<float> location = event.GetMouseLocation(window);
        mPending.mousePosition = NPointT<float>(location.x * PointScale(mFrameBufferScale.width),
                                                location.y * PointScale(mFrameBufferScale.height));
    }
    else
        mPending.mousePosition = NPointT<float>(-FLT_MAX, -FLT_MAX);
    return kNotHandled;
}

// A drag is handled as a move; button state comes only from down and up events.
NStatus Vodir3DImGUI::DoEventMouseDragged(CVodirEvent& event)
{
    return DoEventMouseMoved(event);
}

// Vertical scroll adds up until NewFrame hands over the total; horizontal scroll is not used.
NStatus Vodir3DImGUI::DoEventMouseScrolled(CVodirEvent& event)
{
    if (mFocused)
    {
        std::lock_guard<std::mutex> lock(mInputLock);
        mWheelDelta += event.GetMouseScroll().y;
    }
    return kNotHandled;
}

// Only the first code point of the text is kept, and only when it lies between 1 and 0xFFFF.
NStatus Vodir3DImGUI::DoEventTextInput(CVodirEvent& event)
{
    if (mFocused)
    {
        const NString text = event.GetText();
        const std::u32string code = text.GetUTF32();
        if (!code.empty() && code[0] >= 1 && code[0] <= 0xFFFF)
        {
            std::lock_guard<std::mutex> lock(mInputLock);
            mPending.characters.push_back(unsigned(code[0]));
        }
    }
    return kNotHandled;
}

// A beginning two-touch press toggles focus. The gesture is then split into simple events at the
// current mouse position; each mouse event moves the system mouse first, and every event goes
// through ProcessEvent. The result is the last event's status, or kNotHandled when there are none.
NStatus Vodir3DImGUI::DoEventGesture(CVodirEvent& event)
{
    if (event.IsKind(kKEventGesturePress) && event.GetGestureStatus() == kKGestureBegan &&
        event.GetGestureTouches() == 2)
        SetFocused(!mFocused);
    NStatus result = kNotHandled;
    for (CVodirEvent& simple : CVodirGestureRecogniser::DecomposeGesture(event, CVodirMouse::GetPosition()))
    {
        if (simple.IsClass(kKEventClassMouse))
            CVodirMouse::SetPosition(simple.GetMouseLocation());
        result = ProcessEvent(simple);
    }
    return result;
}

// The static string keeps the returned pointer valid until the next call.
const char* Vodir3DImGUI::GetClipboardText(void*)
{
    static std::string sClipboard;
    sClipboard = CVodirClipboard::Get().GetString().GetUTF8();
    return sClipboard.c_str();
}

// A null text from the library is stored as an empty string.
void Vodir3DImGUI::SetClipboardText(void*, const char* text)
{
    CVodirClipboard::Get().SetString(NString(text != nullptr ? text : ""));
}
