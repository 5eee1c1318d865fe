// Engine run: defaults, the built-in directive table, the run of one file, the main copy loop,
// the release of everything a run holds, and ReportError, the one way a failure is reported.

#include "engine/preprocessor.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/body_plan.h"
#include "engine/input_stack.h"
#include "engine/output_writer.h"
#include "engine/progress.h"
#include "engine/text_scan.h"
#include "services/code_pages.h"
#include "services/file_io.h"
#include "services/names.h"

namespace {

struct BuiltinRow {
    std::string_view m_name;
    NodeKind m_kind;
    const char* m_params[3];  // up to three parameter names, null after the last
};

// Registered in this order, each at the head of the table: "#undef" ends up first.
const BuiltinRow g_builtins[] = {
    // clang-format off
    {"#include",  NodeKind::Include,      {"src", "srcenc", "dstenc"}},
    {"#imgwid",   NodeKind::ImageWidth,   {"src", nullptr, nullptr}},
    {"#imghei",   NodeKind::ImageHeight,  {"src", nullptr, nullptr}},
    {"#calc",     NodeKind::Calc,         {"exp", "fmt", nullptr}},
    {"/#define",  NodeKind::EndDefine,    {nullptr, nullptr, nullptr}},
    {"/#def",     NodeKind::EndDefine,    {nullptr, nullptr, nullptr}},
    {"#ifequ",    NodeKind::IfEqual,      {"text1", "text2", nullptr}},
    {"#ifnequ",   NodeKind::IfNotEqual,   {"text1", "text2", nullptr}},
    {"#ifdef",    NodeKind::IfDefined,    {"tag", nullptr, nullptr}},
    {"#ifndef",   NodeKind::IfNotDefined, {"tag", nullptr, nullptr}},
    {"#else",     NodeKind::Else,         {nullptr, nullptr, nullptr}},
    {"#endif",    NodeKind::EndIf,        {nullptr, nullptr, nullptr}},
    {"/#endif",   NodeKind::EndIf,        {nullptr, nullptr, nullptr}},
    {"/#if",      NodeKind::EndIf,        {nullptr, nullptr, nullptr}},
    {"/#ifdef",   NodeKind::EndIf,        {nullptr, nullptr, nullptr}},
    {"/#ifndef",  NodeKind::EndIf,        {nullptr, nullptr, nullptr}},
    {"#undef",    NodeKind::Undefine,     {"tag", nullptr, nullptr}},
    // clang-format on
};

// `format` applied to `args`, of any length.
std::string FormatMessage(const char* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return std::string();
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

bool IsDirectiveName(std::string_view name)
{
    if (NamesEqual(name, "#define") || NamesEqual(name, "#def")) return true;
    for (const BuiltinRow& row : g_builtins) {
        if (NamesEqual(name, row.m_name)) return true;
    }
    return false;
}

CPreprocessor::CPreprocessor() = default;

CPreprocessor::~CPreprocessor()
{
    CloseAll();
    if (m_builtinsKept) {
        for (CMacroNode* entry : m_builtins) delete entry;
    }
}

void CPreprocessor::RegisterBuiltins()
{
    // An empty table, fully indexed: the built-in entries become all of it.
    const bool alone = m_macros == nullptr && m_indexedHead == nullptr &&
                       m_macroIndex.Size() == 0 && m_shadowedMacros == 0;
    if (m_builtinsKept) {
        m_builtinsKept = false;
        if (alone && m_builtinIndex.Size() == m_builtins.size()) {
            // They still link to each other in their order (KeepBuiltins saw to it), and the
            // index AddMacro would build for them is the one kept when they were first added.
            m_builtins.front()->m_next = nullptr;
            m_macros = m_builtins.back();
            m_macroIndex.CopyFrom(m_builtinIndex);
            m_indexedHead = m_macros;
            return;
        }
        for (CMacroNode* entry : m_builtins) AddMacro(entry);
        return;
    }
    m_builtins.clear();
    for (const BuiltinRow& row : g_builtins) {
        auto* entry = new CMacroNode(row.m_name, nullptr);
        entry->m_kind = row.m_kind;
        for (const char* param : row.m_params) {
            if (param == nullptr) break;
            entry->AppendParam(param);
        }
        AddMacro(entry);
        m_builtins.push_back(entry);
    }
    if (alone && m_indexedHead == m_macros) {
        m_builtinIndex.CopyFrom(m_macroIndex);
    } else {
        m_builtinIndex.Clear();
    }
}

void CPreprocessor::KeepBuiltins()
{
    if (m_builtinsKept || m_builtins.empty()) return;
    // They stand together, the last one added first, unless an #undef took one of them away
    // (no other entry has their kinds: the table's entries are never changed in place).
    CMacroNode* before = nullptr;
    CMacroNode* entry = m_macros;
    while (entry != nullptr && entry != m_builtins.back()) {
        before = entry;
        entry = entry->Next();
    }
    for (std::size_t i = m_builtins.size(); i-- > 0; entry = entry->Next()) {
        if (entry != m_builtins[i] || entry->m_kind != g_builtins[i].m_kind ||
            entry->m_name != g_builtins[i].m_name) {
            return;
        }
    }
    // `entry` is what follows them.
    if (before == nullptr) {
        m_macros = entry;
    } else {
        before->m_next = entry;
    }
    m_builtinsKept = true;
}

void CPreprocessor::Reset()
{
    m_pendingSpace = -1;
    m_capture = nullptr;
    m_inDefine = false;
    m_failed = false;
    m_atEnd = false;
    m_condDepth = 0;
    m_commentDepth = 0;
    m_commentKept = false;
    m_html.Reset();
    m_tagDepth = 0;
    m_expansionBytes = 0;
    m_openTags = 0;
    m_warnings.clear();
    m_warningPlaces.clear();
    m_leakLevel = 0;
    m_tokenInComment = false;
    m_error = Diagnostic();
    m_bytesRead = 0;
    m_filesRead.clear();
    m_includeSnapshots.clear();
    m_includeSites.NextPage();
    m_filesReadSet.clear();
    m_filesNotRead.clear();
    RegisterBuiltins();
    DefinePresetMacros();
}

void CPreprocessor::DefinePresetMacros()
{
    if (m_presets == nullptr) return;
    for (const PredefinedMacro& preset : m_presets->m_macros) {
        auto* entry = new CMacroNode(preset.m_name, m_macros);
        entry->m_value = preset.m_value;
        m_macros = entry;
    }
}

PageResult CPreprocessor::ProcessFile(const std::string& source, const std::string& destination,
                                      CProgressSink* progress)
{
    Reset();
    m_progress = progress;
    if (m_readStandardInput) {
        PushStandardInput();
    } else {
        PushSourceFile(source, TextEncoding::Win1251, TextEncoding::Win1251);
    }
    if (!m_failed) {
        // Standard output has no folder of its own: images are measured from the current one.
        bool fits = true;
        if (m_writeStandardOutput) {
            fits = FullPath("-", m_outputPath);
        } else if (m_fullPathsGiven) {
            m_outputPath = destination;
        } else {
            fits = FullPath(destination, m_outputPath);
        }
        if (!fits) {
            ReportError("Path of output file \"%s\" is too long", destination.c_str());
        }
    }
    if (!m_failed) {
        auto output = std::make_unique<COutputFile>();
        bool opened = false;
        if (m_writeStandardOutput) {
            opened = output->CreateStandardOutput();
        } else if (m_newFileHandle != nullptr) {
            opened = output->Adopt(std::move(*m_newFileHandle));
        } else if (m_newFilePath.empty()) {
            opened = output->Create(m_outputPath);
        } else {
            opened = output->Create(m_newFilePath, OpenMode::CreateNew);
        }
        if (!opened) {
            ReportSystemError(FailedStep::CreateOutput, "Can't open output file \"%s\"",
                              m_outputPath.c_str());
        } else {
            m_output = std::move(output);
        }
    }
    if (!m_failed) RunMainLoop();
    if (!m_failed) WarnAtEnd();
    // The queued bytes reach the file only here; a failure now is a failed write, not success.
    if (!m_failed && m_output != nullptr && !m_output->Close()) {
        ReportSystemError(FailedStep::WriteOutput, "WriteFile operation failed");
    }
    PageResult result;
    // After a failure the destination keeps what was written before it, as when it is closed.
    if (m_output != nullptr) result.m_bytesWritten = m_output->BytesWritten();
    KeepBuiltins();
    CloseAll();
    m_define.reset();
    m_defineTarget = nullptr;
    m_capture = nullptr;
    m_pushback = -1;  // a byte given back where the run stopped is not the next run's
    result.m_ok = !m_failed;
    if (m_failed) result.m_error = m_error;
    result.m_warnings = std::move(m_warnings);
    m_warnings.clear();
    result.m_bytesRead = m_bytesRead;
    result.m_filesRead = std::move(m_filesRead);
    result.m_filesNotRead = std::move(m_filesNotRead);
    m_filesRead.clear();
    m_includeSnapshots.clear();
    m_includeSites.NextPage();
    m_filesNotRead.clear();
    m_filesReadSet.clear();
    return result;
}

void CPreprocessor::StartText(const std::string& text, const std::string& name)
{
    Reset();
    auto* node = new CMacroNode(name, nullptr);
    node->m_value = text;
    node->m_kind = NodeKind::ParamText;
    PushInput(node);
}

std::string CPreprocessor::RunToText()
{
    std::string text;
    std::string* previous = m_capture;
    m_capture = &text;
    RunMainLoop();
    m_capture = previous;
    return text;
}

void CPreprocessor::NoteFileRead(const std::string& path)
{
    // A page reads a few files as a rule: a short list is searched as it stands, and only a
    // longer one gets the set beside it.
    constexpr std::size_t kSearched = 16;
    if (m_filesRead.size() < kSearched) {
        if (std::find(m_filesRead.begin(), m_filesRead.end(), path) != m_filesRead.end()) return;
        m_filesRead.push_back(path);
        if (m_filesRead.size() == kSearched) {
            m_filesReadSet.insert(m_filesRead.begin(), m_filesRead.end());
        }
        return;
    }
    if (m_filesReadSet.insert(path).second) m_filesRead.push_back(path);
}

void CPreprocessor::NoteFileNotRead(const std::string& path) { m_filesNotRead.push_back(path); }

std::string CPreprocessor::ErrorText() const
{
    return m_failed ? FormatClassic(m_error) : std::string();
}

void CPreprocessor::RunMainLoop()
{
    for (;;) {
        if (m_failed) return;
        if (CanCopyPlainText()) {
            CopyPlainText();
            if (m_failed) return;
        }
        if (RunBufferedTag()) {
            if (m_failed || m_atEnd) return;
            continue;
        }
        const int c = ReadChar();
        if (m_failed || m_atEnd) return;
        if (c == '<') {
            ProcessTag();
            if (m_failed || m_atEnd) return;
        } else {
            WriteChar(c);
        }
    }
}

bool CPreprocessor::CanCopyPlainText() const
{
    // The states in which ReadChar takes the next byte from the top source itself and WriteChar
    // drops it, captures it or hands it on to the file stage, the same way for every byte of the
    // run. Copying plain text changes none of them, short of an error.
    const CMacroNode* top = m_inputs;
    if (m_failed || m_atEnd || m_pushback >= 0 || top == nullptr) return false;
    if (top->m_kind == NodeKind::SourceFile && top->m_file == nullptr) return false;
    if (IsSuppressed()) return true;
    return m_leakLevel == 0 && (m_capture != nullptr || m_output != nullptr);
}

// Copies bytes of the top source up to the next tag that is more than text (which it leaves
// unread) or to the end of what the source has ready, doing for them what ReadChar, WriteChar and
// the dispatcher would do byte by byte. A text source read to its end is popped, as the next
// ReadChar would pop it, and the copy goes on in the source below.
void CPreprocessor::CopyPlainText()
{
    for (;;) {
        CMacroNode& top = *m_inputs;
        const bool isFile = top.m_kind == NodeKind::SourceFile;
        std::size_t count = 0;
        const unsigned char* bytes = nullptr;
        if (isFile) {
            bytes = top.m_file->Buffered(count);
            if (top.m_srcEncoding != top.m_dstEncoding) {
                CopyConvertedText(top, bytes, count);
                return;
            }
            if (!IsSuppressed() && m_capture == nullptr) {
                CopyPlainTextToFile(top, bytes, count);
                return;
            }
        } else {
            const std::string& text = top.m_value;
            const auto pos = static_cast<std::size_t>(top.m_pos);
            bytes = reinterpret_cast<const unsigned char*>(text.data()) + pos;
            count = pos < text.size() ? text.size() - pos : 0;
        }
        if (IsSuppressed()) {
            SkipSuppressedText(top, bytes, count);
            return;
        }
        // Text sources, and files whose text is captured: no output queue to watch,
        // so the whole run up to the next tag that is more than text goes at once.
        TextScan scan;
        const BodyRun* run = nullptr;
        if (isFile) {
            CTextScanner scanner(bytes, count, count, false, false, -1, nullptr);
            SkipPlainTags(scanner, bytes, count, count);
            scan = scanner.Result();
        } else {
            run = PlannedRun(top, bytes, count);
            // Text sources count no lines.
            scan.m_read = run != nullptr ? run->m_length : PlainTextLength(bytes, count);
        }
        if (m_capture != nullptr && !IsSuppressed() &&
            static_cast<std::int64_t>(m_capture->size() + scan.m_read) > m_limits.m_maxTokenBytes) {
            // The capture reaches the token limit in this run: piece by piece, so that the
            // error is reported where the piece that passes it ends.
            CopyPlainTextInPieces(top, bytes, count);
            return;
        }
        TakeCountedBytes(top, scan.m_read, scan.m_lineFeeds, scan.m_afterBreak);
        if (run != nullptr) {
            EmitPlannedRun(*top.m_plan, *run, bytes);
        } else {
            EmitPlainText(bytes, scan.m_read);
        }
        if (m_failed) return;
        if (run != nullptr && run->m_param >= 0 && ReadPlannedReference(top, *run)) {
            if (m_failed) return;
            continue;  // the text after it, in the same source
        }
        if (isFile || scan.m_read < count || top.m_next == nullptr) return;
        PopInput();
        if (!CanCopyPlainText()) return;
    }
}

void CPreprocessor::CopyPlainTextInPieces(CMacroNode& top, const unsigned char* bytes,
                                          std::size_t count)
{
    const bool isFile = top.m_kind == NodeKind::SourceFile;
    const bool movesProgress = isFile && MovesProgress(top);
    std::size_t done = 0;
    while (done < count) {
        std::size_t run = 0;
        if (bytes[done] == '<') {
            run = PlainTagLength(bytes + done, count - done);
            if (run == 0) break;
        } else {
            const void* tag = std::memchr(bytes + done, '<', count - done);
            run = tag != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(tag) -
                                                            (bytes + done))
                                 : count - done;
        }
        if (isFile) {
            CountFileBytes(top, bytes + done, run, movesProgress);
        } else {
            top.m_pos += static_cast<std::int64_t>(run);
        }
        done += run;
        EmitPlainText(bytes + done - run, run);
        if (m_failed) return;
    }
    if (isFile) top.m_file->SkipBuffered(done);
}

void CPreprocessor::EmitPlainText(const unsigned char* bytes, std::size_t count)
{
    if (IsSuppressed()) return;
    if (m_capture != nullptr) {
        AppendToCapture(bytes, count);
        return;
    }
    WriteRunToFile(bytes, count);
}

namespace {

// True when a '<' follows within a few bytes of `bytes` (`count` of them), after text: the few
// are not worth a scan (the line break before a macro's next use).
bool IsTagClose(const unsigned char* bytes, std::size_t count)
{
    constexpr std::size_t kFew = 4;
    if (bytes[0] == '<') return false;
    const std::size_t end = std::min(count, kFew);
    for (std::size_t k = 1; k < end; ++k) {
        if (bytes[k] == '<') return true;
    }
    return false;
}

}  // namespace

void CPreprocessor::CopyPlainTextToFile(CMacroNode& top, const unsigned char* bytes,
                                        std::size_t count)
{
    const bool movesProgress = MovesProgress(top);  // the stack stays as it is while copying
    // Inside a dropped comment, and for the html-aware filters (whose scanner follows every
    // byte), the bytes take the writer's own way one at a time.
    const bool byteByByte =
        (m_filters.m_killComments && m_commentDepth > 0) || m_filters.m_htmlAware;
    std::size_t done = 0;
    while (done < count) {
        // Read and written in pieces that the output queue takes without a write to the system,
        // so that a failing write is met at the very byte, as the byte-at-a-time copy meets it.
        std::size_t room = 0;
        unsigned char* space = m_output->QueueSpace(room);
        if (!byteByByte && room > kFilterSlack + 1 && !IsTagClose(bytes + done, count - done)) {
            if (bytes[done] == '<' && PlainTagLength(bytes + done, count - done) == 0) break;
            // Text and the tags written back as text, filtered in one pass. A tag is taken so
            // only when its bytes fit well within the room, as the tag's own way would take it.
            const std::size_t limit = std::min(count - done, room - kFilterSlack - 1);
            CTextScanner scanner(bytes + done, count - done, limit, m_filters.m_killCR,
                                 m_filters.m_killSpaces, m_pendingSpace, space);
            const PlainStop stop = SkipPlainTags(scanner, bytes + done, count - done, limit - 1);
            const TextScan scan = scanner.Result();
            m_output->Queued(scan.m_written);
            m_pendingSpace = scanner.Pending();
            AdvanceFile(top, scan.m_read, scan.m_lineFeeds, scan.m_afterBreak, movesProgress);
            done += scan.m_read;
            if (stop == PlainStop::Tag || (stop == PlainStop::Reach && scan.m_read == 0)) break;
            continue;
        }
        if (bytes[done] == '<') {
            const std::size_t tag = PlainTagLength(bytes + done, count - done);
            if (tag == 0 || room < tag + kFilterSlack + 2) break;
            CountFileBytes(top, bytes + done, tag, movesProgress);
            WriteRunToFile(bytes + done, tag);
            done += tag;
            continue;
        }
        const unsigned char b = bytes[done++];
        ++top.m_pos;
        CountFileByte(top, b, movesProgress);
        WriteToFile(b);
        if (m_failed) return;  // the run is over; nothing more is read
    }
    top.m_file->SkipBuffered(done);
}

void CPreprocessor::CopyConvertedText(CMacroNode& top, const unsigned char* bytes,
                                      std::size_t count)
{
    if (IsSuppressed() || m_capture != nullptr) return;  // the byte-at-a-time way
    CInputFile& file = *top.m_file;
    const bool movesProgress = MovesProgress(top);
    std::size_t used = 0;
    while (used < count) {
        const unsigned char b = bytes[used];
        const unsigned char c = ConvertChar(b, top.m_srcEncoding, top.m_dstEncoding);
        if (c == '<') break;
        ++used;
        ++top.m_pos;
        CountFileByte(top, b, movesProgress);
        WriteToFile(c);
        if (m_failed) return;  // the error has closed the file and removed the source
    }
    file.SkipBuffered(used);
}

void CPreprocessor::CloseAll()
{
    while (m_macros != nullptr) {
        CMacroNode* entry = m_macros;
        m_macros = entry->Next();
        delete entry;
    }
    m_macroIndex.Clear();
    m_indexedHead = nullptr;
    m_shadowedMacros = 0;
    m_defineTarget = nullptr;
    while (m_inputs != nullptr) PopInput();
    m_output.reset();
    m_progress = nullptr;
}

void CPreprocessor::Report(FailedStep step, std::string reason, const char* format, va_list args)
{
    Diagnostic diag = DescribeInputs(Severity::Error, FormatMessage(format, args));
    diag.m_step = step;
    diag.m_reason = std::move(reason);
    ReportDiagnostic(std::move(diag));
}

void CPreprocessor::ReportDiagnostic(Diagnostic diag)
{
    FlushProgress();
    m_failed = true;
    m_atEnd = true;
    m_error = std::move(diag);
    // The run's inputs, table and destination stay until ProcessFile ends: callers up the stack
    // may still hold them. Every operation tests m_failed first, so nothing more is written.
    if (m_progress != nullptr) {
        m_progress->LogDiagnostic(m_error);
    } else if (m_messageSink != nullptr) {
        m_messageSink->ShowError(FormatClassic(m_error));
    }
}

void CPreprocessor::ReportError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Report(FailedStep::Other, std::string(), format, args);
    va_end(args);
}

void CPreprocessor::ReportSystemError(FailedStep step, const char* format, ...)
{
    std::string reason = LastFileError();  // before anything else can fail
    va_list args;
    va_start(args, format);
    Report(step, std::move(reason), format, args);
    va_end(args);
}
