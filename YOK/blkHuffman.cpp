/*
 * Builds Huffman code lengths by repeatedly merging the two least frequent records at the end of a
 * frequency array sorted highest first. Each record's symbol heads a list, linked through
 * items[].link, of all symbols in its subtree, so a merge adds one to the length of every member.
 * AssignHuffCodes then gives canonical codes from those lengths. StoreTree writes the length table
 * through a BitWriter built from the caller's cursor state and hands the state back.
 */
#include "blkHuffman.h"

#include "blkBits.h"

namespace YOK
{

void BuildHuffLengths(THuffTreeItem* items, THuffFreq* freq, short n)
{
    for (short i = 0; i < n; ++i)
    {
        items[i].code = 0;
        items[i].length = 0;
        items[i].link = 0;
    }
    if (n <= 0)
        return;
    // After the descending sort, freq[0] being zero means no symbol is used, so every length stays
    // 0.
    QUICKSORT(freq, n);
    if (freq[0].frequency == 0)
        return;
    int k = 0;
    while (k < n && freq[k].frequency != 0)
        ++k;
    // One used symbol: the first unused record is given frequency 1 so both get one-bit codes.
    // With n of 1 there is no partner, and the lone symbol gets length 1 by itself.
    if (k == 1)
    {
        if (n < 2)
        {
            items[freq[0].symbol].length = 1;
            return;
        }
        freq[1].frequency = 1;
        k = 2;
    }
    // Each record's symbol heads the linked list of its subtree's symbols.
    while (k > 1)
    {
        THuffFreq& last = freq[k - 1];
        THuffFreq& prev = freq[k - 2];
        prev.frequency += last.frequency;
        uint16_t tail = 0;
        // Example: A 5, B 2, C 1 first merges B and C into 3, each length 1, list B→C. Merging
        // that with A gives A 1, B 2, C 2.
        for (uint16_t s = static_cast<uint16_t>(prev.symbol + 1); s != 0; s = items[s - 1].link)
        {
            ++items[s - 1].length;
            tail = s;
        }
        for (uint16_t s = static_cast<uint16_t>(last.symbol + 1); s != 0; s = items[s - 1].link)
            ++items[s - 1].length;
        // The tail of prev's list, found in the walk above, is linked to last's list, so the
        // merged record lists both subtrees.
        items[tail - 1].link = static_cast<uint16_t>(last.symbol + 1);
        --k;
        // Move the merged record forward past smaller frequencies; it stays behind equal ones.
        for (int i = k - 1; i > 0 && freq[i - 1].frequency < freq[i].frequency; --i)
        {
            const THuffFreq t = freq[i];
            freq[i] = freq[i - 1];
            freq[i - 1] = t;
        }
    }
}

void AssignHuffCodes(THuffTreeItem* items, short n)
{
    int longest = 0;
    for (short i = 0; i < n; ++i)
        longest = items[i].length > longest ? items[i].length : longest;
    // Example: lengths A 1, B 2, C 2 give A = 0, then the code doubles to 2, so B = 10 and C = 11.
    uint32_t code = 0;
    for (int len = 1; len <= longest; ++len)
    {
        code <<= 1;
        for (short i = 0; i < n; ++i)
        {
            if (items[i].length == len)
                items[i].code = code++;
        }
    }
}

int HuffLengthWidth(int longest)
{
    // Widths 2, 3, 4 and 5 bits carry lengths up to 3, 7, 15 and 31.
    return longest <= 3 ? 2 : longest <= 7 ? 3 : longest <= 15 ? 4 : 5;
}

bool StoreTree(unsigned char*& cursor, short& bitsFree, unsigned int& room, THuffTreeItem* items, short n)
{
    int longest = 0;
    for (short i = 0; i < n; ++i)
        longest = items[i].length > longest ? items[i].length : longest;
    const int width = HuffLengthWidth(longest);
    // The caller's cursor, free bits and room are copied in and written back below even when a Put
    // fails.
    BitWriter w{cursor, bitsFree, room};
    bool ok = w.Put(static_cast<uint32_t>(width - 2), 2);
    for (short i = 0; ok && i < n; ++i)
        ok = w.Put(items[i].length, width);
    cursor = w.cursor;
    bitsFree = w.bitsFree;
    room = w.room;
    return ok;
}

} // namespace YOK
