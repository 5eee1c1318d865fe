// The macro table's entries added, found and removed through the name index, so that a lookup
// costs the same for ten entries or a million. The list at m_macros keeps its order and owns the
// entries.

#include <cstring>
#include <string_view>
#include <vector>

#include "engine/preprocessor.h"
#include "services/names.h"

void CPreprocessor::IndexMacros()
{
    ++m_tableGeneration;
    m_macroIndex.Clear();
    m_shadowedMacros = 0;
    std::vector<CMacroNode*> entries;
    for (CMacroNode* entry = m_macros; entry != nullptr; entry = entry->Next()) {
        entries.push_back(entry);
    }
    // Oldest first, so that of two entries with one name the newer is found, as a scan finds it.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (m_macroIndex.Find((*it)->m_name) != nullptr) ++m_shadowedMacros;
        m_macroIndex.Insert(*it);
    }
    m_indexedHead = m_macros;
}

void CPreprocessor::AddMacro(CMacroNode* entry)
{
    const bool indexed = m_indexedHead == m_macros;
    ++m_tableGeneration;
    entry->m_next = m_macros;
    m_macros = entry;
    if (!indexed) return;  // the next lookup indexes the whole table
    if (m_macroIndex.Find(entry->m_name) != nullptr) ++m_shadowedMacros;
    m_macroIndex.Insert(entry);
    m_indexedHead = m_macros;
}

bool CPreprocessor::RemoveMacro(CMacroNode* entry)
{
    if (m_indexedHead != m_macros) IndexMacros();
    ++m_tableGeneration;
    if (m_macros == entry) {
        m_macros = entry->Next();
    } else {
        CMacroNode* before = m_macros;
        while (before != nullptr && before->m_next != entry) before = before->Next();
        if (before == nullptr) return false;
        before->m_next = entry->m_next;
    }
    m_indexedHead = m_macros;
    if (m_macroIndex.Find(entry->m_name) == entry) {
        m_macroIndex.Erase(entry);
        if (m_shadowedMacros > 0) {
            // An older entry of the same name comes to light again.
            for (CMacroNode* older = entry->Next(); older != nullptr; older = older->Next()) {
                if (!NamesEqual(older->m_name, entry->m_name)) continue;
                m_macroIndex.Insert(older);
                --m_shadowedMacros;
                break;
            }
        }
    } else if (m_shadowedMacros > 0) {
        --m_shadowedMacros;
    }
    delete entry;
    return true;
}

CMacroNode* CPreprocessor::FindRememberedMacro(std::string_view name)
{
    if (m_indexedHead != m_macros) IndexMacros();
    constexpr std::size_t kBytes = sizeof(RememberedName::m_bytes);
    constexpr std::size_t kSlots = sizeof(m_rememberedNames) / sizeof(m_rememberedNames[0]);
    const std::size_t size = name.size();
    if (size == 0 || size > kBytes) return m_macroIndex.Find(name);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(name[i]); };
    // The slot from the length and a few bytes: "#ifdef", "#endif", "yes" and "no" part.
    const std::size_t slot =
        (size * 7 + byte(0) + byte(size > 1 ? 1 : 0) * 3 + byte(size - 1) * 5) % kSlots;
    RememberedName& remembered = m_rememberedNames[slot];
    const std::uint64_t changes = m_macroIndex.Changes();
    if (remembered.m_changes == changes && remembered.m_size == size &&
        std::memcmp(remembered.m_bytes, name.data(), size) == 0) {
        return remembered.m_entry;
    }
    CMacroNode* entry = m_macroIndex.Find(name);
    remembered.m_changes = changes;
    remembered.m_size = size;
    std::memcpy(remembered.m_bytes, name.data(), size);
    remembered.m_entry = entry;
    return entry;
}
