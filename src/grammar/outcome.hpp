// How every grammar step ends: success with the remaining text and a value, or Error,
// Failure, Incomplete or Invalid; the error codes and the texts failures show.
//
// Inside the grammars a step's result travels as a `detail::Step`, an outcome without
// its value; a grammar's public function turns it into an `Outcome<T>`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lbconf::grammar {

enum class ErrorCode : std::uint8_t { Tag, IsNot, IsA, MultiSpace, Many0, Many1, SeparatedList, Digit };

// The name messages show for a code ("Tag", "IsNot", ...).
std::string_view code_name(ErrorCode code) noexcept;

struct ParseError {
    std::string_view input;  // the remaining text where the failing primitive was applied
    ErrorCode code = ErrorCode::Tag;
};

// Invalid: the text holds a value the grammar must refuse outright (a route domain that
// is no 16-bit number); it ends the whole parse rather than letting an alternative run.
enum class Status : std::uint8_t { Ok, Error, Failure, Incomplete, Invalid };

template <class T>
struct [[nodiscard]] Outcome {
    Status status = Status::Ok;
    std::string_view rest;   // Ok: the text after the match
    T value{};               // Ok: the parsed value
    ParseError error;        // Error, Failure
    std::size_t needed = 0;  // Incomplete: further bytes needed, 0 when unknown
    std::string_view invalid_value;   // Invalid: the offending text
    std::string_view invalid_reason;  // Invalid: why it was refused
    bool ok() const noexcept { return status == Status::Ok; }
};

// The text a failed outcome shows the user; empty for Ok.
std::string failure_text(Status status, const ParseError& error, std::size_t needed,
                         std::string_view invalid_value, std::string_view invalid_reason);

template <class T>
std::string failure_text(const Outcome<T>& outcome) {
    return failure_text(outcome.status, outcome.error, outcome.needed, outcome.invalid_value,
                        outcome.invalid_reason);
}

// An optional leading '+', then one or more ASCII digits, at most 65535.
std::optional<std::uint16_t> u16_text(std::string_view value) noexcept;

// Why u16_text refuses `value`, in the words of the integer conversion.
std::string_view u16_failure_reason(std::string_view value) noexcept;

namespace detail {

using Cursor = const char*;

// One step's result.  `at` is the remaining text on success and the error input on
// Error/Failure; every view ends where the whole input ends, so a pointer is enough.
// Kept to 16 bytes so that it travels in registers between the many small steps.
struct [[nodiscard]] Step {
    Cursor at = nullptr;
    std::uint32_t needed = 0;  // Incomplete: the byte count of a keyword cut short
    Status status = Status::Ok;
    ErrorCode code = ErrorCode::Tag;
    constexpr bool ok() const noexcept { return status == Status::Ok; }
};

constexpr Step ok_at(Cursor p) noexcept { return {p, 0, Status::Ok, ErrorCode::Tag}; }
constexpr Step error_at(Cursor p, ErrorCode code) noexcept { return {p, 0, Status::Error, code}; }
constexpr Step incomplete_at(Cursor p, std::size_t needed) noexcept {
    return {p, static_cast<std::uint32_t>(needed), Status::Incomplete, ErrorCode::Tag};
}

// Fills the status fields of a public outcome from a step's result.
template <class T>
Outcome<T> outcome_of(const Step& r, Cursor end, T value = T{}) {
    Outcome<T> out;
    out.status = r.status;
    switch (r.status) {
        case Status::Ok:
            out.rest = std::string_view(r.at, static_cast<std::size_t>(end - r.at));
            out.value = std::move(value);
            break;
        case Status::Error:
        case Status::Failure:
            out.error = {std::string_view(r.at, static_cast<std::size_t>(end - r.at)), r.code};
            break;
        case Status::Incomplete:
            out.needed = r.needed;
            break;
        case Status::Invalid:
            break;
    }
    return out;
}

inline std::string_view slice(Cursor from, Cursor to) noexcept {
    return std::string_view(from, static_cast<std::size_t>(to - from));
}

}  // namespace detail
}  // namespace lbconf::grammar
