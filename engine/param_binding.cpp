// Tag parameter binding: reads the rest of a recognised tag up to its '>' and stores positional
// and named values into the parameters of the entry's working copy.

#include "engine/preprocessor.h"

#include <string>
#include <string_view>

namespace {

enum class BindPhase {
    Idle = 0,           // nothing pending
    Pending = 1,        // a token is pending: a positional value, or a name if "=" follows
    ValueExpected = 2,  // a name and "=" have been read
};

// Tokens a tag may have for BindReadyParams; a longer tag is bound token by token.
constexpr std::size_t kReadyTokens = 16;

}  // namespace

bool CPreprocessor::BindReadyParams(CMacroNode& copy)
{
    // Bare words and the '>': each word is a positional value, for the next parameter in turn.
    ReadyWord words[kReadyTokens];  // set by PeekReadyWords as far as it finds them
    ReadyWordsEnd end;
    const std::size_t count = PeekReadyWords(words, kReadyTokens, end);
    if (count == 0) return false;
    std::size_t bound = 0;
    for (const CNamedValue* param = copy.m_params; param != nullptr; param = param->m_next) {
        ++bound;
    }
    // More values than parameters: an error, reported where the token-by-token way meets it.
    if (count - 1 > bound) return false;
    std::size_t i = 0;
    for (CNamedValue* param = copy.m_params; param != nullptr; param = param->m_next, ++i) {
        if (i + 1 < count) {
            param->m_value.assign(std::string_view(words[i].m_data, words[i].m_size));
        } else {
            param->m_value.clear();
        }
    }
    TakeReadyWords(end);
    return true;
}

void CPreprocessor::BindTagParams(CMacroNode* copy)
{
    if (m_failed) return;
    if (copy == nullptr) {
        ReportError("Internal error #1");
        return;
    }
    for (CNamedValue* param = copy->m_params; param != nullptr; param = param->m_next) {
        param->m_value.clear();
    }
    const char* name = copy->m_name.c_str();
    CNamedValue* cursor = copy->m_params;
    // The tokens are looked at where they stand when they are read whole from what the input has
    // ready, and in `read` when read byte by byte. The token held back, `pending`, is moved into
    // `kept` before a byte-by-byte read, which may move or reuse what it points to.
    std::string_view pending;
    std::string kept;
    std::string read;
    std::string raw;
    BindPhase phase = BindPhase::Idle;
    std::string_view value;
    const auto readToken = [&]() {
        if (ReadReadyValue(value)) return;
        if (phase != BindPhase::Idle && pending.data() != kept.data()) {
            kept.assign(pending);
            pending = kept;
        }
        read.clear();
        raw.clear();
        ReadTagToken(read, raw);
        value = read;
    };
    readToken();
    if (m_failed) return;
    for (;;) {
        if (m_atEnd) {
            ReportError("Unexpected EOF while reading macros %s", name);
            return;
        }
        if (value.empty()) {
            ReportError("Internal error #2");
            return;
        }
        if (value[0] == '>') {
            if (phase == BindPhase::Pending) {
                if (cursor == nullptr) {
                    ReportError("Unexpected nameless parameter in macros \"%s\"", name);
                    return;
                }
                cursor->m_value.assign(pending);
            } else if (phase == BindPhase::ValueExpected) {
                ReportError("Expected value for parameter \"%s\" in macros %s",
                            std::string(pending).c_str(), name);
            }
            return;
        }
        switch (phase) {
            case BindPhase::Idle:
                pending = value;
                phase = BindPhase::Pending;
                break;
            case BindPhase::Pending:
                if (value[0] == '=') {
                    phase = BindPhase::ValueExpected;
                    break;
                }
                if (cursor == nullptr) {
                    ReportError("Unexpected nameless parameter in macros \"%s\"", name);
                    return;
                }
                cursor->m_value.assign(pending);
                cursor = cursor->m_next;
                pending = value;
                break;
            case BindPhase::ValueExpected: {
                if (copy->m_params == nullptr) {
                    ReportError("Unexpected parameter in macros \"%s\"", name);
                    return;
                }
                CNamedValue* param = copy->FindParam(pending);
                if (param == nullptr) {
                    ReportError("Unknown parameter \"%s\" in macros \"%s\"",
                                std::string(pending).c_str(), name);
                    return;
                }
                param->m_value.assign(value);
                cursor = param->m_next;
                phase = BindPhase::Idle;
                break;
            }
        }
        readToken();
        if (m_failed) return;
    }
}
