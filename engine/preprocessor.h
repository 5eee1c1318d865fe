// The engine object: one instance turns one source page into one destination file. Owns the macro
// table, the input stack, the destination and the capture records of its run; reports every
// failure through ReportError and the progress sink it is given.
#ifndef VELLUMIX_ENGINE_PREPROCESSOR_H
#define VELLUMIX_ENGINE_PREPROCESSOR_H

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/diagnostic.h"
#include "engine/html_scanner.h"
#include "engine/include_sites.h"
#include "engine/macro_table.h"
#include "engine/name_index.h"
#include "services/code_pages.h"

class CFileHandle;
class CBodyPlan;
class CInputFile;
class COutputFile;
class CTextScanner;
struct TextBlockMasks;
using TextBlockClassifier = TextBlockMasks (*)(const unsigned char* block);  // text_scan.h
struct CCachedFile;
struct TokenSpan;
struct BodyRun;
struct BodyPlanFacts;
struct FileInfo;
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

// True for the entries that open, switch and close conditional blocks: #ifequ to #endif.
inline bool IsConditionalKind(NodeKind kind)
{
    return kind >= NodeKind::IfEqual && kind <= NodeKind::EndIf;
}

// Most input sources (page, included files, macro bodies, parameter values) open at once: a macro
// that uses itself or a file that includes itself stops here with an error.
constexpr int kMaxInputDepth = 256;
// Most tags nested inside one another's parameters (each level recurses through the tokenizer).
constexpr int kMaxTagDepth = 200;

// What one page run may use at most, far above any real page, so that no page can grow without
// end or loop for ever. Passing a limit ends the run with an error that names it.
struct PageLimits {
    // Bytes of one token, so of any parameter value, of a nested tag's captured output and of a
    // #define body.
    std::int64_t m_maxTokenBytes = std::int64_t{64} << 20;
    // Bytes of macro and parameter text pushed for reading during the page (a macro body with the
    // parameter values it is used with), all pushes together: the expansion work of the page.
    std::int64_t m_maxExpansionBytes = std::int64_t{1} << 30;
};

// The capture target of a #define body being collected.
struct DefineCapture {
    std::string m_text;                 // the body collected so far; m_capture points here
    std::string* m_previous = nullptr;  // the capture target current when the definition began
};

// A macro every page of a run starts with, as if the page began with
// "<#define name>value</#define>".
struct PredefinedMacro {
    std::string m_name;
    std::string m_value;
};

// What every page of a run starts with, set once by the batch and shared by its pages.
struct CPagePresets {
    std::vector<PredefinedMacro> m_macros;      // defined in this order before the first byte
    std::vector<std::string> m_includeFolders;  // absolute; searched in order for a relative
                                                // #include not found beside its including file
};

// True when `name` (any letter case) is one of the tag language's directives: a built-in entry
// or "#define" / "#def".
bool IsDirectiveName(std::string_view name);

// The Windows-1251 code page unless `name` is "dos", "koi", "mac" or "iso" (any letter case).
TextEncoding EncodingFromName(std::string_view name);
// The same, and with `standardNames` (--utf8) also the names FindStandardCodePage knows.
TextEncoding EncodingFromName(std::string_view name, bool standardNames);

// The three output filters; all on unless the batch switches them off.
struct OutputFilters {
    bool m_killCR = true;
    bool m_killComments = true;
    bool m_killSpaces = true;
    // Kill spaces and Kill CR leave the contents of <pre>, <textarea>, <script> and <style>
    // alone; Kill comments keeps conditional comments, and comments do not nest.
    bool m_htmlAware = false;
};

class CPreprocessor {
public:
    CPreprocessor();
    virtual ~CPreprocessor();
    CPreprocessor(const CPreprocessor&) = delete;
    CPreprocessor& operator=(const CPreprocessor&) = delete;

    // Runs one file and says how it went. `progress` may be null; it must outlive the call.
    // Everything the run holds (inputs, macro table, destination) is released before it returns.
    PageResult ProcessFile(const std::string& source, const std::string& destination,
                           CProgressSink* progress);
    // Where an error goes when no progress sink is linked; may be null (the error is then only
    // kept in Error()). Not owned; must outlive the run.
    void SetMessageSink(CMessageSink* sink) { m_messageSink = sink; }
    // Set by the batch driver before ProcessFile.
    void SetFilters(const OutputFilters& filters) { m_filters = filters; }
    const OutputFilters& Filters() const { return m_filters; }
    // With `utf8`, #include also accepts UTF-8 and the standard code page names
    // (FindStandardCodePage).
    void SetUtf8(bool utf8) { m_utf8 = utf8; }
    // With `all`, #imgwid and #imghei also measure PNG, WebP, AVIF and SVG images.
    void SetAllImageTypes(bool all) { m_allImageTypes = all; }
    // Set by the batch before ProcessFile; tests and fuzzers lower them.
    void SetLimits(const PageLimits& limits) { m_limits = limits; }
    const PageLimits& Limits() const { return m_limits; }
    // Writes the result into `path`, a new file created exclusively (it fails when anything has
    // that name, a link included), instead of creating or emptying the destination. The
    // destination's name still serves the messages and the images' folder. Empty: the destination.
    void WriteInto(const std::string& path) { m_newFilePath = path; }
    // Writes the result into the file `*handle` has just created instead (null: as before). The
    // run takes the handle where it would create the file, and leaves it when it stops before.
    void WriteIntoOpened(std::unique_ptr<CFileHandle>* handle) { m_newFileHandle = handle; }
    // With `fatal` the first warning is reported as an error instead, which ends the run.
    void SetFatalWarnings(bool fatal) { m_fatalWarnings = fatal; }
    // The macros and include folders of the run; null for none. Not owned; must outlive the run.
    void SetPresets(const CPagePresets* presets) { m_presets = presets; }
    // Reads the page from standard input instead of `source` (relative names are then taken from
    // the current folder) and writes the result to standard output instead of `destination`
    // (images are then measured from the current folder). Neither is closed by the run.
    void UseStandardStreams(bool readInput, bool writeOutput)
    {
        m_readStandardInput = readInput;
        m_writeStandardOutput = writeOutput;
    }

    // `source` and `destination` are full paths already, taken as they are: their names came from
    // folder listings, and a '\' in them is part of a name (elsewhere '\' counts as '/').
    void UseFullPathsAsGiven() { m_fullPathsGiven = true; }
    bool HasFailed() const { return m_failed; }  // an error has been reported; the run is over
    bool IsAtEnd() const { return m_atEnd; }     // the input is exhausted (or an error reported)
    const Diagnostic& Error() const { return m_error; }  // meaningful once HasFailed()
    std::string ErrorText() const;  // the classic report of Error(), empty before any error

    // The input stack as it stands, top to bottom, with the innermost tag being processed.
    Diagnostic DescribeInputs(Severity severity, std::string message) const;

    // The engine's operations, public so that a unit test can drive one stage on its own.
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
    // As ReportError for a failed file operation `step`, with the system's words for it as the
    // reason.
    void ReportSystemError(FailedStep step, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    void RunMainLoop();  // copies the input to the output until the input ends or an error

    // Test entry: Reset(), then `text` as the only input, ending the input where it ends as a
    // page would. Errors name it `name` under "Macros:".
    void StartText(const std::string& text, const std::string& name = std::string());
    // Runs the main loop with the output collected into the returned string instead of a file
    // (unfiltered, as a captured parameter value is).
    std::string RunToText();

    // Input stack and reader.
    void PushSourceFile(const std::string& name, TextEncoding srcEncoding,
                        TextEncoding dstEncoding);
    // A MacroText/ParamText source; `name` is what an error reports under "Macros:".
    void PushText(const std::string& text, NodeKind kind, const std::string& name = std::string());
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
    // BindTagParams for a tag whose rest PeekReadyWords sees, with no more values than `copy` has
    // parameters; false, with nothing read or changed, for any other.
    bool BindReadyParams(CMacroNode& copy);

    // Conditional blocks.
    void PushCondition(bool cond);
    // PushCondition past its depth test, once the new level's opening place is taken.
    void OpenBlock(bool cond);
    void PopCondition();
    void FlipCondition();

    // Definitions, removal and inclusion; `copy` is the bound working copy of the entry.
    void StartDefinition();
    void CloseDefinition(const CMacroNode& entry);
    void UndefineMacro(CMacroNode& copy);
    // A user macro `name` with `params` and `body` at the head of the table, as a finished
    // #define leaves it.
    void DefineMacro(const std::string& name, const std::vector<std::string>& params,
                     const std::string& body);
    void IncludeFile(CMacroNode& copy);

    // Computed values (#imgwid, #imghei, #calc).
    void WriteImageSize(CMacroNode& copy);
    void WriteCalc(CMacroNode& copy);

    // What the state is, for tests and for the batch.
    const CMacroNode* Macros() const { return m_macros; }    // newest first; null when empty
    const CMacroNode* TopInput() const { return m_inputs; }  // null when no input is left
    int InputDepth() const { return m_inputDepth; }
    int CondDepth() const { return m_condDepth; }
    CondState CondStateAt(int depth) const { return m_condState[depth]; }  // 1 to CondDepth()
    int CommentDepth() const { return m_commentDepth; }
    bool IsCollectingDefinition() const { return m_inDefine; }
    bool IsCapturing() const { return m_capture != nullptr; }
    bool HasOutput() const { return m_output != nullptr; }

private:
    friend class CPreprocessorTestPeer;  // reaches states no page can produce

    void RegisterBuiltins();
    // At the end of a run: the built-in entries, when the table still holds them as
    // RegisterBuiltins made them, are taken out of it for the next run's RegisterBuiltins.
    void KeepBuiltins();
    void DefinePresetMacros();
    void PushStandardInput();
    // Opens a relative include `name` from the preset include folders; on success `path` names
    // the file that was opened.
    bool OpenFromIncludeFolders(const std::string& name, CInputFile& file, std::string& path);
    // PushSourceFile of a name written in file source `including`: resolved from its folder.
    void PushIncludedFile(const CMacroNode& including, const std::string& name,
                          TextEncoding srcEncoding, TextEncoding dstEncoding);
    // Pushes `file` as a file source named `path`, or reports why it cannot be (`opened` false:
    // it could not be opened). `noted`, when given, tells (and is set once) whether `path` is in
    // the page's list of files read already.
    void PushOpenedFile(const std::string& path, std::unique_ptr<CInputFile> file, bool opened,
                        bool* noted, TextEncoding srcEncoding, TextEncoding dstEncoding);
    // A closed input file to open: the one kept from the last source popped, or a new one.
    std::unique_ptr<CInputFile> TakeInputFile();
    void KeepInputFile(std::unique_ptr<CInputFile> file);  // closes it; kept for the next push
    bool PushInput(CMacroNode* node);  // false (reported, node deleted) when the stack is full
    bool IsFileBeingWritten(const FileInfo& info) const;  // `info` is the open destination
    void RouteTag();  // ProcessTag between the bookkeeping of where the tag began
    void RunNestedTag(std::string& value, std::string& raw);
    // ReadTagToken's way for a token that stands whole in what the top source has ready (after
    // the byte given back, if any) and holds no nested tag: the same value, raw text, position
    // and byte given back. False, with nothing read, when it does not apply.
    bool ReadReadyToken(std::string& value, std::string& raw);
    // The same for a token read into nothing (its raw text empty before it): `value` views its
    // value where it stands, valid until the next read of the input. False, with nothing read,
    // also when the value begins with the byte given back.
    bool ReadReadyValue(std::string_view& value);
    // The two above: the token found, handed to `take` (which may refuse it), then read.
    template <class TakeFn>
    bool ReadReady(std::int64_t rawBefore, TakeFn take);
    // A value PeekReadyWords looked at: `m_size` bytes at `m_data`. Left unset until it is found.
    struct ReadyWord {
        const char* m_data;
        std::size_t m_size;
    };
    // What reading the values PeekReadyWords looked at takes: bytes of what the top source has
    // ready, with their line breaks as CountBreaks counts them.
    struct ReadyWordsEnd {
        std::size_t m_taken = 0;
        std::int64_t m_lineFeeds = 0;
        std::size_t m_afterBreak = 0;
    };
    // The values ReadReadyValue would give call after call up to and with the first '>', looked
    // at without reading them, when the rest of the tag is bare words between white space: how
    // many (at most `max`), or 0 for any other tag. Valid until the next read of the input.
    std::size_t PeekReadyWords(ReadyWord* values, std::size_t max, ReadyWordsEnd& end);
    void TakeReadyWords(const ReadyWordsEnd& end);  // reads them as those calls would
    // The bytes the top source `top` has ready for ReadChar, not yet read and read unconverted;
    // null (and `count` 0) when it has none or converts them.
    const unsigned char* ReadyBytes(const CMacroNode& top, std::size_t& count) const;
    // The first `count` of those bytes read, as `count` ReadChar calls would read them.
    void TakeReadyBytes(CMacroNode& top, const unsigned char* bytes, std::size_t count);
    // The same, for bytes whose line breaks are known: `lineFeeds` LF bytes, `afterBreak` bytes
    // after the last CR or LF (`count` + 1 for none).
    void TakeCountedBytes(CMacroNode& top, std::size_t count, std::int64_t lineFeeds,
                          std::size_t afterBreak);
    // The same for a top source that is a file; `movesProgress`: MovesProgress(top).
    void TakeFileBytes(CMacroNode& top, std::size_t count, std::int64_t lineFeeds,
                       std::size_t afterBreak, bool movesProgress);
    void ExpandParamReference(const CNamedValue& param);
    // Writes a parameter's value where its reference stands, as pushing it as an input would
    // have it read and written, when that can be done without the input; false otherwise.
    bool WriteParamValue(const std::string& text);
    bool CanWriteParamValue(const std::string& text);   // whether WriteParamValue would write it
    void WriteParamValueHere(const std::string& text);  // WriteParamValue once it is known to
    // The counts a value's input makes, pushed and read to its end, for a value written where
    // its reference stands.
    void CountParamValueRead(const std::string& text);
    void RunEntry(const CMacroNode& entry);
    void RunConditional(const CMacroNode& entry);
    void RunBoundConditional(const CMacroNode& copy);  // `copy` is the bound working copy
    // RunBufferedTag's way for a conditional tag of the usual shape standing whole in the top
    // source's ready bytes (`bytes`, its '<' first; `count` >= 2): read, bound and acted on where
    // it stands, with the records and results the general way gives. False, with nothing read,
    // for any other tag and wherever the general way would report something.
    bool RunBufferedConditional(CMacroNode& top, const unsigned char* bytes, std::size_t count);
    // After a conditional tag read so from file source `top`: the branches and tags that follow,
    // as the main loop would run them, for as long as each branch is short and each tag is read
    // so. Stops, with nothing of the piece read, where it does not apply.
    void RunFollowingBlocks(CMacroNode& top);
    // The short branch text at `bytes` (`count` ready bytes of `top`) up to the next tag, written
    // or dropped as CopyPlainText would: the bytes read, or static_cast<size_t>(-1) with none
    // read when the text is not short or does not end at a tag in these bytes. `movesProgress`
    // here and below: MovesProgress(top).
    struct WrittenBackTags;
    // Its way for a line break alone before a directive tag, or static_cast<size_t>(-1).
    std::size_t CopyLineBreak(CMacroNode& top, const unsigned char* bytes, std::size_t count,
                              bool movesProgress);
    std::size_t CopyShortBranch(CMacroNode& top, const unsigned char* bytes, std::size_t count,
                                WrittenBackTags& writtenBack, bool movesProgress);
    // CopyShortBranch's way for a text that ends within the first 64 of `count` >= kTextBlockReach
    // bytes: the bytes read, or, with none read, static_cast<size_t>(-1) where its byte loop must
    // decide and static_cast<size_t>(-2) where that loop would read none either.
    // Both classify the block with `classify`.
    std::size_t CopyMaskedBranch(CMacroNode& top, const unsigned char* bytes, std::size_t count,
                                 WrittenBackTags& writtenBack, TextBlockClassifier classify,
                                 bool movesProgress);
    std::size_t SkipShortBranch(CMacroNode& top, const unsigned char* bytes, std::size_t count,
                                TextBlockClassifier classify, bool movesProgress);
    // The first `count` (< 64) of the ready bytes of file source `top` read, their line breaks
    // taken from `masks`, the classes of the 64 bytes from there.
    void TakeMaskedBreaks(CMacroNode& top, const TextBlockMasks& masks, std::size_t count,
                          bool movesProgress);
    // What a conditional tag read whole from the buffer does.
    struct ConditionalTag {
        NodeKind m_kind = NodeKind::EndIf;
        bool m_holds = false;          // #ifequ to #ifndef: the condition
        std::size_t m_size = 0;        // the tag's bytes, its '<' to its '>'
        std::int64_t m_lineFeeds = 0;  // its line breaks, as CountBreaks gives them
        std::size_t m_afterBreak = 0;
    };
    // RunBufferedConditional's reading of the tag, its names looked up; false where the general
    // way would report something or read otherwise.
    bool ReadBufferedConditional(const unsigned char* bytes, std::size_t count,
                                 ConditionalTag& tag);
    // The conditional tag at `bytes` (5 bytes or more) as remembered, or null.
    const ConditionalTag* FindRememberedConditional(const unsigned char* bytes, std::size_t count);
    // The conditional tag at `bytes`, read into `read` and remembered; null where
    // ReadBufferedConditional gives false.
    const ConditionalTag* ReadAndRememberConditional(const unsigned char* bytes, std::size_t count,
                                                     ConditionalTag& read);
    ConditionalTag m_readConditional;  // the last tag RunFollowingBlocks read
    // The tag, read, acted on; false (nothing read) where the block's state makes an error.
    // `inFile`: `top` is a file source, whose MovesProgress is `movesProgress`.
    bool RunConditionalTag(CMacroNode& top, const ConditionalTag& tag, bool inFile,
                           bool movesProgress);
    // Conditional tags read lately, by their bytes, with what they do while the index's Changes()
    // stays the same: two to a set chosen by their first bytes.
    struct RememberedTag {
        std::uint64_t m_changes = ~std::uint64_t{0};
        ConditionalTag m_tag;
        unsigned char m_bytes[32] = {};
    };
    static constexpr std::size_t kRememberedTagSets = 8;
    RememberedTag m_rememberedTags[kRememberedTagSets * 2];
    unsigned char m_lastTagWay[kRememberedTagSets] = {};  // per set: the way hit or filled last
    // Drops the bytes of a skipped branch from the top source's ready bytes up to the next tag
    // the dispatcher acts on there; the next tag's length (0: it is acted on) in
    // SuppressedTagLength.
    void SkipSuppressedText(CMacroNode& top, const unsigned char* bytes, std::size_t count);
    std::size_t SuppressedTagLength(const unsigned char* bytes, std::size_t count);
    void WriteTagBack(const std::string& raw);
    // The main loop's fast path for runs of plain text read straight from a file's buffer.
    bool CanCopyPlainText() const;
    void CopyPlainText();
    void CopyConvertedText(CMacroNode& top, const unsigned char* bytes, std::size_t count);
    // Defined in engine/input_stack.h and engine/output_writer.h, inline for the per-byte paths.
    inline bool MovesProgress(const CMacroNode& file) const;
    inline void CountFileByte(CMacroNode& file, unsigned char b, bool movesProgress);
    inline void WriteToFile(unsigned char byte);
    bool TrackHtml(
        unsigned char byte);  // html-aware: feeds the scanner; true to write `byte` as is
    void PassCommentBody(std::string& raw, std::string* held);
    // True while the bytes of the comment being passed, read from the top source itself, are
    // dropped by WriteChar with nothing else to do: suppressed, or removed by Kill comments.
    bool IsCommentTextDropped() const
    {
        if (m_pushback >= 0 || m_inputs == nullptr || m_commentDepth == 0) return false;
        if (IsSuppressed()) return true;
        return m_leakLevel == 0 && m_capture == nullptr && m_output != nullptr &&
               m_filters.m_killComments && !m_commentKept;
    }
    // True while the bytes of the comment being passed, read from the top source itself, go to
    // the output file through the filters alone, as WriteRunToFile writes them.
    bool IsCommentTextWrittenAsRun() const
    {
        if (m_pushback >= 0 || m_inputs == nullptr || m_commentDepth == 0) return false;
        return !IsSuppressed() && m_leakLevel == 0 && m_capture == nullptr && m_output != nullptr &&
               !m_filters.m_htmlAware && !(m_filters.m_killComments && !m_commentKept);
    }
    // How many bytes WriteRunToFile takes now without writing to the system.
    std::size_t QueueRunRoom();
    void WritePendingSpace();     // the held-back white-space byte, then none held back
    void ReportTooLongCapture();  // the capture target has reached the token limit
    // Appends a run to m_capture (which must be set), or reports the token limit it would pass.
    void AppendToCapture(const unsigned char* bytes, std::size_t count);
    // Notes a file the page read (once each) for the page's result.
    void NoteFileRead(const std::string& path);
    void NoteFileNotRead(const std::string& path);  // asked for and could not be opened
    void Report(FailedStep step, std::string reason, const char* format, va_list args);
    void ReportDiagnostic(Diagnostic diag);  // the one end of every report: the run is over

    OutputFilters m_filters;
    bool m_allImageTypes = false;  // #imgwid and #imghei measure every kind the probe knows
    bool m_utf8 = false;           // #include accepts UTF-8 and the standard code page names
    PageLimits m_limits;
    std::int64_t m_expansionBytes = 0;  // macro and parameter text pushed so far in this page
    // What the run noticed but carried on with: in the order met, once per place and text.
    std::vector<Diagnostic> m_warnings;
    bool m_fatalWarnings = false;
    bool m_failed = false;  // an error has been reported; the run is over
    Diagnostic m_error;     // the reported error

    CMacroNode* m_macros = nullptr;  // the macro table, newest entry first; owned
    // The macro table's entry named `name` (FindNamed on m_macros), found through the index.
    CMacroNode* FindMacro(std::string_view name)
    {
        if (m_indexedHead != m_macros) IndexMacros();
        return m_macroIndex.Find(name);
    }
    // FindMacro with the last names asked for remembered by their bytes, with what they found
    // while the index stays unchanged: the few names a run of conditional blocks tests over and
    // over then cost a compare each.
    CMacroNode* FindRememberedMacro(std::string_view name);
    struct RememberedName {
        std::uint64_t m_changes = ~std::uint64_t{0};  // the index's Changes() when found
        std::size_t m_size = 0;
        char m_bytes[16] = {};
        CMacroNode* m_entry = nullptr;  // what FindMacro gave
    };
    RememberedName m_rememberedNames[16];
    // FindMacro of `name` (1 to 16 bytes), remembered in `remembered` with the index's state.
    CMacroNode* RememberMacro(std::string_view name, RememberedName& remembered);
    CMacroNode* m_inputs = nullptr;  // the input stack, top first; owned
    CNodePool m_nodePool;  // spare nodes for inputs and bound copies; kept from page to page
    // The built-in entries in the order RegisterBuiltins adds them: in the table (not owned)
    // after it, kept out of it (owned) when m_builtinsKept.
    std::vector<CMacroNode*> m_builtins;
    bool m_builtinsKept = false;
    // The index of a table that holds m_builtins alone, as their first AddMacro calls left it;
    // empty when they were added to a table that held more.
    CNameIndex m_builtinIndex;
    std::string m_defineBody;  // a finished #define body on its way into the macro
    int m_pendingSpace = -1;   // the white-space byte held back by Kill spaces, or -1 for none
    std::unique_ptr<COutputFile> m_output;  // the destination, or null
    std::string m_outputPath;               // full path of the destination
    std::string m_newFilePath;              // the file actually written, created new; or empty
    std::unique_ptr<CFileHandle>* m_newFileHandle = nullptr;  // or the one written, not owned
    CProgressSink* m_progress = nullptr;                      // not owned; null outside a batch
    int m_pushback = -1;               // one character given back by UnreadChar, or -1
    std::string* m_capture = nullptr;  // output goes here instead of the file when set; not owned
    bool m_inDefine = false;           // a #define body is being collected
    bool m_atEnd = false;              // the input is exhausted (or an error was reported)
    int m_commentDepth = 0;            // nesting of comments being passed through
    bool m_commentKept = false;        // html-aware: the open comment passes Kill comments
    CHtmlScanner m_html;               // html-aware: where the written bytes stand in the mark-up
    int m_condDepth = 0;               // open conditional blocks, 0 to kMaxCondDepth
    CondState m_condState[kMaxCondDepth + 1] = {};  // indexed 1 to m_condDepth

    int m_inputDepth = 0;                     // number of sources on m_inputs
    int m_tagDepth = 0;                       // tags being processed inside another tag's parameter
    std::unique_ptr<DefineCapture> m_define;  // the body being collected, or null
    CMacroNode* m_defineTarget = nullptr;     // the entry a #define is filling; null once removed

    std::int64_t m_bytesRead = 0;                    // file bytes read by this run
    std::vector<std::string> m_filesRead;            // the page, includes, images: in order
    std::unordered_set<std::string> m_filesReadSet;  // the same once they are many: each once
    std::vector<std::string> m_filesNotRead;         // asked for, could not be opened or read

    // `count` bytes through the file stage, as `count` WriteToFile calls would take them; their
    // reading has been accounted for already.
    void WriteRunToFile(const unsigned char* bytes, std::size_t count);
    // WriteChar for each of `count` bytes, stopping at a failure.
    void WriteBytes(const unsigned char* bytes, std::size_t count);
    // Line, column and progress after `count` bytes of file source `file` have been read.
    void CountFileBytes(CMacroNode& file, const unsigned char* bytes, std::size_t count,
                        bool movesProgress);
    // The same, once the run's line breaks are counted (as CountBreaks gives them).
    inline void AdvanceFile(CMacroNode& file, std::size_t count, std::int64_t lineFeeds,
                            std::size_t afterBreak, bool movesProgress);
    // The progress position `file.m_byteCount` has been reached (the outermost file only).
    void CountProgress(std::int64_t before, std::int64_t reached);
    void FlushProgress();  // the last position reached, when a call for it was left out
    // The main loop's fast path for a tag whose name stands whole in the top source's buffer:
    // reads it as ReadTagToken would and routes it. False (nothing read) when it does not apply.
    bool RunBufferedTag();
    // The length of the tag at `bytes` (its '<' first, `count` bytes to look at) when RouteToken
    // would write it back unchanged with nothing else to do, so that it may be copied as text:
    // the '<', the first token, and the byte that ended it unless that begins another tag. 0
    // for any other tag.
    std::size_t PlainTagLength(const unsigned char* bytes, std::size_t count);
    // True when RouteToken writes a tag whose first token is `value` back as it stands.
    bool IsWrittenBackName(std::string_view value);
    bool FitsTokenLimit(const TokenSpan& span) const;
    // Where SkipPlainTags stopped: at a tag that is more than text, at a tag written back as
    // text whose bytes go past the reach given, or at the scanner's limit.
    enum class PlainStop { Tag, Reach, Limit };
    // Reads on through the tags that PlainTagLength takes as text, as long as their bytes end
    // within `reach` (<= `count`, the bytes at `bytes` that may be looked at).
    PlainStop SkipPlainTags(CTextScanner& scanner, const unsigned char* bytes, std::size_t count,
                            std::size_t reach);
    // The bytes before the first '<' at `bytes` that begins a tag that is more than text, or
    // `count` when there is none.
    std::size_t PlainTextLength(const unsigned char* bytes, std::size_t count);
    // CopyPlainText one run at a time (a tag, or the text up to the next '<'), each run counted,
    // then emitted: for a capture that reaches the token limit.
    void CopyPlainTextInPieces(CMacroNode& top, const unsigned char* bytes, std::size_t count);
    // Bytes read from the top source that WriteChar drops, captures or writes alike.
    void EmitPlainText(const unsigned char* bytes, std::size_t count);
    void CopyPlainTextToFile(CMacroNode& top, const unsigned char* bytes, std::size_t count);
    // Macro bodies read through their plans (engine/body_plan.h). The run of plain text where
    // text source `top` stands (`bytes`, `count`: what it has left), as PlainTextLength finds it,
    // from the body's plan: worked out and kept the first time. Null where no plan applies.
    const BodyRun* PlannedRun(CMacroNode& top, const unsigned char* bytes, std::size_t count);
    // EmitPlainText of the run `run` of `plan` (its bytes at `bytes`), the filtered bytes kept
    // in the plan written where the writer would filter the run in one piece.
    void EmitPlannedRun(const CBodyPlan& plan, const BodyRun& run, const unsigned char* bytes);
    // Whether the body of `copy` (a user macro's bound copy, not yet pushed) can be read whole
    // from its plan where it is used: every run and reference from its start to its end known,
    // each run written filtered and each value where its reference stands, with room for all
    // of it in the output queue, so that reading it can neither fail nor report anything.
    bool CanReadPlannedBody(const CMacroNode& copy);
    // Pushes `node` (for which CanReadPlannedBody holds), reads its body as the main loop would
    // once the use's tag has ended, and pops it.
    void ReadPlannedBody(CMacroNode* node);
    // The facts a plan holds for now.
    BodyPlanFacts CurrentPlanFacts() const;
    // After `run` of text source `top`: the parameter reference that follows it read and acted
    // on, as the main loop would next, when its value is written where it stands; false, with
    // nothing read, otherwise.
    bool ReadPlannedReference(CMacroNode& top, const BodyRun& run);
    // The length of the tag at `bytes` ('<' first, `count` bytes to look at), '<' to '>', when
    // RouteToken takes it as a reference "<name>" to a parameter of text source `top`, whose
    // place in `top`'s list goes to `param`; 0 for any other tag.
    std::size_t ParamReferenceLength(const CMacroNode& top, const unsigned char* bytes,
                                     std::size_t count, int& param);
    void RouteToken(std::string& value, std::string& raw);  // RouteTag after the first token

    // The macro table's index, and the table head it was built for: a table changed behind the
    // index's back (a test linking entries itself) is indexed again at the next lookup.
    void AddMacro(CMacroNode* entry);     // at the head of m_macros
    bool RemoveMacro(CMacroNode* entry);  // unlinks and deletes; false when not in the table
    void IndexMacros();
    CNameIndex m_macroIndex;
    const CMacroNode* m_indexedHead = nullptr;
    int m_shadowedMacros = 0;  // entries hidden in the index by a newer one of the same name

    std::uint64_t m_inputSerial = 0;  // the last m_serial given to an input source
    std::int64_t m_progressNext = 1;  // the least position whose progress call may show something
    std::int64_t m_progressSent = 0;  // the last position SetProgressPos was given
    // Included files as this page first read them, by resolved path.
    std::unordered_map<std::string, std::shared_ptr<const CCachedFile>> m_includeSnapshots;
    CIncludeSites m_includeSites;             // this page's #include names, resolved once each
    std::unique_ptr<CInputFile> m_spareFile;  // a closed input file kept for the next push
    std::string m_tagValue;                   // the first token of a tag read by RunBufferedTag
    std::string m_tagRaw;                     // and its raw text

    // Where a tag being processed began. Kept per nesting level and reused from tag to tag, so
    // that recording a position costs no allocation once the strings have grown.
    struct TagStart {
        std::string m_name;  // the tag's first token, once read
        InputFrame m_at;     // File frame of its '<'; m_at.m_name empty when read from no file
        std::uint64_t m_source = 0;  // m_serial of the file m_at.m_name was taken from
    };
    void BeginTag();  // at a tag's '<', just read
    void NameTag(const std::string& name) { m_tagStarts[m_openTags - 1].m_name = name; }
    void EndTag() { --m_openTags; }

    // Warnings. TagFrames is the input stack with the nearest file at the innermost tag's '<'.
    std::vector<InputFrame> TagFrames() const;
    void TagFramesInto(std::vector<InputFrame>& frames) const;  // the same, reusing the storage
    using FrameList = std::shared_ptr<const std::vector<InputFrame>>;
    FrameList SharedTagFrames();  // TagFrames, shared while the stack and the tag are the same
    void Warn(std::vector<InputFrame> frames, std::string message);
    void WarnAtTag(std::string message);
    void WarnAtEnd();  // about what the page leaves open when its input ends
    void WarnOpenDefinition(std::vector<InputFrame> frames);  // at the #define tag in `frames`
    void WarnUnknownEncoding(const std::string& name, const char* param);
    void WarnInvalidText(const CMacroNode& file);  // the invalid UTF-8 its conversion met
    void WarnCalc(const std::string& expression, double value);
    void WarnAtDefinition(const std::string& name);  // a macro named like an HTML element
    void WarnUnknownTag(const std::string& name);    // a '#' name written back as text
    void WatchBranch();  // after a conditional block opens, switches or closes
    void NoteBranchText();

    CMessageSink* m_messageSink = nullptr;    // not owned
    const CPagePresets* m_presets = nullptr;  // not owned; null for none
    bool m_readStandardInput = false;         // the page comes from standard input
    bool m_writeStandardOutput = false;       // the result goes to standard output
    bool m_fullPathsGiven = false;            // see UseFullPathsAsGiven
    std::vector<TagStart> m_tagStarts;        // [0, m_openTags) are the tags being processed
    std::size_t m_openTags = 0;

    std::set<std::string> m_warningPlaces;  // place and text of each warning recorded
    std::string m_defineName;               // the name the #define being collected defines
    // The last TagFrames taken, and what it was taken at: reused while none of that changed, so
    // that a tag deep in the input stack does not copy the whole stack each time.
    struct FramesTaken {
        std::uint64_t m_generation = ~std::uint64_t{0};  // m_inputGeneration then
        NodeKind m_topKind = NodeKind::UserMacro;
        std::int64_t m_topLine = 0;
        std::int64_t m_topPos = 0;
        InputFrame m_tagStart;
        std::shared_ptr<std::vector<InputFrame>> m_frames;  // handed out as FrameList
        std::string m_place;  // the place part of a warning's key there (see Warn)
    };
    FramesTaken m_framesTaken;
    std::uint64_t m_inputGeneration = 0;  // changes with every push and pop of an input

    // The input stack of one state (every push and pop makes a new one), described once for all
    // the places taken in it: top first, the top file's line and column left to each place.
    struct StackView {
        std::uint64_t m_generation = 0;  // m_inputGeneration of the state
        NodeKind m_topKind = NodeKind::UserMacro;
        std::vector<InputFrame> m_frames;
        std::size_t m_nearestFile = 0;      // index of the nearest File frame; size() if none
        std::uint64_t m_nearestSerial = 0;  // m_serial of that file's source
        mutable std::uint64_t m_mark = 0;   // see CurrentStackView
    };
    // Where a tag stood, as TagFrames describes it, in the few facts it takes; the frames are
    // made of them only when a warning names the place.
    struct TagPlace {
        const StackView* m_view = nullptr;  // null: the place is m_frames, or there is none
        std::int64_t m_topLine = 0;         // the top file's line and column, when it is a file
        std::int64_t m_topColumn = 0;
        bool m_atTag = false;  // the nearest file's frame stands at the tag's '<', here:
        std::int64_t m_tagLine = 0;
        std::int64_t m_tagColumn = 0;
        FrameList m_frames;  // the frames themselves, for a tag begun in a file closed since
        bool IsSet() const { return m_view != nullptr || m_frames != nullptr; }
        void Clear()
        {
            m_view = nullptr;
            if (m_frames != nullptr) m_frames.reset();
        }
    };
    void TakeTagPlace(TagPlace& place);  // where the innermost tag stands now
    // The same for a tag read from the top source with no tag open around it, begun at `tagLine`
    // and `tagColumn` there when it is a file, as if BeginTag had been called at its '<'.
    void TakeTopTagPlace(TagPlace& place, std::int64_t tagLine, std::int64_t tagColumn);
    std::vector<InputFrame> FramesOf(const TagPlace& place) const;
    // The view of the input stack as it stands, reusing one no open block refers to.
    const StackView& CurrentStackView();
    std::vector<std::unique_ptr<StackView>> m_stackViews;
    StackView* m_stackView = nullptr;          // the view last made, or null
    std::uint64_t m_viewMarks = 0;             // the mark of the views in use, new for each search
    TagPlace m_definePlace;                    // where the #define being collected began
    TagPlace m_commentPlace;                   // where the outermost open comment began
    TagPlace m_condOpened[kMaxCondDepth + 1];  // where each open block began
    TagPlace m_condBranch[kMaxCondDepth + 1];  // where its #else stands; unset if not met
    // Working copies of conditional entries for RunConditional, one per tag nested in another's
    // parameter, kept from tag to tag; [0, m_condCopiesUsed) are being bound.
    std::vector<std::unique_ptr<CMacroNode>> m_condCopies;
    std::size_t m_condCopiesUsed = 0;
    // The conditional level whose active branch stands inside a skipped block, until it writes
    // text (which is then reported) or the level changes; 0 for none.
    int m_leakLevel = 0;
    bool m_tokenInComment = false;  // the first token of a tag inside a comment is being read
};

#endif  // VELLUMIX_ENGINE_PREPROCESSOR_H
