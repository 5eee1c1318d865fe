// Input source stack and character reader: pushes files and texts, delivers the next character of
// the whole stack as one stream, keeps line and column of files and converts code pages.

#include "engine/input_stack.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/preprocessor.h"
#include "engine/progress.h"
#include "engine/text_scan.h"
#include "services/file_io.h"
#include "services/include_cache.h"
#include "services/paths.h"

bool CPreprocessor::PushInput(CMacroNode* node)
{
    if (m_inputDepth >= kMaxInputDepth) {
        m_nodePool.Give(node);
        ReportError("Too deep nesting of macros and included files: more than %i inputs open",
                    kMaxInputDepth);
        return false;
    }
    if (node->m_kind == NodeKind::MacroText || node->m_kind == NodeKind::ParamText) {
        // Every push counts, an empty text too, so that no loop of pushes is free; so do the
        // parameter values a macro body is pushed with, which stay held as long as it is read.
        m_expansionBytes += static_cast<std::int64_t>(node->m_value.size()) + 1;
        for (const CNamedValue* param = node->m_params; param != nullptr; param = param->m_next) {
            m_expansionBytes += static_cast<std::int64_t>(param->m_value.size());
        }
        if (m_expansionBytes > m_limits.m_maxExpansionBytes) {
            m_nodePool.Give(node);
            ReportError(
                "Too much macro expansion: more than %lli bytes of macro and parameter "
                "text in one page",
                static_cast<long long>(m_limits.m_maxExpansionBytes));
            return false;
        }
    }
    node->m_next = m_inputs;
    node->m_serial = ++m_inputSerial;
    m_inputs = node;
    ++m_inputDepth;
    ++m_inputGeneration;
    return true;
}

void CPreprocessor::PushSourceFile(const std::string& name, TextEncoding srcEncoding,
                                   TextEncoding dstEncoding)
{
    if (m_failed) return;
    const CMacroNode* nearest = m_inputs;
    while (nearest != nullptr && nearest->m_kind != NodeKind::SourceFile) nearest = nearest->Next();
    if (nearest != nullptr) {
        PushIncludedFile(*nearest, name, srcEncoding, dstEncoding);
        return;
    }
    std::string path;
    bool fits = false;
    if (m_fullPathsGiven) {
        path = name;
        fits = true;
    } else {
        fits = FullPath(name, path);
    }
    if (!fits) {
        ReportError("Path of include file \"%s\" is too long", name.c_str());
        return;
    }
    // The page itself is always read from the disk.
    std::unique_ptr<CInputFile> file = TakeInputFile();
    const bool opened = file->Open(path);
    PushOpenedFile(path, std::move(file), opened, nullptr, srcEncoding, dstEncoding);
}

void CPreprocessor::PushIncludedFile(const CMacroNode& including, const std::string& name,
                                     TextEncoding srcEncoding, TextEncoding dstEncoding)
{
    // Only the folder of the including file counts; its own name may hold a '\'.
    IncludeSite& site = m_includeSites.ResolveFrom(including.m_name, name);
    if (!site.m_fits) {
        ReportError("Path of include file \"%s\" is too long", name.c_str());
        return;
    }
    // An included file is read once per page, and across the pages of a batch as long as it
    // stays the same. Every name that resolves to one path shares the page's one snapshot of it.
    if (site.m_snapshot == nullptr) {
        std::shared_ptr<const CCachedFile>& seen = m_includeSnapshots[site.m_path];
        if (seen == nullptr) seen = SharedIncludeCache().Find(site.m_path);
        site.m_snapshot = seen;
    }
    std::unique_ptr<CInputFile> file = TakeInputFile();
    if (site.m_snapshot != nullptr) {
        file->OpenCached(site.m_snapshot);
        PushOpenedFile(site.m_path, std::move(file), true, &site.m_noted, srcEncoding, dstEncoding);
        return;
    }
    std::string path = site.m_path;
    bool opened = file->Open(path);
    if (!opened) opened = OpenFromIncludeFolders(name, *file, path);
    PushOpenedFile(path, std::move(file), opened, nullptr, srcEncoding, dstEncoding);
}

void CPreprocessor::PushOpenedFile(const std::string& path, std::unique_ptr<CInputFile> file,
                                   bool opened, bool* noted, TextEncoding srcEncoding,
                                   TextEncoding dstEncoding)
{
    // Reading the destination while writing it would feed the output back in without end.
    const bool isOutput = opened && IsFileBeingWritten(*file->Info());
    if (isOutput) file->Close();
    CMacroNode* node = m_nodePool.Take(path);
    if (!PushInput(node)) {
        KeepInputFile(std::move(file));
        return;
    }
    if (isOutput) {
        ReportError("Can't include the file being written \"%s\"", path.c_str());
        KeepInputFile(std::move(file));
        return;
    }
    if (!opened) {
        NoteFileNotRead(path);
        ReportSystemError(FailedStep::OpenInput, "Can't open include file \"%s\"", path.c_str());
        KeepInputFile(std::move(file));
        return;
    }
    node->m_file = std::move(file);
    // A site already noted on this page has its path in the list: noting it again adds nothing.
    if (noted == nullptr || !*noted) {
        NoteFileRead(path);
        if (noted != nullptr) *noted = true;
    }
    if (srcEncoding == dstEncoding) {
        srcEncoding = dstEncoding = TextEncoding::Win1251;  // nothing to convert
    } else if (NeedsTextConverter(srcEncoding, dstEncoding)) {
        node->m_file->ConvertText(srcEncoding, dstEncoding);
    }
    node->m_byteCount = node->m_file->Size();
    if (node->m_byteCount != 0 && node->m_next == nullptr && m_progress != nullptr) {
        m_progress->SetProgressRange(0, node->m_byteCount);
        node->m_byteCount = 0;
    }
    if (node->m_next == nullptr && m_progress != nullptr) {
        m_progressSent = 0;
        m_progressNext = m_progress->NextShownPos(0);
    }
    node->m_kind = NodeKind::SourceFile;
    node->m_line = 1;
    node->m_pos = 1;
    node->m_srcEncoding = srcEncoding;
    node->m_dstEncoding = dstEncoding;
}

std::unique_ptr<CInputFile> CPreprocessor::TakeInputFile()
{
    if (m_spareFile != nullptr) return std::move(m_spareFile);
    return std::make_unique<CInputFile>();
}

void CPreprocessor::KeepInputFile(std::unique_ptr<CInputFile> file)
{
    file->Close();
    if (m_spareFile == nullptr) m_spareFile = std::move(file);
}

bool CPreprocessor::IsFileBeingWritten(const FileInfo& info) const
{
    const FileInfo* output = m_output != nullptr ? m_output->Info() : nullptr;
    return output != nullptr && output->IsSameFile(info);
}

bool CPreprocessor::OpenFromIncludeFolders(const std::string& name, CInputFile& file,
                                           std::string& path)
{
    if (m_presets == nullptr || name.empty() || name[0] == '/' || name[0] == '\\') return false;
    const int firstError = LastFileErrorCode();
    for (const std::string& folder : m_presets->m_includeFolders) {
        std::string candidate = folder + '/';
        if (!ComposePath(candidate, name, true, true)) continue;
        if (file.Open(candidate)) {
            path = candidate;
            return true;
        }
    }
    SetLastFileError(firstError);  // the reason reported is that of the path tried first
    return false;
}

void CPreprocessor::PushStandardInput()
{
    if (m_failed) return;
    std::string path;
    if (!FullPath("-", path)) {
        ReportError("Can't open include file \"%s\"", "-");
        return;
    }
    // Named as a file "-" in the current folder, so that relative names are taken from there.
    auto* node = new CMacroNode(path, nullptr);
    if (!PushInput(node)) return;
    node->m_file = std::make_unique<CInputFile>();
    if (!node->m_file->OpenStandardInput()) {
        ReportSystemError(FailedStep::OpenInput, "Can't open include file \"%s\"", path.c_str());
        return;
    }
    node->m_kind = NodeKind::SourceFile;
    node->m_line = 1;
    node->m_pos = 1;
}

void CPreprocessor::PushText(const std::string& text, NodeKind kind, const std::string& name)
{
    if (m_failed) return;
    auto* node = new CMacroNode(name, nullptr);
    node->m_value = text;
    node->m_kind = kind;
    PushInput(node);
}

void CPreprocessor::WarnInvalidText(const CMacroNode& file)
{
    const CTextConverter& converter = *file.m_file->Converter();
    if (converter.InvalidCount() == 0) return;
    std::vector<InputFrame> frames = DescribeInputs(Severity::Warning, std::string()).m_stack;
    if (frames.empty() || frames[0].m_kind != InputKind::File) return;
    for (const TextPlace& place : converter.InvalidPlaces()) {
        frames[0].m_line = place.m_line;
        frames[0].m_column = place.m_column;
        Warn(frames, "invalid UTF-8: the bytes are written as '?'");
        if (m_failed) return;
    }
    const std::int64_t more =
        converter.InvalidCount() - static_cast<std::int64_t>(converter.InvalidPlaces().size());
    if (more > 0) {
        Warn(frames, std::to_string(more) +
                         " more invalid UTF-8 sequences after this one are written as '?'");
    }
}

void CPreprocessor::PopInput()
{
    CMacroNode* top = m_inputs;
    if (top == nullptr) return;
    if (top->m_kind == NodeKind::SourceFile && top->m_file != nullptr) {
        if (top->m_file->Converter() != nullptr) WarnInvalidText(*top);
        m_bytesRead += top->m_file->Position();
        KeepInputFile(std::move(top->m_file));
    }
    if (top->m_next == nullptr) FlushProgress();
    m_inputs = top->Next();
    --m_inputDepth;
    ++m_inputGeneration;
    m_nodePool.Give(top);
}

void CPreprocessor::UnreadChar(int c) { m_pushback = static_cast<unsigned char>(c); }

int CPreprocessor::ReadChar()
{
    // Exhausted sources are popped in this loop, however many end at once.
    for (;;) {
        if (m_failed) return 0;
        if (m_inputs == nullptr) {
            ReportError("Out of file");
            return 0;
        }
        if (m_pushback >= 0) {
            const int c = m_pushback;
            m_pushback = -1;
            return c;
        }
        CMacroNode* top = m_inputs;
        if (top->m_kind != NodeKind::SourceFile) {
            if (top->m_pos < static_cast<std::int64_t>(top->m_value.size())) {
                return static_cast<unsigned char>(
                    top->m_value[static_cast<std::size_t>(top->m_pos++)]);
            }
            // Only a test's text stands at the bottom of the stack: it ends the input as a page.
            const bool last = top->m_next == nullptr;
            PopInput();
            if (last) {
                m_atEnd = true;
                return 0;
            }
            continue;
        }
        ++top->m_pos;
        unsigned char b = 0;
        const ReadResult result = top->m_file->ReadByte(b);
        if (result == ReadResult::Failed) {
            ReportSystemError(FailedStep::ReadInput, "ReadFile operation failed");
            return 0;
        }
        if (result == ReadResult::End) {
            PopInput();
            if (m_inputs != nullptr) continue;
            m_atEnd = true;
            return 0;
        }
        CountFileByte(*top, b, MovesProgress(*top));
        return ConvertChar(b, top->m_srcEncoding, top->m_dstEncoding);
    }
}

void CPreprocessor::CountProgress(std::int64_t before, std::int64_t reached)
{
    // The positions that are multiples of 8, as ReadChar has always reported them, from the
    // first the sink may show on.
    while (m_progressNext <= reached) {
        const std::int64_t from = m_progressNext > before ? m_progressNext : before + 1;
        const std::int64_t pos = (from + 7) / 8 * 8;
        if (pos > reached) return;
        m_progress->SetProgressPos(pos);
        m_progressSent = pos;
        m_progressNext = m_progress->NextShownPos(pos);
        before = pos;
    }
}

void CPreprocessor::FlushProgress()
{
    // The sink sees the page's last position as it would have without left-out calls.
    const CMacroNode* outermost = m_inputs;
    while (outermost != nullptr && outermost->m_next != nullptr) outermost = outermost->Next();
    if (outermost == nullptr || outermost->m_kind != NodeKind::SourceFile) return;
    if (!MovesProgress(*outermost)) return;
    const std::int64_t last = outermost->m_byteCount / 8 * 8;
    if (last <= m_progressSent) return;
    m_progress->SetProgressPos(last);
    m_progressSent = last;
}

void CPreprocessor::CountFileBytes(CMacroNode& file, const unsigned char* bytes, std::size_t count,
                                   bool movesProgress)
{
    std::int64_t lineFeeds = 0;
    std::size_t afterBreak = 0;
    CountBreaks(bytes, count, lineFeeds, afterBreak);
    AdvanceFile(file, count, lineFeeds, afterBreak, movesProgress);
}
