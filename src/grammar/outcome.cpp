/*
 * Turns grammar outcomes into the text users see, and reads unsigned 16-bit numbers. failure_text
 * builds one message per non-Ok status, naming error codes through code_name and escaping the
 * offending input with the text library. u16_failure_reason explains a value u16_text refused, by
 * checking the same optional '+' and digit rules in turn.
 */
#include "grammar/outcome.hpp"

#include "text/unicode.hpp"

namespace lbconf::grammar {

std::string_view code_name(ErrorCode code) noexcept {
    switch (code) {
        case ErrorCode::Tag: return "Tag";
        case ErrorCode::IsNot: return "IsNot";
        case ErrorCode::IsA: return "IsA";
        case ErrorCode::MultiSpace: return "MultiSpace";
        case ErrorCode::Many0: return "Many0";
        case ErrorCode::Many1: return "Many1";
        case ErrorCode::SeparatedList: return "SeparatedList";
        case ErrorCode::Digit: return "Digit";
    }
    // Reached only for a value outside the listed enumerators, which is shown as Tag.
    return "Tag";
}

std::string failure_text(Status status, const ParseError& error, std::size_t needed,
                         std::string_view invalid_value, std::string_view invalid_reason) {
    std::string out;
    switch (status) {
        case Status::Ok:
            break;
        case Status::Error:
        case Status::Failure:
            // Room for the input and the fixed wording; escaping may still grow the string.
            out.reserve(error.input.size() + 64);
            out += status == Status::Error ? "Parsing Error: " : "Parsing Failure: ";
            out += "Error { input: \"";
            text::escape_debug(out, error.input);
            out += "\", code: ";
            out += code_name(error.code);
            out += " }";
            break;
        case Status::Incomplete:
            // A count of 0 means the missing amount is unknown.
            if (needed == 0) {
                out = "Parsing requires more data";
            } else {
                out = "Parsing requires ";
                out += std::to_string(needed);
                out += " bytes/chars";
            }
            break;
        case Status::Invalid:
            out = "invalid default-route-domain value ";
            out += text::quoted_debug(invalid_value);
            out += ": ";
            out += invalid_reason;
            break;
    }
    return out;
}

std::optional<std::uint16_t> u16_text(std::string_view value) noexcept {
    // A '+' is dropped before conversion, so "+80" is read as "80".
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    const int n = text::ascii_u16(value);
    // A negative result from text::ascii_u16 is taken as refusal.
    if (n < 0) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

std::string_view u16_failure_reason(std::string_view value) noexcept {
    if (value.empty()) return "cannot parse integer from empty string";
    if (value.front() == '+') value.remove_prefix(1);
    // A lone "+" counts as a bad digit, not as empty.
    if (value.empty()) return "invalid digit found in string";
    for (char c : value)
        if (c < '0' || c > '9') return "invalid digit found in string";
    // Every byte is a digit here, so only the range can have failed, as with "70000".
    return "number too large to fit in target type";
}

}  // namespace lbconf::grammar
