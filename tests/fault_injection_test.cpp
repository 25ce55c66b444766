// Failures that no well-formed file brings about, injected into the run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "run/conversion_run.h"
#include "tool_run.h"

namespace {

// An input stream that serves `content` but fails with EIO once `good_bytes`
// of it have been read, as a failing disk would.
struct failing_input {
    bytes content;
    std::size_t good_bytes;
    std::size_t position = 0;
};

ssize_t failing_read(void* cookie, char* buffer, std::size_t size)
{
    auto& input = *static_cast<failing_input*>(cookie);
    if (input.position >= input.good_bytes) {
        errno = EIO;
        return -1;
    }
    std::size_t count = std::min(size, std::min(input.good_bytes, input.content.size()) - input.position);
    std::memcpy(buffer, input.content.data() + input.position, count);
    input.position += count;
    return static_cast<ssize_t>(count);
}

int failing_seek(void* cookie, off64_t* offset, int whence)
{
    auto& input = *static_cast<failing_input*>(cookie);
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(input.position)
                                                               : static_cast<off64_t>(input.content.size());
    if (base + *offset < 0)
        return -1;
    input.position = static_cast<std::size_t>(base + *offset);
    *offset = base + *offset;
    return 0;
}

TEST(fault_injection, a_read_error_inside_a_data_body_leaves_no_output)
{
    const bytes before_data = kd57_fmt() + chunk("fact", le32(9000));
    const std::size_t signature_size = 12, data_header_size = 8;
    failing_input source{riff(before_data + chunk("data", audio(9000))),
                         signature_size + before_data.size() + data_header_size + 3000};
    std::FILE* input = fopencookie(&source, "rb", {failing_read, nullptr, failing_seek, nullptr});
    ASSERT_NE(input, nullptr);
    scratch_dir dir;
    const std::string output_path = dir.path("out.wav");
    std::FILE* output = std::fopen(output_path.c_str(), "wb");
    ASSERT_NE(output, nullptr);

    testing::internal::CaptureStdout();
    int status = convert_open_files(input, output, output_path.c_str());
    std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, 1);
    EXPECT_EQ(console, "fmt : 20 bytes\n Format tag: 0074\n 1 channels @ 8000 Hz (300 Bytes/s)\n"
                       "fact: 4 bytes\ndata: 9000 bytes\nCan't read input file.\n");
    EXPECT_FALSE(file_exists(output_path));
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
