// The TOML reader of every record type on arbitrary text (see format_harness.hpp).
// TOML has two parsers: a fast one for the forms the writer and most hand-written
// documents use, and the full one (toml++) for everything else and for messages.
// Whatever the fast parser accepts, the full one must accept too and read into the
// same record.
#include "format_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace detail = lbconf::formats::detail;
    fuzz::check_format_input<fuzz::Toml>(data, size, [](std::string_view text, const auto& record) {
        using R = std::decay_t<decltype(record)>;
        detail::TomlDoc fast;
        if (!detail::parse_fast(text, fast)) return;
        detail::TomlReader fast_reader(fast);
        R from_fast{};
        if (!detail::read_record(fast_reader, 0, from_fast)) return;
        detail::TomlDoc full;
        std::string message;
        FUZZ_CHECK(detail::parse_full(text, full, message),
                   "the full parser refuses what the fast one reads: " + message);
        detail::TomlReader full_reader(full);
        R from_full{};
        FUZZ_CHECK(detail::read_record(full_reader, 0, from_full),
                   "the full parser's document does not read: " + std::move(full_reader).take_message());
        FUZZ_CHECK(from_fast == from_full, "the two TOML parsers read different records\nfast: " +
                                               fuzz::shown(fuzz::Json::write(from_fast)) +
                                               "\nfull: " + fuzz::shown(fuzz::Json::write(from_full)));
    });
    return 0;
}
