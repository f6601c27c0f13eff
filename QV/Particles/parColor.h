/*
 * Declares three particle behaviours: an RGB colour blend, an HSB colour blend and an alpha fade.
 * Each reports TypeBirthAndUpdater, so it gets a Birth call when a particle is created and an
 * Update call on later ticks. Each follows the shared Behavior cycle: BeginElement reads XML
 * settings, PostLoad finishes them, and CloneFrom copies one instance's settings into another,
 * which Clone reaches through CloneOf.
 */
#pragma once

// Colour and alpha behaviours: RGB and HSB blends over a particle's life and the alpha fade.

#include "parBehavior.h"

namespace QV::Particles
{

// Keeps its colour settings in two forms: packed 32-bit values (m_startMin, m_startMax, m_mid,
// m_end) and per-channel int triples (m_midC, m_endC), with one Range per channel and a float mid
// position.
class Colorize : public Behavior
{
  public:
    int GetType() const override { return TypeBirthAndUpdater; }
    const char* GetName() const override { return "colorize"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Update(Particle& p, IRenderObj& system) override;
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

  private:
    uint32_t m_startMin = 0;
    uint32_t m_startMax = 0;
    uint32_t m_mid = 0;
    uint32_t m_end = 0;
    int m_colorType = 0;
    int m_midC[3] = {};
    int m_endC[3] = {};
    Range<int> m_range[3];
    int m_mode = 0;
    float m_midPos = 0.0f;
    int m_midPoint = 1;
    int m_complement = 2047;
};

// Has the same interface and update timing as Colorize, with the mid and end targets held as
// three-element HSB arrays. PackHsb is static, so it can build packed values without an instance.
class ColorizeHsb : public Behavior
{
  public:
    int GetType() const override { return TypeBirthAndUpdater; }
    const char* GetName() const override { return "colorize-hsb"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Update(Particle& p, IRenderObj& system) override;
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

    // Hue in degrees, saturation and brightness in percent to the packed 12/10/10-bit value.
    static uint32_t PackHsb(int hue, int saturation, int brightness);

  private:
    int m_midHsb[3] = {};
    int m_endHsb[3] = {};
    uint32_t m_startMin = 0;
    uint32_t m_startMax = 0;
    uint32_t m_mid = 0;
    uint32_t m_end = 0;
    Range<int> m_range[3];
    int m_mode = 0;
    int m_colorType = 0;
    float m_midPos = 0.0f;
};

// Holds the fade twice: as float times and alphas, and as int tick and alpha counts. Only the tick
// counts are exposed, through the two getters.
class FadeInOut : public Behavior
{
  public:
    int GetType() const override { return TypeBirthAndUpdater; }
    const char* GetName() const override { return "fade-in-out"; }
    Behavior* Clone() const override { return CloneOf(this); }
    void CloneFrom(const Behavior* source) override;
    void BeginElement(const YOK::IXmlElement* element) override;
    void PostLoad() override;
    void Update(Particle& p, IRenderObj& system) override;
    void Birth(Particle& p, std::vector<Particle>& particles, Behavior* emitter) override;

    int GetFadeInTicks() const { return m_inTicks; }
    int GetFadeOutTicks() const { return m_outTicks; }

  private:
    float m_fadeInTime = 0.0f;
    float m_fadeOutTime = 0.0f;
    float m_fadeInAlpha = 0.0f;
    float m_fadeOutAlpha = 0.0f;
    int m_inTicks = 0;
    int m_outTicks = 0;
    int m_sumTicks = 0;
    int m_inAlpha = 0;
    int m_outAlpha = 0;
    int m_diff = 0;
};

} // namespace QV::Particles
