#pragma once

#include "Forward.h"
#include "UserInterface/CVodirImGUILayout.h"

#include <cstdint>
#include <string>
#include <vector>

struct ImVec2;
struct ImVec4;

namespace K3DProfiler
{
struct PublishedData;
}

// The debug GUI's "Profiler" window: API, GPU, build and resolution, frame rate and times with graphs, CPU
// and GPU use, process memory, the warmer's progress and the 3D layer's memory items. Compact while unfocused
// and the profiler asks for it; focused, it gains a menu bar and graph controls.
class Vodir3DGUIProfilerLayout : public CVodirImGUILayout
{
  public:
    enum GraphType : int32_t
    {
        kGraphLines = 0,
        kGraphHistogram = 1,
    };

    // Makes the one window of the process on the first call.
    static void Register();
    static Vodir3DGUIProfilerLayout* Get();

    const char* GetName() const override { return "Profiler"; }
    bool IsAvailable(const Vodir3DDevice& device) const override;
    void Draw(Vodir3DDevice& device, bool focused) override;

    // The frame rate the graphs are scaled to: the device's cap, else 30 + 30 x the chosen target.
    int GetFPSTarget(const Vodir3DDevice& device) const;
    // The texts of the last Draw, one per line or widget label, for tests.
    const std::vector<std::string>& GetLastLines() const { return mLines; }
    // The frame-time graph's scale of the last Draw (maximum, and the reference line; 0 without one).
    float GetLastFrameTimeScale() const { return mFrameTimeScale; }
    float GetLastFrameTimeReference() const { return mFrameTimeReference; }

    static void DrawMemory(const K3DProfiler::PublishedData& data, std::vector<std::string>* lines = nullptr);
    static void DrawWarmer(const K3DProfiler::PublishedData& data, std::vector<std::string>* lines = nullptr);

  private:
    Vodir3DGUIProfilerLayout();
    void Text(const char* format, ...);

    bool mBasicInfoOpen = true;
    bool mPerformanceOpen = true;
    bool mSystemMemoryOpen = false;
    bool mCPUUsageOpen = true;
    bool mGPUUsageOpen = true;
    bool mWarmerOpen = true;
    bool mAPIMemoryOpen = false;
    int32_t mGraphType = kGraphLines;
    int32_t mFPSTargetIndex = 1;
    std::vector<std::string> mLines;
    float mFrameTimeScale = 0.0f;
    float mFrameTimeReference = 0.0f;
    bool mSized = false;
};

// The library's plot for several series in one frame (kind 0 lines, 1 histogram). A scale given as FLT_MAX is
// taken from the data; `reference` draws a white line in lines mode.
void PlotMultiEx(int kind, const char* label, int seriesCount, const char* const* names,
                 const ImVec4* colours, float (*getter)(const void* data, int series, int index),
                 const void* data, int valueCount, float scaleMin, float scaleMax, ImVec2 size,
                 float reference);
