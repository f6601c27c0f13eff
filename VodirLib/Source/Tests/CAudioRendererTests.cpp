/*
 * Tests CAudioRenderer against the test audio layer: the default rate and slice size, the mixer
 * matrix built from the output channel labels, and pausing every renderer at once.
 * ConstantRenderer writes channel c as c + 1 into interleaved samples, so a mixed output sample
 * equals the sum of those constants weighted by the gains. Levels reads the mixer's matrix back.
 * The fixture restores the default two labels because they are global and are set before each
 * renderer is built.
 */
#include "Sound/CAudioRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace audio_renderer_tests
{
// Renders a constant per channel (channel c gets c + 1) and counts the calls.
class ConstantRenderer : public CAudioRenderer
{
  public:
    ConstantRenderer(int rate, int channels) : CAudioRenderer(rate, channels) {}
    // Shutdown runs here, before ConstantRenderer's own members go away, since Render uses them.
    ~ConstantRenderer() override { Shutdown(); }

    void Render(unsigned long frameCount, float* samples) override
    {
        // Samples are interleaved, so frame f, channel c sits at f * channels + c. With two
        // channels, frame 3 fills indices 6 and 7 with 1 and 2.
        lastFrames = frameCount;
        for (unsigned long f = 0; f < frameCount; ++f)
            for (unsigned c = 0; c < GetChannelCount(); ++c)
                samples[f * GetChannelCount() + c] = float(c + 1);
        ++calls;
    }

    // Atomic because Render runs on the rendering thread while the test reads these values.
    std::atomic<unsigned long> lastFrames{0};
    std::atomic<int> calls{0};
};

// The mixer's levels: rows are inputs (and then the output volumes), columns outputs (and then the input
// volumes).
std::vector<float> Levels(const CAudioRenderer& renderer, uint32_t& inputs, uint32_t& outputs)
{
    // Reads the matrix dimensions first, inputs then outputs, to size the level buffer.
    uint32_t dims[2] = {};
    uint32_t size = sizeof(dims);
    EXPECT_EQ(AudioUnitGetProperty(renderer.GetMixerUnit(), kAudioUnitProperty_MatrixDimensions, kAudioUnitScope_Global,
                                   0, dims, &size),
              kAudioNoErr);
    inputs = dims[0];
    outputs = dims[1];
    // The matrix is (inputs + 1) by (outputs + 1), with row r, column o at r * (outputs + 1) + o.
    // The last column holds input volumes, and the last row holds output volumes with the master
    // volume in its final cell. For 6 inputs and 2 outputs that is 21 floats, with input 4's
    // volume at 4 * 3 + 2 = 14.
    std::vector<float> levels(size_t(inputs + 1) * (outputs + 1));
    size = uint32_t(levels.size() * sizeof(float));
    EXPECT_EQ(AudioUnitGetProperty(renderer.GetMixerUnit(), kAudioUnitProperty_MatrixLevels, kAudioUnitScope_Global, 0,
                                   levels.data(), &size),
              kAudioNoErr);
    return levels;
}

class AudioRenderers : public ::testing::Test
{
  protected:
    // Labels are process-wide, so later tests get the default pair back.
    void TearDown() override { AudioOutputSetChannelLabels({1, 2}); }
};

TEST_F(AudioRenderers, RateZeroRendersAt48000In2048FrameSlices)
{
    ConstantRenderer renderer(0, 2);
    EXPECT_EQ(renderer.GetSampleRate(), 48000u);
    EXPECT_EQ(renderer.GetMaximumBufferSizeInFrames(), 2048u);
    renderer.StartRendering();
    EXPECT_FALSE(renderer.IsStopped());
    // Waits up to 500 rounds of 10 ms, about 5 seconds, for two Render calls; the last call must
    // have received a full 2048-frame slice.
    for (int i = 0; i < 500 && renderer.calls.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    renderer.StopRendering();
    EXPECT_GE(renderer.calls.load(), 2);
    EXPECT_EQ(renderer.lastFrames.load(), 2048u);
    EXPECT_TRUE(renderer.IsStopped());
}

TEST_F(AudioRenderers, MixerMatrixFollowsTheOutputLabels)
{
    constexpr float kC = 0.70710677f, kNear = 0.8717798f, kFar = 0.48989794f;
    struct Case
    {
        int inputs;
        std::vector<uint32_t> labels;
        // Expected gains by [input][output].
        std::vector<std::vector<float>> gains;
    };
    // Each case sets the labels, builds a renderer with that many inputs and compares every gain.
    // The output count equals the length of a gains row, so the single label 42 gives one output.
    const Case cases[] = {
        {2, {1, 2}, {{1, 0}, {0, 1}}},
        {6, {1, 2}, {{1, 0}, {0, 1}, {kC, kC}, {0, 0}, {kFar, kNear}, {kNear, kFar}}},
        {6, {42}, {{0.2f}, {0.2f}, {kC}, {0}, {0.2f}, {0.2f}}},
        {6, {}, {{0.2f, 0}, {0.2f, 0}, {kC, kC}, {0, 0}, {0.2f, 0}, {0.2f, 0}}}, // no labels: the first is Mono
        {6, {301, 302}, {{1, 0}, {0, 1}, {kC, kC}, {0, 0}, {kNear, kFar}, {kFar, kNear}}},
    };
    for (const Case& c : cases)
    {
        AudioOutputSetChannelLabels(c.labels);
        ConstantRenderer renderer(44100, c.inputs);
        uint32_t in = 0, out = 0;
        const std::vector<float> levels = Levels(renderer, in, out);
        ASSERT_EQ(in, uint32_t(c.inputs));
        ASSERT_EQ(out, uint32_t(c.gains[0].size()));
        for (uint32_t r = 0; r < in; ++r)
        {
            EXPECT_EQ(levels[r * (out + 1) + out], 1.0f); // input volume
            for (uint32_t o = 0; o < out; ++o)
                EXPECT_FLOAT_EQ(levels[r * (out + 1) + o], c.gains[r][o]) << c.inputs << " in " << r << " out " << o;
        }
        for (uint32_t o = 0; o <= out; ++o)
            EXPECT_EQ(levels[in * (out + 1) + o], 1.0f); // output and master volumes

        // One slice by hand goes through that matrix.
        std::vector<std::vector<float>> mixed;
        // Pulls 16 frames through the graph. The last frame of output 0 must equal the sum over
        // inputs of (r + 1) times that input's gain to output 0; for the two-input case that is 1
        // * 1 + 2 * 0 = 1.
        ASSERT_EQ(AUGraphPullSlice(renderer.GetGraph(), 16, &mixed), kAudioNoErr);
        ASSERT_EQ(mixed.size(), out);
        float expected = 0;
        for (uint32_t r = 0; r < in; ++r)
            expected += float(r + 1) * c.gains[r][0];
        EXPECT_NEAR(mixed[0][15], expected, 1e-5);
    }
}

TEST_F(AudioRenderers, PauseAllRestartsExactlyThoseThatRan)
{
    // Three renderers at the default rate: one started before PauseAll, one never started, and one
    // started during the pause.
    ConstantRenderer running(0, 2), stopped(0, 2), late(0, 2);
    running.StartRendering();
    CAudioRenderer::PauseAll();
    EXPECT_TRUE(running.IsStopped());
    EXPECT_TRUE(running.IsPausedByPauseAll());
    EXPECT_FALSE(stopped.IsPausedByPauseAll());
    late.StartRendering(); // while everything is paused: starts on resume
    EXPECT_TRUE(late.IsStopped());
    // Resuming restarts the renderer that ran and the one started meanwhile, leaves the
    // never-started one stopped and clears the paused flag.
    CAudioRenderer::ResumePausedWithPauseAll();
    EXPECT_FALSE(running.IsStopped());
    EXPECT_FALSE(late.IsStopped());
    EXPECT_TRUE(stopped.IsStopped());
    EXPECT_FALSE(running.IsPausedByPauseAll());
}
} // namespace audio_renderer_tests
