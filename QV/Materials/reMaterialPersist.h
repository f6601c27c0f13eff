#pragma once

// The description of an XML material file as written: texture names, properties and the shader name, with
// sub-material descriptions in document order.

#include <string>
#include <vector>

#include "Formats/ioXml.h"

namespace QV
{

enum PersistTexture : int
{
    PT_DiffuseMap,
    PT_NormalMap,
    PT_CMaskMap,
    PT_ColorizationMap,
    PT_EnvMap,
    PT_EnvMaskMap,
    PT_AmbientOcclusionMap,
    PT_SIMap,
    PT_Count
};

class MaterialPersist : public YOK::IXmlReader
{
  public:
    MaterialPersist() = default;
    MaterialPersist(const MaterialPersist& other);
    MaterialPersist& operator=(const MaterialPersist& other);
    ~MaterialPersist() = default;

    const char* BeginElement(const YOK::IXmlElement* element) override;
    const char* EndElement(const YOK::IXmlElement*) override { return nullptr; }

    // Reads prefix + name (prefix may be null); false when it is missing, unreadable or malformed.
    bool Load(const char* name, const char* prefix);
    // Parses XML text as if it were the file `name` (tests, fuzzing).
    bool LoadText(const char* text, size_t size, const char* name);

    std::string textures[PT_Count];
    std::vector<MaterialPersist> subMaterials;
    int mc[PT_Count] = {};
    std::string shader;
    int TwoSided = 0;
    int Opacity = 100;
    int ViewDependentOpacity = 0;
    int SelfIllum = 0;
    int Wind = 0;
    int NumInstances = 1;
    int TerrainShaded = 0;
    int CastShadow = 0;
    int ReceiveShadow = 0;
    int Water = 0;
    int AlphaTest = 0;
    int DepthWrite = 1;
    int EnvMapped = 0;
    float UOffset = 0.0f, VOffset = 0.0f, USize = 1.0f, VSize = 1.0f;
    int AlphaBlend = 0;
    int TexScrollTime = 0;
    bool DtmDisable = false;
    int Compression = 0;
    int EyeSpecular = 0;
    int SpecularPower = 0;
    int RimLighting = 0;
    int MaskedCM = 0;

  private:
    bool Parse(YOK::RCPtr<YOK::IBlock> block, const char* name);

    // For one load only.
    MaterialPersist* m_current = nullptr;
    std::string m_prefix;
};

// Reads a texture element of the tag: false when the element is another tag.
bool XmlReadTextureStr(const YOK::IXmlElement* element, const YOK::StrID& tag, std::string& outName, int& outMc,
                       const std::string& prefix);

} // namespace QV
