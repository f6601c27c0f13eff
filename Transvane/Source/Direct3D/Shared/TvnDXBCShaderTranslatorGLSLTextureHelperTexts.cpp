// The texture helper texts of the GLSL backend: cube-array emulation, emulated comparisons, approximate
// comparison gathers and the standard sample positions.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

namespace TvnDXBCGLSLHelperTexts
{
// A cube-array coordinate as a 2D-array coordinate: face coordinates in [0, 1], layer face + 6 x the cube.
const char* const kCubeCoordsTo2DArrayCoords = R"(vec4 CubeCoordsTo2DArrayCoords(vec4 cubeCoord)
{
	vec3 d = cubeCoord.xyz;
	vec3 a = abs(d);
	float face;
	vec2 uv;
	float major;
	if (a.x >= a.y && a.x >= a.z)
	{
		face = d.x >= 0.0 ? 0.0 : 1.0;
		uv = d.x >= 0.0 ? vec2(-d.z, -d.y) : vec2(d.z, -d.y);
		major = a.x;
	}
	else if (a.y >= a.z)
	{
		face = d.y >= 0.0 ? 2.0 : 3.0;
		uv = d.y >= 0.0 ? vec2(d.x, d.z) : vec2(d.x, -d.z);
		major = a.y;
	}
	else
	{
		face = d.z >= 0.0 ? 4.0 : 5.0;
		uv = d.z >= 0.0 ? vec2(d.x, -d.y) : vec2(-d.x, -d.y);
		major = a.z;
	}
	uv = uv / (2.0 * major) + 0.5;
	return vec4(uv, face + 6.0 * cubeCoord.w, 0.0);
}
)";

// Each lookup helper here calls CubeCoordsTo2DArrayCoords, so that text must already be in the
// shader, and the translator inserts it first. The vec3 overload sets w to 0, so it always reads
// cube 0, which is layers 0 to 5. Worked case: (2, 1, 0.5, 1) has x as the major axis and so face
// 0. Its uv is (-0.5, -1) / 4 + 0.5 = (0.375, 0.25), and its layer is 0 + 6 × 1 = 6.
const char* const kTextureCubemapLookup = R"(vec4 textureCubemapLookup(sampler2DArray s, vec4 cubeCoord)
{
	return texture(s, CubeCoordsTo2DArrayCoords(cubeCoord).xyz);
}
vec4 textureCubemapLookup(sampler2DArray s, vec3 cubeCoord)
{
	return textureCubemapLookup(s, vec4(cubeCoord, 0));
}
)";

// Same mapping as textureCubemapLookup, with the bias handed on to texture(). The vec3 form again
// pins the lookup to cube 0. For kSampleB the translator emits the name textureCubemapLookup, so
// this text and the plain one sit side by side as overloads of one name.
const char* const kTextureCubemapLookupBias = R"(vec4 textureCubemapLookup(sampler2DArray s, vec4 cubeCoord, float bias)
{
	return texture(s, CubeCoordsTo2DArrayCoords(cubeCoord).xyz, bias);
}
vec4 textureCubemapLookup(sampler2DArray s, vec3 cubeCoord, float bias)
{
	return textureCubemapLookup(s, vec4(cubeCoord, 0), bias);
}
)";

// In this explicit-level variant the level goes straight to textureLod on the 2D array. Only the
// x, y and layer of the mapped coordinate are used; its fourth component is always 0 and is
// dropped by .xyz.
const char* const kTextureLodCubemapLookup = R"(vec4 textureLodCubemapLookup(sampler2DArray s, vec4 cubeCoord, float lod)
{
	return textureLod(s, CubeCoordsTo2DArrayCoords(cubeCoord).xyz, lod);
}
vec4 textureLodCubemapLookup(sampler2DArray s, vec3 cubeCoord, float lod)
{
	return textureLodCubemapLookup(s, vec4(cubeCoord, 0), lod);
}
)";

// Gather variants, with and without a component index. The mapped coordinate names one layer, so
// the four gathered texels all come from that single face.
const char* const kTextureGatherCubemapLookup = R"(vec4 textureGatherCubemapLookup(sampler2DArray s, vec4 cubeCoord)
{
	return textureGather(s, CubeCoordsTo2DArrayCoords(cubeCoord).xyz);
}
vec4 textureGatherCubemapLookup(sampler2DArray s, vec3 cubeCoord)
{
	return textureGatherCubemapLookup(s, vec4(cubeCoord, 0));
}
vec4 textureGatherCubemapLookup(sampler2DArray s, vec4 cubeCoord, int comp)
{
	return textureGather(s, CubeCoordsTo2DArrayCoords(cubeCoord).xyz, comp);
}
vec4 textureGatherCubemapLookup(sampler2DArray s, vec3 cubeCoord, int comp)
{
	return textureGatherCubemapLookup(s, vec4(cubeCoord, 0), comp);
}
)";

// Each macro compares the reference P.z with the x of a plain lookup at P.xy and turns the result
// into 0.0 or 1.0; LESS with P.z = 0.3 against a stored 0.5 gives 1.0. NEVER and ALWAYS fetch
// nothing. The GREATER linear function takes four diagonal taps at ±1.4142·O, the averages of its
// left and right pairs, and two taps at ±2·O.y. It then counts how many of these eight values are
// below P.z, so three of eight give 0.375. Its macro pastes _hTexel onto the sampler argument, so
// that argument must be a bare identifier.
const char* const kEmulateTextureComparison = R"(#define emulateTextureComparisonNEVER(s, P) (0.0f)
#define emulateTextureComparisonLESS(s, P) (float(P.z < texture(s, P.xy).x))
#define emulateTextureComparisonEQUAL(s, P) (float(P.z == texture(s, P.xy).x))
#define emulateTextureComparisonLEQUAL(s, P) (float(P.z <= texture(s, P.xy).x))
#define emulateTextureComparisonGREATER(s, P) (float(P.z > texture(s, P.xy).x))
#define emulateTextureComparisonNOTEQUAL(s, P) (float(P.z != texture(s, P.xy).x))
#define emulateTextureComparisonGEQUAL(s, P) (float(P.z >= texture(s, P.xy).x))
#define emulateTextureComparisonALWAYS(s, P) (1.0f)
float emulateTextureComparisonGREATERLinearFunction(sampler2D s, vec3 P, vec2 O)
{
	vec2 d = 1.4142 * O;
	float t0 = texture(s, P.xy + vec2(-d.x, -d.y)).x;
	float t1 = texture(s, P.xy + vec2(-d.x, d.y)).x;
	float t2 = texture(s, P.xy + vec2(d.x, -d.y)).x;
	float t3 = texture(s, P.xy + vec2(d.x, d.y)).x;
	float t4 = 0.5 * (t0 + t1);
	float t5 = 0.5 * (t2 + t3);
	float t6 = texture(s, P.xy + vec2(0.0, 2.0 * O.y)).x;
	float t7 = texture(s, P.xy + vec2(0.0, -2.0 * O.y)).x;
	float below = float(t0 < P.z) + float(t1 < P.z) + float(t2 < P.z) + float(t3 < P.z) + float(t4 < P.z) +
		float(t5 < P.z) + float(t6 < P.z) + float(t7 < P.z);
	return 0.125 * below;
}
#define emulateTextureComparisonGREATERLinear(s, P) emulateTextureComparisonGREATERLinearFunction(s, P, s##_hTexel)
)";

// Offset forms of the same comparisons. The offset goes to textureOffset, so GLSL requires it to
// be a constant expression. The reference is still P.z, and only P.xy addresses the texture.
const char* const kEmulateTextureOffsetComparison = R"(#define emulateTextureOffsetComparisonNEVER(s, P, offset) (0.0f)
#define emulateTextureOffsetComparisonLESS(s, P, offset) (float(P.z < textureOffset(s, P.xy, offset).x))
#define emulateTextureOffsetComparisonEQUAL(s, P, offset) (float(P.z == textureOffset(s, P.xy, offset).x))
#define emulateTextureOffsetComparisonLEQUAL(s, P, offset) (float(P.z <= textureOffset(s, P.xy, offset).x))
#define emulateTextureOffsetComparisonGREATER(s, P, offset) (float(P.z > textureOffset(s, P.xy, offset).x))
#define emulateTextureOffsetComparisonNOTEQUAL(s, P, offset) (float(P.z != textureOffset(s, P.xy, offset).x))
#define emulateTextureOffsetComparisonGEQUAL(s, P, offset) (float(P.z >= textureOffset(s, P.xy, offset).x))
#define emulateTextureOffsetComparisonALWAYS(s, P, offset) (1.0f)
)";

// Explicit-level forms, which the translator uses with a level of float(0). Each suffix compares
// P.z with the x of textureLod at P.xy, just as the plain macros do.
const char* const kEmulateTextureLodComparison = R"(#define emulateTextureLodComparisonNEVER(s, P, lod) (0.0f)
#define emulateTextureLodComparisonLESS(s, P, lod) (float(P.z < textureLod(s, P.xy, lod).x))
#define emulateTextureLodComparisonEQUAL(s, P, lod) (float(P.z == textureLod(s, P.xy, lod).x))
#define emulateTextureLodComparisonLEQUAL(s, P, lod) (float(P.z <= textureLod(s, P.xy, lod).x))
#define emulateTextureLodComparisonGREATER(s, P, lod) (float(P.z > textureLod(s, P.xy, lod).x))
#define emulateTextureLodComparisonNOTEQUAL(s, P, lod) (float(P.z != textureLod(s, P.xy, lod).x))
#define emulateTextureLodComparisonGEQUAL(s, P, lod) (float(P.z >= textureLod(s, P.xy, lod).x))
#define emulateTextureLodComparisonALWAYS(s, P, lod) (1.0f)
)";

// Level and offset together, in the argument order of textureLodOffset: sampler, coordinate,
// level, then offset. Each suffix means the same as in the forms above, so a caller can switch
// forms by suffix alone.
const char* const kEmulateTextureLodOffsetComparison = R"(#define emulateTextureLodOffsetComparisonNEVER(s, P, lod, offset) (0.0f)
#define emulateTextureLodOffsetComparisonLESS(s, P, lod, offset) (float(P.z < textureLodOffset(s, P.xy, lod, offset).x))
#define emulateTextureLodOffsetComparisonEQUAL(s, P, lod, offset) (float(P.z == textureLodOffset(s, P.xy, lod, offset).x))
#define emulateTextureLodOffsetComparisonLEQUAL(s, P, lod, offset) (float(P.z <= textureLodOffset(s, P.xy, lod, offset).x))
#define emulateTextureLodOffsetComparisonGREATER(s, P, lod, offset) (float(P.z > textureLodOffset(s, P.xy, lod, offset).x))
#define emulateTextureLodOffsetComparisonNOTEQUAL(s, P, lod, offset) (float(P.z != textureLodOffset(s, P.xy, lod, offset).x))
#define emulateTextureLodOffsetComparisonGEQUAL(s, P, lod, offset) (float(P.z >= textureLodOffset(s, P.xy, lod, offset).x))
#define emulateTextureLodOffsetComparisonALWAYS(s, P, lod, offset) (1.0f)
)";

const char* const kEmulateTextureGatherComparison = R"(#define emulateTextureGatherComparisonNEVER(s, P, refZ) (vec4(0.0f))
#define emulateTextureGatherComparisonLESS(s, P, refZ) (vec4(lessThan(vec4(refZ), textureGather(s, P))))
#define emulateTextureGatherComparisonEQUAL(s, P, refZ) (vec4(equal(vec4(refZ), textureGather(s, P))))
#define emulateTextureGatherComparisonLEQUAL(s, P, refZ) (vec4(lessThanEqual(vec4(refZ), textureGather(s, P))))
#define emulateTextureGatherComparisonGREATER(s, P, refZ) (vec4(greaterThan(vec4(refZ), textureGather(s, P))))
#define emulateTextureGatherComparisonNOTEQUAL(s, P, refZ) (vec4(notEqual(vec4(refZ), textureGather(s, P))))
#define emulateTextureGatherComparisonGEQUAL(s, P, refZ) (vec4(greaterThanEqual(vec4(refZ), textureGather(s, P))))
#define emulateTextureGatherComparisonALWAYS(s, P, refZ) (vec4(1.0f))
)";

// Offset gathers in the same scheme. The offset is the third argument of textureGatherOffset,
// after the coordinate; these macros never pass a component.
const char* const kEmulateTextureGatherOffsetComparison = R"(#define emulateTextureGatherOffsetComparisonNEVER(s, P, refZ, offset) (vec4(0.0f))
#define emulateTextureGatherOffsetComparisonLESS(s, P, refZ, offset) (vec4(lessThan(vec4(refZ), textureGatherOffset(s, P, offset))))
#define emulateTextureGatherOffsetComparisonEQUAL(s, P, refZ, offset) (vec4(equal(vec4(refZ), textureGatherOffset(s, P, offset))))
#define emulateTextureGatherOffsetComparisonLEQUAL(s, P, refZ, offset) (vec4(lessThanEqual(vec4(refZ), textureGatherOffset(s, P, offset))))
#define emulateTextureGatherOffsetComparisonGREATER(s, P, refZ, offset) (vec4(greaterThan(vec4(refZ), textureGatherOffset(s, P, offset))))
#define emulateTextureGatherOffsetComparisonNOTEQUAL(s, P, refZ, offset) (vec4(notEqual(vec4(refZ), textureGatherOffset(s, P, offset))))
#define emulateTextureGatherOffsetComparisonGEQUAL(s, P, refZ, offset) (vec4(greaterThanEqual(vec4(refZ), textureGatherOffset(s, P, offset))))
#define emulateTextureGatherOffsetComparisonALWAYS(s, P, refZ, offset) (vec4(1.0f))
)";

// Approximates a comparison gather with four shadow lookups. The caller passes the reference in
// comp, so each tap is vec3(uv ± h, reference) and returns one compared value. The macro reads a
// variable h from the scope where it is expanded. Taps come in the order (-x, +y), (+x, +y), (+x,
// -y), (-x, -y), which is the corner order textureGather returns.
const char* const kTexGatherApprox2D = R"(#define texGatherApprox2D(s, uv, comp) vec4(texture(s, vec3(uv + vec2(-h.x, h.y), comp)), texture(s, vec3(uv + vec2(h.x, h.y), comp)), texture(s, vec3(uv + vec2(h.x, -h.y), comp)), texture(s, vec3(uv + vec2(-h.x, -h.y), comp)))
)";

// In the array form the layer uv.z sits unchanged between the shifted xy and the reference,
// building the vec4 coordinate that sampler2DArrayShadow lookups take.
const char* const kTexGatherApprox2DArray = R"(#define texGatherApprox2DArray(s, uv, comp) vec4(texture(s, vec4(uv.xy + vec2(-h.x, h.y), uv.z, comp)), texture(s, vec4(uv.xy + vec2(h.x, h.y), uv.z, comp)), texture(s, vec4(uv.xy + vec2(h.x, -h.y), uv.z, comp)), texture(s, vec4(uv.xy + vec2(-h.x, -h.y), uv.z, comp)))
)";

// Same four taps with a texel offset applied to each lookup. textureOffset needs a constant
// offset, so the offset text must be one.
const char* const kTexGatherOffsetApprox2D = R"(#define texGatherOffsetApprox2D(s, uv, comp, offset) vec4(textureOffset(s, vec3(uv + vec2(-h.x, h.y), comp), offset), textureOffset(s, vec3(uv + vec2(h.x, h.y), comp), offset), textureOffset(s, vec3(uv + vec2(h.x, -h.y), comp), offset), textureOffset(s, vec3(uv + vec2(-h.x, -h.y), comp), offset))
)";

// For samplers whose comparison is emulated, the four taps are plain lookups that each keep their
// z component. The comparison macros then test refZ against that vec4 component by component. This
// text uses the same corner order and the same h as texGatherApprox2D.
const char* const kTexGatherApprox2DNoComp = R"(#define texGatherApprox2DNoComp(s, uv) vec4(texture(s, uv + vec2(-h.x, h.y)).z, texture(s, uv + vec2(h.x, h.y)).z, texture(s, uv + vec2(h.x, -h.y)).z, texture(s, uv + vec2(-h.x, -h.y)).z)
#define emulateTexGatherApprox2DComparisonNEVER(s, P, refZ) (vec4(0.0f))
#define emulateTexGatherApprox2DComparisonLESS(s, P, refZ) (vec4(lessThan(vec4(refZ), texGatherApprox2DNoComp(s, P))))
#define emulateTexGatherApprox2DComparisonEQUAL(s, P, refZ) (vec4(equal(vec4(refZ), texGatherApprox2DNoComp(s, P))))
#define emulateTexGatherApprox2DComparisonLEQUAL(s, P, refZ) (vec4(lessThanEqual(vec4(refZ), texGatherApprox2DNoComp(s, P))))
#define emulateTexGatherApprox2DComparisonGREATER(s, P, refZ) (vec4(greaterThan(vec4(refZ), texGatherApprox2DNoComp(s, P))))
#define emulateTexGatherApprox2DComparisonNOTEQUAL(s, P, refZ) (vec4(notEqual(vec4(refZ), texGatherApprox2DNoComp(s, P))))
#define emulateTexGatherApprox2DComparisonGEQUAL(s, P, refZ) (vec4(greaterThanEqual(vec4(refZ), texGatherApprox2DNoComp(s, P))))
#define emulateTexGatherApprox2DComparisonALWAYS(s, P, refZ) (vec4(1.0f))
)";

// Offset counterpart of the NoComp block: each tap applies the offset through textureOffset, and
// each suffix gives the same comparison as there.
const char* const kTexGatherOffsetApprox2DNoComp = R"(#define texGatherOffsetApprox2DNoComp(s, uv, offset) vec4(textureOffset(s, uv + vec2(-h.x, h.y), offset).z, textureOffset(s, uv + vec2(h.x, h.y), offset).z, textureOffset(s, uv + vec2(h.x, -h.y), offset).z, textureOffset(s, uv + vec2(-h.x, -h.y), offset).z)
#define emulateTexGatherOffsetApprox2DComparisonNEVER(s, P, refZ, offset) (vec4(0.0f))
#define emulateTexGatherOffsetApprox2DComparisonLESS(s, P, refZ, offset) (vec4(lessThan(vec4(refZ), texGatherOffsetApprox2DNoComp(s, P, offset))))
#define emulateTexGatherOffsetApprox2DComparisonEQUAL(s, P, refZ, offset) (vec4(equal(vec4(refZ), texGatherOffsetApprox2DNoComp(s, P, offset))))
#define emulateTexGatherOffsetApprox2DComparisonLEQUAL(s, P, refZ, offset) (vec4(lessThanEqual(vec4(refZ), texGatherOffsetApprox2DNoComp(s, P, offset))))
#define emulateTexGatherOffsetApprox2DComparisonGREATER(s, P, refZ, offset) (vec4(greaterThan(vec4(refZ), texGatherOffsetApprox2DNoComp(s, P, offset))))
#define emulateTexGatherOffsetApprox2DComparisonNOTEQUAL(s, P, refZ, offset) (vec4(notEqual(vec4(refZ), texGatherOffsetApprox2DNoComp(s, P, offset))))
#define emulateTexGatherOffsetApprox2DComparisonGEQUAL(s, P, refZ, offset) (vec4(greaterThanEqual(vec4(refZ), texGatherOffsetApprox2DNoComp(s, P, offset))))
#define emulateTexGatherOffsetApprox2DComparisonALWAYS(s, P, refZ, offset) (vec4(1.0f))
)";

// The standard multisample positions, in sixteenths of a pixel.
const char* const kGetSamplePosition = R"(vec4 getSamplePosition(int count, int index)
{
	index = clamp(index, 0, max(count - 1, 0));
	vec2 position = vec2(0.0);
	if (count == 2)
	{
		const vec2 positions[2] = vec2[2](vec2(4, 4), vec2(-4, -4));
		position = positions[index] / 16.0;
	}
	if (count == 4)
	{
		const vec2 positions[4] = vec2[4](vec2(-2, -6), vec2(6, -2), vec2(-6, 2), vec2(2, 6));
		position = positions[index] / 16.0;
	}
	if (count == 8)
	{
		const vec2 positions[8] = vec2[8](vec2(1, -3), vec2(-1, 3), vec2(5, 1), vec2(-3, -5), vec2(-5, 5), vec2(-7, -1), vec2(3, 7), vec2(7, -7));
		position = positions[index] / 16.0;
	}
	if (count == 16)
	{
		const vec2 positions[16] = vec2[16](vec2(1, 1), vec2(-1, -3), vec2(-3, 2), vec2(4, -1), vec2(-5, -2), vec2(2, 5), vec2(5, 3), vec2(3, -5), vec2(-2, 6), vec2(0, -7), vec2(-4, -6), vec2(-6, 4), vec2(-8, 0), vec2(7, -4), vec2(6, 7), vec2(-7, -8));
		position = positions[index] / 16.0;
	}
	return vec4(position, 0, 0);
}
)";

} // namespace TvnDXBCGLSLHelperTexts
