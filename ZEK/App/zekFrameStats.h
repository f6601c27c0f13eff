#pragma once

// Where the time of the scene frames goes: each engine stage adds the time it ran, the render loop counts the
// scene frames it draws. Counting starts at the first scene frame; the report gives the frames per second and
// each stage's time per frame and share of the mean frame time (stages on other threads overlap the render
// loop, so the shares add up to more than 100%).

#include <string>

namespace ZEK
{
namespace FrameStats
{

enum Stage
{
    StageScripts,     // game-state thread: the scripts' per-frame signal
    StageGameTurn,    // game-state thread: the other per-frame steps
    StageBuildFrame,  // frame-building thread: the next frame built
    StageWaitBuilt,   // render loop: waiting for the built frame
    StageBuildUI,     // render loop: the interface layer built
    StageRenderScene, // render loop: the frame drawn and presented
    StageParticles,   // particle thread
    StageSkinning,    // skinning thread
    StageCount
};

class Timer
{
  public:
    explicit Timer(Stage stage);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

  private:
    Stage m_stage;
    long long m_start;
};

// Time spent outside the engine's stages (a platform layer's own running total in nanoseconds, read by `total`),
// reported after the stages with its share of the frame time and counted over the same scene frames. Registered
// at start-up, before the first scene frame; at most kOutsideStages.
constexpr int kOutsideStages = 4;
void AddOutsideStage(const char* name, unsigned long long (*total)());

void CountSceneFrame();
unsigned long long SceneFrames();
// The report's lines; empty before the first scene frame.
std::string Report();

} // namespace FrameStats
} // namespace ZEK
