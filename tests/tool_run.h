#pragma once

// Runs the built morventa as a separate process in a scratch directory.
// MORVENTA_BIN names another binary to test, MORVENTA_LAUNCHER a command
// (words split at spaces) to start it with: a Windows build runs as
// MORVENTA_BIN=build-windows/morventa.exe MORVENTA_LAUNCHER=wine.

#include <functional>
#include <string>
#include <vector>

#include "wave_bytes.h"

struct tool_run {
    int status;              // the exit status, or -1 when a signal ended the tool
    std::string console;     // all of standard output, lines ending in LF
    int signal = 0;          // the signal that ended the tool, if one did
    bool timed_out = false;  // it outlived its deadline and was killed
    std::string errors = {};  // standard error, when it was a terminal (run_options::errors_on_terminal)
};

// Where the tool's standard output goes.
enum class console_kind {
    pipe,         // read by the test
    terminal,     // a pseudo-terminal in raw mode, read by the test
    file,         // the file run_options::console_file
    reader_gone,  // a pipe whose reading end is closed before the tool starts
};

// How the tool is started, beyond its arguments.
struct run_options {
    const bytes* standard_input = nullptr;  // fed to it through a pipe
    int ignored_signal = 0;                 // ignored from the start, as nohup does
    long file_size_limit = 0;               // RLIMIT_FSIZE in bytes, if not 0
    console_kind console = console_kind::pipe;
    bool errors_on_console = false;  // standard error goes to the console as well
    std::string console_file;
    bool console_appends = false;  // the file is opened for appending (>>), not emptied
    bool unprivileged = false;  // runs as the user and group nobody (65534)
    int umask = -1;             // the file mode creation mask, if not -1
    bool streams_closed = false;  // starts with standard input, output and error closed
    long descriptor_limit = 0;    // RLIMIT_NOFILE, if not 0
    long address_space_limit = 0;  // RLIMIT_AS in bytes, if not 0 (ulimit -v)
    int deadline_seconds = 60;  // a tool that runs longer is killed
    bool errors_on_terminal = false;  // standard error a pseudo-terminal, read by the test once the tool ends
    bool no_thread_starts = false;  // a thread stack (RLIMIT_STACK) larger than the address space (RLIMIT_AS)
    std::vector<std::string> environment;  // "NAME=value" for the tool alone, before the test's own
    std::string working_directory;  // the tool's own, if not empty; the test process's stays as it is
    std::string errors_file;        // standard error written into this file, if not empty
};

// Whether the binary under test is a Windows one, whose console lines end in
// CR LF. Cases that need POSIX-only fixtures skip themselves then.
bool testing_windows_binary();

// Whether it is the Node build (a .js file), which has no signal handlers:
// Node runs them only between blocking calls, and the tool's reads block.
bool testing_node_binary();

// Why the binary under test cannot take the cases of POSIX signals, named
// pipes and resource limits, or nullptr if it can.
const char* signals_unavailable();

// Waits up to `seconds` until the kernel shows a thread of the tool sleeping
// in `where` (a read on a pipe, a write to a full one, the opening of a FIFO).
bool a_thread_sleeps_in(int pid, const char* where, int seconds = 5);

// Waits up to `seconds` until every thread of the tool sleeps in one of
// `where` and one at least in the first of them: the run has done all it can
// do before the test's next step (a worker idle, the others waiting).
bool every_thread_sleeps_in(int pid, const std::vector<const char*>& where, int seconds = 5);

// Reads from `descriptor` (a console pipe or a terminal the test holds) into
// `seen` until `enough` says so of what was seen, the descriptor ends or
// `seconds` pass; whether `enough` was reached.
bool read_until(int descriptor, std::string& seen, const std::function<bool(const std::string& seen)>& enough,
                int seconds = 5);

// Opens the FIFO for writing once the tool has opened it for reading, which
// it must do within `seconds`; -1 if it never does. The descriptor blocks.
int open_fifo_once_read(const std::string& path, int seconds = 5);

tool_run run_morventa(const std::vector<std::string>& args, const run_options& options = {});

// The same in two steps, for a test that acts while the tool runs.
struct started_tool {
    int pid;
    int console_pipe;  // the reading end of the console, or -1
    int feeder_pid;    // the process that feeds standard input, or 0
    int deadline_seconds;
    int error_terminal = -1;  // the test's end of standard error's terminal, or -1
};
started_tool start_morventa(const std::vector<std::string>& args, const run_options& options = {});
tool_run finish_morventa(const started_tool& tool);

// A fresh directory, removed with all it holds when the object goes.
struct scratch_dir {
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    std::string path(const std::string& name) const { return root + "/" + name; }
    std::string root;
};

void write_file(const std::string& path, const bytes& content);
bool file_exists(const std::string& path);  // without following a symlink
bytes read_file(const std::string& path);

// What stands at a path, for the POSIX-only cases.
void make_symlink(const std::string& target, const std::string& path);
std::string link_target(const std::string& path);  // empty when it is no symlink
bool is_char_device(const std::string& path);      // following a symlink
bool is_fifo(const std::string& path);             // without following one
