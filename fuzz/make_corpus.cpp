// Writes the fuzzer's seed corpus into the folder given: valid recordings
// under each accepted tag and near-valid ones (odd sizes, truncations, huge
// sizes, refused formats).

#include <cstdio>
#include <string>

#include "wave_bytes.h"

namespace {

bool write_seed(const std::string& folder, const std::string& name, const bytes& content)
{
    std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
    bool written = file && std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return file && std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: make_corpus FOLDER\n", stderr);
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
        {"signature-only", riff("")},
        {"not-wave", "RIFF" + le32(4) + "AVI " + data},
    };
    for (const auto& seed : seeds) {
        if (!write_seed(folder, seed.name, seed.content)) {
            std::perror(seed.name);
            return 1;
        }
    }
    return 0;
}
