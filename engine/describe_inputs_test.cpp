// The input stack as a diagnostic value: frame kinds, names and file positions, top first.

#include <gtest/gtest.h>

#include <string>

#include "engine/diagnostic.h"
#include "engine/engine_test_support.h"
#include "engine/preprocessor.h"

namespace {

using enginetest::EngineTest;

// Checks that DescribeInputs turns the engine's live input stack into frames, top first, with
// positions only for files. Dump flattens those frames into one string, so a single comparison
// covers kind, name, position and order.
class DescribeInputsTest : public EngineTest {
protected:
    // Each frame as "kind:name@line:column", top first, separated by " | ".
    std::string Dump(const Diagnostic& diag) const
    {
        // Indexed by the numeric value of InputKind, so the order must follow that enum.
        static const char* const kKinds[] = {"file", "macro", "param", "opening"};
        std::string out;
        for (const InputFrame& frame : diag.m_stack) {
            if (!out.empty()) out += " | ";
            out += std::string(kKinds[static_cast<int>(frame.m_kind)]) + ":" +
                   Relative(frame.m_name) + "@" + std::to_string(frame.m_line) + ":" +
                   std::to_string(frame.m_column);
        }
        return out;
    }
};

TEST_F(DescribeInputsTest, EmptyStack)
{
    CPreprocessor engine;
    engine.Reset();
    const Diagnostic diag = engine.DescribeInputs(Severity::Warning, "w");
    EXPECT_EQ(diag.m_severity, Severity::Warning);
    EXPECT_EQ(diag.m_message, "w");
    EXPECT_FALSE(diag.HasStack());
    EXPECT_EQ(diag.NearestFile(), nullptr);
    EXPECT_TRUE(diag.m_tagStart.m_name.empty());
}

TEST_F(DescribeInputsTest, FramesTopFirst)
{
    CPreprocessor engine;
    Feed(engine, "a\nbc");
    engine.ReadChar();
    engine.ReadChar();
    engine.ReadChar();
    // The later push ends up on top, so the macro comes first in the dump and the file last.
    engine.PushText("v", NodeKind::ParamText, "item");
    engine.PushText("body", NodeKind::MacroText, "m");
    const Diagnostic diag = engine.DescribeInputs(Severity::Error, "e");
    EXPECT_EQ(Dump(diag), "macro:m@0:0 | param:item@0:0 | file:$DIR/feed.htm@2:2");
    ASSERT_NE(diag.NearestFile(), nullptr);
    EXPECT_EQ(diag.NearestFile()->m_line, 2);
}

}  // namespace
