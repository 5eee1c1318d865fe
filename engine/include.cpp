// File inclusion: #include pushes another file as the top input source, read with conversion
// between two Cyrillic code pages named in the tag.

#include "engine/preprocessor.h"

#include <string>

#include "services/names.h"

// Pushes the file an include tag names as the new top input. The tag's parameters are taken by
// position: file, source code page, destination code page, a missing one counting as an empty
// string. Both code page names are checked before either is turned into an encoding, and the short
// names match whole or fall back to Win1251.
TextEncoding EncodingFromName(std::string_view name)
{
    if (NamesEqual(name, "dos")) return TextEncoding::Dos866;
    if (NamesEqual(name, "koi")) return TextEncoding::Koi8;
    if (NamesEqual(name, "mac")) return TextEncoding::MacCyrillic;
    if (NamesEqual(name, "iso")) return TextEncoding::Iso88595;
    return TextEncoding::Win1251;
}

TextEncoding EncodingFromName(std::string_view name, bool standardNames)
{
    TextEncoding code = TextEncoding::Win1251;
    // Standard names win when allowed; on a miss the short names decide.
    if (standardNames && FindStandardCodePage(name, code)) return code;
    return EncodingFromName(name);
}

void CPreprocessor::IncludeFile(CMacroNode& copy)
{
    if (m_failed) return;
    static const std::string kEmpty;
    const CNamedValue* src = copy.m_params;
    const CNamedValue* srcenc = src != nullptr ? src->m_next : nullptr;
    const CNamedValue* dstenc = srcenc != nullptr ? srcenc->m_next : nullptr;
    WarnUnknownEncoding(srcenc != nullptr ? srcenc->m_value : kEmpty, "srcenc");
    WarnUnknownEncoding(dstenc != nullptr ? dstenc->m_value : kEmpty, "dstenc");
    // The warnings above can fail the page, and then nothing may be pushed.
    if (m_failed) return;
    const TextEncoding srcEncoding =
        EncodingFromName(srcenc != nullptr ? srcenc->m_value : kEmpty, m_utf8);
    const TextEncoding dstEncoding =
        EncodingFromName(dstenc != nullptr ? dstenc->m_value : kEmpty, m_utf8);
    PushSourceFile(src != nullptr ? src->m_value : kEmpty, srcEncoding, dstEncoding);
}
