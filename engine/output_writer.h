// Output writer: the file stage of WriteChar (Kill comments, Kill CR, Kill spaces and the
// buffered write), shared by WriteChar and the main loop's plain-text copy.
#ifndef VELLUMIX_ENGINE_OUTPUT_WRITER_H
#define VELLUMIX_ENGINE_OUTPUT_WRITER_H

#include "engine/preprocessor.h"
#include "services/file_io.h"

// `byte` on its way into the destination, after the tests for failure, suppression, capture and
// an open destination have passed; m_output must be set.
inline void CPreprocessor::WriteToFile(unsigned char byte)
{
    if (m_filters.m_killComments && m_commentDepth > 0 && !m_commentKept) return;
    if (m_filters.m_htmlAware) [[unlikely]] {
        if (TrackHtml(byte)) return;
    }
    if (m_filters.m_killCR && byte == '\r') return;
    if (m_filters.m_killSpaces) {
        if (byte <= 0x20) {
            // Only the first byte of a run is ever written, so only that one is kept.
            if (m_pendingSpace < 0) m_pendingSpace = byte;
            return;
        }
        if (m_pendingSpace >= 0) {
            WritePendingSpace();
            if (m_failed) return;
        }
    }
    if (!m_output->WriteByte(byte)) [[unlikely]]
        ReportSystemError(FailedStep::WriteOutput, "WriteFile operation failed");
}

#endif  // VELLUMIX_ENGINE_OUTPUT_WRITER_H
