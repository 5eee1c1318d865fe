// Fuzz target for the expression evaluator: any bytes, NUL-terminated, must evaluate without a
// crash or undefined behaviour, with a known error code and 0.0 whenever there is an error.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "expr/expression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);  // adds the NUL
    const double value = EvaluateExpression(text.c_str());
    switch (LastExprError()) {
        case ErrNone:
            break;
        case ErrUnknownOperator:
        case ErrMissingOperand:
        case ErrBadPrefix:
        case ErrUnexpectedToken:
        case ErrOperatorExpected:
        case ErrBadHexLiteral:
        case ErrMissingAfterSign:
        case ErrTooDeep:
            if (value != 0.0 || std::signbit(value)) std::abort();
            break;
        default:
            std::abort();
    }
    return 0;
}
