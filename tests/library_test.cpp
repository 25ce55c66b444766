// The core library as other programs use it: morventa_convert on streams of
// the caller's, many at once on threads, and the run's hold on an outcome
// once it is decided.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "morventa.h"
#include "run/runs.h"
#include "tool_run.h"

namespace {

struct conversion {
    morventa_outcome outcome;
    std::string listing;
    bytes output;
};

bytes contents_of(std::FILE* stream)
{
    bytes content;
    std::rewind(stream);
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, stream)) > 0;)
        content.append(block, got);
    return content;
}

// The input from memory, the output into a temporary file and the listing
// into a string of its own.
conversion convert_in_memory(bytes input)
{
    std::FILE* in = fmemopen(input.data(), input.size(), "rb");
    std::FILE* out = std::tmpfile();
    char* listing_text = nullptr;
    std::size_t listing_size = 0;
    std::FILE* listing = open_memstream(&listing_text, &listing_size);
    if (!in || !out || !listing)
        return {morventa_input_not_opened, "", ""};
    conversion made{morventa_convert(in, out, listing), "", contents_of(out)};
    std::fclose(listing);
    made.listing.assign(listing_text, listing_size);
    std::free(listing_text);
    std::fclose(in);
    std::fclose(out);
    return made;
}

// Recordings of every kind the walk tells apart: the three tags, chunks
// passed over and copied at many sizes, and inputs refused or not WAVE.
std::vector<bytes> varied_recordings(int count)
{
    const std::uint16_t tags[] = {0x0074, 0x181C, 0x0062};
    std::vector<bytes> recordings;
    for (int i = 0; i < count; ++i) {
        bytes chunks = kd57_fmt(tags[i % 3]) + chunk("LIST", audio(i, i)) + chunk("fact", le32(i)) +
                       chunk("data", audio(1000 + 37 * i, i));
        if (i % 11 == 5)
            chunks += chunk("fmt ", fmt_body(0x0074, 2, 8000, 300));
        recordings.push_back(i % 7 == 3 ? "RIFX" + riff(chunks).substr(4) : riff(chunks));
    }
    return recordings;
}

TEST(library, converts_on_many_threads_at_once_as_one_at_a_time)
{
    const std::vector<bytes> recordings = varied_recordings(200);
    std::vector<conversion> one_at_a_time;
    for (const bytes& recording : recordings)
        one_at_a_time.push_back(convert_in_memory(recording));

    std::vector<conversion> at_once(recordings.size());
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    const std::size_t thread_count = 8;
    for (std::size_t t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < recordings.size(); i += thread_count)
                at_once[i] = convert_in_memory(recordings[i]);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the library printed on its own";

    for (std::size_t i = 0; i < recordings.size(); ++i) {
        EXPECT_EQ(at_once[i].outcome, one_at_a_time[i].outcome) << i;
        EXPECT_EQ(at_once[i].listing, one_at_a_time[i].listing) << i;
        EXPECT_EQ(at_once[i].output, one_at_a_time[i].output) << i;
    }
    // The set holds each kind of outcome, and conversions that are whole.
    EXPECT_EQ(one_at_a_time[0].outcome, morventa_converted);
    EXPECT_EQ(one_at_a_time[0].output, converted(chunk("fact", le32(0)) + chunk("data", audio(1000, 0))));
    EXPECT_EQ(one_at_a_time[3].outcome, morventa_not_wav);
    EXPECT_EQ(one_at_a_time[5].outcome, morventa_unsupported_format);
}

TEST(library, a_null_listing_prints_nothing_and_converts_the_same)
{
    bytes recording = varied_recordings(1)[0];
    std::FILE* in = fmemopen(recording.data(), recording.size(), "rb");
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(in && out);
    testing::internal::CaptureStdout();
    EXPECT_EQ(morventa_convert(in, out, nullptr), morventa_converted);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(contents_of(out), convert_in_memory(recording).output);
    std::fclose(in);
    std::fclose(out);
}

// The size patch needs to seek; a pipe cannot.
TEST(library, an_output_that_cannot_seek_is_unwritable)
{
    bytes recording = riff(kd57_fmt() + chunk("data", audio(100)));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* in = fmemopen(recording.data(), recording.size(), "rb");
    std::FILE* out = fdopen(ends[1], "wb");
    ASSERT_TRUE(in && out);
    EXPECT_EQ(morventa_convert(in, out, nullptr), morventa_output_unwritable);
    std::fclose(in);
    std::fclose(out);
    close(ends[0]);
}

TEST(library, every_outcome_has_its_name_message_and_status)
{
    EXPECT_STREQ(morventa_outcome_name(morventa_converted), "converted");
    EXPECT_STREQ(morventa_outcome_message(morventa_converted), "");
    EXPECT_EQ(morventa_exit_status(morventa_converted), 0);
    EXPECT_STREQ(morventa_outcome_name(morventa_unsupported_format), "unsupported_format");
    EXPECT_STREQ(morventa_outcome_message(morventa_unsupported_format), "\nUnsupported format.");
    EXPECT_EQ(morventa_exit_status(morventa_unsupported_format), 3);
    // A value from outside the enumeration is never a success.
    EXPECT_NE(morventa_exit_status(static_cast<morventa_outcome>(99)), 0);
}

// Once the run has decided its outcome and kept the output, an ending signal
// no longer ends it: the caller sees the run's own status beside the file.
TEST(decided_outcome, holds_an_ending_signal_that_comes_after_it)
{
    scratch_dir dir;
    const bytes chunks = chunk("fact", le32(1)) + chunk("data", audio(500));
    write_file(dir.path("in.wav"), riff(kd57_fmt() + chunks));
    sigset_t signals_before;
    pthread_sigmask(SIG_SETMASK, nullptr, &signals_before);

    output_file output;
    ASSERT_TRUE(open_output(dir.path("out.wav").c_str(), output));
    std::FILE* input = std::fopen(dir.path("in.wav").c_str(), "rb");
    ASSERT_NE(input, nullptr);
    testing::internal::CaptureStdout();
    command_options options;
    conversion_result done = convert_and_close(input, output, single_setting(options));
    int status = end_single_run({"in.wav", "out.wav", nothing_made}, done, options);
    testing::internal::GetCapturedStdout();
    raise(SIGTERM);  // by default it would end this process

    sigset_t pending, terminate;
    sigpending(&pending);
    bool held = sigismember(&pending, SIGTERM) == 1;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    timespec no_wait{};
    if (held)
        sigtimedwait(&terminate, nullptr, &no_wait);
    pthread_sigmask(SIG_SETMASK, &signals_before, nullptr);

    EXPECT_TRUE(held);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(dir.path("out.wav")), converted(chunks));
}

} // namespace
