/*
 * Lays out a one-section image: headers in the first 0x200 bytes, then a resource section mapped
 * at RVA 0x1000. Resources are added as type, name and language triples. BuildSection groups them
 * into a three-level tree, sorts each level and writes the directories breadth first, followed by
 * the name strings, data entries and data that their entries point to. Build then writes the
 * header fields that lead a reader to that section, as PE32 or PE32+ depending on pe32Plus.
 */
#pragma once

// Builds small PE32 and PE32+ images with a resource section, for the module and resource tests.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace BrixPEBuilderTest
{
// A resource identifier as the directory stores it: a name when the text is not empty, else the number.
struct PEId
{
    uint32_t number = 0;
    std::u16string name;

    // Both constructors are implicit, so Add(3, u"ICON", 1033, data) mixes numbers and names
    // freely.
    PEId(uint32_t value) : number(value) {}
    PEId(const char16_t* text) : name(text) {}

    bool IsName() const { return !name.empty(); }
};

struct PEResource
{
    PEId type;
    PEId name;
    uint16_t language;
    std::vector<uint8_t> data;
};

class PEBuilder
{
  public:
    static constexpr uint32_t kNTOffset = 0x40;
    static constexpr uint32_t kSectionFileOffset = 0x200;
    static constexpr uint32_t kSectionRVA = 0x1000;

    bool pe32Plus = true;
    // Writes 0 as the section's virtual size while its raw size stays the real size.
    bool zeroVirtualSize = false;
    std::vector<PEResource> resources;

    void Add(PEId type, PEId name, uint16_t language, std::vector<uint8_t> data)
    {
        resources.push_back(PEResource{std::move(type), std::move(name), language, std::move(data)});
    }

    // File offset of the root resource directory in the built image.
    static uint32_t RootOffset() { return kSectionFileOffset; }
    // Each optional-header format keeps the resource entry of its data directory at its own
    // offset, 152 or 136 bytes past the NT headers.
    static uint32_t ResourceAddressOffset(bool plus) { return kNTOffset + (plus ? 152 : 136); }

    std::vector<uint8_t> Build() const
    {
        std::vector<uint8_t> section = BuildSection();
        // The header area is zero-filled, so every field not written below reads as 0.
        std::vector<uint8_t> image(kSectionFileOffset + section.size(), 0);
        Put16(image, 0, 0x5A4D);
        Put32(image, 60, kNTOffset);
        Put32(image, kNTOffset, 0x00004550);
        Put16(image, kNTOffset + 4, pe32Plus ? 0x8664 : 0x14C);
        Put16(image, kNTOffset + 6, 1);
        uint16_t optionalSize = pe32Plus ? 240 : 224;
        Put16(image, kNTOffset + 20, optionalSize);
        Put16(image, kNTOffset + 24, pe32Plus ? 0x20B : 0x10B);
        Put32(image, ResourceAddressOffset(pe32Plus), kSectionRVA);
        Put32(image, ResourceAddressOffset(pe32Plus) + 4, uint32_t(section.size()));
        // Garbage where the other format keeps its resource address, so reading the wrong one shows.
        Put32(image, ResourceAddressOffset(!pe32Plus), 0x7777);
        // The section header follows the optional header: 0x40 + 24 + 240 = 0x148 for PE32+, or
        // 0x138 for PE32.
        uint32_t header = kNTOffset + 24 + optionalSize;
        std::memcpy(&image[header], ".rsrc", 5);
        Put32(image, header + 8, zeroVirtualSize ? 0 : uint32_t(section.size()));
        Put32(image, header + 12, kSectionRVA);
        Put32(image, header + 16, uint32_t(section.size()));
        Put32(image, header + 20, kSectionFileOffset);
        std::copy(section.begin(), section.end(), image.begin() + kSectionFileOffset);
        return image;
    }

    // Little-endian: the low byte goes first, and bits above 16 are dropped.
    static void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
    {
        bytes[at] = uint8_t(value);
        bytes[at + 1] = uint8_t(value >> 8);
    }

    static void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(value >> (8 * i));
    }

  private:
    struct Node
    {
        PEId id;
        std::vector<Node> children; // empty at the leaves
        const PEResource* leaf = nullptr;
    };

    // Named entries sort before numbered ones. Names compare by UTF-16 code units and numbers in
    // ascending order.
    static bool Before(const PEId& a, const PEId& b)
    {
        if (a.IsName() != b.IsName())
            return a.IsName(); // named entries come first
        return a.IsName() ? a.name < b.name : a.number < b.number;
    }

    static bool Same(const PEId& a, const PEId& b)
    {
        return a.IsName() == b.IsName() && (a.IsName() ? a.name == b.name : a.number == b.number);
    }

    // Finds the node with this id or appends a new one. The reference is used at once, before any
    // later push_back into the same vector.
    static Node& Child(std::vector<Node>& nodes, const PEId& id)
    {
        for (Node& node : nodes)
        {
            if (Same(node.id, id))
                return node;
        }
        nodes.push_back(Node{id, {}, nullptr});
        return nodes.back();
    }

    // A stable sort keeps entries that compare equal in the order they were added.
    static void Sort(std::vector<Node>& nodes)
    {
        std::stable_sort(nodes.begin(), nodes.end(),
                         [](const Node& a, const Node& b) { return Before(a.id, b.id); });
        for (Node& node : nodes)
            Sort(node.children);
    }

    std::vector<uint8_t> BuildSection() const
    {
        std::vector<Node> types;
        for (const PEResource& resource : resources)
        {
            // Type, then name, then language. A second resource with the same triple replaces the
            // first one's leaf, so the last data added wins.
            Node& language = Child(Child(Child(types, resource.type).children, resource.name).children,
                                   PEId(resource.language));
            language.leaf = &resource;
        }
        Sort(types);

        // Layout: every directory breadth first, then the data entries, the names and the data.
        std::vector<const std::vector<Node>*> directories{&types};
        // Indexing rather than iterators, because the list grows while it is walked.
        for (size_t i = 0; i < directories.size(); ++i)
        {
            for (const Node& node : *directories[i])
            {
                if (!node.children.empty())
                    directories.push_back(&node.children);
            }
        }
        std::vector<uint32_t> directoryOffsets;
        uint32_t size = 0;
        // Each directory is a 16-byte header plus 8 bytes per entry. One resource gives three
        // one-entry directories at offsets 0, 24 and 48, 72 bytes in all.
        for (const auto* directory : directories)
        {
            directoryOffsets.push_back(size);
            size += 16 + 8 * uint32_t(directory->size());
        }
        std::vector<uint8_t> section(size, 0);
        // Subdirectories are met here in the same breadth-first order in which they were queued,
        // so each entry with children takes the next offset in turn.
        size_t nextDirectory = 1;
        for (size_t d = 0; d < directories.size(); ++d)
        {
            const auto& nodes = *directories[d];
            uint32_t at = directoryOffsets[d];
            uint16_t named = uint16_t(
                std::count_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.id.IsName(); }));
            Put16(section, at + 12, named);
            Put16(section, at + 14, uint16_t(nodes.size() - named));
            for (size_t e = 0; e < nodes.size(); ++e)
            {
                const Node& node = nodes[e];
                uint32_t entry = at + 16 + 8 * uint32_t(e);
                // A number goes into the name field as it is. A name instead stores an offset with
                // the high bit set, pointing to a length-prefixed UTF-16 string without a
                // terminator.
                uint32_t nameField = node.id.number;
                if (node.id.IsName())
                {
                    nameField = 0x80000000u | uint32_t(section.size());
                    Append16(section, uint32_t(node.id.name.size()));
                    for (char16_t unit : node.id.name)
                        Append16(section, unit);
                }
                Put32(section, entry, nameField);
                // The high bit marks a subdirectory offset; a leaf stores the plain offset of its
                // data entry.
                if (!node.children.empty())
                    Put32(section, entry + 4, 0x80000000u | directoryOffsets[nextDirectory++]);
                else
                {
                    Align(section, 4);
                    uint32_t dataEntry = uint32_t(section.size());
                    section.resize(section.size() + 16, 0);
                    Put32(section, entry + 4, dataEntry);
                    Align(section, 4);
                    // The data is aligned to 4 bytes. Its entry holds an RVA, not a file offset:
                    // data at section offset 0x50 becomes 0x1050.
                    uint32_t dataAt = uint32_t(section.size());
                    section.insert(section.end(), node.leaf->data.begin(), node.leaf->data.end());
                    Put32(section, dataEntry, kSectionRVA + dataAt);
                    Put32(section, dataEntry + 4, uint32_t(node.leaf->data.size()));
                }
            }
        }
        // The final padding keeps the section size a multiple of 4, and Build writes that size
        // into both size fields.
        Align(section, 4);
        return section;
    }

    static void Append16(std::vector<uint8_t>& bytes, uint32_t value)
    {
        bytes.push_back(uint8_t(value));
        bytes.push_back(uint8_t(value >> 8));
    }

    static void Align(std::vector<uint8_t>& bytes, size_t boundary)
    {
        while (bytes.size() % boundary != 0)
            bytes.push_back(0);
    }
};
} // namespace BrixPEBuilderTest
