// Node records: named values and macro nodes with their parameter lists, and the name lookup
// shared by the macro table, parameter lists and the input stack.

#include "engine/macro_table.h"

#include <string>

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

CMacroNode* FindNamed(CMacroNode* first, std::string_view name)
{
    for (CMacroNode* node = first; node != nullptr; node = node->Next()) {
        if (NamesEqual(node->m_name, name)) return node;
    }
    return nullptr;
}

namespace {

// What a pool keeps at most: enough for the deepest input stack and its bound copies, and strings
// no longer than a few lines, so that one huge value does not stay held for the rest of the run.
constexpr std::size_t kSpareNodes = 512;
constexpr std::size_t kSpareParams = 2048;
constexpr std::size_t kKeptCapacity = 4096;

// `text` emptied; its room kept unless it has grown past kKeptCapacity.
void EmptyKeepingRoom(std::string& text)
{
    if (text.capacity() > kKeptCapacity) {
        std::string().swap(text);
    } else {
        text.clear();
    }
}

// A spare node's name is kept: the next node taken is most often named alike, or as long.
void Rename(std::string& name, std::string_view to)
{
    if (to.size() > name.capacity()) {
        name.assign(to);
        return;
    }
    if (name.size() != to.size()) name.resize(to.size());
    char* out = name.data();
    for (std::size_t i = 0; i < to.size(); ++i) out[i] = to[i];
}

// What a spare node's name keeps: nothing when it has grown past kKeptCapacity.
void KeepName(std::string& name)
{
    if (name.capacity() > kKeptCapacity) std::string().swap(name);
}

}  // namespace

CNodePool::~CNodePool()
{
    while (m_nodes != nullptr) {
        CMacroNode* node = m_nodes;
        m_nodes = node->Next();
        delete node;
    }
    while (m_params != nullptr) {
        CNamedValue* param = m_params;
        m_params = param->m_next;
        delete param;
    }
}

CMacroNode* CNodePool::TakeBare()
{
    if (m_nodes == nullptr) return new CMacroNode(std::string_view(), nullptr);
    CMacroNode* node = m_nodes;
    m_nodes = node->Next();
    --m_nodeCount;
    node->m_next = nullptr;
    return node;
}

CNamedValue* CNodePool::TakeParam(std::string_view name)
{
    if (m_params == nullptr) return new CNamedValue(name, nullptr);
    CNamedValue* param = m_params;
    m_params = param->m_next;
    --m_paramCount;
    param->m_next = nullptr;
    Rename(param->m_name, name);
    return param;
}

CMacroNode* CNodePool::Take(std::string_view name)
{
    CMacroNode* node = TakeBare();
    Rename(node->m_name, name);
    return node;
}

CMacroNode* CNodePool::TakeCopy(const CMacroNode& source)
{
    CMacroNode* node = TakeBare();
    Rename(node->m_name, source.m_name);
    node->m_kind = source.m_kind;
    for (const CNamedValue* param = source.m_params; param != nullptr; param = param->m_next) {
        CNamedValue* copy = TakeParam(param->m_name);
        copy->m_value.assign(param->m_value);
        if (node->m_params == nullptr) {
            node->m_params = copy;
        } else {
            node->m_lastParam->m_next = copy;
        }
        node->m_lastParam = copy;
    }
    return node;
}

void CNodePool::GiveParams(CNamedValue* first)
{
    // Kept in their order, so that the next copy of the same entry finds its names in place.
    CNamedValue* head = nullptr;
    CNamedValue* tail = nullptr;
    while (first != nullptr) {
        CNamedValue* param = first;
        first = param->m_next;
        if (m_paramCount >= kSpareParams) {
            delete param;
            continue;
        }
        KeepName(param->m_name);
        EmptyKeepingRoom(param->m_value);
        param->m_next = nullptr;
        if (head == nullptr) {
            head = param;
        } else {
            tail->m_next = param;
        }
        tail = param;
        ++m_paramCount;
    }
    if (tail == nullptr) return;
    tail->m_next = m_params;
    m_params = head;
}

void CNodePool::Give(CMacroNode* node)
{
    if (node == nullptr) return;
    if (m_nodeCount >= kSpareNodes) {
        delete node;
        return;
    }
    GiveParams(node->m_params);
    node->m_params = nullptr;
    node->m_lastParam = nullptr;
    node->m_file.reset();
    node->m_plan.reset();
    node->m_planRun = 0;
    KeepName(node->m_name);
    EmptyKeepingRoom(node->m_value);
    node->m_srcEncoding = TextEncoding::Win1251;
    node->m_dstEncoding = TextEncoding::Win1251;
    node->m_line = 0;
    node->m_byteCount = 0;
    node->m_kind = NodeKind::UserMacro;
    node->m_pos = 0;
    node->m_serial = 0;
    node->m_next = m_nodes;
    m_nodes = node;
    ++m_nodeCount;
}
