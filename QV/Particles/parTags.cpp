/*
 * Names the tags and attributes of particle effect XML, and provides readers that copy an
 * element's attributes into a field only when the element has the expected tag; otherwise the
 * field is left untouched. Values come from the value attribute, except vectors (x, y, z), ranges
 * (min, max) and colours (r, g, b). Times are written in seconds and stored in milliseconds.
 * ParseBinsMask turns a string of letters into a bin bit mask.
 */
#include "parTags.h"

#include <cctype>

namespace QV::Particles
{

// One table serves both roles: idValue, idX to idZ, idMin, idMax and idR to idB are read as
// attribute names below, and the rest match element tags.
const YOK::StrID idParticleSystem("my:particle-system");
const YOK::StrID idBehavior("my:behavior");
const YOK::StrID idType("my:type");
const YOK::StrID idBins("my:bins");
const YOK::StrID idTargetBins("my:target-bins");
const YOK::StrID idRemoveBins("my:remove-bins");
const YOK::StrID idAddBins("my:add-bins");
const YOK::StrID idEnabled("my:enabled");
const YOK::StrID idPos("my:pos");
const YOK::StrID idPos1("my:pos1");
const YOK::StrID idPos2("my:pos2");
const YOK::StrID idNormal("my:normal");
const YOK::StrID idDirection("my:direction");
const YOK::StrID idLODModifier("my:lod-modifier");
const YOK::StrID idStartSize("my:start-size");
const YOK::StrID idMidSize("my:mid-size");
const YOK::StrID idEndSize("my:end-size");
const YOK::StrID idMidSPos("my:mid-spos");
const YOK::StrID idX("my:x");
const YOK::StrID idY("my:y");
const YOK::StrID idZ("my:z");
const YOK::StrID idMin("my:min");
const YOK::StrID idMax("my:max");
const YOK::StrID idCenter("my:center");
const YOK::StrID idRadius("my:radius");
const YOK::StrID idRadiusInner("my:radius-inner");
const YOK::StrID idAcceleration("my:acceleration");
const YOK::StrID idMaxVelocity("my:max-velocity");
const YOK::StrID idInitialVelocity("my:initial-velocity");
const YOK::StrID idVelocity("my:velocity");
const YOK::StrID idRPM("my:rpm");
const YOK::StrID idFriction("my:friction");
const YOK::StrID idValue("my:value");
const YOK::StrID idTimeStart("my:time-start");
const YOK::StrID idTimeStop("my:time-stop");
const YOK::StrID idTimePeriod("my:time-period");
const YOK::StrID idPeriodPercent("my:percent-period");
const YOK::StrID idPartsPerSec("my:parts-per-sec");
const YOK::StrID idMaxLiveCount("my:max-live-count");
const YOK::StrID idLifetime("my:lifetime");
const YOK::StrID idSize("my:size");
const YOK::StrID idAlpha("my:alpha");
const YOK::StrID idTexture("my:texture");
const YOK::StrID idNormalMap("my:normalmap");
const YOK::StrID idShader("my:shader");
const YOK::StrID idStartColorMin("my:start-color-min");
const YOK::StrID idStartColorMax("my:start-color-max");
const YOK::StrID idMidColor("my:mid-color");
const YOK::StrID idEndColor("my:end-color");
const YOK::StrID idR("my:r");
const YOK::StrID idG("my:g");
const YOK::StrID idB("my:b");
const YOK::StrID idMidPos("my:mid-pos");
const YOK::StrID idColorType("my:color-type");
const YOK::StrID idFadeInTime("my:fade-in-time");
const YOK::StrID idFadeOutTime("my:fade-out-time");
const YOK::StrID idFadeInAlpha("my:fade-in-alpha");
const YOK::StrID idFadeOutAlpha("my:fade-out-alpha");
const YOK::StrID idDistance("my:distance");
const YOK::StrID idResetNewFlag("my:reset-new-flag");
const YOK::StrID idStartRpm("my:start-rpm");
const YOK::StrID idEndRpm("my:end-rpm");
const YOK::StrID idStartAngle("my:start-angle");
const YOK::StrID idTexFramesX("my:tex-frames-x");
const YOK::StrID idTexFramesY("my:tex-frames-y");
const YOK::StrID idTexAnimType("my:texture-anim");
const YOK::StrID idTexAnimFPS("my:texture-fps");
const YOK::StrID idEmanateCopyPos("my:emanate-copy-pos");
const YOK::StrID idEmanateCopyRot("my:emanate-copy-rot");
const YOK::StrID idEmanateCopySize("my:emanate-copy-size");
const YOK::StrID idEmanateCopyVel("my:emanate-copy-vel");
const YOK::StrID idEmanateCopyRotVel("my:emanate-copy-rotvel");
const YOK::StrID idEmanateCopyColor("my:emanate-copy-color");
const YOK::StrID idEmanateCopyAlpha("my:emanate-copy-alpha");
const YOK::StrID idMidRpm("my:mid-rpm");
const YOK::StrID idFinalRpm("my:final-rpm");
const YOK::StrID idGlobal("my:global");
const YOK::StrID idSprayAngle("my:spray-angle");
const YOK::StrID idSegments("my:segments");
const YOK::StrID idDrawOrder("my:draw-order");
const YOK::StrID idPrevSpeedMul("my:prev-speed-mul");
const YOK::StrID idGradSpeedMul("my:grad-speed-mul");
const YOK::StrID idViewDependentOpacity("my:view-dependent-opacity");
const YOK::StrID idSimulFps("my:simul-fps");
const YOK::StrID idDepthWrite("my:depth-write");
const YOK::StrID idAlphaTestValue("my:alpha-test-value");
const YOK::StrID idSoftness("my:softness");
const YOK::StrID idPresimTimeSec("my:presim-time-sec");
const YOK::StrID idStartSize2("my:start-size2");
const YOK::StrID idMidSize2("my:mid-size2");
const YOK::StrID idEndSize2("my:end-size2");
const YOK::StrID idMidSPos2("my:mid-spos2");
const YOK::StrID idNonSquareSize("my:non-square-size");
const YOK::StrID idGameTimeAnimated("my:game-time-animated");

// The value -1 passes through unchanged as -1 rather than becoming -1000. Otherwise the result is
// truncated toward zero: 2.25 gives 2250, and 0.0005 gives 0.
int SecondsToMs(float seconds)
{
    if (seconds == -1.0f)
        return -1;
    const double ms = double(seconds) * 1000.0;
    // Out-of-range and non-numbers clamp instead of overflowing the conversion.
    if (!(ms > -2147483648.0))
        return ms < 0 ? -2147483647 - 1 : 0;
    // NaN falls into the first branch and gives 0, values below the range give the smallest int,
    // and for example 3e6 seconds gives 2147483647.
    if (ms >= 2147483647.0)
        return 2147483647;
    return int(ms);
}

namespace
{
// A null element never matches, so each reader can be handed an absent child.
bool Is(const YOK::IXmlElement* element, const YOK::StrID& tag)
{
    return element != nullptr && element->GetTagStrID() == tag;
}
} // namespace

void ReadFloat(const YOK::IXmlElement* element, const YOK::StrID& tag, float& out)
{
    if (Is(element, tag))
        out = element->GetAttribFloat(idValue);
}

void ReadInt(const YOK::IXmlElement* element, const YOK::StrID& tag, int& out)
{
    if (Is(element, tag))
        out = element->GetAttribInt(idValue);
}

void ReadInt(const YOK::IXmlElement* element, const YOK::StrID& tag, unsigned& out)
{
    // Negative values wrap to large unsigned numbers.
    if (Is(element, tag))
        out = unsigned(element->GetAttribInt(idValue));
}

void ReadBool(const YOK::IXmlElement* element, const YOK::StrID& tag, bool& out)
{
    // Only exactly 1 reads as true. Any other value, such as 2, writes false.
    if (Is(element, tag))
        out = element->GetAttribInt(idValue) == 1;
}

void ReadTime(const YOK::IXmlElement* element, const YOK::StrID& tag, int& out)
{
    if (Is(element, tag))
        out = SecondsToMs(element->GetAttribFloat(idValue));
}

void ReadString(const YOK::IXmlElement* element, const YOK::StrID& tag, std::string& out)
{
    if (Is(element, tag))
    {
        const char* text = element->GetAttrib(idValue);
        // A missing attribute writes an empty string rather than leaving out unchanged.
        out = text != nullptr ? text : "";
    }
}

void ReadVector(const YOK::IXmlElement* element, const YOK::StrID& tag, D3DXVECTOR3& out)
{
    if (Is(element, tag))
        out = D3DXVECTOR3(element->GetAttribFloat(idX), element->GetAttribFloat(idY), element->GetAttribFloat(idZ));
}

void ReadRange(const YOK::IXmlElement* element, const YOK::StrID& tag, Range<int>& out)
{
    if (Is(element, tag))
        out = {element->GetAttribInt(idMin), element->GetAttribInt(idMax)};
}

void ReadRange(const YOK::IXmlElement* element, const YOK::StrID& tag, Range<float>& out)
{
    if (Is(element, tag))
        out = {element->GetAttribFloat(idMin), element->GetAttribFloat(idMax)};
}

void ReadTimeRange(const YOK::IXmlElement* element, const YOK::StrID& tag, Range<int>& out)
{
    // Each end is converted separately, so -1 at either end stays -1.
    if (Is(element, tag))
        out = {SecondsToMs(element->GetAttribFloat(idMin)), SecondsToMs(element->GetAttribFloat(idMax))};
}

void ReadColor(const YOK::IXmlElement* element, const YOK::StrID& tag, unsigned& out)
{
    if (Is(element, tag))
    {
        // Each channel keeps its low 8 bits, so 300 becomes 44. Alpha is forced to 255 and the
        // result is laid out as 0xAARRGGBB; for example, r 255, g 128, b 0 gives 0xFFFF8000.
        const unsigned r = unsigned(element->GetAttribInt(idR)) & 0xFF;
        const unsigned g = unsigned(element->GetAttribInt(idG)) & 0xFF;
        const unsigned b = unsigned(element->GetAttribInt(idB)) & 0xFF;
        out = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

// Letters are case-insensitive, with a to z mapping to bits 0 to 25, and other characters are
// ignored. Repeats are harmless: "aCa" gives 5. Null or empty text gives 0.
unsigned ParseBinsMask(const char* text)
{
    unsigned mask = 0;
    if (text == nullptr)
        return 0;
    for (; *text != 0; ++text)
    {
        const int ch = std::tolower(static_cast<unsigned char>(*text));
        if (ch >= 'a' && ch <= 'z')
            mask |= 1u << (ch - 'a');
    }
    return mask;
}

} // namespace QV::Particles
