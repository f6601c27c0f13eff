#pragma once

#include "Events/CVodirEventHandler.h"
#include "Forward.h"
#include "NGeometry.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct ImDrawData;
struct ImGuiContext;

// The debug GUI a device draws inside its swap: registered tool windows, a main menu bar, the library's
// metrics window and style editor, rendered from the library's draw lists through the device's overlay draw
// path. The backend supplies the three shaders (CreateShaders).
//
// Input is seen as one more event handler of the window and never consumed. Handlers run on the main thread
// and only queue what they saw (under a lock); NewFrame, on the presenting thread, hands it to the library.
class Vodir3DImGUI : public CVodirEventHandler
{
  public:
    static constexpr unsigned kVertexStride = 20;
    static constexpr unsigned kInitialBufferBytes = 4096;

    // Tells the emulation's window input and controller paths to drop game input; toggled from the menu.
    static bool sBlockGameInput;

    explicit Vodir3DImGUI(Vodir3DDevice& device);
    ~Vodir3DImGUI() override;

    // Once, before the first GUI frame: the window's event handler, the library's files, key map and
    // clipboard.
    virtual void Init();
    void SetVisible(bool visible);
    bool IsVisible() const { return mVisible; }
    // Nothing while hidden with no window drawn when hidden, or when unchanged; the cursor override switches
    // on the main thread.
    void SetFocused(bool focused);
    bool IsFocused() const { return mFocused; }
    void SetMenuBarEnabled(bool enabled) { mMenuBarEnabled = enabled; }
    // Whether the GUI needs a frame.
    virtual bool IsUsed() const;
    virtual void NewFrame();
    // Draws the windows and renders the library's draw data.
    virtual void Draw();
    void RenderDrawLists(ImDrawData* drawData);
    void CreateDeviceObjects();

    NStatus DoEventKeyDown(CVodirEvent& event) override;
    NStatus DoEventKeyUp(CVodirEvent& event) override;
    NStatus DoEventKeyModifiersChanged(CVodirEvent& event) override;
    NStatus DoEventMouseDown(CVodirEvent& event) override;
    NStatus DoEventMouseUp(CVodirEvent& event) override;
    NStatus DoEventMouseMoved(CVodirEvent& event) override;
    NStatus DoEventMouseDragged(CVodirEvent& event) override;
    NStatus DoEventMouseScrolled(CVodirEvent& event) override;
    NStatus DoEventTextInput(CVodirEvent& event) override;
    NStatus DoEventGesture(CVodirEvent& event) override;

    virtual bool CreateShaders() = 0;

    static const char* GetClipboardText(void* user);
    static void SetClipboardText(void* user, const char* text);

    Vodir3DDevice& GetDevice() const { return mDevice; }
    ImGuiContext* GetContext() const { return mContext; }
    double GetDrawDuration() const { return mDrawDuration; }
    // scale / max(round(scale), 1): the factor from GUI points to pixels for a frame-buffer scale.
    static float PointScale(float scale);
    // The per-axis factor from GUI points to back-buffer pixels of the last frame: scale / max(round(scale),
    // 1).
    NSizeT<float> GetPointScale() const;
    Vodir3DBuffer* GetVertexBuffer() const { return mVertexBuffer.get(); }
    Vodir3DBuffer* GetIndexBuffer() const { return mIndexBuffer.get(); }
    uint64_t GetVertexCapacity() const { return mVertexCapacity; }
    uint64_t GetVertexWriteOffset() const { return mVertexWriteOffset; }
    uint64_t GetIndexWriteOffset() const { return mIndexWriteOffset; }
    // The vertex and index byte offsets the last rendered frame started at, and whether they were mapped with
    // discard.
    uint64_t GetLastVertexStart() const { return mLastVertexStart; }
    bool GetLastVertexDiscard() const { return mLastVertexDiscard; }
    const float (&GetLastProjection() const)[16] { return mLastProjection; }
    // Null until the backend made its shaders.
    const Vodir3DShader* GetVertexShader() const { return mVertexShader.get(); }
    double GetLastTimeStep() const { return mLastTimeStep; }

  protected:
    Vodir3DDevice& mDevice;
    std::unique_ptr<Vodir3DShader> mVertexShader;
    std::unique_ptr<Vodir3DShader> mAlphaFragmentShader;
    std::unique_ptr<Vodir3DShader> mColorFragmentShader;

  private:
    // Input seen by the handlers, applied by the next NewFrame.
    struct PendingInput
    {
        std::vector<std::pair<int, bool>> keys; // key index and down, in order
        std::vector<unsigned> modifierValues;   // each a whole modifier value, in order
        std::vector<unsigned> characters;
        bool hasMousePosition = false;
        NPointT<float> mousePosition;
    };

    void QueueKey(int key, bool down);
    void ApplyInput();
    NStatus MouseButtons(CVodirEvent& event, uint8_t state);

    ImGuiContext* mContext = nullptr;
    bool mVisible = false;
    bool mFocused = false;
    bool mMenuBarEnabled = true;
    uint32_t mCursorOverrideSlot;
    double mLastFrameTime = 0.0;
    uint8_t mMouseButtonState[5] = {};
    float mWheelDelta = 0.0f;
    double mDrawDuration = 0.0;
    std::unique_ptr<Vodir3DBlendState> mBlendState;
    std::unique_ptr<Vodir3DDepthStencilState> mDepthStencilState;
    std::unique_ptr<Vodir3DRasterizerState> mRasterizerState;
    std::unique_ptr<Vodir3DSamplerState> mSampler;
    std::unique_ptr<Vodir3DTexture> mFontTexture;
    std::unique_ptr<Vodir3DResourceView> mFontView;
    std::unique_ptr<Vodir3DVertexArray> mVertexArray;
    std::unique_ptr<Vodir3DBuffer> mIndexBuffer;
    uint64_t mIndexCapacity = 0;
    uint64_t mIndexWriteOffset = 0;
    std::unique_ptr<Vodir3DBuffer> mVertexBuffer;
    uint64_t mVertexCapacity = 0;
    uint64_t mVertexWriteOffset = 0;
    std::unique_ptr<Vodir3DBuffer> mConstantBuffer;
    bool mShowMetrics = false;
    bool mShowStyleEditor = false;

    std::mutex mInputLock;
    PendingInput mPending;
    bool mKeysDown[512] = {};
    NPointT<float> mMousePosition;
    NSizeT<float> mFrameBufferScale{1.0f, 1.0f};
    uint64_t mLastVertexStart = 0;
    bool mLastVertexDiscard = false;
    float mLastProjection[16] = {};
    double mLastTimeStep = 0.0;
    bool mFrameStarted = false;
};
