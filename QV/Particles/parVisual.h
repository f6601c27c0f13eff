/*
 * Declares the size, rotation and texture-frame behaviours as Behavior subclasses. GetType tells
 * the particle system whether each behaviour runs at birth, on update or both, and Clone goes
 * through CloneOf. Resize keeps two size channels, x and y, each with a drawn start range and
 * fixed mid and end values. The two frame behaviours select cells of the emitter's texture grid in
 * the modes that ParseTexAnimMode reads.
 */
#pragma once

// Size, rotation and texture-frame behaviours.

#include "parBehavior.h"

namespace QV::Particles
{

class Resize : public Behavior
{
  public:
    int GetType() const override { return TypeBirthAndUpdater; }
    const char* GetName() const override { return "resize"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Update(Particle& p, IRenderObj& system) override;
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

    // The size of one channel at an age: start, mid, end sizes and mid position (−1 for none).
    static float SizeAt(int lifetime, int age, float start, float mid, float end, float midPos);

  private:
    // Drawn once per particle at birth; the mid and end sizes are shared by every particle.
    Range<float> m_startX;
    Range<float> m_startY;
    float m_midX = 0.0f;
    float m_midY = 0.0f;
    // Fractions of the lifetime at which the mid size is reached, or −1 for none; PostLoad clamps
    // any other value into 0.01..0.99.
    float m_midPosX = 0.0f;
    float m_midPosY = 0.0f;
    float m_endX = 0.0f;
    float m_endY = 0.0f;
    // 0 keeps particles square; a positive value gives y its own channel in Update; a negative
    // value skips resizing in Update. Any nonzero value draws a separate y start size and enables
    // the rain override.
    int m_nonSquare = 0;
};

class Rotate : public Behavior
{
  public:
    int GetType() const override { return TypeBirthAndUpdater; }
    const char* GetName() const override { return "rotate"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Update(Particle& p, IRenderObj& system) override;
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

  private:
    // Bounds in the file's rpm values until PostLoad, which multiplies them by 6.
    Range<float> m_start;
    Range<float> m_end;
};

// Texture animation modes, from "my:texture-anim".
enum TexAnimMode : int
{
    TexAnimRandom = 0,
    TexAnimCycle = 1,
    TexAnimPingPong = 2,
    TexAnimCycleOnce = 3,
};
int ParseTexAnimMode(const char* text);

class TexturePickFrame : public Behavior
{
  public:
    int GetType() const override { return TypeBirth; }
    const char* GetName() const override { return "texture-pick-frame"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    // Restarts the cell sequence at 0 after loading, although CloneFrom also copies the counter.
    void PostLoad() override { m_counter = 0; }
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

  private:
    int m_mode = TexAnimRandom;
    // The next step of the cycle or pingpong sequence, shared by every birth through this
    // instance.
    int m_counter = 0;
};

class TextureAnimate : public Behavior
{
  public:
    int GetType() const override { return TypeUpdater; }
    const char* GetName() const override { return "texture-animation"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void Update(Particle& p, IRenderObj& system) override;

  private:
    int m_mode = TexAnimRandom;
    // Frame changes per r units of age, where r is the system's GetFps; 0 never changes the frame.
    int m_fps = 0;
};

} // namespace QV::Particles
