// Expression evaluator for #calc: numbers in several notations, pi, four levels of binary
// operators, prefix functions and brackets. The one entry point is EvaluateExpression.
#ifndef VELLUMIX_EXPR_EXPRESSION_H
#define VELLUMIX_EXPR_EXPRESSION_H

// ORDER ExprError: fixed codes, also read by tests.
enum ExprError : int {
    ErrNone = 0,
    ErrUnknownOperator = 10,
    ErrMissingOperand = 20,
    ErrBadPrefix = 30,
    ErrUnexpectedToken = 40,
    ErrOperatorExpected = 50,
    ErrBadHexLiteral = 70,
    ErrMissingAfterSign = 80,
    ErrTooDeep = 90,  // nesting of brackets, prefixes and levels beyond kMaxExprDepth
};

// How deep brackets, function prefixes and precedence levels may nest in one expression.
constexpr int kMaxExprDepth = 200;

// The value of the NUL-terminated expression `text`; 0.0 when it has an error (see
// LastExprError). A null `text` gives 0.0 and leaves the error code as it was.
double EvaluateExpression(const char* text);

// The error code of the last evaluation on the calling thread; 0 when it had none.
int LastExprError();

#endif  // VELLUMIX_EXPR_EXPRESSION_H
