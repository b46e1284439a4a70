// Writes the format harnesses' seeds: each configuration file given is read, and some
// of its records of every type are written as JSON, YAML and TOML into
// OUT/fuzz_json, OUT/fuzz_yaml and OUT/fuzz_toml and as binary state bodies (the state
// without its header) into OUT/fuzz_binary, each seed's first byte the record type's
// index (see RecordTypes).
//   seed_formats OUT CONFIG...
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "format_traits.hpp"
#include "formats/binary.hpp"
#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
namespace records = lbconf::records;

constexpr std::size_t kPerList = 3;  // records taken from each list

class Seeds {
public:
    explicit Seeds(const fs::path& out) : out_(out) {
        for (const char* h : {"fuzz_json", "fuzz_yaml", "fuzz_toml", "fuzz_binary"})
            fs::create_directories(out_ / h);
    }

    template <class R>
    void add(const R& record) {
        put("fuzz_json", fuzz::index_of<R>, fuzz::Json::write(record));
        put("fuzz_yaml", fuzz::index_of<R>, fuzz::Yaml::write(record));
        put("fuzz_toml", fuzz::index_of<R>, fuzz::Toml::write(record));
        put("fuzz_binary", fuzz::index_of<R>,
            lbconf::formats::to_state(record).substr(lbconf::formats::kStateHeaderSize));
    }

    std::size_t written = 0;

private:
    void put(const char* harness, std::size_t type, const std::string& text) {
        std::string data(1, static_cast<char>(type));
        data += text;
        // Named by content, so that equal seeds land once.
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
        std::ostringstream name;
        name << "format-" << type << "-" << std::hex << h;
        const fs::path file = out_ / harness / name.str();
        if (fs::exists(file)) return;
        std::ofstream(file, std::ios::binary) << data;
        ++written;
    }

    fs::path out_;
};

template <class T>
auto first(const records::List<T>& list) {
    return records::List<T>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), kPerList)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: seed_formats OUT CONFIG...\n";
        return 2;
    }
    Seeds seeds(argv[1]);
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto ltm = records::read_configuration(text.str());
        if (!in || !ltm.ok()) {
            std::cerr << "seed_formats: cannot read " << argv[i] << "\n";
            return 1;
        }
        const records::LTM& l = ltm.value();
        seeds.add(l);
        for (const auto& p : first(l.partitions)) seeds.add(p);
        for (const auto& s : first(l.snat_pools)) seeds.add(s);
        for (const auto& p : first(l.pools)) {
            seeds.add(p);
            for (const auto& m : first(p.members)) {
                seeds.add(m);
                seeds.add(m.settings.get().fqdn);
            }
        }
        for (const auto& v : first(l.virtual_servers)) {
            seeds.add(v);
            seeds.add(v.snat);
            for (const auto& p : first(v.profiles)) seeds.add(p);
        }
    }
    std::cout << "seed_formats: " << seeds.written << " seeds\n";
    return 0;
}
