// Node records: named values, macro table entries, input sources and bound working copies, and
// the built-in directive table that every run registers.
#ifndef VELLUMIX_ENGINE_MACRO_TABLE_H
#define VELLUMIX_ENGINE_MACRO_TABLE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "services/code_pages.h"
#include "services/names.h"

class CBodyPlan;
class CInputFile;

// ORDER NodeKind: fixed codes.
enum class NodeKind : int {
    UserMacro = 0,
    Include = 1,
    ImageWidth = 2,
    ImageHeight = 3,
    Calc = 4,
    EndDefine = 5,
    IfEqual = 6,
    IfNotEqual = 7,
    IfDefined = 8,
    IfNotDefined = 9,
    Else = 10,
    EndIf = 11,
    Undefine = 12,
    SourceFile = 13,
    MacroText = 14,
    ParamText = 15,
};

// A name with a value, linked into a singly linked list. The list's owner deletes the nodes.
class CNamedValue {
public:
    CNamedValue(std::string_view name, CNamedValue* next);
    virtual ~CNamedValue() = default;
    CNamedValue(const CNamedValue&) = delete;
    CNamedValue& operator=(const CNamedValue&) = delete;

    std::string m_name;   // set at construction; changed only by CNodePool when it reuses the node
    std::string m_value;  // empty at construction
    CNamedValue* m_next;  // next node of the same list, or null; not owned
};

// A macro table entry, an input source or a working copy of an entry. Owns its parameter list
// (and, for a SourceFile input, its open file).
class CMacroNode : public CNamedValue {
public:
    CMacroNode(std::string_view name, CMacroNode* next);
    // Copies the name, the kind and every parameter with its value; the value stays empty.
    CMacroNode(const CMacroNode& source, CMacroNode* next);
    ~CMacroNode() override;

    void AppendParam(std::string_view name);              // at the tail; duplicates are not checked
    CNamedValue* FindParam(std::string_view name) const;  // FindNamed on m_params
    CMacroNode* Next() const { return static_cast<CMacroNode*>(m_next); }

    std::unique_ptr<CInputFile> m_file;                  // SourceFile: the open file
    TextEncoding m_srcEncoding = TextEncoding::Win1251;  // SourceFile: its code page
    TextEncoding m_dstEncoding = TextEncoding::Win1251;  // SourceFile: converted to this
    std::int64_t m_line = 0;                             // SourceFile: current line, from 1
    std::int64_t m_byteCount = 0;                        // SourceFile: size, then bytes read
    NodeKind m_kind = NodeKind::UserMacro;
    std::int64_t m_pos = 0;      // SourceFile: column, from 1; text inputs: next index of m_value
    std::uint64_t m_serial = 0;  // input sources: a number no other source of the run has
    CNamedValue* m_params = nullptr;     // owned, in declaration order
    CNamedValue* m_lastParam = nullptr;  // tail of m_params (kept by AppendParam and the copy)
    // A user macro's entry, and the MacroText inputs made of it: what reading the body comes to,
    // made at the first use; shared by the entry and its uses, so that it outlives a removed
    // entry. Null when none is made yet; dropped whenever the entry's body or parameters change.
    mutable std::shared_ptr<CBodyPlan> m_plan;
    std::size_t m_planRun = 0;  // MacroText inputs: the place in m_plan of the run looked for next
};

// The first node from `first` on whose name equals `name` without regard to case, or null.
// Inline: every tag read from a macro body is looked for among its parameters.
inline CNamedValue* FindNamed(CNamedValue* first, std::string_view name)
{
    for (CNamedValue* node = first; node != nullptr; node = node->m_next) {
        if (NamesEqual(node->m_name, name)) return node;
    }
    return nullptr;
}
CMacroNode* FindNamed(CMacroNode* first, std::string_view name);
inline const CMacroNode* FindNamed(const CMacroNode* first, std::string_view name)
{
    return FindNamed(const_cast<CMacroNode*>(first), name);
}

// Spare nodes for the inputs and working copies a run makes and drops by the thousand (a macro
// use, a parameter reference, a directive's bound copy): a node handed back keeps its parameter
// nodes and the room its strings have grown, so that the next one costs no allocation. A node
// taken is owned by the caller until it is handed back (or deleted: any node may be deleted).
class CNodePool {
public:
    CNodePool() = default;
    ~CNodePool();
    CNodePool(const CNodePool&) = delete;
    CNodePool& operator=(const CNodePool&) = delete;

    // A node as `new CMacroNode(name, nullptr)` makes it.
    CMacroNode* Take(std::string_view name);
    // A node as `new CMacroNode(source, nullptr)` makes it.
    CMacroNode* TakeCopy(const CMacroNode& source);
    // `node` (from Take, TakeCopy or new, unlinked from every list) is no longer used: kept for
    // reuse, or deleted when enough are kept. Its file, if any, is closed. Null is ignored.
    void Give(CMacroNode* node);
    std::size_t SpareNodes() const { return m_nodeCount; }

private:
    CMacroNode* TakeBare();  // a spare node emptied, with no parameters; or a new one
    CNamedValue* TakeParam(std::string_view name);
    void GiveParams(CNamedValue* first);  // a list of parameter nodes, to m_params

    CMacroNode* m_nodes = nullptr;  // spare nodes, linked through m_next; owned
    std::size_t m_nodeCount = 0;
    CNamedValue* m_params = nullptr;  // spare parameter nodes, linked through m_next; owned
    std::size_t m_paramCount = 0;
};

// A node taken from a CNodePool, handed back when the holder ends unless released.
class CPooledNode {
public:
    CPooledNode(CNodePool& pool, CMacroNode* node) : m_pool(pool), m_node(node) {}
    ~CPooledNode() { m_pool.Give(m_node); }
    CPooledNode(const CPooledNode&) = delete;
    CPooledNode& operator=(const CPooledNode&) = delete;

    CMacroNode& operator*() const { return *m_node; }
    CMacroNode* operator->() const { return m_node; }
    CMacroNode* Get() const { return m_node; }
    void Reset(CMacroNode* node)  // holds `node` instead, the one held before handed back
    {
        m_pool.Give(m_node);
        m_node = node;
    }
    CMacroNode* Release()  // the node, no longer handed back by this holder
    {
        CMacroNode* node = m_node;
        m_node = nullptr;
        return node;
    }

private:
    CNodePool& m_pool;
    CMacroNode* m_node;
};

inline CNamedValue* CMacroNode::FindParam(std::string_view name) const
{
    return FindNamed(m_params, name);
}

#endif  // VELLUMIX_ENGINE_MACRO_TABLE_H
