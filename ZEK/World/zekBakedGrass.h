#pragma once

// Still decorative objects of cfBakeInGrass classes live in the terrain's grass patches as one 32-bit
// descriptor each: x and y offsets inside the 3200-unit patch in steps of 12.5 units, the class index in the
// grass class list, a scale code, an upright bit and an angle code. These functions pack one object into a
// descriptor and back; Terrain::PackGrass and UnpackGrass move whole patches.

#include "crPoint.h"
#include "crStrID.h"

#include <cstdint>
#include <vector>

namespace ZEK
{

class Terrain;

namespace BakedGrass
{

inline constexpr int kPatch = 3200;
inline constexpr int kMaxClasses = 32;

struct TData
{
    YOK::Point position;
    YOK::StrID cls;
    uint8_t classIndex = 0;
    int scale = 100;
    YOK::Point axis{0, 0, 4096};
    int angle = 0;
};

// Rebuilds the list from every class with cfBakeInGrass and an entity (at most 32), in name order.
void BuildClassList();
// Replaces the list (sorted, at most 32 kept); for set-ups without script classes.
void SetClassList(std::vector<YOK::StrID> classes);
const std::vector<YOK::StrID>& GetClassList();

// Descriptor 0 when the class is not in the list. The terrain supplies ground normals and heights; the
// overloads without one use the current session's.
void BuildDescriptor(unsigned int& d, int& px, int& py, const TData& o, const Terrain* terrain);
void BuildDescriptor(unsigned int& d, int& px, int& py, const TData& o);
void ResolveDescriptor(unsigned int d, int px, int py, TData& r, const Terrain* terrain);
void ResolveDescriptor(unsigned int d, int px, int py, TData& r);
bool IsPackingAccurate(const unsigned int& d, int px, int py, const TData& o, const Terrain* terrain);
bool IsPackingAccurate(const unsigned int& d, int px, int py, const TData& o);

// For each saved class its index in the current list, 255 when absent.
std::vector<uint8_t> CreateClassRemapTable(const std::vector<YOK::StrID>& saved);
// Translates the class indices of a list, dropping descriptors without a class.
void RemapClassesForVector(std::vector<unsigned int>& list, std::vector<uint8_t> table);

} // namespace BakedGrass
} // namespace ZEK
