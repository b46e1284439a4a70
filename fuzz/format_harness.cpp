/*
 * The first input byte selects the record type through with_record_type, and the remaining bytes
 * are the text given to format F's reader. Each text is read twice, once plainly and once with its
 * settings boxed in an arena, and both reads must agree. Accepted well-formed UTF-8 then goes
 * through every round trip, and TOML also has its two parsers compared.
 */
#include "format_harness.hpp"

#include <type_traits>

#include "format_traits.hpp"
#include "round_trip.hpp"

namespace fuzz {
namespace {

namespace detail = lbconf::formats::detail;

// The fast TOML parser against the full one on a text from_toml accepted.
template <class R>
void check_toml_parsers(std::string_view text) {
    detail::TomlDoc fast;
    // The full parser only has to handle what the fast one reads into a record, so either refusal
    // ends the comparison.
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
                                           shown(json_of(from_fast)) + "\nfull: " + shown(json_of(from_full)));
}

}  // namespace

template <class F>
void check_format_input(const std::uint8_t* data, std::size_t size) {
    // An empty input has no type byte to choose a record type with.
    if (size == 0) return;
    const std::string_view text = as_text(data + 1, size - 1);
    with_record_type(data[0], [&](auto type) {
        using R = decltype(type);
        auto record = F::template read<R>(text);
        {
            // As the Python readers do: boxed settings in an arena held with the
            // record, destroyed with it (declared first, so freed after it).
            lbconf::text::TextArena arena;
            auto in_arena = [&] {
                const lbconf::records::SettingsArenaScope scope(&arena);
                return F::template read<R>(text);
            }();
            FUZZ_CHECK(in_arena.ok() == record.ok() && (!record.ok() || in_arena.value() == record.value()),
                       std::string(F::name) + " reader gives another record with its settings in an arena");
        }
        if (!record.ok()) {
            FUZZ_CHECK(!record.error().empty(), std::string(F::name) + " reader refused without a message");
            return;
        }
        if (!valid_utf8(text)) return;
        check_round_trips(record.value());
        // if constexpr keeps the TOML-only detail calls from being instantiated for JSON and YAML.
        if constexpr (std::is_same_v<F, Toml>) check_toml_parsers<R>(text);
    });
}

template void check_format_input<Json>(const std::uint8_t*, std::size_t);
template void check_format_input<Yaml>(const std::uint8_t*, std::size_t);
template void check_format_input<Toml>(const std::uint8_t*, std::size_t);

}  // namespace fuzz
