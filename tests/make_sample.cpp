// Writes the sample recording to the path given, for the repository's
// samples/ folder.

#include <cstdio>

#include "sample_recording.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: make_sample OUTPUT\n", stderr);
        return 2;
    }
    bytes sample = sample_recording();
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(sample.data(), 1, sample.size(), file) != sample.size() || std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
