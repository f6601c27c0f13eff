/*
 * Fixed-point and float trigonometry over two 91-entry quarter-turn tables: each whole-degree
 * angle is reduced to 0..359 and folded into 0..90 by symmetry before the lookup. Square roots
 * start from a 256-entry table of floor(16 sqrt i), scaled to the input's magnitude and refined by
 * Newton steps. The double arc tangent sums a 20-term series after folding its argument into 0..1,
 * and the arc-minute one interpolates a 130-entry table after folding the point into the first
 * octant.
 */
#include "crMath.h"

#include "crNumeric.h"

#include <array>
#include <cmath>

namespace YOK
{

// Sine = round(4096 sin), cosine = floor(sqrt(4096^2 - sine^2)) for 0 to 90 degrees.
const SinCosEntry g_nSinCos[91] = {
    {0, 4096},    {71, 4095},   {143, 4093},  {214, 4090},  {286, 4086},  {357, 4080},  {428, 4073},
    {499, 4065},  {570, 4056},  {641, 4045},  {711, 4033},  {782, 4020},  {852, 4006},  {921, 3991},
    {991, 3974},  {1060, 3956}, {1129, 3937}, {1198, 3916}, {1266, 3895}, {1334, 3872}, {1401, 3848},
    {1468, 3823}, {1534, 3797}, {1600, 3770}, {1666, 3741}, {1731, 3712}, {1796, 3681}, {1860, 3649},
    {1923, 3616}, {1986, 3582}, {2048, 3547}, {2110, 3510}, {2171, 3473}, {2231, 3435}, {2290, 3396},
    {2349, 3355}, {2408, 3313}, {2465, 3271}, {2522, 3227}, {2578, 3182}, {2633, 3137}, {2687, 3091},
    {2741, 3043}, {2793, 2996}, {2845, 2946}, {2896, 2896}, {2946, 2845}, {2996, 2793}, {3044, 2740},
    {3091, 2687}, {3138, 2632}, {3183, 2577}, {3228, 2521}, {3271, 2465}, {3314, 2407}, {3355, 2349},
    {3396, 2290}, {3435, 2231}, {3474, 2169}, {3511, 2109}, {3547, 2048}, {3582, 1986}, {3617, 1922},
    {3650, 1858}, {3681, 1796}, {3712, 1731}, {3742, 1665}, {3770, 1601}, {3798, 1533}, {3824, 1467},
    {3849, 1400}, {3873, 1333}, {3896, 1264}, {3917, 1197}, {3937, 1130}, {3956, 1061}, {3974, 992},
    {3991, 921},  {4006, 853},  {4021, 780},  {4034, 709},  {4046, 638},  {4056, 571},  {4065, 502},
    {4074, 423},  {4080, 361},  {4086, 286},  {4090, 221},  {4094, 127},  {4095, 90},   {4096, 0}};

// Six decimal places; cos 63 and cos 88 keep their historical last digits.
const SinCosEntryF g_fSinCos[91] = {
    {0.000000f, 1.000000f}, {0.017452f, 0.999848f}, {0.034899f, 0.999391f}, {0.052336f, 0.998630f},
    {0.069756f, 0.997564f}, {0.087156f, 0.996195f}, {0.104528f, 0.994522f}, {0.121869f, 0.992546f},
    {0.139173f, 0.990268f}, {0.156434f, 0.987688f}, {0.173648f, 0.984808f}, {0.190809f, 0.981627f},
    {0.207912f, 0.978148f}, {0.224951f, 0.974370f}, {0.241922f, 0.970296f}, {0.258819f, 0.965926f},
    {0.275637f, 0.961262f}, {0.292372f, 0.956305f}, {0.309017f, 0.951057f}, {0.325568f, 0.945519f},
    {0.342020f, 0.939693f}, {0.358368f, 0.933580f}, {0.374607f, 0.927184f}, {0.390731f, 0.920505f},
    {0.406737f, 0.913545f}, {0.422618f, 0.906308f}, {0.438371f, 0.898794f}, {0.453990f, 0.891007f},
    {0.469472f, 0.882948f}, {0.484810f, 0.874620f}, {0.500000f, 0.866025f}, {0.515038f, 0.857167f},
    {0.529919f, 0.848048f}, {0.544639f, 0.838671f}, {0.559193f, 0.829038f}, {0.573576f, 0.819152f},
    {0.587785f, 0.809017f}, {0.601815f, 0.798636f}, {0.615661f, 0.788011f}, {0.629320f, 0.777146f},
    {0.642788f, 0.766044f}, {0.656059f, 0.754710f}, {0.669131f, 0.743145f}, {0.681998f, 0.731354f},
    {0.694658f, 0.719340f}, {0.707107f, 0.707107f}, {0.719340f, 0.694658f}, {0.731354f, 0.681998f},
    {0.743145f, 0.669131f}, {0.754710f, 0.656059f}, {0.766044f, 0.642788f}, {0.777146f, 0.629320f},
    {0.788011f, 0.615661f}, {0.798636f, 0.601815f}, {0.809017f, 0.587785f}, {0.819152f, 0.573576f},
    {0.829038f, 0.559193f}, {0.838671f, 0.544639f}, {0.848048f, 0.529919f}, {0.857167f, 0.515038f},
    {0.866025f, 0.500000f}, {0.874620f, 0.484810f}, {0.882948f, 0.469472f}, {0.891007f, 0.453991f},
    {0.898794f, 0.438371f}, {0.906308f, 0.422618f}, {0.913545f, 0.406737f}, {0.920505f, 0.390731f},
    {0.927184f, 0.374607f}, {0.933580f, 0.358368f}, {0.939693f, 0.342020f}, {0.945519f, 0.325568f},
    {0.951057f, 0.309017f}, {0.956305f, 0.292372f}, {0.961262f, 0.275637f}, {0.965926f, 0.258819f},
    {0.970296f, 0.241922f}, {0.974370f, 0.224951f}, {0.978148f, 0.207912f}, {0.981627f, 0.190809f},
    {0.984808f, 0.173648f}, {0.987688f, 0.156434f}, {0.990268f, 0.139173f}, {0.992546f, 0.121869f},
    {0.994522f, 0.104528f}, {0.996195f, 0.087156f}, {0.997564f, 0.069756f}, {0.998630f, 0.052336f},
    {0.999391f, 0.034900f}, {0.999848f, 0.017452f}, {1.000000f, 0.000000f}};

namespace
{

int ReduceDegrees(int a)
{
    // C++ % keeps the dividend's sign, so -30 stays -30 and is lifted to 330.
    int r = a % 360;
    if (r < 0)
        r += 360;
    return r;
}

template <class V, class Entry> V TableSin(const Entry* table, int degrees)
{
    int r = ReduceDegrees(degrees);
    // The second quadrant mirrors about 90: 120 reads table[60]. Below, 360 - r equals 180 - b, so
    // 300 also reads table[60], negated.
    if (r < 180)
        return static_cast<V>(table[r <= 90 ? r : 180 - r].sine);
    int b = r - 180;
    return -static_cast<V>(table[b <= 90 ? b : 360 - r].sine);
}

template <class Entry, class V> void TableSinCos(const Entry* table, int degrees, V& sine, V& cosine)
{
    int r = ReduceDegrees(degrees);
    V sign = 1;
    if (r >= 180)
    {
        sign = -1;
        r -= 180;
    }
    // After a half turn both values flip; beyond 90 the cosine flips too: 135 gives (2896, -2896),
    // 225 gives (-2896, -2896).
    const Entry& e = table[r <= 90 ? r : 180 - r];
    sine = sign * static_cast<V>(e.sine);
    cosine = r <= 90 ? sign * static_cast<V>(e.cosine) : sign * -static_cast<V>(e.cosine);
}

// floor(16 * sqrt(i)).
constexpr std::array<uint8_t, 256> MakeSqrtTable()
{
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i)
    {
        unsigned v = 0;
        // Counts up to floor(sqrt(256 i)), which is floor(16 sqrt(i)); 255 gives 255 since 255^2 =
        // 65025 <= 65280 < 256^2.
        while ((v + 1) * (v + 1) <= 256 * i)
            ++v;
        t[i] = static_cast<uint8_t>(v);
    }
    return t;
}

constexpr std::array<uint8_t, 256> sqq_table = MakeSqrtTable();
static_assert(sqq_table[1] == 16 && sqq_table[2] == 22 && sqq_table[4] == 32 && sqq_table[255] == 255);

// round(arctan(i / 128)) in arc-minutes.
constexpr uint16_t atan_tab[130] = {
    0,    27,   54,   81,   107,  134,  161,  188,  215,  241,  268,  295,  321,  348,  375,  401,  428,
    454,  480,  507,  533,  559,  585,  611,  637,  663,  689,  715,  740,  766,  791,  817,  842,  867,
    893,  918,  943,  967,  992,  1017, 1041, 1066, 1090, 1114, 1138, 1162, 1186, 1210, 1233, 1257, 1280,
    1303, 1327, 1350, 1372, 1395, 1418, 1440, 1463, 1485, 1507, 1529, 1551, 1572, 1594, 1615, 1637, 1658,
    1679, 1700, 1720, 1741, 1761, 1782, 1802, 1822, 1842, 1862, 1881, 1901, 1920, 1940, 1959, 1978, 1996,
    2015, 2034, 2052, 2071, 2089, 2107, 2125, 2142, 2160, 2178, 2195, 2212, 2229, 2246, 2263, 2280, 2297,
    2313, 2329, 2346, 2362, 2378, 2394, 2409, 2425, 2440, 2456, 2471, 2486, 2501, 2516, 2531, 2546, 2560,
    2575, 2589, 2603, 2618, 2632, 2645, 2659, 2673, 2687, 2700, 2713};

// Taylor series of arctan about 0 and of arctan(1 + t) about t = 0, up to the 19th power.
constexpr double atan_c[2][20] = {{0, 1,         0, -1.0 / 3, 0, 1.0 / 5,   0, -1.0 / 7, 0, 1.0 / 9,
                                   0, -1.0 / 11, 0, 1.0 / 13, 0, -1.0 / 15, 0, 1.0 / 17, 0, -1.0 / 19},
                                  {0.7853981633974475, 1.0 / 2,   -1.0 / 4,   1.0 / 12,    0,
                                   -1.0 / 40,          1.0 / 48,  -1.0 / 112, 0,           1.0 / 288,
                                   -1.0 / 320,         1.0 / 704, 0,          -1.0 / 1664, 0,
                                   -1.0 / 3840,        0,         1.0 / 8704, -1.0 / 9216, 1.0 / 19456}};

} // namespace

int Sin(int degrees)
{
    return TableSin<int>(g_nSinCos, degrees);
}

int Cos(int degrees)
{
    // Reduce first so that adding the quarter turn cannot overflow.
    return TableSin<int>(g_nSinCos, degrees % 360 + 90);
}

float Sinf(int degrees)
{
    return TableSin<float>(g_fSinCos, degrees);
}

float Cosf(int degrees)
{
    // Same quarter-turn shift as Cos; after the % the argument lies in -269..449, which
    // ReduceDegrees handles.
    return TableSin<float>(g_fSinCos, degrees % 360 + 90);
}

void SinCos(int degrees, int& sine, int& cosine)
{
    TableSinCos(g_nSinCos, degrees, sine, cosine);
}

void SinCos(int degrees, float& sine, float& cosine)
{
    TableSinCos(g_fSinCos, degrees, sine, cosine);
}

void SinCos(float degrees, float& sine, float& cosine)
{
    // fmod is exact, so whole turns are dropped without changing the truncated degree.
    SinCos(TruncToInt(std::fmod(degrees, 360.0f)), sine, cosine);
}

int Asin(int value)
{
    uint32_t a = AbsU(value);
    int d = 90;
    if (a <= 4096)
    {
        // First degree whose sine reaches a, then the nearer of it and its predecessor (ties to the larger).
        int lo = 0, hi = 90;
        while (lo < hi)
        {
            int mid = (lo + hi) / 2;
            if (static_cast<uint32_t>(g_nSinCos[mid].sine) < a)
                lo = mid + 1;
            else
                hi = mid;
        }
        d = lo;
        // Example a = 100: the search stops at 2 (sine 143); 100 lies 29 above table[1] and 43
        // below table[2], so 1 wins. An a above 4096 skips all this and gives 90.
        if (d > 0 && static_cast<uint32_t>(g_nSinCos[d].sine) != a)
        {
            uint32_t above = static_cast<uint32_t>(g_nSinCos[d].sine) - a;
            uint32_t below = a - static_cast<uint32_t>(g_nSinCos[d - 1].sine);
            if (below < above)
                d = d - 1;
        }
    }
    return value <= 0 ? -d : d;
}

unsigned int Sqrt(unsigned int x)
{
    const auto& T = sqq_table;
    unsigned int a;
    // floor(floor(16 sqrt x) / 16) is floor(sqrt x).
    if (x < 256)
        return T[x] >> 4;
    if (x < 65536)
    {
        // Each band looks up x scaled down by a power of four and rescales by the matching power
        // of two, plus 1: 300 reads T[75] = 138, 138 / 8 + 1 = 18, and the final check lowers 18
        // to 17.
        if (x < 1024)
            a = T[x >> 2] / 8 + 1;
        else if (x < 4096)
            a = T[x >> 4] / 4 + 1;
        else if (x < 16384)
            a = T[x >> 6] / 2 + 1;
        else
            a = T[x >> 8] + 1;
    }
    else if (x < (1u << 24))
    {
        if (x < (1u << 18))
            a = T[x >> 10] * 2;
        else if (x < (1u << 20))
            a = T[x >> 12] * 4;
        else if (x < (1u << 22))
            a = T[x >> 14] * 8;
        else
            a = T[x >> 16] * 16;
        // One rounded Newton step: 100000 reads T[97] = 157, a = 314, then (314 + 318 + 1) >> 1 =
        // 316, and 316^2 = 99856 keeps 316.
        a = (a + x / a + 1) >> 1;
    }
    else
    {
        // 65535^2 is 0xFFFE0001, so larger x have root 65535, and squaring 65536 in the final
        // check would overflow 32 bits.
        if (x > 0xFFFE0000u)
            return 65535;
        if (x < (1u << 26))
            a = static_cast<unsigned>(T[x >> 18]) << 5;
        else if (x < (1u << 28))
            a = static_cast<unsigned>(T[x >> 20]) << 6;
        else if (x < (1u << 30))
            a = static_cast<unsigned>(T[x >> 22]) << 7;
        else
            a = static_cast<unsigned>(T[x >> 24]) << 8;
        a = ((a | 1) + x / a) >> 1;
        a = (a + x / a + 1) >> 1;
    }
    // The last check lowers a by at most one, so the steps above must leave a no more than one
    // above floor(sqrt(x)).
    return a * a > x ? a - 1 : a;
}

uint32_t Sqrt64(uint64_t x)
{
    int n = 0;
    // Each two-bit shift of x halves the root, undone by shifting the result n bits: 2^40 takes
    // five shifts to 2^30, root 2^15, giving 2^20.
    while (x >= (uint64_t{1} << 32))
    {
        x >>= 2;
        ++n;
    }
    return Sqrt(static_cast<unsigned int>(x)) << n;
}

double Atan(double x)
{
    // Odd symmetry and atan(x) = pi/2 - atan(1/x) bring x into 0..1.
    if (x < 0)
        return -Atan(-x);
    if (x > 1)
        return kHalfPi - Atan(1 / x);
    const double* c = atan_c[0];
    double v = x;
    // From 0.5 up the series about 1 is used, with v = x - 1 in -0.5..0.
    if (x >= 0.5)
    {
        c = atan_c[1];
        v = x - 1;
    }
    double sum = 0, power = 1;
    // power holds v^k as coefficient k is added.
    for (int k = 0; k < 20; ++k)
    {
        sum += c[k] * power;
        power *= v;
    }
    return sum;
}

double Atan2(double y, double x)
{
    double ay = std::fabs(y), ax = std::fabs(x);
    // Both components below 1e-8 count as the origin and give 0.
    if (ay < 1e-8 && ax < 1e-8)
        return 0;
    // Dividing the smaller by the larger keeps Atan's argument within 0..1; then the quadrant: x =
    // -1, y = 1 gives pi/4, then pi - pi/4 = 3pi/4.
    double r = ax > ay ? Atan(ay / ax) : kHalfPi - Atan(ax / ay);
    if (x < 0)
        r = y < 0 ? r - kPi : kPi - r;
    else if (y < 0)
        r = -r;
    if (r < -kPi)
        r = -kPi;
    if (r > kPi)
        r = kPi;
    return r;
}

double Acos(double x)
{
    if (x <= -1)
        return kPi;
    if (x >= 1)
        return 0;
    // Uses acos x = pi/2 - atan(x / sqrt(1 - x^2)); the endpoint checks above keep the root from
    // being zero or taken of a negative.
    return kHalfPi - Atan(x / std::sqrt(1 - x * x));
}

int AtanPreciseConstrained(unsigned int ratio)
{
    if (ratio > 4096)
        ratio = 4096;
    // The upper bits pick a table step of 32 ratio units and the low five interpolate toward the
    // next entry; 4096 gives i = 128, f = 0 and reads 2700, which is 45 degrees.
    unsigned i = ratio >> 5, f = ratio & 31;
    return atan_tab[i] + (((atan_tab[i + 1] - atan_tab[i]) * f + 15) >> 5);
}

int Atan2Precise(int y, int x)
{
    if (x == 0 && y == 0)
        return 0;
    uint32_t ax = AbsU(x), ay = AbsU(y);
    // Putting the smaller over the larger folds the point into the first octant, so the ratio is
    // 0..4096; adding big/2 rounds the quotient.
    uint64_t big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
    // 64-bit so that coordinates above 2^20 do not overflow the shifted numerator.
    unsigned r = static_cast<unsigned>(((small << 12) + (big >> 1)) / big);
    int e = AtanPreciseConstrained(r);
    // 5400 arc-minutes is 90 degrees and 10800 is 180: (x, y) = (-1, 1) gives r = 4096, e = 2700,
    // then 10800 - 2700 = 8100, which is 135 degrees.
    if (ax < ay)
        e = 5400 - e;
    if (x < 0)
        e = 10800 - e;
    if (y < 0)
        e = -e;
    return e;
}

} // namespace YOK
