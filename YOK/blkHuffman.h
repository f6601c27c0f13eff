#pragma once

#include <cstdint>

// Huffman code building for the LZIS page coder.

namespace YOK
{

struct THuffFreq
{
    uint32_t frequency;
    uint16_t symbol;
};

struct THuffTreeItem
{
    uint32_t code;
    uint8_t length;
    uint16_t link; // index + 1 of the next symbol of the same subtree, 0 for none
};

// Sorts records highest frequency first: quick sort around the middle record, recursing into the smaller
// part; short runs are finished with a bubble sort.
template <class T> void QUICKSORT(T* items, int count)
{
    while (count > 7)
    {
        const uint32_t pivot = items[count / 2].frequency;
        int i = 0, j = count - 1;
        while (i <= j)
        {
            while (items[i].frequency > pivot)
                ++i;
            while (items[j].frequency < pivot)
                --j;
            if (i <= j)
            {
                const T t = items[i];
                items[i] = items[j];
                items[j] = t;
                ++i;
                --j;
            }
        }
        // items[0..j] and items[i..count) remain; recurse into the smaller, loop on the larger.
        const int leftCount = j + 1, rightCount = count - i;
        if (leftCount < rightCount)
        {
            QUICKSORT(items, leftCount);
            items += i;
            count = rightCount;
        }
        else
        {
            QUICKSORT(items + i, rightCount);
            count = leftCount;
        }
    }
    for (int end = count - 1; end > 0; --end)
    {
        bool swapped = false;
        for (int k = 0; k < end; ++k)
        {
            if (items[k].frequency < items[k + 1].frequency)
            {
                const T t = items[k];
                items[k] = items[k + 1];
                items[k + 1] = t;
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

// Code lengths for n symbols from their frequencies (freq[i] = {count, i} on entry; the array is reordered).
// Unused symbols get length 0; a single used symbol is paired with another so both get one-bit codes.
void BuildHuffLengths(THuffTreeItem* items, THuffFreq* freq, short n);

// Canonical codes from the lengths: shorter codes first, equal lengths in symbol order.
void AssignHuffCodes(THuffTreeItem* items, short n);

// Writes one table: 2 bits of (width - 2), then the n lengths in that width. False when the room runs out.
bool StoreTree(unsigned char*& cursor, short& bitsFree, unsigned int& room, THuffTreeItem* items, short n);

// Width of a table's length fields for its longest code length.
int HuffLengthWidth(int longest);

} // namespace YOK
