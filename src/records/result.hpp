// A value or the text of why there is none: how conversions that the caller's input
// can defeat report failure without exceptions.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace lbconf::records {

struct Failed {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Failed failure) : v_(std::move(failure)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const std::string& error() const { return std::get<1>(v_).message; }

private:
    std::variant<T, Failed> v_;
};

}  // namespace lbconf::records
