// Writes the fuzzer's seed corpus into the folder given: valid recordings
// under each accepted tag and near-valid ones (odd sizes, truncations, huge
// sizes, unfinished recordings, refused formats).
//
//   make_corpus FOLDER [COUNT SEED]
//
// With COUNT and SEED it also writes COUNT inputs drawn from that seed, the
// same on every run: mixes of chunks, short and odd sizes, sizes near 2^31
// and 2^32, bodies cut short, unfinished recordings, stray bytes at the end,
// broken signatures.

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "wave_bytes.h"

namespace {

bool write_seed(const std::string& folder, const std::string& name, const bytes& content)
{
    std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
    bool written = file && std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return file && std::fclose(file) == 0 && written;
}

// Declared sizes at the edges of signed and unsigned 32-bit arithmetic.
const std::uint32_t edge_sizes[] = {0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0x80000001,
                                    0xFFFFFFF0, 0xFFFFFFFE, 0xFFFFFFFF};

struct draw {
    std::mt19937 random;
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }
};

bytes drawn_fmt(draw& d)
{
    const std::uint16_t tags[] = {0x0074, 0x181C, 0x0062, 0x0001, 0x0075};
    std::uint16_t tag = tags[d.chance(80) ? d.below(3) : 3 + d.below(2)];
    std::uint16_t channels = d.chance(90) ? 1 : static_cast<std::uint16_t>(d.below(3));
    std::uint32_t rate = d.chance(90) ? 8000 : 8000 + 65536 * d.below(3);
    std::uint32_t byte_rate = d.chance(90) ? 300 : 300 + d.below(2) * 65536;
    bytes body = fmt_body(tag, channels, rate, byte_rate, le16(2) + le16(0x0140));
    // Often short or odd, so that the record reaches into what follows.
    std::uint32_t size = d.chance(60) ? static_cast<std::uint32_t>(body.size()) : d.below(23);
    return raw_chunk("fmt ", size, body.substr(0, size) + bytes(size & 1, '\0'));
}

// A short "fmt " chunk whose KD57 record the next chunk's header completes:
// the record read takes that header and, near the end, meets the end.
bytes fmt_completed_by_next_header(draw& d)
{
    const std::uint16_t tags[] = {0x0074, 0x181C, 0x0062};
    bytes head = le16(tags[d.below(3)]) + le16(1);
    bool rate_inside = d.chance(50);
    bytes next_id = rate_inside ? le32(300) : le32(8000);
    bytes fmt = rate_inside ? chunk("fmt ", head + le32(8000)) : chunk("fmt ", head);
    return fmt + raw_chunk(next_id.c_str(), d.below(400), audio(d.below(8), d.below(100)));
}

bytes drawn_chunk(draw& d)
{
    const char* ids[] = {"fact", "data", "LIST", "junk", "DATA", "facx", "fmtx", "\x01\0\xFF\n"};
    switch (d.below(7)) {
    case 0:
        return drawn_fmt(d);
    case 6:
        return fmt_completed_by_next_header(d);
    case 1: {  // a chunk declaring an edge size, followed by a few bytes
        return raw_chunk(ids[d.below(4)], edge_sizes[d.below(7)], audio(d.below(40), d.below(100)));
    }
    case 2: {  // a copied chunk cut short, or a passed-over one that lies
        std::uint32_t there = d.below(2000);
        return raw_chunk(ids[d.below(3)], there + 1 + d.below(5000), audio(there, d.below(100)));
    }
    default: {
        std::uint32_t size = d.chance(50) ? d.below(16) : d.below(3000);
        return chunk(ids[d.below(8)], audio(size, d.below(100)));
    }
    }
}

bytes drawn_input(draw& d)
{
    bytes chunks;
    for (std::uint32_t count = d.below(7); count > 0; --count)
        chunks += drawn_chunk(d);
    bytes input = riff(chunks);
    if (d.chance(10)) {
        // A recorder that stopped before it wrote the sizes: the RIFF size
        // ends at an empty "data" chunk's header, or anywhere before it.
        input = riff(chunks + raw_chunk("data", 0, "")) + audio(d.below(3000), d.below(100));
        if (d.chance(30))
            input.replace(4, 4, le32(d.below(static_cast<std::uint32_t>(input.size()))));
    }
    if (d.chance(5))
        input[d.below(12)] ^= static_cast<char>(1 + d.below(255));  // a broken signature
    if (d.chance(15))
        input += audio(1 + d.below(7), d.below(100));  // stray bytes at the end
    if (d.chance(15))
        input.resize(d.below(static_cast<std::uint32_t>(input.size()) + 1));  // cut anywhere
    return input;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::fputs("usage: make_corpus FOLDER [COUNT SEED]\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const bytes fact = chunk("fact", le32(8000));
    const bytes data = chunk("data", audio(1500));
    const bytes list = chunk("LIST", "INFOISFT" + le32(5) + "seed" + bytes(1, '\0'));
    const bytes typical = riff(kd57_fmt() + fact + list + data);
    const struct {
        const char* name;
        bytes content;
    } seeds[] = {
        {"typical", typical},
        {"tag-181c", riff(kd57_fmt(0x181C) + fact + data)},
        {"tag-0062", riff(kd57_fmt(0x0062) + list + data + fact)},
        {"fmt-14", riff(chunk("fmt ", fmt_body(0x74, 1, 8000, 300).substr(0, 14)) + data)},
        {"fmt-16", riff(chunk("fmt ", fmt_body(0x74, 1, 8000, 300).substr(0, 16)) + fact + data)},
        {"fmt-34", riff(chunk("fmt ", fmt_body(0x74, 1, 8000, 300, le16(16) + audio(16, 4))) + data)},
        {"fmt-refused", riff(chunk("fmt ", fmt_body(0x0001, 2, 44100, 176400)) + data)},
        {"fmt-after-data", riff(data + kd57_fmt(0x181C))},
        {"odd-sizes", riff(kd57_fmt() + raw_chunk("data", 5, "abcde" + bytes(1, '\0')) + chunk("LIST", audio(25)) + fact)},
        {"truncated-data", typical.substr(0, typical.size() - 700)},
        {"truncated-header", typical.substr(0, typical.size() - 1500 - 5)},
        {"truncated-fmt", riff("").substr(0, 12) + raw_chunk("fmt ", 18, le16(0x74) + le16(1))},
        {"huge-skip", riff(kd57_fmt() + raw_chunk("LIST", 0xFFFFFFFF, data))},
        {"huge-data", riff(kd57_fmt() + raw_chunk("data", 0xFFFFFFF0, audio(300)))},
        {"unfinished", riff(kd57_fmt() + fact + raw_chunk("data", 0, "")) + audio(2500)},
        {"unfinished-riff-0", "RIFF" + le32(0) + "WAVE" + kd57_fmt() + raw_chunk("data", 0, audio(1025))},
        {"unfinished-stray", riff(kd57_fmt() + raw_chunk("data", 0, "")) + audio(7)},
        {"streaming", riff(kd57_fmt() + fact + raw_chunk("data", 0xFFFFFFFF, "")) + audio(1801)},
        {"signature-only", riff("")},
        {"not-wave", "RIFF" + le32(4) + "AVI " + data},
    };
    for (const auto& seed : seeds) {
        if (!write_seed(folder, seed.name, seed.content)) {
            std::perror(seed.name);
            return 1;
        }
    }
    if (argc == 4) {
        draw d{std::mt19937(static_cast<std::mt19937::result_type>(std::strtoul(argv[3], nullptr, 10)))};
        for (unsigned long i = 0, count = std::strtoul(argv[2], nullptr, 10); i < count; ++i) {
            std::string name = "drawn-" + std::to_string(i);
            if (!write_seed(folder, name, drawn_input(d))) {
                std::perror(name.c_str());
                return 1;
            }
        }
    }
    return 0;
}
