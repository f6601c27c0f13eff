#pragma once

// Integer trigonometry and roots. Sines and cosines are 4096 fixed point from fixed tables indexed by whole
// degrees; the precise arc tangent works in arc-minutes (21600 per turn). Only the table contents and integer
// arithmetic decide the results, so they are the same on every machine.

#include <cstdint>

namespace YOK
{

struct SinCosEntry
{
    int16_t sine;
    int16_t cosine;
};

struct SinCosEntryF
{
    float sine;
    float cosine;
};

extern const SinCosEntry g_nSinCos[91];
extern const SinCosEntryF g_fSinCos[91];

int Sin(int degrees);
int Cos(int degrees);
float Sinf(int degrees);
float Cosf(int degrees);
void SinCos(int degrees, int& sine, int& cosine);
void SinCos(int degrees, float& sine, float& cosine);
void SinCos(float degrees, float& sine, float& cosine);

// Sine in 4096 fixed point to the nearest whole degree, -90 to 90.
int Asin(int value);

// floor(sqrt(x)) for every 32-bit x.
unsigned int Sqrt(unsigned int x);
// Square root of a 64-bit value; drops low bits above 2^32, so it may be slightly below floor(sqrt(x)).
uint32_t Sqrt64(uint64_t x);

double Atan(double x);
double Atan2(double y, double x);
double Acos(double x);

// Angle of (x, y) in arc-minutes, -10800 to 10800.
int Atan2Precise(int y, int x);
// Arc tangent of ratio/4096 (ratio 0 to 4096) in arc-minutes, 0 to 2700.
int AtanPreciseConstrained(unsigned int ratio);

inline constexpr double kPi = 3.14159265358979;
inline constexpr double kHalfPi = 1.570796326794895;

} // namespace YOK
