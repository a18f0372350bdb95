/* Replays a fuzz target's seed corpus and a bounded number of deterministic mutations of
 * it, so that every build runs each target for a moment without libFuzzer.
 * Usage: NAME_replay CORPUS_DIR [MUTATIONS] */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [MUTATIONS]\n", argv[0]);
        return 2;
    }
    const long mutations = argc > 2 ? std::atol(argv[2]) : 10000;
    std::vector<std::vector<uint8_t>> seeds;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(argv[1], ec)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (seeds.empty())
        seeds.emplace_back();   // the empty input is always a case
    for (const auto &s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());

    // Mutations: flip, insert, delete and splice bytes, with a fixed seed so a failure
    // repeats on the next run.
    std::mt19937 rng(12345);
    for (long i = 0; i < mutations; ++i) {
        std::vector<uint8_t> buf = seeds[rng() % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 4) {
            case 0:
                if (!buf.empty())
                    buf[rng() % buf.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                buf.insert(buf.begin() + static_cast<long>(buf.empty() ? 0 : rng() % (buf.size() + 1)),
                           static_cast<uint8_t>(rng()));
                break;
            case 2:
                if (!buf.empty())
                    buf.erase(buf.begin() + static_cast<long>(rng() % buf.size()));
                break;
            default: {
                const auto &other = seeds[rng() % seeds.size()];
                if (!other.empty()) {
                    size_t from = rng() % other.size();
                    size_t len = 1 + rng() % (other.size() - from);
                    size_t at = buf.empty() ? 0 : rng() % (buf.size() + 1);
                    buf.insert(buf.begin() + static_cast<long>(at), other.begin() + static_cast<long>(from),
                               other.begin() + static_cast<long>(from + len));
                }
            }
            }
        }
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    std::printf("%zu seeds and %ld mutations replayed\n", seeds.size(), mutations);
    return 0;
}
