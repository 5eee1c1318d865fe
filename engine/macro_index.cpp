// The macro table's entries added, found and removed through the name index, so that a lookup
// costs the same for ten entries or a million. The list at m_macros keeps its order and owns the
// entries.

#include <vector>

#include "engine/preprocessor.h"
#include "services/names.h"

void CPreprocessor::IndexMacros()
{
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
