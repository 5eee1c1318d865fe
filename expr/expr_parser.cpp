// Operand parser and precedence-climbing operator parser behind EvaluateExpression. Every level
// of recursion counts toward kMaxExprDepth, so no text can exhaust the stack.
#include "expr/expression.h"

#include <cstring>

#include "expr/expr_lexer.h"
#include "expr/expr_symbols.h"

namespace {

// A parse position; null means "end": the text has ended or an error occurred (g_exprError).
using Pos = const char*;

bool IsNamed(const ExprSymbol& symbol, const char* name)
{
    return std::strcmp(symbol.name, name) == 0;
}

// False, with ErrTooDeep recorded, when a level at `depth` would nest too deeply.
bool EnterLevel(int depth)
{
    if (depth <= kMaxExprDepth) return true;
    g_exprError = ErrTooDeep;
    return false;
}

Pos ParseOperatorChain(Pos pos, double minPrec, double& value, bool& closed, double* stopReport,
                       int depth);

// Reads one operand with its sign or function prefixes into `value`:
// operand := [+ | -] (constant | function operand | open bracket chain(0))
Pos ParseOperand(Pos pos, double& value, int depth)
{
    if (!EnterLevel(depth)) return nullptr;
    const ExprSymbol* symbol = nullptr;
    pos = ReadExprToken(pos, &symbol);
    if (pos == nullptr || symbol == nullptr) {
        g_exprError = ErrMissingOperand;
        return nullptr;
    }
    bool negate = false;
    if (symbol->kind == ExprSymbolKind::BinaryOperator) {
        if (IsNamed(*symbol, "-")) {
            negate = true;
        } else if (!IsNamed(*symbol, "+")) {
            g_exprError = ErrBadPrefix;
            return nullptr;
        }
        pos = ReadExprToken(pos, &symbol);
        if (pos == nullptr || symbol == nullptr) {
            g_exprError = ErrMissingAfterSign;
            return nullptr;
        }
    }
    switch (symbol->kind) {
        case ExprSymbolKind::Constant:
            value = negate ? -symbol->value : symbol->value;
            return pos;
        case ExprSymbolKind::UnaryFunction: {
            const ExprUnaryFunc func = symbol->func.unary;
            const Pos after = ParseOperand(pos, value, depth + 1);
            if (g_exprError == ErrNone) value = func(value);
            if (negate) value = -value;
            return after;
        }
        case ExprSymbolKind::OpenBracket: {
            bool innerClosed = false;
            const Pos after = ParseOperatorChain(pos, 0, value, innerClosed, nullptr, depth + 1);
            if (negate) value = -value;
            return after;
        }
        case ExprSymbolKind::CloseBracket:
        case ExprSymbolKind::BinaryOperator:
            break;
    }
    g_exprError = ErrUnexpectedToken;
    return nullptr;
}

// Reads an operand and the binary operators after it whose precedence is above `minPrec`.
// `closed` is shared by every level of one bracketed sub-expression; `stopReport`, when given,
// receives the precedence of the operator at which this level stopped.
Pos ParseOperatorChain(Pos pos, double minPrec, double& value, bool& closed, double* stopReport,
                       int depth)
{
    if (!EnterLevel(depth)) return nullptr;
    Pos p0 = ParseOperand(pos, value, depth);
    if (p0 == nullptr) return nullptr;
    const ExprSymbol* symbol = nullptr;
    Pos next = ReadExprToken(p0, &symbol);
    // chain(m) := operand { op chain(prec op), while prec op > m } [close bracket]
    while (next != nullptr) {
        if (symbol == nullptr) {
            g_exprError = ErrUnknownOperator;
            return nullptr;
        }
        if (symbol->kind == ExprSymbolKind::CloseBracket) {
            closed = true;
            return next;
        }
        if (symbol->kind != ExprSymbolKind::BinaryOperator) {
            g_exprError = ErrOperatorExpected;
            return nullptr;
        }
        const double prec = symbol->value;
        if (prec <= minPrec) {
            if (stopReport != nullptr) *stopReport = prec;
            return p0;
        }
        const ExprBinaryFunc func = symbol->func.binary;
        double right = 0.0;
        double innerStop = 0.0;
        const Pos after = ParseOperatorChain(next, prec, right, closed, &innerStop, depth + 1);
        if (g_exprError != ErrNone) return nullptr;
        value = func(value, right);
        if (after == nullptr || closed) return after;
        p0 = after;  // just after the inner level's last operand, before the operator it stopped at
        if (innerStop <= minPrec) {
            if (stopReport != nullptr) *stopReport = innerStop;
            return p0;
        }
        next = ReadExprToken(p0, &symbol);
    }
    return nullptr;
}

}  // namespace

double EvaluateExpression(const char* text)
{
    if (text == nullptr) return 0.0;
    g_exprError = ErrNone;
    double result = 0.0;
    bool closed = false;
    ParseOperatorChain(text, 0, result, closed, nullptr, 0);
    return g_exprError != ErrNone ? 0.0 : result;
}

int LastExprError() { return g_exprError; }
