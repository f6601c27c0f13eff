#pragma once

// The tags of particle effect files (every name carries the literal "my:" prefix) and the typed readers
// through which behaviours take their parameters from child elements.

#include "Formats/ioXml.h"

#include <d3dx9math.h>

#include <string>

namespace QV::Particles
{

extern const YOK::StrID idParticleSystem;
extern const YOK::StrID idBehavior;
extern const YOK::StrID idType;
extern const YOK::StrID idBins;
extern const YOK::StrID idTargetBins;
extern const YOK::StrID idRemoveBins;
extern const YOK::StrID idAddBins;
extern const YOK::StrID idEnabled;
extern const YOK::StrID idPos;
extern const YOK::StrID idPos1;
extern const YOK::StrID idPos2;
extern const YOK::StrID idNormal;
extern const YOK::StrID idDirection;
extern const YOK::StrID idLODModifier;
extern const YOK::StrID idStartSize;
extern const YOK::StrID idMidSize;
extern const YOK::StrID idEndSize;
extern const YOK::StrID idMidSPos;
extern const YOK::StrID idX;
extern const YOK::StrID idY;
extern const YOK::StrID idZ;
extern const YOK::StrID idMin;
extern const YOK::StrID idMax;
extern const YOK::StrID idCenter;
extern const YOK::StrID idRadius;
extern const YOK::StrID idRadiusInner;
extern const YOK::StrID idAcceleration;
extern const YOK::StrID idMaxVelocity;
extern const YOK::StrID idInitialVelocity;
extern const YOK::StrID idVelocity;
extern const YOK::StrID idRPM;
extern const YOK::StrID idFriction;
extern const YOK::StrID idValue;
extern const YOK::StrID idTimeStart;
extern const YOK::StrID idTimeStop;
extern const YOK::StrID idTimePeriod;
extern const YOK::StrID idPeriodPercent;
extern const YOK::StrID idPartsPerSec;
extern const YOK::StrID idMaxLiveCount;
extern const YOK::StrID idLifetime;
extern const YOK::StrID idSize;
extern const YOK::StrID idAlpha;
extern const YOK::StrID idTexture;
extern const YOK::StrID idNormalMap;
extern const YOK::StrID idShader;
extern const YOK::StrID idStartColorMin;
extern const YOK::StrID idStartColorMax;
extern const YOK::StrID idMidColor;
extern const YOK::StrID idEndColor;
extern const YOK::StrID idR;
extern const YOK::StrID idG;
extern const YOK::StrID idB;
extern const YOK::StrID idMidPos;
extern const YOK::StrID idColorType;
extern const YOK::StrID idFadeInTime;
extern const YOK::StrID idFadeOutTime;
extern const YOK::StrID idFadeInAlpha;
extern const YOK::StrID idFadeOutAlpha;
extern const YOK::StrID idDistance;
extern const YOK::StrID idResetNewFlag;
extern const YOK::StrID idStartRpm;
extern const YOK::StrID idEndRpm;
extern const YOK::StrID idStartAngle;
extern const YOK::StrID idTexFramesX;
extern const YOK::StrID idTexFramesY;
extern const YOK::StrID idTexAnimType;
extern const YOK::StrID idTexAnimFPS;
extern const YOK::StrID idEmanateCopyPos;
extern const YOK::StrID idEmanateCopyRot;
extern const YOK::StrID idEmanateCopySize;
extern const YOK::StrID idEmanateCopyVel;
extern const YOK::StrID idEmanateCopyRotVel;
extern const YOK::StrID idEmanateCopyColor;
extern const YOK::StrID idEmanateCopyAlpha;
extern const YOK::StrID idMidRpm;
extern const YOK::StrID idFinalRpm;
extern const YOK::StrID idGlobal;
extern const YOK::StrID idSprayAngle;
extern const YOK::StrID idSegments;
extern const YOK::StrID idDrawOrder;
extern const YOK::StrID idPrevSpeedMul;
extern const YOK::StrID idGradSpeedMul;
extern const YOK::StrID idViewDependentOpacity;
extern const YOK::StrID idSimulFps;
extern const YOK::StrID idDepthWrite;
extern const YOK::StrID idAlphaTestValue;
extern const YOK::StrID idSoftness;
extern const YOK::StrID idPresimTimeSec;
extern const YOK::StrID idStartSize2;
extern const YOK::StrID idMidSize2;
extern const YOK::StrID idEndSize2;
extern const YOK::StrID idMidSPos2;
extern const YOK::StrID idNonSquareSize;
extern const YOK::StrID idGameTimeAnimated;
// Number of tag names above.
inline constexpr int TagCount = 94;

// A pair {min, max}.
template <class T> struct Range
{
    T min{};
    T max{};
};

// Each reader does nothing (the output keeps its value) unless the element's tag is the expected one.
void ReadFloat(const YOK::IXmlElement* element, const YOK::StrID& tag, float& out);
void ReadInt(const YOK::IXmlElement* element, const YOK::StrID& tag, int& out);
void ReadInt(const YOK::IXmlElement* element, const YOK::StrID& tag, unsigned& out);
// True only for the integer value 1.
void ReadBool(const YOK::IXmlElement* element, const YOK::StrID& tag, bool& out);
// Seconds in the file, milliseconds out; -1 stays -1.
void ReadTime(const YOK::IXmlElement* element, const YOK::StrID& tag, int& out);
void ReadString(const YOK::IXmlElement* element, const YOK::StrID& tag, std::string& out);
void ReadVector(const YOK::IXmlElement* element, const YOK::StrID& tag, D3DXVECTOR3& out);
void ReadRange(const YOK::IXmlElement* element, const YOK::StrID& tag, Range<int>& out);
void ReadRange(const YOK::IXmlElement* element, const YOK::StrID& tag, Range<float>& out);
void ReadTimeRange(const YOK::IXmlElement* element, const YOK::StrID& tag, Range<int>& out);
// An opaque A8R8G8B8 colour from the "my:r", "my:g" and "my:b" bytes.
void ReadColor(const YOK::IXmlElement* element, const YOK::StrID& tag, unsigned& out);
// Letters a..z set bits 0..25 (either case); other characters are ignored; null or empty gives 0.
unsigned ParseBinsMask(const char* text);
// Seconds as read from a file to milliseconds: -1 stays -1, otherwise truncated toward zero.
int SecondsToMs(float seconds);

} // namespace QV::Particles
