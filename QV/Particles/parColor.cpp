/*
 * Colour and alpha behaviours that set each particle's colour at birth and then blend it over the
 * particle's age. Colorize draws a start RGB between two colours and blends it toward an end
 * colour, either linearly (colour type 1) or through a mid colour placed at a fraction of the life
 * (type 2). ColorizeHsb does the same on packed hue, saturation and brightness fields and converts
 * the result to RGB. FadeInOut drives only the alpha byte, which the colour behaviours preserve.
 * BeginElement reads the file values and PostLoad derives the integers that Birth and Update use,
 * so PostLoad must run before any particle is born.
 */
#include "parColor.h"

#include "crUtil.h"
#include "parIRenderObj.h"
#include "reRenderConfig.h"
#include "zekRandom.h"

#include <algorithm>
#include <cmath>

namespace QV::Particles
{

namespace
{
int Channel(uint32_t color, int c)
{
    // Channel 0 is bits 16–23, channel 1 bits 8–15 and channel 2 bits 0–7.
    return int((color >> (16 - 8 * c)) & 0xFF);
}

int ModeOf(int colorType)
{
    // Any colour type other than 1 or 2 means no blending.
    return colorType == 1 || colorType == 2 ? colorType : 0;
}

// Float to int, truncated toward zero, non-numbers 0 and the int range kept.
int TruncInt(double v)
{
    if (std::isnan(v))
        return 0;
    return int(std::clamp(v, -2147483648.0, 2147483647.0));
}
} // namespace

// --- colorize ---

void Colorize::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* s = dynamic_cast<const Colorize*>(source);
    if (s == nullptr)
        return;
    m_startMin = s->m_startMin;
    m_startMax = s->m_startMax;
    m_mid = s->m_mid;
    m_end = s->m_end;
    m_colorType = s->m_colorType;
    std::copy(std::begin(s->m_midC), std::end(s->m_midC), std::begin(m_midC));
    std::copy(std::begin(s->m_endC), std::end(s->m_endC), std::begin(m_endC));
    std::copy(std::begin(s->m_range), std::end(s->m_range), std::begin(m_range));
    m_mode = s->m_mode;
    m_midPos = s->m_midPos;
    m_midPoint = s->m_midPoint;
    m_complement = s->m_complement;
}

void Colorize::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadColor(e, idStartColorMin, m_startMin);
    ReadColor(e, idStartColorMax, m_startMax);
    ReadColor(e, idMidColor, m_mid);
    ReadColor(e, idEndColor, m_end);
    ReadInt(e, idColorType, m_colorType);
    ReadFloat(e, idMidPos, m_midPos);
}

void Colorize::PostLoad()
{
    for (int c = 0; c < 3; ++c)
    {
        m_range[c] = {Channel(m_startMin, c), Channel(m_startMax, c)};
        m_midC[c] = Channel(m_mid, c);
        m_endC[c] = Channel(m_end, c);
    }
    m_mode = ModeOf(m_colorType);
    // The mid position becomes a fixed-point fraction out of 2048, kept in [1, 2047] so that
    // neither half of the blend divides by zero: 0.25 gives 512, with a complement of 1536.
    m_midPoint = TruncInt(double(m_midPos) * 2048.0);
    if (m_midPoint == 0)
        m_midPoint = 1;
    if (m_midPoint == 2048)
        m_midPoint = 2047;
    m_complement = 2048 - m_midPoint;
}

void Colorize::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    const uint32_t r = uint32_t(ZEK::AsyncRandom(16777216));
    uint32_t v[3];
    for (int c = 0; c < 3; ++c)
    {
        // One 24-bit draw supplies an independent 0–255 weight for each channel, and the value is
        // min + (max − min) × weight / 255. For example, min 10, max 200 and weight 128 give 10 +
        // 24320/255 = 105.
        const uint32_t weight = (r >> (16 - 8 * c)) & 255;
        v[c] = uint32_t(m_range[c].min) + (uint32_t(m_range[c].max - m_range[c].min) * weight) / 255u;
    }
    p.startColor = 0xFF000000u | v[0] << 16 | (v[1] & 255) << 8 | (v[2] & 255);
    // The alpha byte is kept, because FadeInOut owns it.
    p.color = (p.color & 0xFF000000u) | (p.startColor & 0xFFFFFFu);
}

void Colorize::Update(Particle& p, IRenderObj&)
{
    // A zero lifetime would divide by zero, and mode 0 holds the start colour.
    if (p.lifetime == 0 || m_mode == 0)
    {
        p.color = (p.color & 0xFF000000u) | (p.startColor & 0xFFFFFFu);
        return;
    }
    const int64_t a = p.age;
    const int64_t l = p.lifetime;
    // t is the age as a fraction of the life scaled to 2048. In mode 2 with a mid point of 512, an
    // age of one eighth of the life gives t = 256, which puts the colour halfway from the start
    // colour to the mid colour.
    const int64_t t = a * 2048 / l;
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c)
    {
        const int64_t c0 = Channel(p.startColor, c);
        int64_t v;
        if (m_mode == 1)
            v = c0 + (m_endC[c] - c0) * t / 2048;
        else if (a * 2048 < int64_t(m_midPoint) * l)
            v = c0 + (m_midC[c] - c0) * t / m_midPoint;
        else
            v = m_midC[c] + (int64_t(m_endC[c]) - m_midC[c]) * (t - m_midPoint) / m_complement;
        // The clamp keeps each channel in a byte even when the age runs past the lifetime and the
        // blend overshoots.
        rgb |= uint32_t(std::clamp<int64_t>(v, 0, 255)) << (16 - 8 * c);
    }
    p.color = (p.color & 0xFF000000u) | rgb;
}

// --- colorize-hsb ---

uint32_t ColorizeHsb::PackHsb(int hue, int saturation, int brightness)
{
    // The hue is reduced mod 360 and scaled to 0–1023, so 180 gives 180·1023/359 = 512. Saturation
    // and brightness are percentages scaled to 0–1023 and masked to 10 bits.
    const uint32_t h = (uint32_t(hue % 360) * 1023u) / 359u;
    const uint32_t s = uint32_t((int64_t(saturation) * 1023) / 100) & 1023u;
    const uint32_t b = uint32_t((int64_t(brightness) * 1023) / 100) & 1023u;
    return h << 20 | s << 10 | b;
}

void ColorizeHsb::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* s = dynamic_cast<const ColorizeHsb*>(source);
    if (s == nullptr)
        return;
    std::copy(std::begin(s->m_midHsb), std::end(s->m_midHsb), std::begin(m_midHsb));
    std::copy(std::begin(s->m_endHsb), std::end(s->m_endHsb), std::begin(m_endHsb));
    m_startMin = s->m_startMin;
    m_startMax = s->m_startMax;
    m_mid = s->m_mid;
    m_end = s->m_end;
    std::copy(std::begin(s->m_range), std::end(s->m_range), std::begin(m_range));
    m_mode = s->m_mode;
    m_colorType = s->m_colorType;
    m_midPos = s->m_midPos;
}

void ColorizeHsb::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    const YOK::StrID* tags[] = {&idStartColorMin, &idStartColorMax, &idMidColor, &idEndColor};
    uint32_t* slots[] = {&m_startMin, &m_startMax, &m_mid, &m_end};
    // Only the tag that matches this element is read, with its R, G and B attributes taken as hue,
    // saturation and brightness.
    for (int i = 0; i < 4 && e != nullptr; ++i)
        if (e->GetTagStrID() == *tags[i])
            *slots[i] = PackHsb(e->GetAttribInt(idR), e->GetAttribInt(idG), e->GetAttribInt(idB));
    ReadInt(e, idColorType, m_colorType);
    ReadFloat(e, idMidPos, m_midPos);
}

namespace
{
int Field(uint32_t hsb, int f)
{
    // The hue is everything from bit 20 up, saturation is bits 10–19 and brightness bits 0–9.
    return f == 0 ? int(hsb >> 20) : f == 1 ? int((hsb >> 10) & 1023) : int(hsb & 1023);
}
} // namespace

void ColorizeHsb::PostLoad()
{
    for (int f = 0; f < 3; ++f)
    {
        m_range[f] = {Field(m_startMin, f), Field(m_startMax, f)};
        m_midHsb[f] = Field(m_mid, f);
        m_endHsb[f] = Field(m_end, f);
    }
    m_mode = ModeOf(m_colorType);
}

void ColorizeHsb::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    const int64_t u1 = ZEK::AsyncRandom(0, 0x100000);
    const int64_t u2 = ZEK::AsyncRandom(0, 0x100000);
    const int64_t u3 = ZEK::AsyncRandom(0, 0x100000);
    const int64_t dh = int64_t(m_range[0].max) - m_range[0].min;
    // The hue span is signed 64-bit, so a max below the min draws downward from the min; the
    // result is masked to the 12-bit hue field.
    const uint32_t hue = uint32_t(m_range[0].min + int64_t(std::floor(double(dh * u1) / 1048576.0))) & 0xFFFu;
    // Saturation and brightness use span × a 20-bit draw shifted down by 20, which truncates
    // toward the min.
    const uint32_t sat =
        uint32_t(m_range[1].min) + ((uint32_t(m_range[1].max - m_range[1].min) * uint32_t(u2)) >> 20);
    const uint32_t bri =
        uint32_t(m_range[2].min) + ((uint32_t(m_range[2].max - m_range[2].min) * uint32_t(u3)) >> 20);
    p.startColor = hue << 20 | (sat & 1023u) << 10 | (bri & 1023u);
    p.color = (p.color & 0xFF000000u) | (YOK::HSBtoRGB(p.startColor) & 0xFFFFFFu);
}

void ColorizeHsb::Update(Particle& p, IRenderObj&)
{
    const uint32_t alpha = p.color & 0xFF000000u;
    if (p.lifetime == 0 || m_mode == 0)
    {
        p.color = alpha | (YOK::HSBtoRGB(p.startColor) & 0xFFFFFFu);
        return;
    }
    const float start[3] = {float(Field(p.startColor, 0)), float(Field(p.startColor, 1)),
                            float(Field(p.startColor, 2))};
    const float a = float(p.age);
    const float l = float(p.lifetime);
    // Mode 2 splits the life at m_midPos as a float fraction rather than the 2048-based point that
    // Colorize uses.
    const float m = m_midPos;
    int out[3];
    for (int f = 0; f < 3; ++f)
    {
        double v;
        if (m_mode == 1)
            v = start[f] + (float(m_endHsb[f]) - start[f]) * (a / l);
        else if (m * l > a)
            v = start[f] + (a / l) * (float(m_midHsb[f]) - start[f]) / m;
        else if (1.0f - m != 0.0f)
            v = float(m_midHsb[f]) + ((a - m * l) / l) * float(m_endHsb[f] - m_midHsb[f]) / (1.0f - m);
        else
            v = float(m_midHsb[f]); // a mid point at the very end: the blend stops there
        // Fields are capped at 1023 here; negative values are raised to 0 when they are packed
        // below.
        out[f] = std::min(TruncInt(v), 1023);
    }
    const int b = std::max(out[2], 0);
    uint32_t packed;
    // A saturation below 1 packs the hue field as all ones with zero saturation, keeping only the
    // brightness.
    if (out[1] < 1)
        packed = 4095u << 20 | uint32_t(b);
    else
        packed = uint32_t(std::max(out[0], 0)) << 20 | uint32_t(out[1]) << 10 | uint32_t(b);
    p.color = alpha | (YOK::HSBtoRGB(packed) & 0xFFFFFFu);
}

// --- fade in and out ---

void FadeInOut::CloneFrom(const Behavior* source)
{
    Behavior::CloneFrom(source);
    const auto* s = dynamic_cast<const FadeInOut*>(source);
    if (s == nullptr)
        return;
    m_fadeInTime = s->m_fadeInTime;
    m_fadeOutTime = s->m_fadeOutTime;
    m_fadeInAlpha = s->m_fadeInAlpha;
    m_fadeOutAlpha = s->m_fadeOutAlpha;
    m_inTicks = s->m_inTicks;
    m_outTicks = s->m_outTicks;
    m_sumTicks = s->m_sumTicks;
    m_inAlpha = s->m_inAlpha;
    m_outAlpha = s->m_outAlpha;
    m_diff = s->m_diff;
}

void FadeInOut::BeginElement(const YOK::IXmlElement* e)
{
    Behavior::BeginElement(e);
    ReadFloat(e, idFadeInTime, m_fadeInTime);
    ReadFloat(e, idFadeOutTime, m_fadeOutTime);
    ReadFloat(e, idFadeInAlpha, m_fadeInAlpha);
    ReadFloat(e, idFadeOutAlpha, m_fadeOutAlpha);
}

void FadeInOut::PostLoad()
{
    // NaN and negative fade times become 0.
    m_fadeInTime = std::max(NoNaN(m_fadeInTime), 0.0f);
    m_fadeOutTime = std::max(NoNaN(m_fadeOutTime), 0.0f);
    // Fade times are multiplied by ParticlesFPS to give ticks, so 0.5 at 20 fps gives 10 ticks.
    const double fps = int(RenderConfig::ParticlesFPS);
    m_inTicks = std::max(TruncInt(m_fadeInTime * fps), 0);
    m_outTicks = std::max(TruncInt(m_fadeOutTime * fps), 0);
    // The sum saturates at the int maximum instead of wrapping.
    m_sumTicks = int(std::min<int64_t>(int64_t(m_inTicks) + m_outTicks, 2147483647));
    m_inAlpha = std::clamp(TruncInt(m_fadeInAlpha), 0, 255);
    m_outAlpha = std::clamp(TruncInt(m_fadeOutAlpha), 0, 255);
    m_diff = m_outAlpha - m_inAlpha;
}

void FadeInOut::Birth(Particle& p, std::vector<Particle>&, Behavior*)
{
    p.color &= 0xFFFFFFu;
    // With no fade-in the particle is born at the in alpha; otherwise its alpha stays 0 until
    // Update ramps it up.
    if (m_inTicks == 0)
        p.color |= uint32_t(m_inAlpha) << 24;
}

void FadeInOut::Update(Particle& p, IRenderObj&)
{
    const int64_t l = p.lifetime;
    const int64_t a = p.age;
    int64_t alpha;
    // Alpha rises from 0 to the in alpha over m_inTicks, blends linearly to the out alpha across
    // the middle of the life, then falls from the out alpha to 0 over the last m_outTicks. When
    // the two fades cover the whole life, the middle part is skipped. Example with life 100, in
    // 10, out 20, in alpha 200 and out alpha 100: age 5 gives 100, age 50 gives 200 − 4000/70 =
    // 143, and age 90 gives 100·10/20 = 50.
    if (l == 0)
        alpha = m_inAlpha;
    else if (a < m_inTicks)
        alpha = a * m_inAlpha / m_inTicks;
    else if (a > l - m_outTicks || l - m_sumTicks <= 0)
        alpha = m_outTicks != 0 ? int64_t(m_outAlpha) * (l - a) / m_outTicks : 0;
    else
        alpha = m_inAlpha + int64_t(m_diff) * (a - m_inTicks) / (l - m_sumTicks);
    // The clamp keeps alpha in a byte once the age passes the lifetime or the fade-in overshoots.
    p.color = (p.color & 0xFFFFFFu) | uint32_t(std::clamp<int64_t>(alpha, 0, 255)) << 24;
}

} // namespace QV::Particles
