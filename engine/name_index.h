// Name index of the macro table: finds the entry of a name, without regard to case, in the same
// time however many entries the table holds. The table's list keeps the order and owns the nodes;
// the index only points into it.
#ifndef VELLUMIX_ENGINE_NAME_INDEX_H
#define VELLUMIX_ENGINE_NAME_INDEX_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "services/names.h"

class CMacroNode;

// A hash of `name` under FoldCase: names that NamesEqual calls equal hash alike.
std::uint64_t HashName(std::string_view name);

class CNameIndex {
public:
    CNameIndex() = default;
    CNameIndex(const CNameIndex&) = delete;
    CNameIndex& operator=(const CNameIndex&) = delete;

    // The node indexed under `name`, or null. Inline: asked for every tag of a page.
    CMacroNode* Find(std::string_view name) const
    {
        if (m_count == 0 || !MayHold(name)) return nullptr;
        return FindIndexed(name);
    }
    // Indexes `node` under its m_name, in place of a node of the same name (which is then no longer
    // found; the caller keeps track of it). `node` is not owned and must stay until erased.
    void Insert(CMacroNode* node);
    // Removes `node` when it is the one indexed under its name; otherwise changes nothing.
    void Erase(const CMacroNode* node);
    void Clear();
    // Becomes a copy of `other`, indexing the same nodes.
    void CopyFrom(const CNameIndex& other);
    std::size_t Size() const { return m_count; }
    // Changes with every Insert, Erase, Clear and CopyFrom: while it stays the same, Find gives
    // the same node for the same name.
    std::uint64_t Changes() const { return m_changes; }
    // False while every name indexed since the last Clear begins with '#' or "/#" (the built-in
    // entries): a word that begins otherwise then finds nothing. It stays true after Erase.
    bool MayHoldOtherNames() const { return m_otherNames; }

private:
    CMacroNode* FindIndexed(std::string_view name) const;  // Find past its first test
    struct Slot {
        std::uint64_t m_hash = 0;
        CMacroNode* m_node = nullptr;  // null: the slot is free
    };
    // The slot holding `name` (hash `hash`), or the free slot where it would go.
    std::size_t FindSlot(std::string_view name, std::uint64_t hash) const;
    void Grow();

    // Bit (length, folded first byte) set once a name of that length and first byte has been
    // indexed: most tags of a page (<p>, </td>) are turned away here before any hashing. Bits
    // stay set after Erase; they only ever let a lookup go on to the table.
    static std::size_t SignatureOf(std::string_view name)
    {
        const std::size_t length = name.size() < 31 ? name.size() : 31;
        const unsigned char first =
            name.empty() ? 0 : FoldCase(static_cast<unsigned char>(name[0]));
        return length * 256 + first;
    }
    bool MayHold(std::string_view name) const
    {
        const std::size_t bit = SignatureOf(name);
        return (m_signatures[bit / 64] >> (bit % 64) & 1) != 0;
    }

    std::vector<Slot> m_slots;    // open addressing with linear probing; size a power of two
    std::size_t m_count = 0;      // slots in use
    std::uint64_t m_changes = 0;  // see Changes
    std::uint64_t m_signatures[32 * 256 / 64] = {};
    bool m_otherNames = false;  // see MayHoldOtherNames
};

#endif  // VELLUMIX_ENGINE_NAME_INDEX_H
