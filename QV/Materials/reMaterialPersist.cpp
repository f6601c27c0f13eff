/*
 * Builds a MaterialPersist from an XML material file by acting as the reader the YOK XML parser
 * calls back for each opening tag. Load and LoadText both end in Parse, which sets the texture
 * path prefix from the file's folder and resets the current target before the parser drives
 * BeginElement. BeginElement routes each element to m_current, which is the root for the first
 * Material tag and a new entry in the root's subMaterials for each later one.
 */
#include "reMaterialPersist.h"

#include <algorithm>
#include <cstring>

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"
#include "blkMemBlock.h"
#include "crDebug.h"

namespace QV
{

namespace
{
void LogDebug(const char* format, const char* tag)
{
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print(format, tag);
}

// The match is case-sensitive and exact; unknown text gives 0, which is also the default of the
// field, as with compression below.
int AlphaBlendFromText(const char* t)
{
    if (std::strcmp(t, "Blend") == 0)
        return 1;
    if (std::strcmp(t, "Additive") == 0)
        return 2;
    if (std::strcmp(t, "Premultiplied") == 0)
        return 3;
    if (std::strcmp(t, "2pass") == 0)
        return 4;
    return 0;
}

int CompressionFromText(const char* t)
{
    if (std::strcmp(t, "argb") == 0)
        return 1;
    if (std::strcmp(t, "dxt3") == 0)
        return 2;
    return 0;
}
} // namespace

MaterialPersist::MaterialPersist(const MaterialPersist& other) : YOK::IXmlReader()
{
    *this = other;
}

// Parse state is not copied: m_current and m_prefix are reset so a copy never points into the
// source's sub-materials, and nested entries copy through this same operator.
MaterialPersist& MaterialPersist::operator=(const MaterialPersist& o)
{
    if (this == &o)
        return *this;
    for (int i = 0; i < PT_Count; ++i)
    {
        textures[i] = o.textures[i];
        mc[i] = o.mc[i];
    }
    subMaterials = o.subMaterials;
    shader = o.shader;
    TwoSided = o.TwoSided;
    Opacity = o.Opacity;
    ViewDependentOpacity = o.ViewDependentOpacity;
    SelfIllum = o.SelfIllum;
    Wind = o.Wind;
    NumInstances = o.NumInstances;
    TerrainShaded = o.TerrainShaded;
    CastShadow = o.CastShadow;
    ReceiveShadow = o.ReceiveShadow;
    Water = o.Water;
    AlphaTest = o.AlphaTest;
    DepthWrite = o.DepthWrite;
    EnvMapped = o.EnvMapped;
    UOffset = o.UOffset;
    VOffset = o.VOffset;
    USize = o.USize;
    VSize = o.VSize;
    AlphaBlend = o.AlphaBlend;
    TexScrollTime = o.TexScrollTime;
    DtmDisable = o.DtmDisable;
    Compression = o.Compression;
    EyeSpecular = o.EyeSpecular;
    SpecularPower = o.SpecularPower;
    RimLighting = o.RimLighting;
    MaskedCM = o.MaskedCM;
    m_current = nullptr;
    m_prefix.clear();
    return *this;
}

// Any element with the matching tag returns true, with or without a Name, so the caller tries no
// other tag. With prefix "Art/", Name "rock_d.dds" gives "Art/rock_d.dds", while "/Shared/x.dds"
// gives "Shared/x.dds".
bool XmlReadTextureStr(const YOK::IXmlElement* element, const YOK::StrID& tag, std::string& outName, int& outMc,
                       const std::string& prefix)
{
    if (element->GetTagStrID() != tag)
        return false;
    const char* name = element->GetAttrib(YOK::StrID("Name"));
    if (name == nullptr)
    {
        LogDebug("Missing 'Name' attribute in the <'%s'> tag!\n", element->GetTag());
        outName.clear();
    }
    else if (name[0] == '/')
        outName = name + 1;
    else
        outName = prefix + name;
    // Kept only when present and clamped: "5" becomes 1, "-2" becomes 0.
    if (element->GetAttrib(YOK::StrID("mc")) != nullptr)
        outMc = std::clamp(element->GetAttribInt(YOK::StrID("mc")), 0, 1);
    return true;
}

const char* MaterialPersist::BeginElement(const YOK::IXmlElement* element)
{
    static const YOK::StrID sMaterial("Material"), sProperty("Property"), sShader("Shader"),
        sShaderNoShadow("ShaderNoShadow"), sName("Name");
    const YOK::StrID& tag = element->GetTagStrID();
    // Sub-materials stay flat: every later Material tag appends to this object's list however
    // deeply it nests, and m_current is re-pointed at once because emplace_back may move earlier
    // entries.
    if (tag == sMaterial)
    {
        if (m_current == nullptr)
            m_current = this;
        else
        {
            subMaterials.emplace_back();
            m_current = &subMaterials.back();
        }
        return nullptr;
    }
    // Elements before the first Material tag are ignored. EndElement never moves m_current back,
    // so elements after a sub-material closes still fill that sub-material.
    if (m_current == nullptr)
        return nullptr;
    MaterialPersist& d = *m_current;

    static const struct
    {
        const char* tag;
        PersistTexture slot;
    } kTextures[] = {{"DiffuseMap", PT_DiffuseMap},       {"NormalMap", PT_NormalMap},
                     {"CMaskMap", PT_CMaskMap},           {"AmbientOcclusionMap", PT_AmbientOcclusionMap},
                     {"SIMap", PT_SIMap},                 {"ColorizationMap", PT_ColorizationMap},
                     {"EnvMap", PT_EnvMap},               {"EnvMaskMap", PT_EnvMaskMap}};
    for (const auto& t : kTextures)
        if (XmlReadTextureStr(element, YOK::StrID(t.tag), d.textures[t.slot], d.mc[t.slot], m_prefix))
            return nullptr;

    if (tag == sProperty)
    {
        // Only attributes that are present overwrite fields, so with several Property elements the
        // later one wins per attribute.
        auto has = [element](const char* n) { return element->GetAttrib(YOK::StrID(n)) != nullptr; };
        auto readInt = [&](const char* n, int& field) {
            if (has(n))
                field = element->GetAttribInt(YOK::StrID(n));
        };
        auto readFloat = [&](const char* n, float& field) {
            if (has(n))
                field = element->GetAttribFloat(YOK::StrID(n));
        };
        readInt("TwoSided", d.TwoSided);
        readInt("Opacity", d.Opacity);
        readInt("ViewDependentOpacity", d.ViewDependentOpacity);
        readInt("SelfIllum", d.SelfIllum);
        readInt("Wind", d.Wind);
        readInt("NumInstances", d.NumInstances);
        readInt("TerrainShaded", d.TerrainShaded);
        readInt("CastShadow", d.CastShadow);
        readInt("ReceiveShadow", d.ReceiveShadow);
        readInt("Water", d.Water);
        readInt("AlphaTest", d.AlphaTest);
        readInt("DepthWrite", d.DepthWrite);
        readInt("EnvMapped", d.EnvMapped);
        readFloat("UOffset", d.UOffset);
        readFloat("VOffset", d.VOffset);
        readFloat("USize", d.USize);
        readFloat("VSize", d.VSize);
        if (const char* t = element->GetAttrib(YOK::StrID("AlphaBlend")))
            d.AlphaBlend = AlphaBlendFromText(t);
        readInt("TexScrollTime", d.TexScrollTime);
        if (has("DtmDisable"))
            d.DtmDisable = element->GetAttribInt(YOK::StrID("DtmDisable")) != 0;
        if (const char* t = element->GetAttrib(YOK::StrID("Compression")))
            d.Compression = CompressionFromText(t);
        readInt("EyeSpecular", d.EyeSpecular);
        readInt("SpecularPower", d.SpecularPower);
        readInt("RimLighting", d.RimLighting);
        readInt("MaskedCM", d.MaskedCM);
        return nullptr;
    }
    // Both tags write the one shader field, so the later wins.
    if (tag == sShader || tag == sShaderNoShadow)
    {
        if (const char* n = element->GetAttrib(sName))
            d.shader = n;
        else if (DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Error("Missing 'Name' attribute in the <'ShaderShadow'> tag!\n");
    }
    return nullptr;
}

// m_current is reset on both sides so a reused object starts again at the root; fields from an
// earlier parse are not cleared. A missing parser counts as failure.
bool MaterialPersist::Parse(YOK::RCPtr<YOK::IBlock> block, const char* name)
{
    std::string folder, file;
    YOK::SplitPath(name, folder, file);
    m_prefix = folder + "/";
    m_current = nullptr;
    YOK::RCPtr<YOK::IXmlParser> parser = YOK::XML::CreateXmlParser();
    const char* error = parser ? parser->Parse(block, this) : "no parser";
    m_current = nullptr;
    return error == nullptr;
}

// The prefix only locates the file: prefix "Data/" and name "Art/rock.mtl" open
// "Data/Art/rock.mtl", but textures get "Art/" because Parse sees the name alone; no separator is
// inserted.
bool MaterialPersist::Load(const char* name, const char* prefix)
{
    if (name == nullptr)
        return false;
    const std::string path = std::string(prefix != nullptr ? prefix : "") + name;
    if (!YOK::FS::Exists(path.c_str()))
        return false;
    YOK::RCPtr<YOK::IBlock> block;
    if (YOK::FS::Open(block, path.c_str(), YOK::FS::OpenRead | YOK::FS::OpenShareRead) != nullptr || !block)
        return false;
    return Parse(block, name);
}

// The size is narrowed to 32 bits.
bool MaterialPersist::LoadText(const char* text, size_t size, const char* name)
{
    return Parse(YOK::CreateStaticMemBlock(text, uint32_t(size)), name);
}

} // namespace QV
