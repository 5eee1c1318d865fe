// The engine object: one instance turns one source page into one destination file. Owns the macro
// table, the input stack, the destination and the capture records of its run; reports every
// failure through ReportError and the progress sink it is given.
#ifndef VELLUMIX_ENGINE_PREPROCESSOR_H
#define VELLUMIX_ENGINE_PREPROCESSOR_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/diagnostic.h"
#include "engine/macro_table.h"
#include "services/code_pages.h"

class COutputFile;
class CProgressSink;
class CMessageSink;

// ORDER CondState: fixed codes.
enum class CondState : int {
    IfActive = 1,      // first branch, its condition held
    IfInactive = 2,    // first branch, its condition failed: text suppressed
    ElseActive = 3,    // second branch after a failed condition
    ElseInactive = 4,  // second branch after a held condition: text suppressed
};

constexpr int kMaxCondDepth = 50;
// Most input sources (page, included files, macro bodies, parameter values) open at once: a macro
// that uses itself or a file that includes itself stops here with an error.
constexpr int kMaxInputDepth = 256;
// Most tags nested inside one another's parameters (each level recurses through the tokenizer).
constexpr int kMaxTagDepth = 200;

// The capture target of a #define body being collected.
struct DefineCapture {
    std::string m_text;                 // the body collected so far; m_capture points here
    std::string* m_previous = nullptr;  // the capture target current when the definition began
};

// The Windows-1251 code page unless `name` is "dos", "koi", "mac" or "iso" (any letter case).
TextEncoding EncodingFromName(std::string_view name);

class CPreprocessor {
public:
    CPreprocessor();
    virtual ~CPreprocessor();
    CPreprocessor(const CPreprocessor&) = delete;
    CPreprocessor& operator=(const CPreprocessor&) = delete;

    // Runs one file. `progress` may be null; it must outlive the call. Read m_failed afterwards.
    void ProcessFile(const std::string& source, const std::string& destination,
                     CProgressSink* progress);
    // Where an error goes when no progress sink is linked; may be null (the text is then only
    // kept in m_errorText). Not owned; must outlive the run.
    void SetMessageSink(CMessageSink* sink) { m_messageSink = sink; }

    // Filters, set by the batch driver before ProcessFile.
    bool m_killCR = true;
    bool m_killComments = true;
    bool m_killSpaces = true;

    bool m_failed = false;    // an error has been reported; the run is over
    std::string m_errorText;  // the reported error: location header and message

    // The input stack as it stands, top to bottom, with the innermost tag being processed.
    Diagnostic DescribeInputs(Severity severity, std::string message) const;

    // What the run noticed but carried on with: in the order met, once per place and text. With
    // m_fatalWarnings set the first one is reported as an error instead, which ends the run.
    std::vector<Diagnostic> m_warnings;
    bool m_fatalWarnings = false;

    // The engine's operations. Public so that unit tests can drive one stage on its own.
    void Reset();
    // True while the innermost conditional block drops its text. Inline: asked for every byte.
    bool IsSuppressed() const
    {
        if (m_condDepth == 0) return false;
        const CondState state = m_condState[m_condDepth];
        return state == CondState::IfInactive || state == CondState::ElseInactive;
    }
    void CloseAll();
    void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void RunMainLoop();  // copies the input to the output until the input ends or an error

    // Input stack and reader.
    void PushSourceFile(const std::string& name, TextEncoding srcEncoding,
                        TextEncoding dstEncoding);
    void PushText(const std::string& text,
                  NodeKind kind);  // a MacroText/ParamText source; tests use it
    int ReadChar();
    void UnreadChar(int c);
    void PopInput();

    // Output writer.
    void WriteChar(int c);
    void WriteText(const std::string& s);

    // Tags.
    void ProcessTag();
    void ReadTagToken(std::string& value, std::string& raw);
    void PassComment(std::string& raw);
    void BindTagParams(CMacroNode* copy);

    // Conditional blocks.
    void PushCondition(bool cond);
    void PopCondition();
    void FlipCondition();

    // Definitions, removal and inclusion; `copy` is the bound working copy of the entry.
    void StartDefinition();
    void CloseDefinition(const CMacroNode& entry);
    void UndefineMacro(CMacroNode& copy);
    void IncludeFile(CMacroNode& copy);

    // Computed values (#imgwid, #imghei, #calc).
    void WriteImageSize(CMacroNode& copy);
    void WriteCalc(CMacroNode& copy);

    CMacroNode* m_macros = nullptr;         // the macro table, newest entry first; owned
    CMacroNode* m_inputs = nullptr;         // the input stack, top first; owned
    std::string m_defineBody;               // a finished #define body on its way into the macro
    std::string m_pendingSpace;             // white space held back by Kill spaces (its first byte)
    std::unique_ptr<COutputFile> m_output;  // the destination, or null
    std::string m_outputPath;               // full path of the destination
    CProgressSink* m_progress = nullptr;    // not owned; null outside a batch
    int m_pushback = -1;                    // one character given back by UnreadChar, or -1
    std::string* m_capture = nullptr;  // output goes here instead of the file when set; not owned
    bool m_inDefine = false;           // a #define body is being collected
    bool m_atEnd = false;              // the input is exhausted (or an error was reported)
    int m_commentDepth = 0;            // nesting of comments being passed through
    int m_condDepth = 0;               // open conditional blocks, 0 to kMaxCondDepth
    CondState m_condState[kMaxCondDepth + 1] = {};  // indexed 1 to m_condDepth

    int m_inputDepth = 0;                     // number of sources on m_inputs
    int m_tagDepth = 0;                       // tags being processed inside another tag's parameter
    std::unique_ptr<DefineCapture> m_define;  // the body being collected, or null
    CMacroNode* m_defineTarget = nullptr;     // the entry a #define is filling; null once removed

private:
    void RegisterBuiltins();
    bool PushInput(CMacroNode* node);  // false (reported, node deleted) when the stack is full
    void RouteTag();                   // ProcessTag between the bookkeeping of where the tag began
    void RunNestedTag(std::string& value, std::string& raw);
    void ExpandParamReference(const CNamedValue& param);
    void RunEntry(const CMacroNode& entry);
    void RunConditional(const CMacroNode& entry);
    void WriteTagBack(const std::string& raw);
    // The main loop's fast path for runs of plain text read straight from a file's buffer.
    bool CanCopyPlainText() const;
    void CopyPlainText();
    // Defined in engine/input_stack.h and engine/output_writer.h, inline for the per-byte paths.
    inline bool MovesProgress(const CMacroNode& file) const;
    inline void CountFileByte(CMacroNode& file, unsigned char b, bool movesProgress);
    inline void WriteToFile(unsigned char byte);
    void WritePendingSpace();  // the held-back white-space byte, then m_pendingSpace emptied

    // Where a tag being processed began. Kept per nesting level and reused from tag to tag, so
    // that recording a position costs no allocation once the strings have grown.
    struct TagStart {
        std::string m_name;  // the tag's first token, once read
        InputFrame m_at;     // File frame of its '<'; m_at.m_name empty when read from no file
    };
    void BeginTag();  // at a tag's '<', just read
    void NameTag(const std::string& name) { m_tagStarts[m_openTags - 1].m_name = name; }
    void EndTag() { --m_openTags; }

    // Warnings. TagFrames is the input stack with the nearest file at the innermost tag's '<'.
    std::vector<InputFrame> TagFrames() const;
    void Warn(std::vector<InputFrame> frames, std::string message);
    void WarnAtTag(std::string message);
    void WarnAtEnd();  // about what the page leaves open when its input ends
    void WarnUnknownEncoding(const std::string& name, const char* param);
    void WarnCalc(const std::string& expression, double value);
    void WarnAtDefinition(const std::string& name);  // a macro named like an HTML element
    void WarnUnknownTag(const std::string& name);    // a '#' name written back as text
    void WatchBranch();  // after a conditional block opens, switches or closes
    void NoteBranchText();

    CMessageSink* m_messageSink = nullptr;  // not owned
    std::vector<TagStart> m_tagStarts;      // [0, m_openTags) are the tags being processed
    std::size_t m_openTags = 0;

    std::set<std::string> m_warningPlaces;    // place and text of each warning recorded
    std::vector<InputFrame> m_defineFrames;   // where the #define being collected began
    std::string m_defineName;                 // and the name it defines
    std::vector<InputFrame> m_commentFrames;  // where the outermost open comment began
    std::vector<InputFrame> m_condOpened[kMaxCondDepth + 1];  // where each open block began
    std::vector<InputFrame> m_condBranch[kMaxCondDepth + 1];  // where its #else stands, if met
    // The conditional level whose active branch stands inside a skipped block, until it writes
    // text (which is then reported) or the level changes; 0 for none.
    int m_leakLevel = 0;
};

#endif  // VELLUMIX_ENGINE_PREPROCESSOR_H
