// Tag dispatcher: reads a tag's name and routes the tag to the comment pass-through, the
// conditional stack, parameter and macro expansion, the directive handlers, or back to the output.

#include "engine/preprocessor.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/body_plan.h"
#include "engine/text_scan.h"
#include "services/file_io.h"
#include "services/names.h"

void CPreprocessor::WriteTagBack(const std::string& raw)
{
    WriteChar('<');
    if (m_failed) return;
    // WriteText, which ends at a NUL byte, in one piece.
    const std::size_t end = raw.find('\0');
    WriteBytes(reinterpret_cast<const unsigned char*>(raw.data()),
               end == std::string::npos ? raw.size() : end);
}

void CPreprocessor::BeginTag()
{
    if (m_openTags == m_tagStarts.size()) m_tagStarts.emplace_back();
    TagStart& tag = m_tagStarts[m_openTags++];
    tag.m_name.clear();
    const CMacroNode* top = m_inputs;
    if (top == nullptr || top->m_kind != NodeKind::SourceFile) {
        tag.m_at.m_name.clear();
        tag.m_source = 0;
        return;
    }
    // The '<' has just been read: the column is already that of the byte after it.
    if (tag.m_source != top->m_serial) {
        tag.m_at.m_name.assign(top->m_name);
        tag.m_source = top->m_serial;
    }
    tag.m_at.m_line = top->m_line;
    tag.m_at.m_column = top->m_pos - 1;
}

void CPreprocessor::ProcessTag()
{
    BeginTag();
    RouteTag();
    EndTag();
}

void CPreprocessor::RouteTag()
{
    std::string value;
    std::string raw;
    ReadTagToken(value, raw);
    if (m_failed) return;
    RouteToken(value, raw);
}

void CPreprocessor::RouteToken(std::string& value, std::string& raw)
{
    NameTag(value);
    if (NamesEqual(value, "!--")) {
        PassComment(raw);
        return;
    }
    const CMacroNode* entry = FindMacro(value);
    if (m_tokenInComment) {
        m_tokenInComment = false;  // the tags nested in this one belong to it
        const bool defines = NamesEqual(value, "#define") || NamesEqual(value, "#def");
        const bool acts =
            (entry != nullptr || defines) && !m_inDefine &&
            (!IsSuppressed() || (entry != nullptr && IsConditionalKind(entry->m_kind)));
        if (acts)
            WarnAtTag("'" + value +
                      "' is carried out although it stands in a comment: it is "
                      "nested in the first word of a tag there");
        if (m_failed) return;
    }
    if (entry != nullptr && !m_inDefine && IsConditionalKind(entry->m_kind)) {
        RunConditional(*entry);
        return;
    }
    if (IsSuppressed()) {
        WriteTagBack(raw);
        return;
    }
    if (!m_inDefine && m_inputs != nullptr) {
        const CNamedValue* param = m_inputs->FindParam(value);
        if (param != nullptr) {
            ExpandParamReference(*param);
            return;
        }
    }
    if (entry != nullptr) {
        if (!m_inDefine) {
            RunEntry(*entry);
            return;
        }
        if (entry->m_kind == NodeKind::EndDefine) {
            CloseDefinition(*entry);
            return;
        }
    }
    if (NamesEqual(value, "#define") || NamesEqual(value, "#def")) {
        if (m_inDefine) {
            ReportError("Found #define inside #define");
        } else if (m_tagDepth > 0) {
            ReportError("#define can't be used inside a tag's parameter");
        } else {
            StartDefinition();
        }
        return;
    }
    if (!m_inDefine) {
        WarnUnknownTag(value);
        if (m_failed) return;
    }
    WriteTagBack(raw);
}

void CPreprocessor::ExpandParamReference(const CNamedValue& param)
{
    // Read whole from what the top source has ready, the rest of the tag leaves the inputs as
    // they are; read byte by byte, it may use up the reference's own input: the node that would
    // read the value then takes what we need first.
    std::string_view value;
    const bool inPlace = ReadReadyValue(value);
    CPooledNode node(m_nodePool, nullptr);
    std::string read;
    if (!inPlace) {
        node.Reset(m_nodePool.Take(param.m_name));
        node->m_value.assign(param.m_value);
        std::string raw;
        ReadTagToken(read, raw);
        if (m_failed || m_atEnd) return;
        value = read;
    }
    const std::string& name = inPlace ? param.m_name : node->m_name;
    if (value.empty()) {
        ReportError("Internal error #7");
        return;
    }
    if (value[0] != '>') {
        ReportError("Unexpected parameters in parameter %s", name.c_str());
        return;
    }
    if (WriteParamValue(inPlace ? param.m_value : node->m_value)) return;
    if (inPlace) {
        node.Reset(m_nodePool.Take(param.m_name));
        node->m_value.assign(param.m_value);
    }
    node->m_kind = NodeKind::ParamText;
    PushInput(node.Release());
}

bool CPreprocessor::WriteParamValue(const std::string& text)
{
    if (!CanWriteParamValue(text)) return false;
    WriteParamValueHere(text);
    return true;
}

bool CPreprocessor::CanWriteParamValue(const std::string& text)
{
    // Only where the value's own input would go straight to the writer, which could neither
    // fail nor report anything on the way (so that no message misses the value on the stack),
    // and nothing else would read it: plain text at the page's own level, not inside another
    // tag's parameter or a comment.
    if (m_tagDepth > 0 || m_commentDepth > 0 || m_leakLevel != 0 || m_pushback >= 0 ||
        IsSuppressed() || m_filters.m_htmlAware || m_inputDepth >= kMaxInputDepth) {
        return false;
    }
    const auto size = static_cast<std::int64_t>(text.size());
    if (m_expansionBytes + size + 1 > m_limits.m_maxExpansionBytes) return false;
    if (text.find('<') != std::string::npos) return false;
    if (m_capture != nullptr) {
        return static_cast<std::int64_t>(m_capture->size()) + size <= m_limits.m_maxTokenBytes;
    }
    std::size_t room = 0;
    if (m_output == nullptr) return false;
    (void)m_output->QueueSpace(room);
    return text.size() + kFilterSlack + 2 <= room;
}

void CPreprocessor::WriteParamValueHere(const std::string& text)
{
    CountParamValueRead(text);
    EmitPlainText(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void CPreprocessor::CountParamValueRead(const std::string& text)
{
    // What pushing the value and reading it to its end would have counted.
    m_expansionBytes += static_cast<std::int64_t>(text.size()) + 1;
    ++m_inputSerial;
    m_inputGeneration += 2;
}

void CPreprocessor::RunEntry(const CMacroNode& entry)
{
    // The working copy; for a macro it becomes the input that expands it, bound parameters and
    // all, as a copy of it would.
    CPooledNode bound(m_nodePool, m_nodePool.TakeCopy(entry));
    CMacroNode& copy = *bound;
    // Binding may run nested tags that remove the entry; the body is taken beforehand (nothing
    // reads the copy's value while it is bound).
    if (copy.m_kind == NodeKind::UserMacro) {
        copy.m_value.assign(entry.m_value);
        if (entry.m_plan == nullptr) entry.m_plan = std::make_shared<CBodyPlan>();
        copy.m_plan = entry.m_plan;
    }
    // A macro's values most often follow its name one after another; a directive's come named.
    if (copy.m_kind != NodeKind::UserMacro || !BindReadyParams(copy)) BindTagParams(&copy);
    if (m_failed) return;
    switch (copy.m_kind) {
        case NodeKind::UserMacro: {
            copy.m_kind = NodeKind::MacroText;
            // A body that reading can only write is read here, as it would be once the tag ends.
            if (CanReadPlannedBody(copy)) {
                ReadPlannedBody(bound.Release());
            } else {
                PushInput(bound.Release());
            }
            break;
        }
        case NodeKind::Include:
            IncludeFile(copy);
            break;
        case NodeKind::ImageWidth:
        case NodeKind::ImageHeight:
            WriteImageSize(copy);
            break;
        case NodeKind::Calc:
            WriteCalc(copy);
            break;
        case NodeKind::Undefine:
            UndefineMacro(copy);
            break;
        default:
            ReportError("Unexpected macro \"%s\"", copy.m_name.c_str());
            break;
    }
}
