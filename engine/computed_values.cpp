// Computed values: #imgwid and #imghei write an image's size, #calc the formatted value of an
// expression. Each reads its bound copy by parameter position and writes through WriteText.
#include "engine/preprocessor.h"

#include <string>

#include "engine/macro_table.h"
#include "expr/calc_format.h"
#include "expr/expression.h"
#include "services/file_system.h"
#include "services/image_probe.h"
#include "services/paths.h"

namespace {

// The value of the parameter at `index` (0 is the first) of a bound copy; empty when absent.
const std::string& ParamValue(const CMacroNode& copy, int index)
{
    static const std::string kEmpty;
    const CNamedValue* param = copy.m_params;
    for (int i = 0; i < index && param != nullptr; ++i) param = param->m_next;
    return param != nullptr ? param->m_value : kEmpty;
}

}  // namespace

void CPreprocessor::WriteImageSize(CMacroNode& copy)
{
    if (m_failed) return;
    const std::string& src = ParamValue(copy, 0);
    std::string path = FolderOfHostPath(m_outputPath);  // the destination's name may hold a '\'
    if (!ComposePath(path, src, true, true)) {
        ReportError("Path of image \"%s\" is too long", src.c_str());
        return;
    }
    FileInfo info;
    if (CurrentFileSystem().Stat(path, info) == 0 && IsFileBeingWritten(info)) {
        ReportError("Can't measure the file being written \"%s\"", path.c_str());
        return;
    }
    const std::int32_t size =
        ProbeImageSize(path, copy.m_kind == NodeKind::ImageHeight,
                       m_allImageTypes ? ImageKinds::All : ImageKinds::Classic);
    if (size == kImageMalformed) {
        ReportError("Can't acquire size of image \"%s\"", path.c_str());  // no system failure
        return;
    }
    if (size < 0) {
        NoteFileNotRead(path);
        ReportSystemError(FailedStep::OpenInput, "Can't acquire size of image \"%s\"",
                          path.c_str());
        return;
    }
    NoteFileRead(path);
    if (size == 0) {
        WarnAtTag(copy.m_name + ": no size is known for '" + src +
                  (m_allImageTypes ? "' (not a GIF, BMP, JPEG, PNG, WebP, AVIF or SVG image, or "
                                     "one cut short): 0 is written"
                                   : "' (not a GIF, BMP or JPEG image, or one cut short): 0 is "
                                     "written"));
        if (m_failed) return;
    }
    WriteText(std::to_string(size));
}

void CPreprocessor::WriteCalc(CMacroNode& copy)
{
    if (m_failed) return;
    const std::string& expression = ParamValue(copy, 0);
    const std::string& pageFormat = ParamValue(copy, 1);
    const char* format = pageFormat.empty() ? kDefaultCalcFormat : pageFormat.c_str();
    if (!IsCalcFormatValid(format)) {
        ReportError(
            "Unsupported #calc format \"%s\": it must hold one conversion of f, e, E, g or G",
            format);
        return;
    }
    const double value = EvaluateExpression(expression.c_str());  // an erroneous expression gives 0
    WarnCalc(expression, value);
    if (m_failed) return;
    std::string text;
    if (!FormatCalcValue(format, value, text)) {
        ReportError("#calc format \"%s\" asks for a result too long to produce", format);
        return;
    }
    WriteText(text);
}
