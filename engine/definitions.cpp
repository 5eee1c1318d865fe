// Macro definition and removal: the opening #define/#def tag, the collection of its body through
// a capture target, the closing tag, and #undef.

#include "engine/preprocessor.h"

#include <memory>
#include <string>
#include <utility>

// Builds the entry completely, parameters in the order given and then the body, before AddMacro
// receives it. StartDefinition works the other way round: its entry joins the table first and is
// filled as the tags are read.
void CPreprocessor::DefineMacro(const std::string& name, const std::vector<std::string>& params,
                                const std::string& body)
{
    auto* entry = new CMacroNode(name, nullptr);
    for (const std::string& param : params) entry->AppendParam(param);
    entry->m_value = body;
    AddMacro(entry);
}

// Reads the opening tag token by token: the first names the macro, later ones become parameters,
// and one starting with '>' begins the body. For "<#define m p>" the tokens m, p and > create
// entry m, append p and redirect the capture.
void CPreprocessor::StartDefinition()
{
    bool named = false;
    std::string value;
    std::string raw;
    m_defineTarget = nullptr;
    ReadTagToken(value, raw);
    if (m_failed) return;
    for (;;) {
        if (m_atEnd) {  // the run ends here; a macro already created keeps an empty body
            if (named) WarnOpenDefinition(TagFrames());
            return;
        }
        if (value.empty()) {
            ReportError("Internal error #4");
            return;
        }
        if (value[0] == '>') {
            if (!named) {
                ReportError("Macros name not specified");
                return;
            }
            m_defineBody.clear();
            m_define = std::make_unique<DefineCapture>();
            // The capture in use is saved before it is replaced, so that CloseDefinition can
            // restore it.
            m_define->m_previous = m_capture;
            m_capture = &m_define->m_text;
            m_inDefine = true;
            TakeTagPlace(m_definePlace);
            return;
        }
        if (!named) {
            if (FindMacro(value) != nullptr) {
                ReportError("Macros \"%s\" already defined", value.c_str());
                return;
            }
            WarnAtDefinition(value);
            if (m_failed) return;
            m_defineTarget = new CMacroNode(value, nullptr);
            AddMacro(m_defineTarget);
            m_defineName = value;
            // The target can be null here although a name was read, because UndefineMacro clears
            // it when it removes this very macro. Further parameters are then read but dropped.
            named = true;
        } else if (m_defineTarget != nullptr) {
            m_defineTarget->AppendParam(value);
            m_defineTarget->m_plan.reset();  // made for the parameters it had
        }
        value.clear();
        raw.clear();
        ReadTagToken(value, raw);
        if (m_failed) return;
    }
}

void CPreprocessor::CloseDefinition(const CMacroNode& entry)
{
    CMacroNode copy(entry, nullptr);
    BindTagParams(&copy);
    if (m_failed) return;
    if (m_capture == nullptr) {
        ReportError("Internal error #10");
        return;
    }
    if (m_define == nullptr || m_capture != &m_define->m_text) {
        // The closing tag stands inside another tag's parameter, whose capture is current.
        ReportError("/#define can't be used inside a tag's parameter");
        return;
    }
    // The text is moved out and m_capture restored before m_define is reset, since m_capture
    // points into the object that the reset destroys.
    m_defineBody = std::move(m_define->m_text);
    m_capture = m_define->m_previous;
    // With no target left, the collected body is discarded, yet the definition state below is
    // still cleared.
    if (m_defineTarget != nullptr) {
        m_defineTarget->m_value = std::move(m_defineBody);
        m_defineTarget->m_kind = NodeKind::UserMacro;
        m_defineTarget->m_plan.reset();  // made for the body it had
    }
    m_defineBody.clear();
    m_inDefine = false;
    m_define.reset();
    m_defineTarget = nullptr;
}

void CPreprocessor::UndefineMacro(CMacroNode& copy)
{
    const std::string tag = copy.m_params != nullptr ? copy.m_params->m_value : std::string();
    CMacroNode* entry = FindMacro(tag);
    if (entry == nullptr) {
        ReportError("Macros \"%s\" not found", tag.c_str());
        return;
    }
    if (entry->m_kind != NodeKind::UserMacro) {
        ReportError("Can't undefine system macros \"%s\"", entry->m_name.c_str());
        return;
    }
    // Cleared before the removal, so that no later parameter or body is written to an entry that
    // has left the table.
    if (entry == m_defineTarget) m_defineTarget = nullptr;
    if (!RemoveMacro(entry)) ReportError("Internal error #8");
}
