/*
 * Defines the interface drawing layer's four engine variables, each with its script name and
 * default value.
 */
#include "qvUILVars.h"

namespace QV
{
namespace UILVars
{
ZEK::LuaInt TextureWidth("qv.uiTextureWidth", 2048);
ZEK::LuaInt TextureHeight("qv.uiTextureHeight", 1024);
ZEK::LuaInt NumVertices("qv.UIL_NumVertices", 1024);
ZEK::LuaInt DoGrow("qv.UIL_DoGrow", 1);
} // namespace UILVars
} // namespace QV
