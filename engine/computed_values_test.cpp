// Computed values: #calc with its format contract, #imgwid and #imghei resolved against the
// destination's folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/engine_test_support.h"

namespace {

using enginetest::EngineTest;
using enginetest::OneLine;
using enginetest::PageCase;

class ComputedValuesTest : public EngineTest {};

// An array, not a std::string: the cases wrap the next literal in std::string so that '+' joins
// text. "$DIR" stands for the test's folder in the expected messages.
const char kHeader[] = "Error detected.|File: $DIR/page.htm|";

// Low byte first: 300 is 0x012C and gives 2C 01. Bits above the low 16 are dropped, so a larger
// value must go through Le32.
std::string Le16(unsigned v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// High byte first, as JPEG stores its sizes: 1024 is 0x0400 and gives 04 00.
std::string Be16(unsigned v)
{
    return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

std::string Gif(unsigned width, unsigned height)
{
    // The size follows the six-byte signature, width first. The literal with NUL bytes needs its
    // explicit length 3, as it would otherwise end at the first NUL.
    return "GIF89a" + Le16(width) + Le16(height) + std::string("\xF0\x00\x00", 3) +
           std::string(8, '\0');
}

std::string Bmp(std::uint32_t width, std::uint32_t height)
{
    // The 16 filler bytes after "BM" put the width at offset 18 and the height at 22, where a BMP
    // with the common info header has them.
    return "BM" + std::string(16, '\0') + Le32(width) + Le32(height) + std::string(8, '\0');
}

// Start marker, an APP0 segment to skip, a baseline frame header with the size, end marker.
std::string Jpeg(unsigned width, unsigned height)
{
    // Height comes before width here, unlike in the other two formats. The lengths 13 and 6 count
    // the bytes of literals that hold NULs and must change with them. The APP0 length of 4 covers
    // its own two bytes and "JF".
    return std::string("\xFF\xD8\xFF\xE0\x00\x04JF\xFF\xC0\x00\x0B\x08", 13) + Be16(height) +
           Be16(width) + std::string("\x01\x01\x11\x00\xFF\xD9", 6);
}

TEST_F(ComputedValuesTest, CalcWritesTheFormattedValue)
{
    // An expression in error gives 0 and the run goes on, unlike a bad format, which stops it.
    // Parameters bind in order until one is named: in "1+1 exp=2+2" the first value fills exp and
    // the named one then replaces it, giving 4. Nested tags are expanded before the value is
    // evaluated, so the inner #calc turns the outer expression into "6*2".
    ExpectPages({
        {"default_format_integer", "<#calc exp=2*3>", "6"},
        {"default_format_fraction", "<#calc exp=1/4>", "0.25"},
        {"default_format_30_digits", "<#calc exp=2*pi>", "6.28318530717958623199592693709"},
        {"page_format", "<#calc exp=\"2*pi\" fmt=\"%.2f\">", "6.28"},
        {"zero_padding", "<#calc exp=\"7/2\" fmt=\"%05.1f\">", "003.5"},
        {"text_around", "<#calc exp=2*3 fmt=\"Total: %g units\">", "Total: 6 units"},
        {"percent_signs", "<#calc exp=50 fmt=\"%g%%\">", "50%"},
        {"long_length_letter", "<#calc exp=1.5 fmt=%lf>", "1.500000"},
        {"positional", "<#calc \"1+1\" \"%.1e\">", "2.0e+00"},
        {"later_value_stands", "<#calc 1+1 exp=2+2>", "4"},
        {"error_gives_zero", "<#calc exp=1+>", "0"},
        {"no_expression", "<#calc>", "0"},
        {"bad_hex_gives_zero", "<#calc exp=0x+1>", "0"},
        {"too_deep_gives_zero", "<#calc exp=\"" + std::string(1000, '(') + "1\">", "0"},
        {"infinity", "<#calc exp=1/0>", "inf"},
        {"negative_zero", "<#calc exp=\"abs -0\">", "-0"},
        {"name_case", "<#CALC EXP=7>", "7"},
        {"nested_in_value", "<p title=\"x<#calc exp=2*3>y\">", "<p title=\"x6y\">"},
        {"nested_expression", "<#calc exp=\"<#calc exp=2*3>*2\">", "12"},
        {"macro_parameter", "<#define m v><#calc exp=\"<v>+1\"></#define><m 41>", "42"},
    });
}

TEST_F(ComputedValuesTest, CalcResultIsAsWideAsTheWidthCap)
{
    const enginetest::RunResult result = Run("[<#calc exp=1.5 fmt=\"%4096.3f\">]");
    EXPECT_FALSE(result.m_failed) << result.m_error;
    // 4096 is the widest result accepted; the other two bytes are the brackets.
    ASSERT_EQ(result.m_output.size(), 4096u + 2);
    // "1.500" is padded on the left with 4091 spaces, the last of which begins these seven bytes.
    EXPECT_EQ(result.m_output.substr(result.m_output.size() - 7), " 1.500]");
}

TEST_F(ComputedValuesTest, CalcRejectsFormatsOutsideTheContract)
{
    // Two different checks are met below. A format of the wrong form is refused before the
    // expression is evaluated; one of the right form whose width or precision is too large passes
    // that check and fails when the value is formatted, with a message of its own. Width 4097 is
    // the first one refused. The column is one past the tag's '>': in the first case the tag ends
    // at column 23, so 24 is reported, and "b" is not written.
    const std::string unsupported = "Unsupported #calc format \"";
    const std::string rule = "\": it must hold one conversion of f, e, E, g or G";
    ExpectPages({
        {"integer_conversion", "a<#calc exp=1 fmt=\"%d\">b", "a",
         kHeader + std::string("Line: 1; Column: 24|") + unsupported + "%d" + rule},
        {"string_conversion", "<#calc exp=1 fmt=%s>", "",
         kHeader + std::string("Line: 1; Column: 21|") + unsupported + "%s" + rule},
        {"count_conversion", "<#calc exp=1 fmt=\"%g%n\">", "",
         kHeader + std::string("Line: 1; Column: 25|") + unsupported + "%g%n" + rule},
        {"two_conversions", "<#calc exp=1 fmt=\"%g %g\">", "",
         kHeader + std::string("Line: 1; Column: 26|") + unsupported + "%g %g" + rule},
        {"no_conversion", "<#calc exp=1 fmt=text>", "",
         kHeader + std::string("Line: 1; Column: 23|") + unsupported + "text" + rule},
        {"star_width", "<#calc exp=1 fmt=\"%*g\">", "",
         kHeader + std::string("Line: 1; Column: 24|") + unsupported + "%*g" + rule},
        {"long_double", "<#calc exp=1 fmt=\"%Lg\">", "",
         kHeader + std::string("Line: 1; Column: 24|") + unsupported + "%Lg" + rule},
        {"width_too_large", "<#calc exp=1 fmt=\"%99999999999f\">", "",
         kHeader + std::string("Line: 1; Column: 34|") +
             "#calc format \"%99999999999f\" asks for a result too long to produce"},
        {"precision_above_cap", "<#calc exp=1 fmt=\"%.999999999f\">", "",
         kHeader + std::string("Line: 1; Column: 33|") +
             "#calc format \"%.999999999f\" asks for a result too long to produce"},
        {"width_above_cap", "<#calc exp=1 fmt=\"%4097f\">", "",
         kHeader + std::string("Line: 1; Column: 27|") +
             "#calc format \"%4097f\" asks for a result too long to produce"},
    });
}

TEST_F(ComputedValuesTest, ImageSizesOfEachFormat)
{
    WriteFile("a.gif", Gif(300, 120));
    WriteFile("b.bmp", Bmp(640, 200));
    WriteFile("c.jpg", Jpeg(1024, 768));
    WriteFile("notes.txt", "just text, no image header");
    // Width and height differ in every image, so a swapped pair would show. A file of no known
    // image type writes 0 with a warning and does not fail the run. In the bare nested value the
    // first '>' ends #imghei and the second ends the img tag.
    ExpectPages({
        {"gif", "<#imgwid src=a.gif>x<#imghei src=a.gif>", "300x120"},
        {"bmp", "<#imgwid b.bmp>x<#imghei b.bmp>", "640x200"},
        {"jpeg", "<#imgwid \"c.jpg\">x<#imghei \"c.jpg\">", "1024x768"},
        {"text_file_gives_zero", "<#imgwid src=notes.txt>,<#imghei src=notes.txt>", "0,0"},
        {"nested_in_value", "<img src=a.gif width=\"<#imgwid src=a.gif>\">",
         "<img src=a.gif width=\"300\">"},
        {"bare_nested_value", "<img width=<#imghei src=a.gif>>", "<img width=120>"},
        {"backslash_separator", "<#imgwid src=.\\a.gif>", "300"},
    });
}

TEST_F(ComputedValuesTest, MissingImageReportsTheResolvedPath)
{
    // The message names the path after it is resolved. "../none.gif" climbs out of the test's
    // folder, so its expected text is built from the parent folder and not from "$DIR".
    ExpectPages({
        {"missing", "ab<#imgwid src=img/none.gif>cd", "ab",
         kHeader + std::string("Line: 1; Column: 29|") +
             "Can't acquire size of image \"$DIR/img/none.gif\""},
        {"missing_height", "<#imghei src=../none.gif>", "",
         kHeader + std::string("Line: 1; Column: 26|") + "Can't acquire size of image \"" +
             m_dir.parent_path().string() + "/none.gif\""},
    });
}

TEST_F(ComputedValuesTest, ImagePathTooLongIsAnError)
{
    // The path is refused while it is being composed, before a file is looked for, so the message
    // quotes the src value as given. The tag takes 5014 bytes: 13 up to the value, 5000 for it and
    // one for '>'; the column is the next one.
    const std::string src(5000, 'a');
    const enginetest::RunResult result = Run("<#imgwid src=" + src + ">");
    EXPECT_TRUE(result.m_failed);
    EXPECT_EQ(OneLine(result.m_error), kHeader + std::string("Line: 1; Column: 5015|") +
                                           "Path of image \"" + src + "\" is too long");
}

// Images are resolved against the destination's folder, not the source page's.
TEST_F(ComputedValuesTest, ImagesResolveAgainstTheDestination)
{
    // Each candidate file has its own size, so the output tells which one was read:
    // dst/img/logo.gif gives 11, up.gif 21 and the height of dst/logo.gif 32. A lookup beside the
    // source page would give 1 for the first.
    WriteFile("src/page.htm",
              "<#imgwid src=img/logo.gif> <#imgwid src=../up.gif> <#imghei src=logo.gif>");
    WriteFile("src/img/logo.gif", Gif(1, 1));  // beside the source: must not be used
    WriteFile("dst/img/logo.gif", Gif(11, 12));
    WriteFile("up.gif", Gif(21, 22));
    WriteFile("dst/logo.gif", Gif(31, 32));
    CPreprocessor engine;
    enginetest::CRecordingMessages messages;
    engine.SetMessageSink(&messages);
    OutputFilters filters;
    // The spaces between the three numbers then reach the output without passing through the space
    // filter.
    filters.m_killSpaces = false;
    engine.SetFilters(filters);
    engine.ProcessFile(Path("src/page.htm"), Path("dst/out.htm"), nullptr);
    EXPECT_FALSE(engine.HasFailed()) << engine.ErrorText();
    EXPECT_EQ(ReadFile("dst/out.htm"), "11 21 32");
}

}  // namespace
