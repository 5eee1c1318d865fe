// Input stack: the per-byte bookkeeping of a file source, shared by ReadChar and the main loop's
// plain-text copy so that both count every byte the same way.
#ifndef VELLUMIX_ENGINE_INPUT_STACK_H
#define VELLUMIX_ENGINE_INPUT_STACK_H

#include "engine/preprocessor.h"
#include "engine/progress.h"
#include "services/file_io.h"

// True when the bytes of file source `file` move the progress bar: it is the outermost source and
// a progress sink is linked.
inline bool CPreprocessor::MovesProgress(const CMacroNode& file) const
{
    return file.m_next == nullptr && m_progress != nullptr;
}

// After byte `b` has been read from file source `file`: the progress every 8 bytes when
// `movesProgress` (MovesProgress of `file`), then line and column (the column itself was advanced
// before the read). A progress call the sink would not show is left out. Columns count the
// characters of the file as stored: in text converted to UTF-8, a continuation byte is no column.
inline void CPreprocessor::CountFileByte(CMacroNode& file, unsigned char b, bool movesProgress)
{
    if (movesProgress) {
        ++file.m_byteCount;
        if (file.m_byteCount >= m_progressNext)
            CountProgress(file.m_byteCount - 1, file.m_byteCount);
    }
    if (b == '\n') {
        ++file.m_line;
        file.m_pos = 1;
    } else if (b == '\r') {
        file.m_pos = 1;
    } else if ((b & 0xC0) == 0x80 && file.m_dstEncoding == TextEncoding::Utf8) {
        --file.m_pos;  // text converted to UTF-8: columns count characters, not their bytes
    }
}

inline void CPreprocessor::AdvanceFile(CMacroNode& file, std::size_t count, std::int64_t lineFeeds,
                                       std::size_t afterBreak, bool movesProgress)
{
    file.m_line += lineFeeds;
    if (afterBreak <= count) {
        file.m_pos = 1 + static_cast<std::int64_t>(afterBreak);
    } else {
        file.m_pos += static_cast<std::int64_t>(count);
    }
    if (movesProgress) {
        const std::int64_t before = file.m_byteCount;
        file.m_byteCount += static_cast<std::int64_t>(count);
        if (file.m_byteCount >= m_progressNext) CountProgress(before, file.m_byteCount);
    }
}

inline void CPreprocessor::TakeFileBytes(CMacroNode& top, std::size_t count, std::int64_t lineFeeds,
                                         std::size_t afterBreak, bool movesProgress)
{
    AdvanceFile(top, count, lineFeeds, afterBreak, movesProgress);
    top.m_file->SkipBuffered(count);
}

inline void CPreprocessor::TakeCountedBytes(CMacroNode& top, std::size_t count,
                                            std::int64_t lineFeeds, std::size_t afterBreak)
{
    if (top.m_kind == NodeKind::SourceFile) {
        TakeFileBytes(top, count, lineFeeds, afterBreak, MovesProgress(top));
    } else {
        top.m_pos += static_cast<std::int64_t>(count);  // text sources keep no line or column
    }
}

// `frame` made to describe input source `node`: its kind, name and, for a file, line and column.
void DescribeInput(const CMacroNode& node, InputFrame& frame);

#endif  // VELLUMIX_ENGINE_INPUT_STACK_H
