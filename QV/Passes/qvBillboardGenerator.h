#pragma once

// The billboard atlas: every billboard class drawn from eight directions into a strip of cells of one texture,
// and the index that maps each class to its slot and drawn state.

#include "crStrID.h"
#include "Formats/ioIni.h"
#include "luaClassManager.h"

#include <string>
#include <vector>

namespace ZEK
{
class Entity;
}

namespace QV
{

inline constexpr int kBillboardAtlasSize = 2048;
inline constexpr int kBillboardCellSize = 64;
inline constexpr int kBillboardViews = 8;
inline constexpr int kBillboardClassesPerRow = kBillboardAtlasSize / (kBillboardCellSize * kBillboardViews);
inline constexpr int kBillboardCapacity = (kBillboardAtlasSize / kBillboardCellSize) * kBillboardClassesPerRow;
inline constexpr const char* kBillboardSection = "BillboardMap";

// Index value of a class: slot + 65536 x state.
inline constexpr int BillboardIndexValue(int slot, int state) { return slot + 65536 * state; }
// Pixel origin of view `view` of slot `slot` in the atlas.
void BillboardCellOrigin(int slot, int view, int& x, int& y);

// Collects every class name.
class CBillboardEnum : public ZEK::IClassEnum
{
  public:
    void Enum(const YOK::StrID& cls) override { names.push_back(cls.c_str()); }
    std::vector<std::string> names;
};

// Loads the index and stores each billboard class's value on its entity.
class CIndexIniter : public ZEK::IClassEnum
{
  public:
    explicit CIndexIniter(const char* path = "textures/billboards.ini");
    void Enum(const YOK::StrID& cls) override;
    bool IsLoaded() const { return m_Ini.Get() != nullptr; }

  private:
    YOK::RCPtr<YOK::IIni> m_Ini;
};

// One generation pass over the classes; drawing a class's eight views is the device's part.
class BillboardGenerator
{
  public:
    virtual ~BillboardGenerator() = default;

    // Places one class: skips classes without a billboard, a full atlas and classes that cannot be drawn;
    // the first pass writes the class's key into index.
    void ProcessClass(const YOK::StrID& className, bool normals);
    void SetIndex(YOK::IIni* index) { m_pIndex = index; }
    int GetCount() const { return m_Count; }
    void ResetCount() { m_Count = 0; }

    // First state (in valid-state order) without an animation; -1 without one.
    static int FindStaticState(const ZEK::Entity& entity);

  protected:
    // Draws the eight views of the class's state into the strip of slot; false when it has no render data.
    virtual bool DrawClass(const YOK::StrID&, ZEK::Entity&, int /*state*/, int /*slot*/, bool /*normals*/)
    {
        return true;
    }

  private:
    YOK::IIni* m_pIndex = nullptr;
    int m_Count = 0;
};

// Byte-wise ascending order of the class names.
void SortBillboardClasses(std::vector<std::string>& names);

} // namespace QV
