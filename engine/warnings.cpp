// Warnings: what a page does that almost never is what its author meant, reported where the
// author can fix it while the run carries on (or, with m_fatalWarnings, ends as an error).

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/input_stack.h"
#include "engine/preprocessor.h"
#include "expr/expression.h"
#include "services/names.h"

namespace {

// Elements of HTML as pages use them, current and obsolete, sorted. A macro named like one of them
// takes over every such tag of the page. Sorted, in lower case, for the binary search below.
// clang-format off
constexpr std::string_view g_htmlElements[] = {
    "a", "abbr", "acronym", "address", "applet", "area", "article", "aside", "audio", "b", "base",
    "basefont", "bdi", "bdo", "big", "blink", "blockquote", "body", "br", "button", "canvas",
    "caption", "center", "cite", "code", "col", "colgroup", "data", "datalist", "dd", "del",
    "details", "dfn", "dialog", "dir", "div", "dl", "dt", "em", "embed", "fieldset", "figcaption",
    "figure", "font", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6",
    "head", "header", "hgroup", "hr", "html", "i", "iframe", "img", "input", "ins", "kbd", "label",
    "legend", "li", "link", "main", "map", "mark", "marquee", "menu", "meta", "meter", "nav",
    "nobr", "noframes", "noscript", "object", "ol", "optgroup", "option", "output", "p", "param",
    "picture", "pre", "progress", "q", "rp", "rt", "ruby", "s", "samp", "script", "search",
    "section", "select", "slot", "small", "source", "span", "strike", "strong", "style", "sub",
    "summary", "sup", "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead",
    "time", "title", "tr", "track", "tt", "u", "ul", "var", "video", "wbr",
};
// clang-format on

static_assert(std::is_sorted(std::begin(g_htmlElements), std::end(g_htmlElements)));

// Evaluated at compile time to size the buffer in IsHtmlElementName. The longest entries now are
// "blockquote" and "figcaption", so the result is 10; a longer element added to the table enlarges
// the buffer by itself.
constexpr std::size_t LongestElementName()
{
    std::size_t longest = 0;
    for (const std::string_view element : g_htmlElements) {
        longest = std::max(longest, element.size());
    }
    return longest;
}

// NamesEqual with one of the elements. No byte outside ASCII folds to an ASCII letter or digit,
// so the folded name is looked for as it stands.
bool IsHtmlElementName(std::string_view name)
{
    constexpr std::size_t kLongest = LongestElementName();
    // This length test must come before the copy: it keeps the loop below within the fixed buffer.
    // A name of 11 bytes cannot match, so it is refused without a search.
    if (name.empty() || name.size() > kLongest) return false;
    char folded[kLongest];
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The cast to unsigned char keeps bytes from 0x80 up from reaching FoldCase as negative
        // numbers where char is signed.
        folded[i] = static_cast<char>(FoldCase(static_cast<unsigned char>(name[i])));
    }
    // The folded bytes have no terminating zero, so the view carries the length. The search relies
    // on the order that the static_assert checks.
    return std::binary_search(std::begin(g_htmlElements), std::end(g_htmlElements),
                              std::string_view(folded, name.size()));
}

// Why the evaluator gave up, from its error code.
const char* ExprErrorReason(int code)
{
    switch (code) {
        case ErrUnknownOperator:
            return "an unknown operator follows an operand";
        case ErrMissingOperand:
            return "an operand is missing";
        case ErrBadPrefix:
            return "an operator stands where an operand is expected";
        case ErrUnexpectedToken:
            return "a bracket or an operator stands where an operand is expected";
        case ErrOperatorExpected:
            return "an operator is expected after an operand";
        case ErrBadHexLiteral:
            return "a hexadecimal number is malformed";
        case ErrMissingAfterSign:
            return "nothing follows a sign";
        case ErrTooDeep:
            return "brackets and functions are nested too deeply";
        // Codes without a text of their own end here. ErrNone would too, so WarnCalc rules it out
        // before asking for a reason.
        default:
            return "the expression is malformed";
    }
}

// Empty text counts as blank, since all_of holds for an empty range. Without the cast, a signed
// char from 0x80 up would be negative and pass for a control character.
bool IsBlank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

// The place and text of a warning, to report each once.
std::string PlaceKey(const std::vector<InputFrame>& frames, const std::string& message)
{
    std::string key;
    for (const InputFrame& frame : frames) {
        if (frame.m_kind != InputKind::File) continue;
        key = frame.m_name + ":" + std::to_string(frame.m_line) + ":" +
              std::to_string(frame.m_column);
        break;
    }
    return key + "\n" + message;
}

}  // namespace

// Lists the inputs from the top down, with the nearest file's position replaced by the start of
// the innermost open tag, so that a warning points at the tag and not at where reading has got to.
void CPreprocessor::TagFramesInto(std::vector<InputFrame>& frames) const
{
    // TagFrames, written over what `frames` held so that its strings keep their room: every
    // conditional block records where it opened.
    const TagStart* tag = nullptr;
    // A tag start without a file name gives no place to report, so it is treated as if no tag were
    // open.
    if (m_openTags > 0 && !m_tagStarts[m_openTags - 1].m_at.m_name.empty()) {
        tag = &m_tagStarts[m_openTags - 1];
    }
    const CMacroNode* file = m_inputs;
    while (file != nullptr && file->m_kind != NodeKind::SourceFile) file = file->Next();
    // The tag's file is not the nearest one on the stack, or no file is open at all. The current
    // stack then says nothing about the tag, and its own start becomes the single frame.
    if (tag != nullptr && (file == nullptr || file->m_name != tag->m_at.m_name)) {
        frames.resize(1);
        frames[0] = tag->m_at;
        return;
    }
    std::size_t count = 0;
    for (const CMacroNode* node = m_inputs; node != nullptr; node = node->Next()) {
        // The vector grows only when the stack is deeper than what it already holds; other frames
        // are assigned over, which lets their strings reuse their storage.
        if (count == frames.size()) frames.emplace_back();
        InputFrame& frame = frames[count++];
        if (node == file && tag != nullptr) {
            frame = tag->m_at;
            continue;
        }
        DescribeInput(*node, frame);
    }
    // Cuts off frames left from an earlier, deeper stack.
    frames.resize(count);
}

std::vector<InputFrame> CPreprocessor::TagFrames() const
{
    Diagnostic diag = DescribeInputs(Severity::Warning, std::string());
    if (diag.m_tagStart.m_name.empty()) return std::move(diag.m_stack);
    for (InputFrame& frame : diag.m_stack) {
        if (frame.m_kind != InputKind::File) continue;
        if (frame.m_name != diag.m_tagStart.m_name) break;  // the tag began in a file now closed
        frame = diag.m_tagStart;
        return std::move(diag.m_stack);
    }
    return {diag.m_tagStart};
}

void CPreprocessor::Warn(std::vector<InputFrame> frames, std::string message)
{
    // Once the run has failed, nothing more is reported, nor is the place recorded.
    if (m_failed) return;
    // The insert both tests and records the place. It must run before message and frames are moved
    // from, because the key is built from them.
    if (!m_warningPlaces.insert(PlaceKey(frames, message)).second) return;
    Diagnostic diag;
    diag.m_severity = m_fatalWarnings ? Severity::Error : Severity::Warning;
    diag.m_message = std::move(message);
    diag.m_stack = std::move(frames);
    if (m_fatalWarnings) {
        ReportDiagnostic(std::move(diag));  // at the warning's place, not where reading stands
        return;
    }
    m_warnings.push_back(std::move(diag));
}

// Caches the result of TagFramesInto, so that several requests at one place share one vector. The
// cache holds while the input generation, the kind and position of the top input and the innermost
// tag's start are all unchanged.
CPreprocessor::FrameList CPreprocessor::SharedTagFrames()
{
    // Below the top input nothing moves while it is read, and a text input has no position.
    const CMacroNode* top = m_inputs;
    const bool topIsFile = top != nullptr && top->m_kind == NodeKind::SourceFile;
    const std::int64_t topLine = topIsFile ? top->m_line : 0;
    const std::int64_t topPos = topIsFile ? top->m_pos : 0;
    const NodeKind topKind = top != nullptr ? top->m_kind : NodeKind::UserMacro;
    const InputFrame* tagStart = m_openTags > 0 ? &m_tagStarts[m_openTags - 1].m_at : nullptr;
    const InputFrame noTag;
    // A default frame stands for "no open tag", so the comparison and the copy below need no
    // separate case for it.
    if (tagStart == nullptr) tagStart = &noTag;
    FramesTaken& taken = m_framesTaken;
    const bool same = taken.m_frames != nullptr && taken.m_generation == m_inputGeneration &&
                      taken.m_topKind == topKind && taken.m_topLine == topLine &&
                      taken.m_topPos == topPos && taken.m_tagStart.m_line == tagStart->m_line &&
                      taken.m_tagStart.m_column == tagStart->m_column &&
                      taken.m_tagStart.m_name == tagStart->m_name;
    if (!same) {
        taken.m_generation = m_inputGeneration;
        taken.m_topKind = topKind;
        taken.m_topLine = topLine;
        taken.m_topPos = topPos;
        taken.m_tagStart = *tagStart;
        // The storage is written over when no block holds on to these frames any more.
        if (taken.m_frames == nullptr || taken.m_frames.use_count() > 1) {
            // Another holder still reads the old vector, so a new one is made; writing over it
            // would change the place that holder remembers.
            taken.m_frames = std::make_shared<std::vector<InputFrame>>();
        }
        TagFramesInto(*taken.m_frames);
        // Built with an empty message, this key ends in the newline. WarnAtTag appends its text
        // and gets exactly the key Warn would store.
        taken.m_place = PlaceKey(*taken.m_frames, std::string());
    }
    return taken.m_frames;
}

// Returns a description of the input stack that many places can share. Positions in the top file
// are left out of the test for reuse, because TakeTagPlace stores them in the place and FramesOf
// puts them back.
const CPreprocessor::StackView& CPreprocessor::CurrentStackView()
{
    const CMacroNode* top = m_inputs;
    const NodeKind topKind = top != nullptr ? top->m_kind : NodeKind::UserMacro;
    StackView* view = m_stackView;
    if (view != nullptr && view->m_generation == m_inputGeneration && view->m_topKind == topKind) {
        return *view;
    }
    // A view no open block refers to any more is written over, its strings keeping their room.
    const std::uint64_t mark = ++m_viewMarks;
    // Views in use are stamped with a fresh number. Raising the counter makes all older stamps
    // stale at once, so no pass is needed to clear them.
    const auto keep = [mark](const TagPlace& place) {
        if (place.m_view != nullptr) place.m_view->m_mark = mark;
    };
    // Only the places of constructs still open protect their views. A place kept from a closed
    // block may point to a view since overwritten, so it must not be read again. A new kind of
    // place that holds a view has to be marked here too.
    if (m_inDefine) keep(m_definePlace);
    if (m_commentDepth > 0) keep(m_commentPlace);
    for (int level = 1; level <= m_condDepth; ++level) {
        keep(m_condOpened[level]);
        keep(m_condBranch[level]);
    }
    view = nullptr;
    for (const std::unique_ptr<StackView>& kept : m_stackViews) {
        if (kept->m_mark != mark) {
            view = kept.get();
            break;
        }
    }
    // Each view is allocated on its own, so the pointers held in places stay valid when this
    // vector grows.
    if (view == nullptr) view = m_stackViews.emplace_back(std::make_unique<StackView>()).get();
    view->m_generation = m_inputGeneration;
    view->m_topKind = topKind;
    std::size_t count = 0;
    view->m_nearestFile = std::size_t(-1);
    for (const CMacroNode* node = m_inputs; node != nullptr; node = node->Next()) {
        if (count == view->m_frames.size()) view->m_frames.emplace_back();
        // The first file from the top is recorded and later ones are passed over. Its serial lets
        // TakeTagPlace recognise the tag's file without comparing names.
        if (node->m_kind == NodeKind::SourceFile && view->m_nearestFile == std::size_t(-1)) {
            view->m_nearestFile = count;
            view->m_nearestSerial = node->m_serial;
        }
        DescribeInput(*node, view->m_frames[count++]);
    }
    view->m_frames.resize(count);
    // With no file on the stack the index becomes the number of frames, so the bounds test in
    // TakeTagPlace fails.
    if (view->m_nearestFile == std::size_t(-1)) view->m_nearestFile = count;
    m_stackView = view;
    return *view;
}

// Records a place cheaply: a pointer to the shared view plus a few numbers, with no copy of the
// frames. FramesOf turns it into full frames if a warning is needed.
void CPreprocessor::TakeTagPlace(TagPlace& place)
{
    // TagFrames in facts: the input stack, the top file's position and the innermost tag's '<'.
    const TagStart* tag = nullptr;
    if (m_openTags > 0 && !m_tagStarts[m_openTags - 1].m_at.m_name.empty()) {
        tag = &m_tagStarts[m_openTags - 1];
    }
    const StackView& view = CurrentStackView();
    if (tag != nullptr) {
        // A matching serial settles it without a string comparison. Otherwise an equal file name
        // is enough, the same test TagFramesInto uses.
        const bool inNearest = view.m_nearestFile < view.m_frames.size() &&
                               (tag->m_source == view.m_nearestSerial ||
                                view.m_frames[view.m_nearestFile].m_name == tag->m_at.m_name);
        if (!inNearest) {
            // The tag began in a file closed since: its '<' is the whole place.
            place.m_view = nullptr;
            place.m_frames = std::make_shared<const std::vector<InputFrame>>(1, tag->m_at);
            return;
        }
        place.m_tagLine = tag->m_at.m_line;
        place.m_tagColumn = tag->m_at.m_column;
    }
    // Places are reused from block to block, so frames left from an earlier use are released here.
    if (place.m_frames != nullptr) place.m_frames.reset();
    place.m_view = &view;
    place.m_atTag = tag != nullptr;
    const CMacroNode* top = m_inputs;
    // For any other top input the old numbers may remain: FramesOf reads them only when the view's
    // top is a file.
    if (top != nullptr && top->m_kind == NodeKind::SourceFile) {
        place.m_topLine = top->m_line;
        place.m_topColumn = top->m_pos;
    }
}

std::vector<InputFrame> CPreprocessor::FramesOf(const TagPlace& place) const
{
    if (place.m_view == nullptr) {
        return place.m_frames != nullptr ? *place.m_frames : std::vector<InputFrame>();
    }
    const StackView& view = *place.m_view;
    // A copy, because the positions are about to be changed and other places may share the view.
    std::vector<InputFrame> frames = view.m_frames;
    if (!frames.empty() && view.m_topKind == NodeKind::SourceFile) {
        frames[0].m_line = place.m_topLine;
        frames[0].m_column = place.m_topColumn;
    }
    // This comes after the top position is restored: when the nearest file is also the top input,
    // both write to the same frame, and the tag's start has to win. The index is valid, since
    // m_atTag is set only after TakeTagPlace has found the file in the view.
    if (place.m_atTag) {
        InputFrame& file = frames[view.m_nearestFile];
        file.m_line = place.m_tagLine;
        file.m_column = place.m_tagColumn;
    }
    return frames;
}

void CPreprocessor::WarnAtTag(std::string message)
{
    if (m_failed) return;
    // A warning met again at its place (a tag in a macro used over and over) costs no walk over
    // the whole input stack.
    const FrameList frames = SharedTagFrames();
    // Must match the form PlaceKey produces; if the two differed, repeats would no longer be
    // caught here.
    if (m_warningPlaces.count(m_framesTaken.m_place + message) != 0) return;
    // Warn takes its frames by value, so the cached vector is copied and stays intact for the next
    // caller.
    Warn(*frames, std::move(message));
}

void CPreprocessor::WarnOpenDefinition(std::vector<InputFrame> frames)
{
    Warn(std::move(frames), "unterminated #define of '" + m_defineName +
                                "': the input ends before its </#define>, and everything after "
                                "this tag is lost");
}

void CPreprocessor::WarnAtEnd()
{
    if (m_inDefine) WarnOpenDefinition(FramesOf(m_definePlace));
    // Levels count from 1, outermost block first. Blocks opened at the same place, as by a macro
    // that expands within itself, give equal keys, and Warn reports them once.
    for (int level = 1; level <= m_condDepth; ++level) {
        Warn(FramesOf(m_condOpened[level]),
             "unterminated conditional block: the page ends inside the "
             "block this tag opens, before its #endif");
    }
    if (m_commentDepth > 0) {
        Warn(FramesOf(m_commentPlace),
             "unterminated comment: the page ends inside the comment that "
             "begins here");
    }
}

void CPreprocessor::WarnUnknownEncoding(const std::string& name, const char* param)
{
    // A name that selects another encoding was recognised, so only those ending up as Windows-1251
    // need a closer look.
    if (name.empty() || EncodingFromName(name, m_utf8) != TextEncoding::Win1251) return;
    // These names ask for Windows-1251 outright. Any other name that arrives here got it as a
    // fallback, which the author should hear about.
    if (NamesEqual(name, "win") || NamesEqual(name, "cp1251") || NamesEqual(name, "windows-1251")) {
        return;
    }
    WarnAtTag("unknown code page '" + name + "' for " + param +
              (m_utf8 ? ": Windows-1251 is used (the names known are dos, koi, mac, iso, utf-8, "
                        "windows-1251, cp1251, cp866, ibm866, koi8-r, x-mac-cyrillic, "
                        "maccyrillic and iso-8859-5)"
                      : ": Windows-1251 is used (the names known are dos, koi, mac and iso)"));
}

void CPreprocessor::WarnCalc(const std::string& text, double value)
{
    // A long expression is named by its beginning.
    constexpr std::size_t kShown = 60;
    // Text of 60 bytes is shown whole; 61 bytes become the first 60 and three dots.
    const std::string expression = text.size() <= kShown ? text : text.substr(0, kShown) + "...";
    // The error belongs to the evaluator's latest run, so this method has to be called before
    // another expression is evaluated.
    const int error = LastExprError();
    // An error takes precedence: the value is examined only when evaluation succeeded.
    if (error != ErrNone) {
        const char* reason =
            IsBlank(expression) ? "the expression is empty" : ExprErrorReason(error);
        WarnAtTag("#calc: the expression '" + expression + "' cannot be evaluated (" + reason +
                  "): 0 is written");
    } else if (std::isinf(value)) {
        WarnAtTag("#calc: the result of '" + expression + "' is infinite");
    } else if (std::isnan(value)) {
        WarnAtTag("#calc: the result of '" + expression + "' is not a number");
    }
}

void CPreprocessor::WarnAtDefinition(const std::string& name)
{
    // The test ignores case, so a macro named TABLE is reported as well, and the message keeps the
    // author's spelling.
    if (!IsHtmlElementName(name)) return;
    WarnAtTag("#define of '" + name + "', the name of an HTML element: every <" + name +
              "> tag after it becomes this macro");
}

void CPreprocessor::WarnUnknownTag(const std::string& name)
{
    // The index where '#' is expected: 1 for a closing tag such as "/#if", 0 for "#if". Both
    // comparisons also accept an empty name or a lone "/", since a start position equal to the
    // length is allowed; such names return silently.
    const std::size_t hash = name.compare(0, 1, "/") == 0 ? 1 : 0;
    if (name.compare(hash, 1, "#") != 0) return;
    WarnAtTag("unknown directive '" + name +
              "': no directive or macro has this name, so the tag is written as text");
}

void CPreprocessor::NoteBranchText()
{
    const int level = m_leakLevel;
    // Cleared once the level is copied, so the same leak is not noted again for later text of the
    // branch.
    m_leakLevel = 0;
    // Points at the tag that began the current branch if one was recorded, otherwise at the tag
    // that opened the block.
    Warn(FramesOf(m_condBranch[level].IsSet() ? m_condBranch[level] : m_condOpened[level]),
         "this branch writes text although an enclosing conditional block "
         "is skipped: only the innermost block decides");
}
