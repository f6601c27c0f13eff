/*
 * Scene owns every buffer that a granny file_info tree points into, so a test can build a model
 * without reading a file. The containers of pointed-to data are deques, whose emplace_back and
 * push_back leave earlier elements in place, so meshes, vertex data and topologies can keep raw
 * pointers into them. The constructor links one material and one model into info. Each AddMesh
 * then appends a mesh and refreshes info's mesh list and, when asked, the model's bindings, while
 * AddBones attaches a skeleton. A copied Scene would still point into the original's members.
 */
#pragma once

// Runtime model trees built in memory for the renderer's tests: one model binding meshes of position, normal and
// texture-coordinate vertices, each with a material carrying the exporter's extended record.

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "granny.h"
#include "qvGrannyMesh.h"
#include "qvGrannyVF.h"

namespace qvGrannyMeshScene
{

struct NuvVertex
{
    float pos[3];
    float normal[3];
    float uv[2];
};

struct Scene
{
    std::deque<std::vector<NuvVertex>> vertices;
    std::deque<std::vector<int16_t>> indices;
    std::deque<granny::vertex_data> vertexData;
    std::deque<granny::tri_topology> topologies;
    std::deque<granny::mesh> meshes;
    // A vector, so its buffer can move on push_back; AddMesh therefore re-reads data() into
    // info.Meshes after each push, as it does for bindings and model.MeshBindings.
    std::vector<granny::mesh*> meshPointers;
    std::vector<granny::model_mesh_binding> bindings;
    std::deque<std::string> names;
    // material.ExtendedData points here, so a test may overwrite these fields after construction
    // and Load reads the new values.
    QV::GrannyExtMaterial ext{0, 0, 0};
    granny::material material{};
    granny::material* materials[1] = {&material};
    granny::material_binding materialBinding{&material};
    std::vector<granny::bone> bones;
    granny::skeleton skeleton{};
    granny::model model{};
    // Two pointers to the same model, so a test that sets info.ModelsCount to 2 still reads valid
    // entries.
    granny::model* models[2] = {&model, &model};
    granny::file_info info{};

    Scene()
    {
        material.Name = Name("stone");
        material.ExtendedData = {QV::GrannyExtMaterialType, &ext};
        model.Name = Name("model");
        info.FromFileName = Name("model.gr2");
        info.MaterialsCount = 1;
        info.Materials = materials;
        info.ModelsCount = 1;
        info.Models = models;
    }

    // Returns a writable pointer into a string kept in the names deque; push_back never moves
    // existing elements, so names handed out earlier stay valid.
    char* Name(const std::string& text)
    {
        names.push_back(text);
        return names.back().data();
    }

    // A mesh of n vertices along x (normal (0, 0, 1), uv (0.5, 0.25)) and one triangle; bound to the model.
    granny::mesh& AddMesh(int n, bool bind = true)
    {
        std::vector<NuvVertex>& v = vertices.emplace_back();
        for (int i = 0; i < n; ++i)
            v.push_back({{float(i % 7) - 3.0f, float(i % 3), 1.0f}, {0, 0, 1}, {0.5f, 0.25f}});
        // The triangle refers to vertices 0, 1 and 2 whatever n is.
        std::vector<int16_t>& idx = indices.emplace_back(std::vector<int16_t>{0, 1, 2});
        granny::vertex_data& data = vertexData.emplace_back();
        data.VerticesType = const_cast<granny::data_type_definition*>(QV::GrannyVF_GetGrannyVertexType(0));
        data.VerticesCount = n;
        data.Vertices = v.data();
        granny::tri_topology& topo = topologies.emplace_back();
        topo.Indices16Count = int(idx.size());
        topo.Indices16 = idx.data();
        granny::mesh& mesh = meshes.emplace_back();
        // Names run mesh1, mesh2 and so on, because size() is read after the emplace.
        mesh.Name = Name("mesh" + std::to_string(meshes.size()));
        mesh.PrimaryVertexData = &data;
        mesh.PrimaryTopology = &topo;
        mesh.MaterialBindingsCount = 1;
        mesh.MaterialBindings = &materialBinding;
        meshPointers.push_back(&mesh);
        info.MeshesCount = int(meshPointers.size());
        info.Meshes = meshPointers.data();
        // With bind false, the mesh is listed in the file but not bound to the model.
        if (bind)
        {
            bindings.push_back({&mesh});
            model.MeshBindingsCount = int(bindings.size());
            model.MeshBindings = bindings.data();
        }
        return mesh;
    }

    void AddBones(const std::vector<std::string>& boneNames)
    {
        bones.assign(boneNames.size(), granny::bone{});
        for (size_t i = 0; i < boneNames.size(); ++i)
        {
            bones[i].Name = Name(boneNames[i]);
            // Each bone's parent is the one before it, so the bones form a chain whose first bone
            // has parent -1.
            bones[i].ParentIndex = int(i) - 1;
            granny::MakeIdentity(bones[i].Transform);
        }
        skeleton.Name = Name("skeleton");
        skeleton.BonesCount = int(bones.size());
        skeleton.Bones = bones.data();
        model.Skeleton = &skeleton;
    }
};

} // namespace qvGrannyMeshScene
