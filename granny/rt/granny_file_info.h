// The records at the root of every model file, laid out exactly as their built-in definitions say.
#pragma once

#include "granny_curve_types.h"
#include "granny_data_type_definition.h"
#include "granny_transform.h"

namespace granny
{

// Declaring every record type up front lets records point at one another regardless of the order
// they are defined in, as material_map points back at material.
struct file_info;
struct art_tool_info;
struct exporter_info;
struct texture;
struct pixel_layout;
struct texture_image;
struct texture_mip_level;
struct material;
struct material_map;
struct skeleton;
struct bone;
struct vertex_data;
struct vertex_annotation_set;
struct tri_topology;
struct tri_material_group;
struct tri_annotation_set;
struct mesh;
struct morph_target;
struct material_binding;
struct bone_binding;
struct model;
struct model_mesh_binding;
struct animation;
struct track_group;
struct vector_track;
struct transform_track;
struct text_track;
struct text_track_entry;
struct periodic_loop;

#pragma pack(push, 4)
// Fields follow FileInfoType member by member. Under pack(4), an int32 count is followed directly
// by its pointer with no padding between them.
struct file_info
{
    art_tool_info* ArtToolInfo;
    exporter_info* ExporterInfo;
    char* FromFileName;
    // Each ArrayOfReferencesMember becomes such a pair. TexturesCount gives the number of entries
    // in Textures, and each entry is a pointer to a texture.
    int32 TexturesCount;
    texture** Textures;
    int32 MaterialsCount;
    material** Materials;
    int32 SkeletonsCount;
    skeleton** Skeletons;
    int32 VertexDatasCount;
    vertex_data** VertexDatas;
    int32 TriTopologiesCount;
    tri_topology** TriTopologies;
    int32 MeshesCount;
    mesh** Meshes;
    int32 ModelsCount;
    model** Models;
    int32 TrackGroupsCount;
    track_group** TrackGroups;
    int32 AnimationsCount;
    animation** Animations;
    // By the size check below, ExtendedData takes the 16 bytes that remain after the other fields.
    variant ExtendedData;
};
struct art_tool_info
{
    char* FromArtToolName;
    int32 ArtToolMajorRevision;
    int32 ArtToolMinorRevision;
    int32 ArtToolPointerSize;
    real32 UnitsPerMeter;
    real32 Origin[3];
    real32 RightVector[3];
    real32 UpVector[3];
    real32 BackVector[3];
    variant ExtendedData;
};
struct exporter_info
{
    char* ExporterName;
    int32 ExporterMajorRevision;
    int32 ExporterMinorRevision;
    int32 ExporterCustomization;
    int32 ExporterBuildNumber;
    variant ExtendedData;
};
struct pixel_layout
{
    int32 BytesPerPixel;
    int32 ShiftForComponent[4];
    int32 BitsForComponent[4];
};
// Images points at ImagesCount texture_image records laid end to end, while Layout is embedded
// directly in the texture.
struct texture
{
    char* FromFileName;
    int32 TextureType;
    int32 Width;
    int32 Height;
    int32 Encoding;
    int32 SubFormat;
    pixel_layout Layout;
    int32 ImagesCount;
    texture_image* Images;
    variant ExtendedData;
};
struct texture_image
{
    int32 MIPLevelsCount;
    texture_mip_level* MIPLevels;
};
struct texture_mip_level
{
    int32 Stride;
    int32 PixelBytesCount;
    uint8* PixelBytes;
};
struct material
{
    char* Name;
    int32 MapsCount;
    material_map* Maps;
    texture* Texture;
    variant ExtendedData;
};
// Map points at a whole material, so materials can nest through their maps.
struct material_map
{
    char* Usage;
    material* Map;
};
struct skeleton
{
    char* Name;
    int32 BonesCount;
    bone* Bones;
    int32 LODType;
    variant ExtendedData;
};
struct bone
{
    char* Name;
    int32 ParentIndex;
    transform Transform;
    real32 InverseWorldTransform[16];
    real32 LODError;
    variant ExtendedData;
};
// VerticesType describes each element of Vertices. Vertices is void* because its layout differs
// from one vertex_data to the next. VerticesCount counts elements, not bytes.
struct vertex_data
{
    data_type_definition* VerticesType;
    int32 VerticesCount;
    void* Vertices;
    int32 VertexComponentNamesCount;
    char** VertexComponentNames;
    int32 VertexAnnotationSetsCount;
    vertex_annotation_set* VertexAnnotationSets;
};
struct vertex_annotation_set
{
    char* Name;
    data_type_definition* VertexAnnotationsType;
    int32 VertexAnnotationsCount;
    void* VertexAnnotations;
    int32 IndicesMapFromVertexToAnnotation;
    int32 VertexAnnotationIndicesCount;
    int32* VertexAnnotationIndices;
};
struct tri_topology
{
    int32 GroupsCount;
    tri_material_group* Groups;
    int32 IndicesCount;
    int32* Indices;
    int32 Indices16Count;
    int16* Indices16;
    int32 VertexToVertexMapCount;
    int32* VertexToVertexMap;
    int32 VertexToTriangleMapCount;
    int32* VertexToTriangleMap;
    int32 SideToNeighborMapCount;
    int32* SideToNeighborMap;
    int32 PolygonIndexStartsCount;
    int32* PolygonIndexStarts;
    int32 PolygonIndicesCount;
    int32* PolygonIndices;
    int32 BonesForTriangleCount;
    int32* BonesForTriangle;
    int32 TriangleToBoneIndicesCount;
    int32* TriangleToBoneIndices;
    int32 TriAnnotationSetsCount;
    tri_annotation_set* TriAnnotationSets;
};
struct tri_material_group
{
    int32 MaterialIndex;
    int32 TriFirst;
    int32 TriCount;
};
struct tri_annotation_set
{
    char* Name;
    data_type_definition* TriAnnotationsType;
    int32 TriAnnotationsCount;
    void* TriAnnotations;
    int32 IndicesMapFromTriToAnnotation;
    int32 TriAnnotationIndicesCount;
    int32* TriAnnotationIndices;
};
struct mesh
{
    char* Name;
    vertex_data* PrimaryVertexData;
    int32 MorphTargetsCount;
    morph_target* MorphTargets;
    tri_topology* PrimaryTopology;
    int32 MaterialBindingsCount;
    material_binding* MaterialBindings;
    int32 BoneBindingsCount;
    bone_binding* BoneBindings;
    variant ExtendedData;
};
struct morph_target
{
    char* ScalarName;
    vertex_data* VertexData;
    int32 DataIsDeltas;
};
struct material_binding
{
    material* Material;
};
struct bone_binding
{
    char* BoneName;
    real32 OBBMin[3];
    real32 OBBMax[3];
    int32 TriangleIndicesCount;
    int32* TriangleIndices;
};
struct model
{
    char* Name;
    skeleton* Skeleton;
    transform InitialPlacement;
    int32 MeshBindingsCount;
    model_mesh_binding* MeshBindings;
    variant ExtendedData;
};
struct model_mesh_binding
{
    mesh* Mesh;
};
struct animation
{
    char* Name;
    real32 Duration;
    real32 TimeStep;
    real32 Oversampling;
    int32 TrackGroupsCount;
    track_group** TrackGroups;
    int32 DefaultLoopCount;
    int32 Flags;
    variant ExtendedData;
};
struct track_group
{
    char* Name;
    int32 VectorTracksCount;
    vector_track* VectorTracks;
    int32 TransformTracksCount;
    transform_track* TransformTracks;
    int32 TransformLODErrorsCount;
    real32* TransformLODErrors;
    int32 TextTracksCount;
    text_track* TextTracks;
    transform InitialPlacement;
    int32 AccumulationFlags;
    real32 LoopTranslation[3];
    periodic_loop* PeriodicLoop;
    variant ExtendedData;
};
struct vector_track
{
    char* Name;
    uint32 TrackKey;
    int32 Dimension;
    curve2 ValueCurve;
};
struct transform_track
{
    char* Name;
    int32 Flags;
    curve2 OrientationCurve;
    curve2 PositionCurve;
    curve2 ScaleShearCurve;
};
struct text_track
{
    char* Name;
    int32 EntriesCount;
    text_track_entry* Entries;
};
struct text_track_entry
{
    real32 TimeStamp;
    char* Text;
};
struct periodic_loop
{
    real32 Radius;
    real32 dAngle;
    real32 dZ;
    real32 BasisX[3];
    real32 BasisY[3];
    real32 Axis[3];
};
#pragma pack(pop)
// 148 = three pointers (24) + nine count/pointer pairs (9 * 12 = 108) + ExtendedData (16). These
// sizes, like those below, take pointers as 8 bytes.
static_assert(sizeof(file_info) == 148, "file_info layout");
static_assert(sizeof(art_tool_info) == 88, "art_tool_info layout");
static_assert(sizeof(exporter_info) == 40, "exporter_info layout");
// 8 (FromFileName) + 5 * 4 + 36 (Layout) + 4 + 8 (Images) + 16 (ExtendedData) = 92.
static_assert(sizeof(texture) == 92, "texture layout");
static_assert(sizeof(pixel_layout) == 36, "pixel_layout layout");
// 4 (MIPLevelsCount) + 8 (MIPLevels) = 12.
static_assert(sizeof(texture_image) == 12, "texture_image layout");
static_assert(sizeof(texture_mip_level) == 16, "texture_mip_level layout");
static_assert(sizeof(material) == 44, "material layout");
static_assert(sizeof(material_map) == 16, "material_map layout");
static_assert(sizeof(skeleton) == 40, "skeleton layout");
// 164 = 8 + 4 + transform + 64 + 4 + 16, which leaves 68 bytes for the transform value.
static_assert(sizeof(bone) == 164, "bone layout");
static_assert(sizeof(vertex_data) == 44, "vertex_data layout");
static_assert(sizeof(vertex_annotation_set) == 44, "vertex_annotation_set layout");
// Eleven count/pointer pairs at 12 bytes each: 11 * 12 = 132.
static_assert(sizeof(tri_topology) == 132, "tri_topology layout");
static_assert(sizeof(tri_material_group) == 12, "tri_material_group layout");
static_assert(sizeof(tri_annotation_set) == 44, "tri_annotation_set layout");
static_assert(sizeof(mesh) == 76, "mesh layout");
static_assert(sizeof(morph_target) == 20, "morph_target layout");
// A single pointer, 8 bytes.
static_assert(sizeof(material_binding) == 8, "material_binding layout");
static_assert(sizeof(bone_binding) == 44, "bone_binding layout");
static_assert(sizeof(model) == 112, "model layout");
static_assert(sizeof(model_mesh_binding) == 8, "model_mesh_binding layout");
static_assert(sizeof(animation) == 56, "animation layout");
static_assert(sizeof(track_group) == 164, "track_group layout");
// 8 + 4 + 4 + curve2 = 32, so curve2 takes 16 bytes, which agrees with transform_track below.
static_assert(sizeof(vector_track) == 32, "vector_track layout");
// 8 (Name) + 4 (Flags) + 3 * 16 (three curve2) = 60.
static_assert(sizeof(transform_track) == 60, "transform_track layout");
static_assert(sizeof(text_track) == 20, "text_track layout");
// 4 (TimeStamp) + 8 (Text) = 12. Natural alignment would put the pointer at offset 8 and give 16
// bytes; pack(4) is what makes 12 hold.
static_assert(sizeof(text_track_entry) == 12, "text_track_entry layout");
// Twelve real32: 12 * 4 = 48.
static_assert(sizeof(periodic_loop) == 48, "periodic_loop layout");

extern data_type_definition FileInfoType[];
extern data_type_definition ArtToolInfoType[];
extern data_type_definition ExporterInfoType[];
extern data_type_definition TextureType[];
extern data_type_definition PixelLayoutType[];
extern data_type_definition TextureImageType[];
extern data_type_definition TextureMIPLevelType[];
extern data_type_definition MaterialType[];
extern data_type_definition MaterialMapType[];
extern data_type_definition SkeletonType[];
extern data_type_definition BoneType[];
extern data_type_definition VertexDataType[];
extern data_type_definition VertexAnnotationSetType[];
extern data_type_definition TriTopologyType[];
extern data_type_definition TriMaterialGroupType[];
extern data_type_definition TriAnnotationSetType[];
extern data_type_definition MeshType[];
extern data_type_definition MorphTargetType[];
extern data_type_definition MaterialBindingType[];
extern data_type_definition BoneBindingType[];
extern data_type_definition ModelType[];
extern data_type_definition ModelMeshBindingType[];
extern data_type_definition AnimationType[];
extern data_type_definition TrackGroupType[];
extern data_type_definition VectorTrackType[];
extern data_type_definition TransformTrackType[];
extern data_type_definition TextTrackType[];
extern data_type_definition TextTrackEntryType[];
extern data_type_definition PeriodicLoopType[];

const uint32 CurrentFileInfoTypeTag = 0x80000039u;

} // namespace granny
