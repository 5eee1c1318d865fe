// Name index: an open-addressing hash table from folded names to macro table entries. Removal
// shifts the following entries back, so no tombstones pile up in a long run of #define/#undef.

#include "engine/name_index.h"

#include <algorithm>
#include <iterator>

#include "engine/macro_table.h"
#include "services/names.h"

std::uint64_t HashName(std::string_view name)
{
    // FNV-1a over the folded bytes, then mixed so that the low bits spread well.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name) {
        hash ^= FoldCase(static_cast<unsigned char>(c));
        hash *= 0x100000001b3ull;
    }
    hash ^= hash >> 29;
    hash *= 0xbf58476d1ce4e5b9ull;
    hash ^= hash >> 32;
    return hash;
}

std::size_t CNameIndex::FindSlot(std::string_view name, std::uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    for (;;) {
        const Slot& slot = m_slots[i];
        if (slot.m_node == nullptr) return i;
        if (slot.m_hash == hash && NamesEqual(slot.m_node->m_name, name)) return i;
        i = (i + 1) & mask;
    }
}

CMacroNode* CNameIndex::FindIndexed(std::string_view name) const
{
    return m_slots[FindSlot(name, HashName(name))].m_node;
}

void CNameIndex::Grow()
{
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 64 : old.size() * 2, Slot());
    for (const Slot& slot : old) {
        if (slot.m_node == nullptr) continue;
        m_slots[FindSlot(slot.m_node->m_name, slot.m_hash)] = slot;
    }
}

void CNameIndex::Insert(CMacroNode* node)
{
    // At most half full: probe runs stay short.
    if ((m_count + 1) * 2 > m_slots.size()) Grow();
    ++m_changes;
    const std::uint64_t hash = HashName(node->m_name);
    const std::size_t bit = SignatureOf(node->m_name);
    m_signatures[bit / 64] |= 1ull << (bit % 64);
    const std::string_view name = node->m_name;
    if (!name.starts_with('#') && !name.starts_with("/#")) m_otherNames = true;
    Slot& slot = m_slots[FindSlot(node->m_name, hash)];
    if (slot.m_node == nullptr) ++m_count;
    slot.m_hash = hash;
    slot.m_node = node;
}

void CNameIndex::Erase(const CMacroNode* node)
{
    if (m_count == 0) return;
    ++m_changes;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t hole = FindSlot(node->m_name, HashName(node->m_name));
    if (m_slots[hole].m_node != node) return;
    m_slots[hole] = Slot();
    --m_count;
    // Every entry after the hole in its probe run that may move back into it does so.
    for (std::size_t i = (hole + 1) & mask; m_slots[i].m_node != nullptr; i = (i + 1) & mask) {
        const std::size_t home = static_cast<std::size_t>(m_slots[i].m_hash) & mask;
        const bool between = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
        if (between) continue;
        m_slots[hole] = m_slots[i];
        m_slots[i] = Slot();
        hole = i;
    }
}

void CNameIndex::CopyFrom(const CNameIndex& other)
{
    m_slots = other.m_slots;
    m_count = other.m_count;
    ++m_changes;  // not the other's: what this index finds has changed
    std::copy(std::begin(other.m_signatures), std::end(other.m_signatures), m_signatures);
    m_otherNames = other.m_otherNames;
}

void CNameIndex::Clear()
{
    m_slots.clear();
    m_count = 0;
    ++m_changes;
    for (std::uint64_t& word : m_signatures) word = 0;
    m_otherNames = false;
}
