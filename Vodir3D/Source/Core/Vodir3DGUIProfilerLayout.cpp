/*
 * Draws the profiler overlay with Dear ImGui from a device's profiler data: basic info, frame rate
 * and frame-time graphs, CPU and GPU usage bars, memory, warmer progress and graphics-API items,
 * each under a collapsible header. A single lazily created layout object keeps the graph type, the
 * FPS target choice and the header states. The graph switches are file-wide flags, toggled from
 * checkboxes in several sections. Text, Line and the progress-bar labels record what they draw, so
 * after Draw mLines holds that frame's recorded text. Multi-series graphs go through PlotMultiEx,
 * which reads values through a getter over a Series of up to two value arrays.
 */
#include "Core/Vodir3DGUIProfilerLayout.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DImGUI.h"
#include "Device/Vodir3DProfiler.h"
#include "Warmer/Vodir3DWarmerUtilities.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

namespace
{
// Graph switches, shared by every window.
bool sGraphFPS = false;
bool sGraphFrameTime = true;
bool sGraphGPUFrameTime = true;
bool sGraphShaderCompilations = false;
bool sGraphGPUKernel = false;
bool sGraphGPUMemory = false;
bool sGraphCPU = false;

// Series colours for PlotMultiEx; the hovered step is drawn in the inverse colour.
const ImVec4 kKernelColour(1.0f, 0.0f, 0.0f, 1.0f);
const ImVec4 kMemoryColour(0.0f, 1.0f, 0.0f, 1.0f);
const ImVec4 kFrameTimeColour(1.0f, 1.0f, 0.0f, 1.0f);
const ImVec4 kGPUFrameTimeColour(1.0f, 0.588f, 0.0f, 1.0f);
// Binary units: 2^30 and 2^40 bytes.
constexpr double kGiB = 1073741824.0;
constexpr double kTiB = 1099511627776.0;

// Output longer than 511 characters is cut short by vsnprintf.
std::string Format(const char* format, va_list args)
{
    char buffer[512];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    return buffer;
}

// Draws one line of text and also records it when lines is not null, so callers can pass null to
// draw without recording.
void Line(std::vector<std::string>* lines, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    ImGui::TextUnformatted(text.c_str());
    if (lines != nullptr)
        lines->push_back(text);
}

// Floats equal within 15 units in the last place.
bool AlmostEqual(float a, float b)
{
    if (a == b)
        return true;
    // Epsilon is scaled by the larger magnitude. Near 1920 one unit is about 0.00023, so
    // differences up to about 0.0034 count as equal.
    const float ulp = std::max(std::abs(a), std::abs(b)) * std::numeric_limits<float>::epsilon();
    return std::abs(a - b) <= 15.0f * ulp;
}

// Up to two value arrays passed to PlotMultiEx as opaque data; unused slots stay null.
struct Series
{
    const float* values[2] = {};
};

// Getter for PlotMultiEx, returning entry index of array series; callers keep series below the
// number of arrays filled.
float SeriesValue(const void* data, int series, int index)
{
    return static_cast<const Series*>(data)->values[series][index];
}

// Draws a full-width bar shaded from green at 0 to red at 1; fractions outside that range are
// clamped first.
void Bar(float fraction, const char* label)
{
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, ImVec4(fraction, 1.0f - fraction, 0.0f, 1.0f));
    ImGui::ProgressBar(fraction, ImVec2(-1.0f, 0.0f), label);
    ImGui::PopStyleColor();
}
} // namespace

Vodir3DGUIProfilerLayout::Vodir3DGUIProfilerLayout()
{
    mIsOpen = true;
    mShowWhenHidden = false;
}

// Only forces creation of the single instance.
void Vodir3DGUIProfilerLayout::Register()
{
    Get();
}

Vodir3DGUIProfilerLayout* Vodir3DGUIProfilerLayout::Get()
{
    // Created on the first call and kept from then on; every later call returns the same object.
    static Vodir3DGUIProfilerLayout* sLayout = new Vodir3DGUIProfilerLayout();
    return sLayout;
}

// The layout can draw only when the device has a profiler.
bool Vodir3DGUIProfilerLayout::IsAvailable(const Vodir3DDevice& device) const
{
    return device.GetProfiler() != nullptr;
}

int Vodir3DGUIProfilerLayout::GetFPSTarget(const Vodir3DDevice& device) const
{
    const int cap = int(device.GetConfig().Get<K3DConfig::Core::MaxFramesPerSecond>());
    // A configured frame-rate cap wins. Otherwise combo index 0 to 3 gives 30, 60, 90 or 120, so
    // index 2 gives 90.
    return cap > 0 ? cap : 30 + 30 * mFPSTargetIndex;
}

// Draws formatted text and always records it in mLines.
void Vodir3DGUIProfilerLayout::Text(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    ImGui::TextUnformatted(text.c_str());
    mLines.push_back(text);
}

void Vodir3DGUIProfilerLayout::Draw(Vodir3DDevice& device, bool focused)
{
    Vodir3DProfiler* p = device.GetProfiler();
    if (p == nullptr)
        return;
    // Reset on every call, so mLines holds only this frame's text and the frame-time scale stays 0
    // unless the graph code runs.
    mLines.clear();
    mFrameTimeScale = mFrameTimeReference = 0.0f;
    // The compact layout applies only while the overlay lacks focus.
    const bool compact = p->GetCompactDisplay() && !focused;
    const ImVec2 position = focused ? ImVec2(1, 20) : compact ? ImVec2(24, 1) : ImVec2(1, 1);
    ImGui::SetNextWindowPos(position, ImGuiCond_Always);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings;
    // Only the focused window gets a menu bar; an unfocused one takes no input.
    if (focused)
        flags |= ImGuiWindowFlags_MenuBar;
    if (!focused)
        flags |= ImGuiWindowFlags_NoInputs;
    // Dear ImGui needs End even when Begin returns false.
    if (!ImGui::Begin("Profiler", &mIsOpen, flags))
    {
        ImGui::End();
        return;
    }
    if (!compact)
        Text("visible: lAlt-rShift-F3 input: rAlt-rShift-F3");
    if (focused && ImGui::BeginMenuBar())
    {
        if (ImGui::BeginMenu("Menu"))
        {
            // Each item shows the profiler's current setting and writes it back only when clicked.
            bool logging = p->GetLoggingEnabled();
            if (ImGui::MenuItem("Log frame times to disk", nullptr, &logging))
                p->SetLoggingEnabled(logging);
            bool memory = p->GetShowMemoryStats();
            if (ImGui::MenuItem("Enable memory stats", nullptr, &memory))
                p->SetShowMemoryStats(memory);
            bool cpu = p->GetTrackCPUStats();
            if (ImGui::MenuItem("Enable CPU stats", nullptr, &cpu))
                p->SetTrackCPUStats(cpu);
            bool gpu = p->GetTrackGPUStats();
            if (ImGui::MenuItem("Enable GPU stats", nullptr, &gpu))
                p->SetTrackGPUStats(gpu);
            ImGui::EndMenu();
        }
        ImGui::EndMenuBar();
    }

    if (ImGui::CollapsingHeader("Basic info", mBasicInfoOpen ? ImGuiTreeNodeFlags_DefaultOpen : 0))
    {
        if (compact)
            Text("API: %s (%s)", p->apiLabel.c_str(), p->gpuName.c_str());
        else
        {
            Text("GPU: %s", p->gpuName.c_str());
            Text("API: %s", p->apiLabel.c_str());
        }
        Text("Build: %s", p->appVersion.c_str());
        const NSizeT<float> fb = p->frameBufferSize;
        const NSizeT<float> bb = p->backBufferSize;
        // A single size is shown when the frame buffer and back buffer match in each dimension or
        // in area, as 1920x1080 does against 1080x1920; otherwise both sizes are shown.
        if ((AlmostEqual(fb.width, bb.width) && AlmostEqual(fb.height, bb.height)) ||
            AlmostEqual(fb.width * fb.height, bb.width * bb.height))
            Text("Resolution: %dx%d", int(fb.width), int(fb.height));
        else
            Text("Resolution: %dx%d (Window: %dx%d)", int(fb.width), int(fb.height), int(bb.width),
                 int(bb.height));
    }

    if (ImGui::CollapsingHeader("Performance", mPerformanceOpen ? ImGuiTreeNodeFlags_DefaultOpen : 0))
    {
        if (!compact)
        {
            const Vodir3DImGUI* gui = device.GetGUI();
            // The durations are multiplied by 1000 to print as milliseconds.
            Text("Overhead: profiler %.3f ms, GUI %.3f ms", p->profilerDuration * 1000.0,
                 gui != nullptr ? gui->GetDrawDuration() * 1000.0 : 0.0);
        }
        const unsigned n = p->frameCount;
        // Rates and graphs need at least one recorded frame.
        if (n != 0)
        {
            if (focused)
            {
                // Checkboxes for the graph switches, shown only when focused; the ## labels hide
                // their text while keeping their IDs distinct.
                const std::pair<const char*, bool*> boxes[] = {
                    {"##graphFPS", &sGraphFPS},
                    {"##graphFrametimes", &sGraphFrameTime},
                    {"##graphGPUFrametimes", &sGraphGPUFrameTime},
                    {"##graphShaderCompilations", &sGraphShaderCompilations}};
                const char* tips[] = {"Draw FPS graph", "Draw frametime graph", "Draw GPU frametime graph",
                                      "Draw shader compilations graph"};
                for (unsigned i = 0; i < 4; ++i)
                {
                    if (i != 0)
                        ImGui::SameLine();
                    ImGui::Checkbox(boxes[i].first, boxes[i].second);
                    if (ImGui::IsItemHovered())
                        ImGui::SetTooltip("%s", tips[i]);
                }
            }
            const float f = K3DProfiler::PublishedData::Newest(p->fps, p->fpsWrite, p->fpsCount);
            const float g = K3DProfiler::PublishedData::Newest(p->gpuFrameTimes, p->frameWrite, n);
            // Zero FPS gives an infinite frame time instead of a division by zero.
            const double frameMs = f == 0.0f ? std::numeric_limits<double>::infinity() : 1000.0 / double(f);
            // The GPU time is left out when its newest value is 0.
            if (g != 0.0f)
                Text("%.1f FPS / %.3f ms (GPU: %.3f ms)", double(f), frameMs, double(g));
            else
                Text("%.1f FPS / %.3f ms", double(f), frameMs);
            Text("Min/Max FPS: %.2f / %.2f FPS", double(p->minFPS), double(p->maxFPS));
            // Shown only after a pipeline wait; its age is the newest frame end minus the time of
            // the last wait.
            if (p->lastPipelineWaits != 0)
                Text("Pipeline waits: %u, %.1f seconds ago", p->lastPipelineWaits,
                     p->frameEndTime - p->lastPipelineWaitTime);
            ImGui::Separator();

            const int target = GetFPSTarget(device);
            // With a configured cap the target is fixed, so the combo is replaced by plain text.
            const bool capped = device.GetConfig().Get<K3DConfig::Core::MaxFramesPerSecond>() > 0;
            if (!focused)
                Text("FPS target: %d", target);
            else
            {
                ImGui::SetNextItemWidth(100.0f);
                ImGui::Combo("Graph type", &mGraphType, "Lines\0Histogram\0");
                ImGui::SameLine();
                if (capped)
                    Text("FPS target: %d", target);
                else
                    ImGui::Combo("FPS target", &mFPSTargetIndex, " 30\0 60\0 90\0 120\0");
            }

            const float height = compact ? 40.0f : 80.0f;
            const ImVec2 size(0.0f, height);
            const bool lines = mGraphType == kGraphLines;
            // Plots one series on a scale from 0 to high, as lines or as a histogram depending on
            // the chosen graph type.
            auto single = [&](const char* label, const float* values, unsigned count, float high)
            {
                if (lines)
                    ImGui::PlotLines(label, values, int(count), 0, nullptr, 0.0f, high, size);
                else
                    ImGui::PlotHistogram(label, values, int(count), 0, nullptr, 0.0f, high, size);
            };
            // The FPS graph tops out at the target frame rate.
            if (sGraphFPS && p->fpsCount != 0)
                single("FPS", K3DProfiler::PublishedData::Run(p->fps, p->fpsWrite, p->fpsCount), p->fpsCount,
                       float(target));
            {
                Series series;
                const char* names[2] = {};
                ImVec4 colours[2];
                int count = 0;
                if (sGraphFrameTime)
                {
                    series.values[count] = K3DProfiler::PublishedData::Run(p->frameTimes, p->frameWrite, n);
                    names[count] = "Frametime";
                    colours[count++] = kFrameTimeColour;
                }
                if (sGraphGPUFrameTime)
                {
                    series.values[count] =
                        K3DProfiler::PublishedData::Run(p->gpuFrameTimes, p->frameWrite, n);
                    names[count] = "GPU frametime";
                    colours[count++] = kGPUFrameTimeColour;
                }
                // Lines put the target frame time in the middle, with a reference line across it;
                // histograms put it at the top. At a target of 60, lines span 0 to 33.3 ms with
                // the line at 16.7, and histograms span 0 to 16.7.
                mFrameTimeScale = lines ? 2000.0f / float(target) : 1000.0f / float(target);
                mFrameTimeReference = lines ? 1000.0f / float(target) : 0.0f;
                // The frame-time graph is skipped when both of its series are off, though the
                // scale above is still set.
                if (count != 0)
                    PlotMultiEx(mGraphType, "Frametime", count, names, colours, &SeriesValue, &series, int(n),
                                0.0f, mFrameTimeScale, size, mFrameTimeReference);
            }
            if (sGraphGPUKernel || sGraphGPUMemory)
            {
                Series series;
                const char* names[2] = {};
                ImVec4 colours[2];
                int count = 0;
                if (sGraphGPUKernel)
                {
                    series.values[count] = K3DProfiler::PublishedData::Run(p->gpuKernel, p->frameWrite, n);
                    names[count] = "Kernel";
                    colours[count++] = kKernelColour;
                }
                if (sGraphGPUMemory)
                {
                    series.values[count] = K3DProfiler::PublishedData::Run(p->gpuMemory, p->frameWrite, n);
                    names[count] = "Memory R/W";
                    colours[count++] = kMemoryColour;
                }
                // The guard above ensures at least one series; both are percentages on a 0 to 100
                // scale.
                PlotMultiEx(mGraphType, "GPU usage", count, names, colours, &SeriesValue, &series, int(n),
                            0.0f, 100.0f, size, 0.0f);
            }
            // Shader compilations are scaled to a top of 20; CPU usage is scaled from 0 to 1 and
            // drawn only while CPU stats are valid.
            if (sGraphShaderCompilations)
                single("Shader compilations",
                       K3DProfiler::PublishedData::Run(p->shaderCompilations, p->frameWrite, n), n, 20.0f);
            if (p->cpuStatsValid && sGraphCPU)
                single("CPU usage", K3DProfiler::PublishedData::Run(p->cpuUsage, p->frameWrite, n), n, 1.0f);
        }
    }

    // These checkboxes switch the CPU, kernel and memory graphs of the Performance section.
    if (!compact)
    {
        const unsigned n = p->frameCount;
        if (p->cpuStatsValid &&
            ImGui::CollapsingHeader("CPU usage", mCPUUsageOpen ? ImGuiTreeNodeFlags_DefaultOpen : 0))
        {
            ImGui::Checkbox("##cpuUsage", &sGraphCPU);
            ImGui::SameLine();
            Bar(K3DProfiler::PublishedData::Newest(p->cpuUsage, p->frameWrite, n), nullptr);
        }
        if (p->gpuUsageValid &&
            ImGui::CollapsingHeader("GPU usage", mGPUUsageOpen ? ImGuiTreeNodeFlags_DefaultOpen : 0))
        {
            ImGui::Checkbox("##gpuKernel", &sGraphGPUKernel);
            ImGui::SameLine();
            // GPU values are percentages, divided by 100 to give the bar's 0 to 1 fraction; CPU
            // usage is passed as it is.
            Bar(K3DProfiler::PublishedData::Newest(p->gpuKernel, p->frameWrite, n) / 100.0f, nullptr);
            ImGui::SameLine();
            ImGui::TextUnformatted("Kernel");
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("Overall GPU kernel execution measured over sampled period of time");
            ImGui::Checkbox("##gpuMemory", &sGraphGPUMemory);
            ImGui::SameLine();
            Bar(K3DProfiler::PublishedData::Newest(p->gpuMemory, p->frameWrite, n) / 100.0f, nullptr);
            ImGui::SameLine();
            ImGui::TextUnformatted("Memory R/W");
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("Overall GPU device memory (global) read/write usage measured over sampled "
                                  "period of time");
        }
    }
    // Memory shows even in compact mode; warmer progress shows only outside it.
    if (p->GetShowMemoryStats() &&
        ImGui::CollapsingHeader("System Memory", mSystemMemoryOpen ? ImGuiTreeNodeFlags_DefaultOpen : 0))
        DrawMemory(*p, &mLines);
    if (!compact && p->warmerActive &&
        ImGui::CollapsingHeader("Warmer", mWarmerOpen ? ImGuiTreeNodeFlags_DefaultOpen : 0))
        DrawWarmer(*p, &mLines);
    // One line per published item, with its description as the tooltip.
    if (!p->GetPublishedItems().empty() &&
        ImGui::CollapsingHeader("GFX API memory usage", mAPIMemoryOpen ? ImGuiTreeNodeFlags_DefaultOpen : 0))
    {
        for (const CVodirProfilerItem_Base* item : p->GetPublishedItems())
        {
            Text("%s: %s", item->name, item->valueText);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", item->description);
        }
    }
    // A zero size makes Dear ImGui fit the content: on every frame in compact mode, otherwise only
    // on the first draw.
    if (compact || !mSized)
    {
        ImGui::SetWindowSize(ImVec2(0.0f, 0.0f));
        mSized = true;
    }
    ImGui::End();
}

void Vodir3DGUIProfilerLayout::DrawMemory(const K3DProfiler::PublishedData& data,
                                          std::vector<std::string>* lines)
{
    using Data = K3DProfiler::PublishedData;
    // Newest sample of each memory series.
    const double mapped = double(Data::Newest(data.virtualSize, data.memoryWrite, data.memoryCount));
    const double resident = double(Data::Newest(data.residentSize, data.memoryWrite, data.memoryCount));
    const double peak = double(Data::Newest(data.maxVirtualSize, data.memoryWrite, data.memoryCount));
    Line(lines, "Virtual Memory");
    ImGui::Separator();
    Line(lines, "     Mapped : %.3lf GiB", mapped / kGiB);
    Line(lines, "   Resident : %.3lf GiB", resident / kGiB);
    // A peak of 1 TiB or more switches units, so 2^41 bytes prints as 2.000 TiB.
    if (peak >= kTiB)
        Line(lines, "        Max : %.3lf TiB", peak / kTiB);
    else
        Line(lines, "        Max : %.3lf GiB", peak / kGiB);
    const uint64_t thunkMapped = Data::Newest(data.thunkMapped, data.memoryWrite, data.memoryCount);
    // The thunked section appears only when some thunked memory is mapped.
    if (thunkMapped != 0)
    {
        Line(lines, "");
        Line(lines, "Thunked Memory");
        ImGui::Separator();
        Line(lines, "     Mapped : %.3lf GiB", double(thunkMapped) / kGiB);
        Line(lines, "  Allocated : %.3lf GiB",
             double(Data::Newest(data.thunkAllocated, data.memoryWrite, data.memoryCount)) / kGiB);
        Line(lines, "  Available : %.3lf GiB",
             double(Data::Newest(data.thunkAvailable, data.memoryWrite, data.memoryCount)) / kGiB);
    }
}

void Vodir3DGUIProfilerLayout::DrawWarmer(const K3DProfiler::PublishedData& data,
                                          std::vector<std::string>* lines)
{
    const K3DWarmerActivity& a = data.warmerActivity;
    Line(lines, "Capturing");
    ImGui::Separator();
    Line(lines, "Captured : %d objects", int(a.captured));
    if (a.saving != 0)
        Line(lines, "  Saving : %d objects", int(a.saving));
    else
        Line(lines, "  Saving : Finished");
    // The saved counts appear when any one of them is non-zero.
    if (a.saved != 0 || a.updatedFilters != 0 || a.updatedTimes != 0)
        Line(lines, "   Saved : %d objects, %d filters, %d times", int(a.saved), int(a.updatedFilters),
             int(a.updatedTimes));
    else
        Line(lines, "   Saved : None");
    Line(lines, "     Tag : %s", a.tag.GetUTF8());
    const NString level = Vodir3DWarmerUtilities::GetLevel();
    if (!level.IsEmpty())
    {
        ImGui::SameLine();
        // A lower-cased copy lets "unknown" match in any case; a level containing it is drawn in
        // red.
        std::string lower = level.GetUTF8();
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        const bool unknown = lower.find("unknown") != std::string::npos;
        if (unknown)
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.0f, 0.0f, 1.0f));
        Line(lines, "(%s)", level.GetUTF8());
        if (unknown)
            ImGui::PopStyleColor();
    }
    Line(lines, "");
    Line(lines, "Preloading");
    ImGui::Separator();
    const ImVec4 barColour(0.05f, 0.15f, 0.4f, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, barColour);
    // Done only when there were requests and all of them have finished.
    const bool allDone = a.requests != 0 && a.finished >= a.requests;
    char label[64];
    Line(lines, "Requests :");
    ImGui::SameLine();
    if (a.requests == 0)
        std::snprintf(label, sizeof(label), "Pending");
    else if (allDone)
        std::snprintf(label, sizeof(label), "Finished");
    else
        std::snprintf(label, sizeof(label), "%d / %d", int(a.finished), int(a.requests));
    // The bar stays empty while pending and once finished; the label carries that state.
    ImGui::ProgressBar(a.requests == 0 || allDone ? 0.0f : float(a.finished) / float(a.requests),
                       ImVec2(-1, 0), label);
    // The labels are recorded by hand, since ProgressBar does not go through Line.
    if (lines != nullptr)
        lines->push_back(label);
    Line(lines, " Loading :");
    ImGui::SameLine();
    // Without a current total, the label falls back to the request state.
    if (a.currentTotal != 0)
        std::snprintf(label, sizeof(label), "%d / %d", int(a.currentLoaded), int(a.currentTotal));
    else
        std::snprintf(label, sizeof(label), "%s", allDone ? "Finished" : "Pending");
    ImGui::ProgressBar(a.currentTotal != 0 ? float(a.currentLoaded) / float(a.currentTotal) : 0.0f,
                       ImVec2(-1, 0), label);
    if (lines != nullptr)
        lines->push_back(label);
    ImGui::PopStyleColor();
    Line(lines, "  Loaded : %d objects", int(a.loaded));
    Line(lines, " Threads : %d", int(a.threads));
}

// Plots seriesCount series of valueCount values each in one frame, reading them through getter;
// kind 0 draws lines and any other value draws a histogram. FLT_MAX for either scale bound takes
// that bound from the data.
void PlotMultiEx(int kind, const char* label, int seriesCount, const char* const* names,
                 const ImVec4* colours, float (*getter)(const void* data, int series, int index),
                 const void* data, int valueCount, float scaleMin, float scaleMax, ImVec2 size,
                 float reference)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Nothing is drawn for a skipped window or for empty input.
    if (window->SkipItems || seriesCount <= 0 || valueCount <= 0)
        return;
    ImGuiContext& g = *GImGui;
    const ImGuiStyle& style = g.Style;
    const ImVec2 labelSize = ImGui::CalcTextSize(label, nullptr, true);
    // A zero size means the default item width and a height of one text line.
    if (size.x == 0.0f)
        size.x = ImGui::CalcItemWidth();
    if (size.y == 0.0f)
        size.y = labelSize.y + style.FramePadding.y * 2.0f;
    const ImRect frame(window->DC.CursorPos,
                       ImVec2(window->DC.CursorPos.x + size.x, window->DC.CursorPos.y + size.y));
    const ImRect inner(ImVec2(frame.Min.x + style.FramePadding.x, frame.Min.y + style.FramePadding.y),
                       ImVec2(frame.Max.x - style.FramePadding.x, frame.Max.y - style.FramePadding.y));
    // The item's bounds include the label to the right of the frame.
    const ImRect total(
        frame.Min, ImVec2(frame.Max.x + (labelSize.x > 0.0f ? style.ItemInnerSpacing.x + labelSize.x : 0.0f),
                          frame.Max.y));
    ImGui::ItemSize(total, style.FramePadding.y);
    // ItemAdd fails when the item is clipped; the layout space has already been taken.
    if (!ImGui::ItemAdd(total, 0))
        return;
    if (scaleMin == FLT_MAX || scaleMax == FLT_MAX)
    {
        float low = FLT_MAX, high = -FLT_MAX;
        for (int s = 0; s < seriesCount; ++s)
            for (int i = 0; i < valueCount; ++i)
            {
                low = std::min(low, getter(data, s, i));
                high = std::max(high, getter(data, s, i));
            }
        if (scaleMin == FLT_MAX)
            scaleMin = low;
        if (scaleMax == FLT_MAX)
            scaleMax = high;
    }
    // A flat range becomes 1, so y never divides by zero.
    const float range = scaleMax - scaleMin != 0.0f ? scaleMax - scaleMin : 1.0f;
    ImGui::RenderFrame(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, style.FrameRounding);
    const bool lines = kind == 0;
    // Lines join consecutive values, so n values give n - 1 segments; histograms draw one bar per
    // value.
    const int items = lines ? valueCount - 1 : valueCount;
    // At least one step and at most one per pixel of width: 300 histogram values in 200 pixels
    // give 200 steps, with step i showing value i * 300 / 200.
    const int steps = std::max(1, std::min(int(inner.GetWidth()), items));
    int hovered = -1;
    if (ImGui::IsItemHovered() && inner.Contains(g.IO.MousePos))
    {
        // Clamping below 1 keeps the hovered item under items.
        const float t =
            std::clamp((g.IO.MousePos.x - inner.Min.x) / (inner.Max.x - inner.Min.x), 0.0f, 0.9999f);
        hovered = int(t * float(items));
        ImGui::BeginTooltip();
        for (int s = 0; s < seriesCount; ++s)
            ImGui::TextColored(colours[s], "%s[%u]: %f", names[s], unsigned(hovered),
                               double(getter(data, s, std::min(hovered, valueCount - 1))));
        ImGui::EndTooltip();
    }
    // Maps a value to a y inside the frame, clamped to its edges, with higher values drawn higher.
    auto y = [&](float value)
    {
        const float t = std::clamp((value - scaleMin) / range, 0.0f, 1.0f);
        return inner.Max.y - t * inner.GetHeight();
    };
    const float step = inner.GetWidth() / float(steps);
    for (int s = 0; s < seriesCount; ++s)
    {
        const ImVec4 c = colours[s];
        const ImU32 colour = ImGui::GetColorU32(c);
        const ImU32 inverted = ImGui::GetColorU32(ImVec4(1.0f - c.x, 1.0f - c.y, 1.0f - c.z, c.w));
        for (int i = 0; i < steps; ++i)
        {
            const int index = int(float(i) * float(items) / float(steps));
            const float x0 = inner.Min.x + step * float(i);
            // The hovered step is drawn in the inverse colour.
            const ImU32 used = index == hovered ? inverted : colour;
            if (lines)
            {
                // With a single value, the segment joins it to itself and draws flat.
                const int next = std::min(index + 1, valueCount - 1);
                window->DrawList->AddLine(ImVec2(x0, y(getter(data, s, index))),
                                          ImVec2(x0 + step, y(getter(data, s, next))), used);
            }
            else
            {
                // Bars at least 2 pixels wide leave a 1-pixel gap.
                const float x1 = x0 + step - (step >= 2.0f ? 1.0f : 0.0f);
                window->DrawList->AddRectFilled(ImVec2(x0, y(getter(data, s, index))),
                                                ImVec2(x1, inner.Max.y), used);
            }
        }
    }
    // The white reference line is drawn only in line mode and only when non-zero.
    if (lines && reference != 0.0f)
        window->DrawList->AddLine(ImVec2(inner.Min.x, y(reference)), ImVec2(inner.Max.x, y(reference)),
                                  IM_COL32(255, 255, 255, 255));
    if (labelSize.x > 0.0f)
        ImGui::RenderText(ImVec2(frame.Max.x + style.ItemInnerSpacing.x, inner.Min.y), label);
}
