// The round trips of round_trip.hpp, instantiated once for every record type.
#include "round_trip.hpp"

#include "format_traits.hpp"

namespace fuzz {
namespace {

// `record` written in format F and read back: the reader accepts the writer's text,
// writing again gives the same text, and the record read back has the JSON text of
// the original (`json`), so no value is lost or changed on the way.
template <class F, class R>
void check_round_trip(const R& record, const std::string& json) {
    const std::string out = F::write(record);
    auto back = F::template read<R>(out);
    FUZZ_CHECK(back.ok(), std::string(F::name) + " writer's text refused by its reader: " + back.error() +
                              "\ntext: " + shown(out) + "\nrecord (JSON): " + shown(json));
    const std::string again = F::write(back.value());
    FUZZ_CHECK(again == out, std::string(F::name) + " text changed on a round trip\nfirst:  " + shown(out) +
                                 "\nsecond: " + shown(again));
    const std::string json_back = Json::write(back.value());
    FUZZ_CHECK(json_back == json, std::string(F::name) + " round trip changed the record\nbefore: " + shown(json) +
                                      "\nafter:  " + shown(json_back) + "\n" + std::string(F::name) +
                                      ": " + shown(out));
}

}  // namespace

template <class R>
void check_round_trips(const R& record) {
    const std::string json = Json::write(record);
    check_round_trip<Json>(record, json);
    check_round_trip<Yaml>(record, json);
    check_round_trip<Toml>(record, json);
}

template <class R>
std::string json_of(const R& record) {
    return Json::write(record);
}

// Every record type of RecordTypes.
#define FUZZ_RECORD_TYPE(R)                              \
    template void check_round_trips<R>(const R&); \
    template std::string json_of<R>(const R&);
FUZZ_RECORD_TYPE(lbconf::records::LTM)
FUZZ_RECORD_TYPE(lbconf::records::Partition)
FUZZ_RECORD_TYPE(lbconf::records::PoolMember)
FUZZ_RECORD_TYPE(lbconf::records::MemberFqdn)
FUZZ_RECORD_TYPE(lbconf::records::Pool)
FUZZ_RECORD_TYPE(lbconf::records::Virtual)
FUZZ_RECORD_TYPE(lbconf::records::Snat)
FUZZ_RECORD_TYPE(lbconf::records::SnatPool)
FUZZ_RECORD_TYPE(lbconf::records::Profile)
#undef FUZZ_RECORD_TYPE

}  // namespace fuzz
