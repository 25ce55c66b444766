// Failures that no well-formed file brings about, injected into the run:
// streams over cookies that fail where a table row says, driven through the
// run from the moment both files are open.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "run_seams.h"
#include "tool_run.h"
#include "wave/conversion.h"

namespace {

// An input that serves `content` but fails with EIO when a read reaches a
// byte in [fail_from, fail_to), as a failing disk would: always, or only the
// first time. Like a device, it may refuse a seek past its end (EINVAL).
struct faulty_input {
    bytes content;
    std::size_t fail_from = SIZE_MAX;
    std::size_t fail_to = SIZE_MAX;
    bool fails_once = false;
    bool refuses_seek_past_end = false;
    std::size_t position = 0;
    bool failed = false;
};

ssize_t faulty_read(void* cookie, char* buffer, std::size_t size)
{
    auto& input = *static_cast<faulty_input*>(cookie);
    bool failing = !(input.fails_once && input.failed);
    if (failing && input.position >= input.fail_from && input.position < input.fail_to) {
        input.failed = true;
        errno = EIO;
        return -1;
    }
    std::size_t end = input.content.size();
    if (failing && input.position < input.fail_from)
        end = std::min(end, input.fail_from);
    std::size_t count = std::min(size, end - std::min(end, input.position));
    std::memcpy(buffer, input.content.data() + input.position, count);
    input.position += count;
    return static_cast<ssize_t>(count);
}

int faulty_input_seek(void* cookie, off64_t* offset, int whence)
{
    auto& input = *static_cast<faulty_input*>(cookie);
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(input.position)
                                                               : static_cast<off64_t>(input.content.size());
    if (base + *offset < 0)
        return -1;
    if (input.refuses_seek_past_end && base + *offset > static_cast<off64_t>(input.content.size())) {
        errno = EINVAL;
        return -1;
    }
    input.position = static_cast<std::size_t>(base + *offset);
    *offset = base + *offset;
    return 0;
}

// An output that accepts `quota` bytes in all, seeks included, and then
// fails every write, as a full disk or quota would; its close may fail on
// its own. The run may be told that `written_before` bytes stand before it,
// so that it claims a length that no test writes.
struct faulty_output {
    std::uint64_t quota = UINT64_MAX;
    bool close_fails = false;
    std::uint64_t written_before = 0;
    std::uint64_t accepted = 0;
    std::uint64_t position = 0;
};

ssize_t faulty_write(void* cookie, const char*, std::size_t size)
{
    auto& output = *static_cast<faulty_output*>(cookie);
    if (output.accepted + size > output.quota) {
        errno = ENOSPC;
        return 0;
    }
    output.accepted += size;
    output.position += size;
    return static_cast<ssize_t>(size);
}

int faulty_output_seek(void* cookie, off64_t* offset, int whence)
{
    auto& output = *static_cast<faulty_output*>(cookie);
    std::int64_t target = *offset + (whence == SEEK_CUR ? static_cast<std::int64_t>(output.position) : 0);
    if (whence == SEEK_END || target < 0)
        return -1;
    output.position = static_cast<std::uint64_t>(target);
    *offset = target;
    return 0;
}

int faulty_close(void* cookie)
{
    return static_cast<faulty_output*>(cookie)->close_fails ? -1 : 0;
}

std::FILE* faulty_input_stream(faulty_input& input, bool seekable)
{
    cookie_io_functions_t calls{faulty_read, nullptr, seekable ? faulty_input_seek : nullptr, nullptr};
    return fopencookie(&input, "rb", calls);
}

std::FILE* faulty_output_stream(faulty_output& output)
{
    cookie_io_functions_t calls{nullptr, faulty_write, faulty_output_seek, faulty_close};
    return fopencookie(&output, "wb", calls);
}

// Runs the conversion on the two streams and checks the status, all of the
// console, and that the output is kept only on success. The run opens a
// file at the output path, which stands for the output it writes: a new
// one, or, `over_earlier`, the one beside an earlier conversion there. A
// failed run must discard it and leave the earlier conversion as it was.
const bytes earlier_conversion = converted(chunk("data", "earlier"));

void expect_run(std::FILE* input, std::FILE* output, int status, const bytes& console, bool over_earlier)
{
    ASSERT_TRUE(input && output);
    scratch_dir dir;
    const std::string output_path = dir.path("out.wav");
    if (over_earlier)
        write_file(output_path, earlier_conversion);
    output_file opened;
    ASSERT_TRUE(open_output(output_path.c_str(), opened));
    write_output_through(opened, output);
    sigset_t signals_before;
    pthread_sigmask(SIG_SETMASK, nullptr, &signals_before);
    testing::internal::CaptureStdout();
    command_options options;
    conversion_result done = convert_and_close(input, opened, setting_for(options, run_kind::single));
    int run_status = end_single_run({"in.wav", output_path.c_str(), nothing_made}, done, options);
    std::string run_console = testing::internal::GetCapturedStdout();
    pthread_sigmask(SIG_SETMASK, &signals_before, nullptr);  // the run holds the ending signals

    EXPECT_EQ(run_status, status);
    EXPECT_EQ(run_console, console);
    if (status == 0 || !over_earlier) {
        // Kept, it is the file the run made: the test's stream took the bytes.
        EXPECT_EQ(file_exists(output_path), status == 0);
        if (status == 0) {
            EXPECT_EQ(read_file(output_path), "");
        }
    } else {
        EXPECT_EQ(read_file(output_path), earlier_conversion);
    }
    EXPECT_FALSE(file_exists(output_path + ".morventa-part"));
}

// The library's bound on the output's length, on an output that claims
// `written_before` bytes no test writes: the listing, then the refusal.
void expect_too_large(std::FILE* input, std::FILE* output, std::uint64_t written_before, const bytes& console)
{
    ASSERT_TRUE(input && output);
    std::uint64_t length = written_before;
    testing::internal::CaptureStdout();
    morventa_outcome outcome = convert_counted(input, output, stdout, length);
    std::string run_console = testing::internal::GetCapturedStdout();
    std::fclose(input);
    std::fclose(output);
    EXPECT_EQ(outcome, morventa_too_large);
    EXPECT_EQ(run_console + morventa_outcome_message(morventa_too_large) + "\n", console);
}

const bytes fmt_lines = "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\n";
const bytes cannot_read = "Can't read input file.\n";
const bytes cannot_write = "Can't write output file.\n";

// Big enough that no read-ahead of the input's buffer reaches across it.
const bytes list = chunk("LIST", audio(256 * 1024, 5));
const bytes fact = chunk("fact", le32(9000));
const bytes data = chunk("data", audio(9000, 6));
const bytes recording = riff(kd57_fmt() + fact + list + data);
const std::size_t fmt_at = 12, fact_at = fmt_at + 28, list_at = fact_at + fact.size(),
                  data_at = list_at + list.size();

// Ends in a chunk that declares more than the input holds, as the last
// chunk of a recording on a memory card read raw may.
const bytes recording_on_a_device = recording + raw_chunk("LIST", 100000, "");

struct read_fault {
    const char* name;
    std::size_t fail_from, fail_to;
    bool seekable;
    bool fails_once;
    int status;
    bytes console;
    const bytes* input = &recording;
    bool refuses_seek_past_end = false;
};

const bytes up_to_data = fmt_lines + "fact: 4 bytes\nLIST: 262144 bytes\ndata: 9000 bytes\n";

// A recorder stopped before it wrote the sizes: its audio is the body of the
// empty "data" chunk, so a read error there is no end of it.
const bytes unfinished = riff(kd57_fmt() + fact + raw_chunk("data", 0, "")) + audio(9000, 6);
const bytes unfinished_odd = riff(kd57_fmt() + fact + raw_chunk("data", 0, "")) + audio(9001, 6);
const bytes unfinished_1024 = riff(kd57_fmt() + fact + raw_chunk("data", 0, "")) + audio(1024, 6);
const std::size_t unfinished_body_at = 12 + 28 + fact.size() + 8;
const bytes up_to_unfinished = fmt_lines + "fact: 4 bytes\ndata: 0 bytes\n";

// A "fmt " chunk longer than its record: the walk passes over the rest.
const bytes long_fmt = riff(chunk("fmt ", kd57_fmt().substr(8) + bytes(20, '\0')) + fact + list + data);

const read_fault read_faults[] = {
    {"after_the_signature", fmt_at, SIZE_MAX, true, false, 1, cannot_read},
    {"inside_a_chunk_header", fmt_at + 5, SIZE_MAX, true, false, 1, cannot_read},
    {"inside_the_fmt_record", fmt_at + 8 + 7, SIZE_MAX, true, false, 1, "fmt : 20 bytes\n" + cannot_read},
    {"inside_a_fact_body", fact_at + 10, SIZE_MAX, true, false, 1, fmt_lines + "fact: 4 bytes\n" + cannot_read},
    {"inside_a_data_body", data_at + 3000, SIZE_MAX, true, false, 1, up_to_data + cannot_read},
    // A run that read on after the error would succeed.
    {"once_inside_a_data_body", data_at + 3000, SIZE_MAX, true, true, 1, up_to_data + cannot_read},
    // A pipe passes over a chunk by reading it, so the error shows there.
    {"inside_a_chunk_passed_over_on_a_pipe", list_at + 100000, data_at, false, false, 1,
     fmt_lines + "fact: 4 bytes\nLIST: 262144 bytes\n" + cannot_read},
    // A file is sought over: no byte of the passed-over chunk is read.
    {"inside_a_chunk_passed_over_in_a_file", list_at + 100000, data_at, true, false, 0, up_to_data},
    // A device refuses to seek past its end: the rest is read instead, and
    // the run ends as it does on the same bytes in a file.
    {"none_where_a_device_refuses_a_seek_past_its_end", SIZE_MAX, SIZE_MAX, true, false, 0,
     up_to_data + "LIST: 100000 bytes\n", &recording_on_a_device, true},
    {"where_an_unfinished_body_begins", unfinished_body_at, SIZE_MAX, true, false, 1, up_to_unfinished + cannot_read,
     &unfinished},
    {"inside_an_unfinished_body", unfinished_body_at + 3000, SIZE_MAX, true, false, 1, up_to_unfinished + cannot_read,
     &unfinished},
    {"inside_an_unfinished_body_on_a_pipe", unfinished_body_at + 3000, SIZE_MAX, false, false, 1,
     up_to_unfinished + cannot_read, &unfinished},
    // A pipe reads the "fmt " bytes past the 18 of the record to pass them.
    {"past_the_fmt_record_on_a_pipe", fmt_at + 8 + 18, SIZE_MAX, false, false, 1, "fmt : 20 bytes\n" + cannot_read},
    // Once, while passing over the rest of a long "fmt " chunk: a run that
    // went on from there would read the chunk's last bytes as a header.
    {"once_past_the_record_of_a_long_fmt_chunk_on_a_pipe", fmt_at + 8 + 30, SIZE_MAX, false, true, 1,
     "fmt : 40 bytes\n" + cannot_read, &long_fmt},
};

void PrintTo(const read_fault& c, std::ostream* out)
{
    *out << c.name;
}

class input_fault : public testing::TestWithParam<read_fault> {};

TEST_P(input_fault, fails_the_run_and_leaves_no_output)
{
    const read_fault& c = GetParam();
    for (bool over_earlier : {false, true}) {
        faulty_input source{*c.input, c.fail_from, c.fail_to, c.fails_once, c.refuses_seek_past_end};
        faulty_output sink;
        expect_run(faulty_input_stream(source, c.seekable), faulty_output_stream(sink), c.status, c.console,
                   over_earlier);
    }
}

INSTANTIATE_TEST_SUITE_P(faults, input_fault, testing::ValuesIn(read_faults),
                         [](const testing::TestParamInfo<read_fault>& info) { return info.param.name; });

struct write_fault {
    const char* name;
    bytes input;
    faulty_output output;
    int status;
    bytes console;
    bool input_seekable = true;
    std::uint64_t most_written = UINT64_MAX;  // bytes the output may take before the run ends
    bool buffered = false;                    // the stream's own buffer, the default one, left in place
};

const bytes short_data = chunk("data", audio(3000, 7));
const bytes short_recording = riff(kd57_fmt() + fact + short_data + chunk("LIST", "INFO"));
const bytes all_lines = fmt_lines + "fact: 4 bytes\ndata: 3000 bytes\nLIST: 4 bytes\n";
const std::uint64_t short_output_size = 54 + fact.size() + short_data.size();
const std::uint64_t four_gib = std::uint64_t{1} << 32;

faulty_output with_quota(std::uint64_t quota)
{
    faulty_output output;
    output.quota = quota;
    return output;
}

faulty_output closing_fails()
{
    faulty_output output;
    output.close_fails = true;
    return output;
}

faulty_output written_after(std::uint64_t written_before)
{
    faulty_output output;
    output.written_before = written_before;
    return output;
}

// The output is unbuffered, so each write meets the fault where it stands:
// a failure that went unseen would let the walk go on and list more chunks.
const write_fault write_faults[] = {
    {"in_the_header_template", short_recording, with_quota(20), 2, cannot_write},
    {"in_a_copied_chunk_header", short_recording, with_quota(54 + 4), 2, fmt_lines + "fact: 4 bytes\n" + cannot_write},
    {"in_a_copied_body", short_recording, with_quota(54 + 12 + 8 + 1500), 2,
     fmt_lines + "fact: 4 bytes\ndata: 3000 bytes\n" + cannot_write},
    {"in_the_size_patch", short_recording, with_quota(short_output_size), 2, all_lines + cannot_write},
    {"at_the_close", short_recording, closing_fails(), 2, all_lines + cannot_write},
    // A refusal stays the outcome, with its message alone.
    {"at_the_close_of_a_refused_run", "RIFF" + le32(4) + "AVI " + fact, closing_fails(), 3, "Not a WAV file.\n"},
    // From 4 GiB + 8 bytes on, the RIFF size cannot hold the length less 8.
    {"too_long_for_the_riff_size", short_recording, written_after(four_gib + 8 - short_output_size), 3,
     all_lines + "Output file too large for a WAV file.\n"},
    // A cut-short chunk's size is patched before the RIFF size, and checked.
    {"in_a_chunk_size_patch", riff(kd57_fmt() + fact + raw_chunk("data", 5000, audio(3000, 7))),
     with_quota(short_output_size), 2,
     fmt_lines + "fact: 4 bytes\ndata: 5000 bytes\n Cut short at 3000 bytes.\n" + cannot_write},
    // An unfinished body that would pass 4 GiB: a file tells its length, so
    // none of the body is written; from a pipe the copy stops within a piece
    // of passing.
    {"unfinished_too_long_in_a_file", unfinished, written_after(four_gib + 8 - (54 + 12 + 8 + 9000)), 3,
     up_to_unfinished + "Output file too large for a WAV file.\n", true, 54 + 12 + 8},
    {"unfinished_too_long_on_a_pipe", unfinished, written_after(four_gib + 8 - (54 + 12 + 8 + 3000)), 3,
     up_to_unfinished + "Output file too large for a WAV file.\n", false, 54 + 12 + 8 + 4096},
    // The pad byte that a cut-short odd body gets is a write like any other.
    {"at_the_pad_byte_of_a_cut_short_body", riff(kd57_fmt() + fact + raw_chunk("data", 5000, audio(3001, 7))),
     with_quota(54 + 12 + 8 + 3001), 2, fmt_lines + "fact: 4 bytes\ndata: 5000 bytes\n" + cannot_write},
    // An odd body whose pad byte alone would pass 4 GiB is refused as early.
    {"unfinished_too_long_by_its_pad_byte", unfinished_odd, written_after(four_gib + 7 - (54 + 12 + 8 + 9001)), 3,
     up_to_unfinished + "Output file too large for a WAV file.\n", true, 54 + 12 + 8},
    // A body that is one piece of the copy, 1024 bytes, and no byte more: the
    // file's length after that piece is none, and still a length, so the
    // body is refused before any of it is written.
    {"unfinished_too_long_in_one_piece", unfinished_1024, written_after(four_gib + 8 - (54 + 12 + 8 + 1024)), 3,
     up_to_unfinished + "Output file too large for a WAV file.\n", true, 54 + 12 + 8},
    // A refused input's header template still sits in a buffered stream: the
    // failed flush of it leaves the refusal the outcome.
    {"in_the_flush_of_a_refused_run", "RIFF" + le32(4) + "AVI " + fact, with_quota(0), 3, "Not a WAV file.\n", true,
     UINT64_MAX, true},
};

void PrintTo(const write_fault& c, std::ostream* out)
{
    *out << c.name;
}

class output_fault : public testing::TestWithParam<write_fault> {};

TEST_P(output_fault, fails_the_run_and_leaves_no_output)
{
    const write_fault& c = GetParam();
    for (bool over_earlier : {false, true}) {
        faulty_input source{c.input};
        faulty_output sink = c.output;
        std::FILE* output = faulty_output_stream(sink);
        ASSERT_NE(output, nullptr);
        if (!c.buffered)
            std::setvbuf(output, nullptr, _IONBF, 0);
        if (sink.written_before)
            expect_too_large(faulty_input_stream(source, c.input_seekable), output, sink.written_before, c.console);
        else
            expect_run(faulty_input_stream(source, c.input_seekable), output, c.status, c.console, over_earlier);
        EXPECT_LE(sink.accepted, c.most_written);
        if (sink.written_before)
            break;  // the library's bound alone: no file at stake
    }
}

INSTANTIATE_TEST_SUITE_P(faults, output_fault, testing::ValuesIn(write_faults),
                         [](const testing::TestParamInfo<write_fault>& info) { return info.param.name; });

// The run holds its output back in memory (wave/output_stream.h): whatever
// the room, from a file or a pipe, the same bytes as the library's own call,
// and a write that fails anywhere below the output's length is a failed
// conversion, whether the output fitted the room or went out in blocks.
TEST(fault_injection, an_output_held_back_is_the_same_bytes_and_fails_the_same)
{
    const bytes cut_short_odd = riff(kd57_fmt() + fact + raw_chunk("data", 5000, audio(3001, 7)));
    for (const bytes* input : {&short_recording, &unfinished, &unfinished_odd, &cut_short_odd}) {
        for (bool seekable : {true, false}) {
            faulty_input reference_source{*input};
            std::FILE* reference = std::tmpfile();
            ASSERT_NE(reference, nullptr);
            ASSERT_EQ(morventa_convert_report(faulty_input_stream(reference_source, seekable), reference, nullptr,
                                              nullptr),
                      morventa_converted);
            const std::size_t length = static_cast<std::size_t>(std::ftell(reference));
            std::rewind(reference);
            bytes expected(length, '\0');
            ASSERT_EQ(std::fread(&expected[0], 1, length, reference), length);
            std::fclose(reference);
            std::vector<unsigned char> held(length + 1);
            for (std::size_t room : {std::size_t{1}, std::size_t{54}, std::size_t{100}, length - 1, length, length + 1}) {
                faulty_input source{*input};
                std::FILE* output = std::tmpfile();
                ASSERT_NE(output, nullptr);
                std::setvbuf(output, nullptr, _IONBF, 0);
                std::FILE* from = faulty_input_stream(source, seekable);
                EXPECT_EQ(convert_held_back(from, output, nullptr, nullptr, held.data(), room), morventa_converted);
                std::fclose(from);
                bytes written(length + 1, '\0');
                std::rewind(output);
                written.resize(std::fread(&written[0], 1, written.size(), output));
                std::fclose(output);
                EXPECT_EQ(written, expected) << "room " << room << (seekable ? " from a file" : " from a pipe");
            }
            for (std::uint64_t quota : {std::uint64_t{0}, std::uint64_t{53}, std::uint64_t{length - 1}}) {
                for (std::size_t room : {std::size_t{100}, length}) {
                    faulty_input source{*input};
                    faulty_output sink = with_quota(quota);
                    std::FILE* output = faulty_output_stream(sink);
                    ASSERT_NE(output, nullptr);
                    std::setvbuf(output, nullptr, _IONBF, 0);
                    std::FILE* from = faulty_input_stream(source, seekable);
                    EXPECT_EQ(convert_held_back(from, output, nullptr, nullptr, held.data(), room),
                              morventa_output_unwritable)
                        << "quota " << quota << ", room " << room;
                    std::fclose(from);
                    std::fclose(output);
                }
            }
        }
    }
}

// A pipe cannot seek, so the size patch fails once everything else is
// written. The pipe is held open for reading and writing here, so that
// opening it for the tool does not wait for a reader.
TEST(fault_injection, a_size_patch_that_cannot_seek_is_a_failed_write)
{
    if (testing_windows_binary())
        GTEST_SKIP() << "needs a named pipe, which Windows does not keep in its file system";
    scratch_dir dir;
    const std::string pipe_path = dir.path("pipe.wav");
    write_file(dir.path("in.wav"), riff(kd57_fmt() + chunk("data", audio(5000))));
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
    int pipe_end = open(pipe_path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe_end, 0);

    tool_run run = run_morventa({dir.path("in.wav"), pipe_path});

    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.console, "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\n"
                           "data: 5000 bytes\nCan't write output file.\n");
    struct stat info;
    EXPECT_TRUE(stat(pipe_path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    close(pipe_end);
}

} // namespace

namespace {

// An unfinished body may fill the output up to the last byte whose length
// the RIFF size field still holds, from a file and from a pipe alike.
TEST(fault_injection, an_unfinished_body_may_fill_the_output_to_its_largest_length)
{
    for (bool seekable : {true, false}) {
        faulty_input source{unfinished};
        faulty_output sink = written_after(four_gib + 7 - (54 + 12 + 8 + 9000));
        std::FILE* input = faulty_input_stream(source, seekable);
        std::FILE* output = faulty_output_stream(sink);
        ASSERT_TRUE(input && output);
        std::setvbuf(output, nullptr, _IONBF, 0);
        std::uint64_t length = sink.written_before;
        EXPECT_EQ(convert_counted(input, output, nullptr, length), morventa_converted) << seekable;
        EXPECT_EQ(length, four_gib + 7) << seekable;
        EXPECT_EQ(sink.accepted, 54 + 12 + 8 + 9000 + 8u) << seekable;  // and the two size patches
        std::fclose(input);
        std::fclose(output);
    }
}

} // namespace
