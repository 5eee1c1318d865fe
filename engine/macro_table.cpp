// Node records: named values and macro nodes with their parameter lists, and the name lookup
// shared by the macro table, parameter lists and the input stack.

#include "engine/macro_table.h"

#include "services/file_io.h"
#include "services/names.h"

CNamedValue::CNamedValue(std::string_view name, CNamedValue* next) : m_name(name), m_next(next) {}

CMacroNode::CMacroNode(std::string_view name, CMacroNode* next) : CNamedValue(name, next) {}

CMacroNode::CMacroNode(const CMacroNode& source, CMacroNode* next)
    : CNamedValue(source.m_name, next), m_kind(source.m_kind)
{
    for (const CNamedValue* param = source.m_params; param != nullptr; param = param->m_next) {
        AppendParam(param->m_name);
        m_lastParam->m_value = param->m_value;
    }
}

CMacroNode::~CMacroNode()
{
    while (m_params != nullptr) {
        CNamedValue* param = m_params;
        m_params = param->m_next;
        delete param;
    }
}

void CMacroNode::AppendParam(std::string_view name)
{
    auto* param = new CNamedValue(name, nullptr);
    if (m_params == nullptr) {
        m_params = param;
    } else {
        m_lastParam->m_next = param;
    }
    m_lastParam = param;
}

CNamedValue* CMacroNode::FindParam(std::string_view name) const
{
    return FindNamed(m_params, name);
}

CNamedValue* FindNamed(CNamedValue* first, std::string_view name)
{
    for (CNamedValue* node = first; node != nullptr; node = node->m_next) {
        if (NamesEqual(node->m_name, name)) return node;
    }
    return nullptr;
}

CMacroNode* FindNamed(CMacroNode* first, std::string_view name)
{
    for (CMacroNode* node = first; node != nullptr; node = node->Next()) {
        if (NamesEqual(node->m_name, name)) return node;
    }
    return nullptr;
}
