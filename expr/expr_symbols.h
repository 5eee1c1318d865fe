// Vocabulary of the expression language: the symbol kinds, the 45-entry symbol table with the
// operation of every entry, and the evaluator's per-thread records (error code, number symbol).
#ifndef VELLUMIX_EXPR_EXPR_SYMBOLS_H
#define VELLUMIX_EXPR_EXPR_SYMBOLS_H

#include <cstddef>
#include <cstdint>

// ORDER ExprSymbolKind: fixed codes.
enum class ExprSymbolKind : std::int32_t {
    Constant = 0,        // a named constant, or a number token (g_numberSymbol)
    OpenBracket = 1,     // opens a bracketed sub-expression
    CloseBracket = 2,    // closes the innermost bracketed sub-expression
    BinaryOperator = 3,  // between two operands; "+" and "-" also serve as signs
    UnaryFunction = 4,   // applies to the one operand that follows it
};

using ExprBinaryFunc = double (*)(double left, double right);
using ExprUnaryFunc = double (*)(double x);

// The operation of an entry: `binary` for a BinaryOperator, `unary` for a UnaryFunction; both
// null for the other kinds. Converts implicitly so that a table row names just the function.
struct ExprFunc {
    constexpr ExprFunc() = default;
    constexpr ExprFunc(ExprBinaryFunc f) : binary(f) {}
    constexpr ExprFunc(ExprUnaryFunc f) : unary(f) {}

    ExprBinaryFunc binary = nullptr;
    ExprUnaryFunc unary = nullptr;
};

struct ExprSymbol {
    const char* name;  // constant text, never freed; empty for g_numberSymbol
    ExprSymbolKind kind;
    double value;  // Constant: its value; BinaryOperator: precedence 1 to 4; else 0
    ExprFunc func;
};

constexpr std::size_t kExprSymbolCount = 45;

// ORDER ExprSymbolKind (the kinds of the rows); the names are unique, compared without case.
extern const ExprSymbol g_exprSymbols[kExprSymbolCount];

// The record every number token yields; each number token overwrites its value, so a reader takes
// the value before it reads the next token. Takes no part in name lookups.
// Both per-thread records are constinit: a reader in another file then reaches them directly,
// without the weak per-thread initialiser check (which some linker relaxations get wrong).
extern constinit thread_local ExprSymbol g_numberSymbol;

// The error code (ExprError) of the evaluation running on this thread; 0 when none.
extern constinit thread_local int g_exprError;

// The integer form of `x` used by the bitwise operators: truncated toward zero; NaN, infinities and
// values outside the signed 64-bit range become INT64_MIN.
std::int64_t ToExprInteger(double x);

#endif  // VELLUMIX_EXPR_EXPR_SYMBOLS_H
