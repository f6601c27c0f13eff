// The XML material reader over arbitrary text, then the material built from what it read.
#include "reMaterial.h"
#include "reMaterialPersist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::MaterialPersist persist;
    if (persist.LoadText(reinterpret_cast<const char*>(data), size, "Materials/f.mtl.xml"))
    {
        QV::Material material;
        material.LoadFrom(&persist, "Materials/f.mtl.xml");
        QV::Material copy(material);
        (void)copy.GetNumSubMaterials();
    }
    return 0;
}
