// Tag tokenizer: value and raw text of the tokens of one tag, for every kind of token.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/preprocessor.h"

namespace {

using enginetest::EngineTest;

// Control bytes and bytes above 0x7E as \xNN, so a dump stays readable.
std::string Visible(const std::string& text)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // A plain char may be signed: byte 0xE0 would then be -32, and its shifted value a
        // negative index into kDigits.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E) {
            out += "\\x";
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Each DumpTokens call builds its own engine, so a failure, a limit or unread text of one case
// cannot reach the next. The dump is one string, which lets a case state the number, order and
// contents of its tokens in a single comparison.
class TagTokenizerTest : public EngineTest {
protected:
    // Reads tokens until ">", the end of input or an error: "[value|raw] ... <end>". The input
    // is `text` as a file, below `pieces` as text sources (the first read first).
    // A failure shows its message.
    std::string DumpTokens(const std::string& text, const std::vector<std::string>& pieces = {},
                           const PageLimits& limits = PageLimits())
    {
        CPreprocessor engine;
        engine.SetLimits(limits);
        Feed(engine, text);
        // The source pushed last is read first, so the pieces go in backwards: {"a", "b"} pushes
        // b, then a, and reads as a, b, then `text`.
        for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
            engine.PushText(*piece, NodeKind::MacroText, "piece");
        }
        // Defined for every input, before the first token is read: the cases that use m count on
        // its text being abc.
        AddMacro(engine, "m", "abc");
        std::string dump;
        // Bounds the loop should the tokenizer reach neither ">" nor the end. The dump then
        // finishes in " ...", which matches no expected text.
        for (int i = 0; i < 20; ++i) {
            // New strings for each token, because ReadTagToken appends to what it is given.
            std::string value;
            std::string raw;
            engine.ReadTagToken(value, raw);
            // Tested before the token is added, so whatever a failed read left in the strings
            // stays out of the dump.
            if (engine.HasFailed()) return dump + "<failed: " + engine.Error().m_message + ">";
            if (!dump.empty()) dump += ' ';
            dump += "[" + Visible(value) + "|" + Visible(raw) + "]";
            // Tested after the token is added, so one cut off by the end still shows. The end
            // counts as reached only when a read runs past the last byte: "src" ends with the end
            // mark, "name=value>" does not, although its ">" is the last byte.
            if (engine.IsAtEnd()) return dump + " <end>";
            if (value == ">") return dump;
        }
        return dump + " ...";
    }

    static void AddMacro(CPreprocessor& engine, const std::string& name, const std::string& body)
    {
        engine.DefineMacro(name, {}, body);
    }
};

// The input is a std::string because some cases hold a NUL byte, which needs an explicit length.
// The expected text can be a plain literal, as Visible spells NUL out as \x00.
struct TokenCase {
    const char* m_name;
    std::string m_input;
    const char* m_expected;
};

// Tokens up to ">" of each kind, with their values and raw texts as DumpTokens shows them.
const std::vector<TokenCase>& TokenCases()
{
    // The value drops delimiters and skipped leading bytes, the raw text keeps them. A NUL that
    // closes a quoted token belongs to that token's raw text, but one that ends a bare word goes
    // to the next token's. A marker replaces the value gathered so far: in "ab<c>" the unknown
    // nested tag has its name written, then ">" takes its place, while the raw text keeps all
    // three bytes.
    static const std::vector<TokenCase> cases = {
        {"spaces_around_markers", "src = \"a b.htm\" >",
         "[src|src] [=| =] [a b.htm| \"a b.htm\"] [>| >]"},
        {"markers_end_bare_words", "name=value>", "[name|name] [=|=] [value|value] [>|>]"},
        {"double_quote_inside_single", "'a\"b'>", "[a\"b|'a\"b'] [>|>]"},
        {"braces_keep_brackets", "{a [b] c}>", "[a [b] c|{a [b] c}] [>|>]"},
        {"brackets_do_not_nest", "(a(b)c)>", "[a(b|(a(b)] [c|c] [)|)] [>|>]"},
        {"square_brackets", "[x y]>", "[x y|[x y]] [>|>]"},
        {"markup_in_quotes", "\"<b>bold</b>\">", "[<b>bold</b>|\"<b>bold</b>\"] [>|>]"},
        {"macro_in_quotes", "\"<m>\">", "[abc|\"abc\"] [>|>]"},
        {"macro_between_tokens", "<m>>", "[abc|abc] [>|>]"},
        {"macro_text_is_a_bare_word", "<m> z>", "[abc|abc] [z| z] [>|>]"},
        {"cut_off_by_end", "src=\"a.htm", "[src|src] [=|=] [a.htm|\"a.htm] <end>"},
        {"cut_off_bare_word", "src", "[src|src] <end>"},
        {"nul_ends_quoted_value", std::string("\"ab\0c>", 6), "[ab|\"ab\\x00] [c|c] [>|>]"},
        {"nul_ends_bare_word", std::string("ab\0c>", 5), "[ab|ab] [c|\\x00c] [>|>]"},
        {"form_feed_inside_word", "a\fb\vc>", "[a\\x0Cb\\x0Bc|a\\x0Cb\\x0Bc] [>|>]"},
        {"control_bytes_skipped", "\x01\x1f\t\r\n x>", "[x|\\x01\\x1F\\x09\\x0D\\x0A x] [>|>]"},
        {"high_bytes_start_words", "\xe0\xff\x80>", "[\\xE0\\xFF\\x80|\\xE0\\xFF\\x80] [>|>]"},
        {"comma_ends_and_starts_word", "a,b>", "[a|a] [,b|,b] [>|>]"},
        {"closers_start_and_end_words", ")x]y}>", "[)x|)x] []y|]y] [}|}] [>|>]"},
        {"markers_inside_quotes", "\"a=b>c\">", "[a=b>c|\"a=b>c\"] [>|>]"},
        {"lt_ends_word_then_nested", "ab<c>", "[ab|ab] [>|<c>]"},
        {"unknown_nested_tag_writes_name", "<p q>", "[<pq|<p q] [>|>]"},
        {"equals_ends_macro_text", "<m>=>", "[abc|abc] [=|=] [>|>]"},
        {"empty_quotes", "\"\">", "[|\"\"] [>|>]"},
        {"quote_right_after_word", "ab\"c\">", "[ab|ab] [c|\"c\"] [>|>]"},
        {"delimited_crosses_lines", "'a\r\nb'>", "[a\\x0D\\x0Ab|'a\\x0D\\x0Ab'] [>|>]"},
        {"words_around_quotes", "a\"b\"c>", "[a|a] [b|\"b\"] [c|c] [>|>]"},
        {"markers_in_a_row", " = =\t>", "[=| =] [=| =] [>|\\x09>]"},
    };
    return cases;
}

TEST_F(TagTokenizerTest, ValueAndRawPerInput)
{
    for (const TokenCase& c : TokenCases()) {
        EXPECT_EQ(DumpTokens(c.m_input), c.m_expected) << c.m_name << ": " << Visible(c.m_input);
    }
}

TEST_F(TagTokenizerTest, SameTokensWhereverTheSourcesSplit)
{
    // A token read whole from what one source has ready, and one read byte by byte across
    // sources, come out alike: the input split in two at every place, and in one-byte pieces.
    for (const TokenCase& c : TokenCases()) {
        // Both ends are included, so an empty piece and an empty file are tried too: "src" is
        // split at 0, 1, 2 and 3.
        for (std::size_t split = 0; split <= c.m_input.size(); ++split) {
            const std::string head = c.m_input.substr(0, split);
            const std::string dump = DumpTokens(c.m_input.substr(split), {head});
            EXPECT_EQ(dump, c.m_expected) << c.m_name << " split at " << split;
        }
        std::vector<std::string> bytes;
        // Count and character, not a C string, so a NUL byte becomes a piece of length one.
        for (const char b : c.m_input) bytes.emplace_back(1, b);
        EXPECT_EQ(DumpTokens(std::string(), bytes), c.m_expected) << c.m_name << " bytewise";
    }
}

TEST_F(TagTokenizerTest, TokenLimitEndsTheSameTokens)
{
    // The raw text may reach the limit; a word fails one byte past it, a delimited token or a
    // marker (whose last byte is read without a test) two bytes past it.
    PageLimits limits;
    // Raw bytes are counted, not those of the value: two spaces and "abcde" make 7 and fail,
    // though the word has only 5. Six spaces and ">" also make 7 but pass, as a marker may go one
    // over.
    limits.m_maxTokenBytes = 6;
    const std::string failed = "<failed: Too long token: more than 6 bytes>";
    const struct {
        const char* m_name;
        std::string m_input;
        std::string m_expected;
    } cases[] = {
        {"word_at_limit", "abcdef>", "[abcdef|abcdef] [>|>]"},
        {"word_past_limit", "abcdefg>", failed},
        {"spaces_and_word_at_limit", " abcde>", "[abcde| abcde] [>|>]"},
        {"spaces_and_word_past_limit", "  abcde>", failed},
        {"quoted_at_limit", "\"abcd\">", "[abcd|\"abcd\"] [>|>]"},
        {"quoted_one_past_limit", "\"abcde\">", "[abcde|\"abcde\"] [>|>]"},
        {"quoted_two_past_limit", "\"abcdef\">", failed},
        {"marker_one_past_limit", "      >", "[>|      >]"},
        {"marker_two_past_limit", "       >", failed},
        {"second_token_past_limit", "ab abcdefg>", "[ab|ab]" + failed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DumpTokens(c.m_input, {}, limits), c.m_expected) << c.m_name;
        // The same inputs from one-byte sources: the count has to run on across sources, or no
        // token here would reach the limit.
        std::vector<std::string> bytes;
        for (const char b : c.m_input) bytes.emplace_back(1, b);
        EXPECT_EQ(DumpTokens(std::string(), bytes, limits), c.m_expected)
            << c.m_name << " bytewise";
    }
}

TEST_F(TagTokenizerTest, NestedCalcBecomesPartOfToken)
{
    // The raw text holds the result 6, not the tag's own text. A result at the start of a token
    // does not end at a following space, so "6" and "z" join, whereas the text of a macro there is
    // a word of its own (macro_text_is_a_bare_word).
    const TokenCase cases[] = {
        {"inside_quotes", "\"x<#calc exp=2*3>y\">", "[x6y|\"x6y\"] [>|>]"},
        {"at_token_start", "<#calc exp=2*3> z>", "[6z|6 z] [>|>]"},
        {"marker_replaces_result", "<#calc exp=2*3>>", "[>|6>]"},
    };
    for (const TokenCase& c : cases) {
        EXPECT_EQ(DumpTokens(c.m_input), c.m_expected) << c.m_name << ": " << c.m_input;
    }
}

TEST_F(TagTokenizerTest, WordEndIsGivenBackToNextRead)
{
    CPreprocessor engine;
    Feed(engine, "ab cd");
    std::string value;
    std::string raw;
    engine.ReadTagToken(value, raw);
    EXPECT_EQ(value, "ab");
    // The space that ended "ab" is still to be read. This is also why a token's raw text begins
    // with the white space before it.
    EXPECT_EQ(engine.ReadChar(), ' ');
    EXPECT_EQ(engine.ReadChar(), 'c');
}

TEST_F(TagTokenizerTest, AppendsToWhatTheCallerHolds)
{
    CPreprocessor engine;
    Feed(engine, " b >");
    std::string value = "a";
    std::string raw = "A";
    engine.ReadTagToken(value, raw);
    EXPECT_EQ(value, "ab");
    EXPECT_EQ(raw, "A b");
    // The strings are not cleared in between: the marker replaces "ab" in the value, while the raw
    // text grows from "A b" by " >".
    engine.ReadTagToken(value, raw);
    EXPECT_EQ(value, ">");
    EXPECT_EQ(raw, "A b >");
}

TEST_F(TagTokenizerTest, ReadsNothingAfterFailure)
{
    CPreprocessor engine;
    Feed(engine, "abc>");
    // Reported while the whole input is still unread, so empty strings below show that the read
    // stopped at the error and not for want of text.
    engine.ReportError("stop");
    std::string value;
    std::string raw;
    engine.ReadTagToken(value, raw);
    EXPECT_EQ(value, "");
    EXPECT_EQ(raw, "");
}

TEST_F(TagTokenizerTest, NestedTagsInParametersAreLimited)
{
    std::string page;
    // No level is ever closed, so the error has to come on the way down, while one read of a
    // parameter leads into the next tag.
    for (int i = 0; i < kMaxTagDepth + 5; ++i) page += "<#calc exp=\"";
    CPreprocessor engine;
    Feed(engine, page);
    std::string value;
    std::string raw;
    engine.ReadTagToken(value, raw);
    EXPECT_TRUE(engine.HasFailed());
    // The number is written out here, so this test holds only while the message names 200 levels.
    EXPECT_NE(
        engine.ErrorText().find("Too deep nesting of tags inside tag parameters: more than 200 "
                                "levels"),
        std::string::npos)
        << engine.ErrorText();
}

TEST_F(TagTokenizerTest, NestedTagsUpToTheLimitWork)
{
    // kMaxTagDepth levels of "<#calc exp=" inside quotes: the innermost is evaluated first.
    std::string page;
    // Two levels would give "<#calc exp="<#calc exp=1>">" and a closing ">". A quote inside a
    // nested tag belongs to that tag and does not end the outer quoted token.
    const int levels = kMaxTagDepth;
    for (int i = 0; i < levels; ++i) page += "\"<#calc exp=";
    page += "1";
    for (int i = 0; i < levels; ++i) page += ">\"";
    page += ">";
    CPreprocessor engine;
    Feed(engine, page);
    std::string value;
    std::string raw;
    engine.ReadTagToken(value, raw);
    EXPECT_FALSE(engine.HasFailed()) << engine.ErrorText();
    // Each level evaluates to 1 again, so the value does not depend on the depth. The last ">" of
    // the page is a token of its own and stays unread.
    EXPECT_EQ(value, "1");
}

}  // namespace
