#pragma once

// One call of morventa_convert_report in this process: the input from a
// temporary file or through a pipe, the output into a temporary file, the
// listing into memory, and everything the call left behind.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <thread>

#include "morventa.h"
#include "wave_bytes.h"

struct library_run {
    morventa_outcome outcome = morventa_input_not_opened;
    std::unique_ptr<morventa_report> report;  // null when the call was made without one
    bytes listing;
    bytes output;                        // the output file's whole contents
    long long output_position = -1;      // where the call left the output stream
};

enum class input_kind { file, pipe };

inline bytes stream_contents(std::FILE* stream)
{
    bytes content;
    std::rewind(stream);
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, stream)) > 0;)
        content.append(block, got);
    return content;
}

// `file_size`, if not 0, makes the input file that long with a hole after
// `input`.
inline library_run run_library(const bytes& input, input_kind kind, bool with_report = true,
                               std::uint64_t file_size = 0)
{
    library_run made;
    std::FILE* in = nullptr;
    std::thread writer;
    if (kind == input_kind::file) {
        in = std::tmpfile();
        if (!in || std::fwrite(input.data(), 1, input.size(), in) != input.size() || std::fflush(in) != 0 ||
            (file_size && ftruncate(fileno(in), static_cast<off_t>(file_size)) != 0))
            return made;
        std::rewind(in);
    } else {
        int ends[2];
        if (pipe(ends) != 0)
            return made;
        in = fdopen(ends[0], "rb");
        // SIGPIPE is blocked on the writer alone: a call that stops reading
        // early makes its write fail, and the signal dies with the thread.
        writer = std::thread([&input, end = ends[1]] {
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            for (std::size_t done = 0; done < input.size();) {
                ssize_t wrote = write(end, input.data() + done, input.size() - done);
                if (wrote <= 0)
                    break;
                done += static_cast<std::size_t>(wrote);
            }
            close(end);
        });
    }
    std::FILE* out = std::tmpfile();
    char* listing_text = nullptr;
    std::size_t listing_size = 0;
    std::FILE* listing = open_memstream(&listing_text, &listing_size);
    if (with_report)
        made.report.reset(new morventa_report);
    if (in && out && listing) {
        made.outcome = morventa_convert_report(in, out, listing, made.report.get());
        made.output_position = static_cast<long long>(ftello(out));
        made.output = stream_contents(out);
    }
    // A pipe's writer ends once the reading end is closed, read to the end or not.
    if (in)
        std::fclose(in);
    if (writer.joinable())
        writer.join();
    if (out)
        std::fclose(out);
    if (listing) {
        std::fclose(listing);
        made.listing.assign(listing_text, listing_size);
        std::free(listing_text);
    }
    return made;
}

inline void PrintTo(input_kind kind, std::ostream* out)
{
    *out << (kind == input_kind::file ? "file" : "pipe");
}
