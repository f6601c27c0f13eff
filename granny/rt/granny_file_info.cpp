/*
 * Defines the member tables that describe, field by field, every record that can be reached from a
 * model file's root record. Each table lists its members in the same order as the matching struct
 * in granny_file_info.h, as {kind, name, referenced table, array width}, and ends at EndMember. A
 * width of 0 means one value; 3, 4 or 16 mean a fixed array of that many. The tables point at one
 * another and form a graph that starts at FileInfoType.
 */
#include "granny_file_info.h"

namespace granny
{

// These are declared before any table is defined, so FileInfoType, defined first, can point at
// ArtToolInfoType and the other tables that come after it.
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

// Each ArrayOfReferencesMember stands for an int32 count followed by an array of pointers, as with
// file_info's TexturesCount and texture** Textures. The closing VariantReferenceMember stands for
// a variant field.
data_type_definition FileInfoType[] = {
    {ReferenceMember, "ArtToolInfo", ArtToolInfoType, 0},
    {ReferenceMember, "ExporterInfo", ExporterInfoType, 0},
    {StringMember, "FromFileName", nullptr, 0},
    {ArrayOfReferencesMember, "Textures", TextureType, 0},
    {ArrayOfReferencesMember, "Materials", MaterialType, 0},
    {ArrayOfReferencesMember, "Skeletons", SkeletonType, 0},
    {ArrayOfReferencesMember, "VertexDatas", VertexDataType, 0},
    {ArrayOfReferencesMember, "TriTopologies", TriTopologyType, 0},
    {ArrayOfReferencesMember, "Meshes", MeshType, 0},
    {ArrayOfReferencesMember, "Models", ModelType, 0},
    {ArrayOfReferencesMember, "TrackGroups", TrackGroupType, 0},
    {ArrayOfReferencesMember, "Animations", AnimationType, 0},
    {VariantReferenceMember, "ExtendedData", nullptr, 0},
    {EndMember},
};
// Origin and the three vectors have width 3 and match real32[3] in art_tool_info. UnitsPerMeter
// has width 0 and is a single real32.
data_type_definition ArtToolInfoType[] = {
    {StringMember, "FromArtToolName", nullptr, 0},
    {Int32Member, "ArtToolMajorRevision", nullptr, 0},
    {Int32Member, "ArtToolMinorRevision", nullptr, 0},
    {Int32Member, "ArtToolPointerSize", nullptr, 0},
    {Real32Member, "UnitsPerMeter", nullptr, 0},
    {Real32Member, "Origin", nullptr, 3},
    {Real32Member, "RightVector", nullptr, 3},
    {Real32Member, "UpVector", nullptr, 3},
    {Real32Member, "BackVector", nullptr, 3},
    {VariantReferenceMember, "ExtendedData", nullptr, 0},
    {EndMember},
};
data_type_definition ExporterInfoType[] = {
    {StringMember, "ExporterName", nullptr, 0},
    {Int32Member, "ExporterMajorRevision", nullptr, 0},
    {Int32Member, "ExporterMinorRevision", nullptr, 0},
    {Int32Member, "ExporterCustomization", nullptr, 0},
    {Int32Member, "ExporterBuildNumber", nullptr, 0},
    {VariantReferenceMember, "ExtendedData", nullptr, 0},
    {EndMember},
};
// Layout is an InlineMember, so pixel_layout's 36 bytes sit inside texture itself. Images is a
// ReferenceToArrayMember: a count plus one pointer to texture_image records laid end to end.
data_type_definition TextureType[] = {
    {StringMember, "FromFileName", nullptr, 0},
    {Int32Member, "TextureType", nullptr, 0},
    {Int32Member, "Width", nullptr, 0},
    {Int32Member, "Height", nullptr, 0},
    {Int32Member, "Encoding", nullptr, 0},
    {Int32Member, "SubFormat", nullptr, 0},
    {InlineMember, "Layout", PixelLayoutType, 0},
    {ReferenceToArrayMember, "Images", TextureImageType, 0},
    {VariantReferenceMember, "ExtendedData", nullptr, 0},
    {EndMember},
};
// Width 4 gives ShiftForComponent and BitsForComponent four int32 each, so 4 + 16 + 16 = 36 bytes.
data_type_definition PixelLayoutType[] = {
    {Int32Member, "BytesPerPixel", nullptr, 0},
    {Int32Member, "ShiftForComponent", nullptr, 4},
    {Int32Member, "BitsForComponent", nullptr, 4},
    {EndMember},
};
data_type_definition TextureImageType[] = {
    {ReferenceToArrayMember, "MIPLevels", TextureMIPLevelType, 0},
    {EndMember},
};
// PixelBytes is a ReferenceToArrayMember of UInt8Type, so its length is kept in its own
// PixelBytesCount field ahead of the pointer, apart from Stride.
data_type_definition TextureMIPLevelType[] = {
    {Int32Member, "Stride", nullptr, 0},
    {ReferenceToArrayMember, "PixelBytes", UInt8Type, 0},
    {EndMember},
};
// MaterialType reaches MaterialMapType through Maps, and MaterialMapType's Map reaches
// MaterialType again. The type graph is therefore cyclic, and any code that recurses over the
// tables by type alone needs its own stopping rule.
data_type_definition MaterialType[] = {
    {StringMember, "Name", nullptr, 0},
    {ReferenceToArrayMember, "Maps", MaterialMapType, 0},
    {ReferenceMember, "Texture", TextureType, 0},
    {VariantReferenceMember, "ExtendedData", nullptr, 0},
    {EndMember},
};
data_type_definition MaterialMapType[] = {
    {StringMember, "Usage", nullptr, 0},
    {ReferenceMember, "Map", MaterialType, 0},
    {EndMember},
};
data_type_definition SkeletonType[] = {
    {StringMember, "Name", nullptr, 0},
    {ReferenceToArrayMember, "Bones", BoneType, 0},
    {Int32Member, "LODType", nullptr, 0},
    {VariantReferenceMember, "ExtendedData", nullptr, 0},
    {EndMember},
};
// Transform is a TransformMember of width 0, so it maps to one transform value.
// InverseWorldTransform has width 16 and maps to real32[16].
data_type_definition BoneType[] = {
    {StringMember, "Name", nullptr, 0},
    {Int32Member, "ParentIndex", nullptr, 0},
    {TransformMember, "Transform", nullptr, 0},
    {Real32Member, "InverseWorldTransform", nullptr, 16},
    {Real32Member, "LODError", nullptr, 0},
    {VariantReferenceMember, "ExtendedData", nullptr, 0},
    {EndMember},
};
// Vertices is a ReferenceToVariantArrayMember with no fixed table. In vertex_data it stands for
// three fields: a type pointer, a count and an untyped pointer. That lets each vertex_data name
// its own vertex layout.
data_type_definition VertexDataType[] = {
    {ReferenceToVariantArrayMember, "Vertices", nullptr, 0},
    {ReferenceToArrayMember, "VertexComponentNames", StringType, 0},
    {ReferenceToArrayMember, "VertexAnnotationSets", VertexAnnotationSetType, 0},
    {EndMember},
};
// Only VertexAnnotations is variant-typed. IndicesMapFromVertexToAnnotation is a single int32, and
// VertexAnnotationIndices is a plain int32 array.
data_type_definition VertexAnnotationSetType[] = {
    {StringMember, "Name", nullptr, 0},
    {ReferenceToVariantArrayMember, "VertexAnnotations", nullptr, 0},
    {Int32Member, "IndicesMapFromVertexToAnnotation", nullptr, 0},
    {ReferenceToArrayMember, "VertexAnnotationIndices", Int32Type, 0},
    {EndMember},
};
// Eleven ReferenceToArrayMember entries, each one a count/pointer pair. Indices and Indices16 hold
// triangle indices at 32 and at 16 bits.
data_type_definition TriTopologyType[] = {
    {ReferenceToArrayMember, "Groups", TriMaterialGroupType, 0},
    {ReferenceToArrayMember, "Indices", Int32Type, 0},
    {ReferenceToArrayMember, "Indices16", Int16Type, 0},
    {ReferenceToArrayMember, "VertexToVertexMap", Int32Type, 0},
    {ReferenceToArrayMember, "VertexToTriangleMap", Int32Type, 0},
    {ReferenceToArrayMember, "SideToNeighborMap", Int32Type, 0},
    {ReferenceToArrayMember, "PolygonIndexStarts", Int32Type, 0},
    {ReferenceToArrayMember, "PolygonIndices", Int32Type, 0},
    {ReferenceToArrayMember, "BonesForTriangle", Int32Type, 0},
    {ReferenceToArrayMember, "TriangleToBoneIndices", Int32Type, 0},
    {ReferenceToArrayMember, "TriAnnotationSets", TriAnnotationSetType, 0},
    {EndMember},
};
data_type_definition TriMaterialGroupType[] = {
    {Int32Member, "MaterialIndex", nullptr, 0},
    {Int32Member, "TriFirst", nullptr, 0},
    {Int32Member, "TriCount", nullptr, 0},
    {EndMember},
};
// The same member kinds in the same order as VertexAnnotationSetType, applied to triangles instead
// of vertices.
data_type_definition TriAnnotationSetType[] = {
    {StringMember, "Name", nullptr, 0},
    {ReferenceToVariantArrayMember, "TriAnnotations", nullptr, 0},
    {Int32Member, "IndicesMapFromTriToAnnotation", nullptr, 0},
    {ReferenceToArrayMember, "TriAnnotationIndices", Int32Type, 0},
    {EndMember},
};
// PrimaryVertexData and PrimaryTopology are single pointers. MorphTargets, MaterialBindings and
// BoneBindings are count/pointer pairs to records laid end to end.
data_type_definition MeshType[] = {
    {StringMember, "Name", nullptr, 0},
    {ReferenceMember, "PrimaryVertexData", VertexDataType, 0},
    {ReferenceToArrayMember, "MorphTargets", MorphTargetType, 0},
    {ReferenceMember, "PrimaryTopology", TriTopologyType, 0},
    {ReferenceToArrayMember, "MaterialBindings", MaterialBindingType, 0},
    {ReferenceToArrayMember, "BoneBindings", BoneBindingType, 0},
    {VariantReferenceMember, "ExtendedData", nullptr, 0},
    {EndMember},
};
data_type_definition MorphTargetType[] = {
    {StringMember, "ScalarName", nullptr, 0},
    {ReferenceMember, "VertexData", VertexDataType, 0},
    {Int32Member, "DataIsDeltas", nullptr, 0},
    {EndMember},
};
data_type_definition MaterialBindingType[] = {
    {ReferenceMember, "Material", MaterialType, 0},
    {EndMember},
};
data_type_definition BoneBindingType[] = {
    {StringMember, "BoneName", nullptr, 0},
    {Real32Member, "OBBMin", nullptr, 3},
    {Real32Member, "OBBMax", nullptr, 3},
    {ReferenceToArrayMember, "TriangleIndices", Int32Type, 0},
    {EndMember},
};
// Skeleton is a single pointer to a skeleton record, and InitialPlacement is one transform held
// inside the model.
data_type_definition ModelType[] = {
    {StringMember, "Name", nullptr, 0},
    {ReferenceMember, "Skeleton", SkeletonType, 0},
    {TransformMember, "InitialPlacement", nullptr, 0},
    {ReferenceToArrayMember, "MeshBindings", ModelMeshBindingType, 0},
    {VariantReferenceMember, "ExtendedData", nullptr, 0},
    {EndMember},
};
data_type_definition ModelMeshBindingType[] = {
    {ReferenceMember, "Mesh", MeshType, 0},
    {EndMember},
};
// TrackGroups here is an ArrayOfReferencesMember, the same kind that FileInfoType uses. So
// animation holds a track_group** rather than an array of track_group records.
data_type_definition AnimationType[] = {
    {StringMember, "Name", nullptr, 0},
    {Real32Member, "Duration", nullptr, 0},
    {Real32Member, "TimeStep", nullptr, 0},
    {Real32Member, "Oversampling", nullptr, 0},
    {ArrayOfReferencesMember, "TrackGroups", TrackGroupType, 0},
    {Int32Member, "DefaultLoopCount", nullptr, 0},
    {Int32Member, "Flags", nullptr, 0},
    {VariantReferenceMember, "ExtendedData", nullptr, 0},
    {EndMember},
};
// The three kinds of track are count/pointer arrays. TransformLODErrors is a Real32Type array.
// PeriodicLoop is a single pointer, while InitialPlacement and LoopTranslation are stored inline.
data_type_definition TrackGroupType[] = {
    {StringMember, "Name", nullptr, 0},
    {ReferenceToArrayMember, "VectorTracks", VectorTrackType, 0},
    {ReferenceToArrayMember, "TransformTracks", TransformTrackType, 0},
    {ReferenceToArrayMember, "TransformLODErrors", Real32Type, 0},
    {ReferenceToArrayMember, "TextTracks", TextTrackType, 0},
    {TransformMember, "InitialPlacement", nullptr, 0},
    {Int32Member, "AccumulationFlags", nullptr, 0},
    {Real32Member, "LoopTranslation", nullptr, 3},
    {ReferenceMember, "PeriodicLoop", PeriodicLoopType, 0},
    {VariantReferenceMember, "ExtendedData", nullptr, 0},
    {EndMember},
};
data_type_definition VectorTrackType[] = {
    {StringMember, "Name", nullptr, 0},
    {UInt32Member, "TrackKey", nullptr, 0},
    {Int32Member, "Dimension", nullptr, 0},
    {InlineMember, "ValueCurve", Curve2Type, 0},
    {EndMember},
};
// Orientation, position and scale-shear are each an InlineMember of Curve2Type, so all three
// curve2 values sit inside the track rather than behind pointers.
data_type_definition TransformTrackType[] = {
    {StringMember, "Name", nullptr, 0},
    {Int32Member, "Flags", nullptr, 0},
    {InlineMember, "OrientationCurve", Curve2Type, 0},
    {InlineMember, "PositionCurve", Curve2Type, 0},
    {InlineMember, "ScaleShearCurve", Curve2Type, 0},
    {EndMember},
};
data_type_definition TextTrackType[] = {
    {StringMember, "Name", nullptr, 0},
    {ReferenceToArrayMember, "Entries", TextTrackEntryType, 0},
    {EndMember},
};
data_type_definition TextTrackEntryType[] = {
    {Real32Member, "TimeStamp", nullptr, 0},
    {StringMember, "Text", nullptr, 0},
    {EndMember},
};
// Twelve real32 in all: three scalars followed by three vectors of width 3.
data_type_definition PeriodicLoopType[] = {
    {Real32Member, "Radius", nullptr, 0},
    {Real32Member, "dAngle", nullptr, 0},
    {Real32Member, "dZ", nullptr, 0},
    {Real32Member, "BasisX", nullptr, 3},
    {Real32Member, "BasisY", nullptr, 3},
    {Real32Member, "Axis", nullptr, 3},
    {EndMember},
};

} // namespace granny
