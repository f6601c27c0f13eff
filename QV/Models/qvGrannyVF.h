#pragma once

// The eleven packed vertex formats of model-runtime meshes: their source and packed sizes, the Direct3D
// declarations that read them, the shared 16-bit position quantisation and the packing of source vertices.

#include <d3d9.h>
#include <d3dx9math.h>

#include "granny.h"
#include "reBounds.h"

namespace QV
{

// Wind of a mesh; 3 selects the fixed-amplitude noise.
using TWindType = int;

enum : unsigned
{
    GrannyVFOptionInstancing = 1,
    GrannyVFOptionWind = 2,
};

// Creates the declarations for the instancing method: 2 makes none, 1 adds the copy-number stream element.
void GrannyVF_Init(IDirect3DDevice9* device, int instancingMethod);
void GrannyVF_Done();

int GrannyVF_GetNumVertexFormats();
// Null / 0 / -1 for a row outside 0-10.
const char* GrannyVF_GetVertexFormatID(int row);
int GrannyVF_GetGrannyVertexSize(int row);
int GrannyVF_GetPackedVertexSize(int row);
unsigned GrannyVF_GetOptions(int row);
IDirect3DVertexDeclaration9* GrannyVF_GetVertexDecl(int row);
bool GrannyVF_IsPositionPacked(int row);
int GrannyVF_GetInstanceMemberOffset(int row);
// Copies the row's elements without the end marker (out holds at least 8) and returns their number.
int GrannyVF_GetVertexDeclTemplate(int row, D3DVERTEXELEMENT9* out);
// The first row whose name equals name ignoring case, or -1.
int GrannyVF_GetVertexFormatByID(const char* name);

// The runtime vertex type a row accepts (members ended by an end member); null for a row outside 0-10.
const granny::data_type_definition* GrannyVF_GetGrannyVertexType(int row);
// The first row whose runtime vertex type equals the mesh's member by member (type, name ignoring case, width,
// count) and allows the asked options; -1 when none does or the mesh has no typed vertices.
int GrannyVF_FindVertexFormat(const granny::mesh* mesh, unsigned options);
// The box around the mesh's positions (the first three reals of each vertex); false, with a zero box, when the
// mesh has no vertices or its vertices do not start with a 3-real position.
bool GrannyVF_FindBoxAroundMesh(const granny::mesh* mesh, float* min, float* max);

// The quantisation of a box: positions map to -32767..32767 around the box centre.
void GrannyVF_ComputePositionPackUnpackInfo(const AABB& box, float* packScale, float* packOffset, D3DXMATRIX& unpack,
                                            float* unpackCoef);

// Packs count source vertices of the row, copies times one after the other (copy k numbered k). False for an
// unknown row.
bool GrannyVF_PackVertices(const void* src, unsigned long count, int row, const float* packScale,
                           const float* packOffset, void* dst, int copies, TWindType wind, bool bigEndian);

} // namespace QV
