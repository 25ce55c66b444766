/*
 * Starts the binary under test as a child process, gathers what it writes and how it ended, and
 * gives tests the fixtures around that. Starting builds the command, opens the pipes or
 * pseudo-terminals, forks, and lets the child rearrange its descriptors, rights and limits before
 * exec; the ids and descriptors left over pass in a started_tool to the finishing step. That step
 * drains the console, reaps the processes and closes the descriptors, so a started tool needs
 * finishing once. Between the two steps a test can watch the tool's threads through /proc, read
 * part of its console or feed it through a FIFO.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// As an absolute path, so that a tool started in a working directory of its
// own finds it still.
std::string binary_under_test()
{
    // An unset and an empty variable both select the default. A relative path is resolved against
    // the test process's current directory.
    const char* binary = std::getenv("MORVENTA_BIN");
    return std::filesystem::absolute(binary && *binary ? binary : MORVENTA_DEFAULT_BIN).string();
}

std::string lf_line_ends(const std::string& console)
{
    // A CR goes only when an LF follows directly: "a\r\r\nb\r" becomes "a\r\nb\r", so a CR that
    // the tool wrote for itself survives.
    std::string lf;
    for (std::size_t i = 0; i < console.size(); ++i)
        if (!(console[i] == '\r' && i + 1 < console.size() && console[i + 1] == '\n'))
            lf += console[i];
    return lf;
}

// A user other than root may be unable to reach the binary where it was
// built (a checkout in root's home or in a mkdtemp folder): such runs start
// a copy in a folder of its own that every user may enter, made once and
// removed when the tests end.
std::string reachable_copy_of(const std::string& binary)
{
    // One copy serves the whole test process: once it is set, later calls return it whatever
    // binary they name.
    static std::string copy;
    if (!copy.empty())
        return copy;
    std::string folder = (std::filesystem::temp_directory_path() / "morventa-bin-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        throw std::runtime_error("mkdtemp failed");
    namespace fs = std::filesystem;
    // mkdtemp makes the folder with mode 0700, which would shut the other users out; this opens it
    // to 0755.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    copy = folder + "/" + fs::path(binary).filename().string();
    fs::copy_file(binary, copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // atexit takes a plain function, so the lambda cannot capture the folder and reads this static
    // instead. It is initialised before the handler is registered, and is therefore still alive
    // when the handler runs.
    static const std::string removed_at_exit = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removed_at_exit, ignored);
    });
    return copy;
}

std::vector<std::string> command_for(const std::vector<std::string>& args, bool unprivileged)
{
    // The launcher's words come first, then the binary, then the arguments: with the launcher
    // "wine" and the argument "x" the command is wine, the binary's absolute path, x. Splitting is
    // at white space alone, so quotes in the launcher have no effect.
    std::vector<std::string> command;
    if (const char* launcher = std::getenv("MORVENTA_LAUNCHER")) {
        std::istringstream words(launcher);
        for (std::string word; words >> word;)
            command.push_back(word);
    }
    command.push_back(unprivileged ? reachable_copy_of(binary_under_test()) : binary_under_test());
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

constexpr uid_t nobody = 65534;

// A pseudo-terminal in raw mode, so that what the tool writes arrives as
// written: the test keeps the master, the tool gets the slave.
void open_terminal(int& master, int& slave)
{
    // O_NOCTTY, here and for the slave, keeps the terminal from becoming the controlling terminal
    // of the test process. The slave can be opened only after grantpt and unlockpt.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw;
    if (slave < 0 || tcgetattr(slave, &raw) != 0)
        throw std::runtime_error("cannot open the pseudo-terminal");
    // Without raw mode the terminal's output processing would turn each LF into CR LF, and
    // comparisons with the expected text would fail.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
}

// In the child, before the tool starts: its standard output.
void redirect_console(const run_options& options, int console_write_end)
{
    // For the file kind no pipe or terminal was made and the end passed in is -1; the file opened
    // here takes its place.
    int console = console_write_end;
    if (options.console == console_kind::file)
        console = open(options.console_file.c_str(),
                       O_WRONLY | O_CREAT | (options.console_appends ? O_APPEND : O_TRUNC), 0644);
    if (console < 0 || dup2(console, STDOUT_FILENO) < 0)
        _exit(126);
    // Both streams share one open file description and thus one offset, so in a file they follow
    // each other instead of overwriting.
    if (options.errors_on_console && dup2(console, STDERR_FILENO) < 0)
        _exit(126);
}

// Milliseconds until the deadline, at least 0.
int left_ms(std::chrono::steady_clock::time_point deadline)
{
    // Rounds down: 1.9 ms left gives 1, and 0.4 ms gives 0, which callers take as expired. The
    // floor of 0 matters because poll waits without limit on a negative timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

static bool ends_with(const std::string& text, const std::string& end)
{
    // The text must be longer than the ending: a file named just ".exe" does not match.
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool testing_windows_binary()
{
    return ends_with(binary_under_test(), ".exe");
}

bool testing_node_binary()
{
    return ends_with(binary_under_test(), ".js");
}

started_tool start_morventa(const std::vector<std::string>& args, const run_options& options)
{
    // Done before the fork, so that a reachable copy is remembered, and removed at exit, by the
    // test process rather than by one child.
    std::vector<std::string> command = command_for(args, options.unprivileged);
    // These pointers lead into the strings of command, which must stay unchanged until exec.
    // execvp needs the closing null.
    std::vector<char*> argv;
    for (auto& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The test's end of the console and the tool's.
    int console_ends[2] = {-1, -1}, input_ends[2] = {-1, -1};
    // An end that stays -1 was not opened, and the code below tests for that. The file kind opens
    // nothing here, since the child opens its file itself.
    if (options.console == console_kind::terminal)
        open_terminal(console_ends[0], console_ends[1]);
    else if (options.console != console_kind::file && pipe(console_ends) != 0)
        throw std::runtime_error("pipe failed");
    // With no reader left, the tool's writes raise SIGPIPE, or fail with EPIPE if it ignores that
    // signal. The -1 tells finish_morventa that there is nothing to read.
    if (options.console == console_kind::reader_gone) {
        close(console_ends[0]);
        console_ends[0] = -1;
    }
    if (options.standard_input && pipe(input_ends) != 0)
        throw std::runtime_error("pipe failed");
    int error_ends[2] = {-1, -1};
    if (options.errors_on_terminal)
        open_terminal(error_ends[0], error_ends[1]);
    // The tool's environment made before the fork: the child only points at it.
    std::vector<char*> environment;
    // The tool's own variables go first because getenv commonly returns the first match, so they
    // win over inherited ones of the same name. With none given, the child simply keeps the
    // inherited environment.
    if (!options.environment.empty()) {
        for (const std::string& variable : options.environment)
            environment.push_back(const_cast<char*>(variable.c_str()));
        for (char** variable = environ; *variable; ++variable)
            environment.push_back(*variable);
        environment.push_back(nullptr);
    }
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        if (!environment.empty())
            environ = environment.data();
        // Comes before the files are opened, so relative names for the console and errors files
        // are taken from the tool's working directory. Set-up steps that are checked end the child
        // with status 126. It leaves through _exit, as exit would run the handler that deletes the
        // shared copy of the binary.
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
            _exit(126);
        redirect_console(options, console_ends[1]);
        if (error_ends[1] >= 0 && dup2(error_ends[1], STDERR_FILENO) < 0)
            _exit(126);
        // The last dup2 onto standard error wins: this file takes precedence over the error
        // terminal, and that over the console.
        if (!options.errors_file.empty()) {
            int errors = open(options.errors_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (errors < 0 || dup2(errors, STDERR_FILENO) < 0)
                _exit(126);
            close(errors);
        }
        for (int end : {console_ends[0], console_ends[1], error_ends[0], error_ends[1]})
            if (end > STDERR_FILENO)
                close(end);
        // The user is changed last, since after setuid the process may no longer change its
        // groups. The files above are already open by now, with the test's own rights. The test
        // process itself needs the privilege to switch users.
        if (options.unprivileged && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(126);
        // The child must drop the writing end as well: holding it, the tool would never see its
        // own input end.
        if (options.standard_input) {
            dup2(input_ends[0], STDIN_FILENO);
            close(input_ends[0]);
            close(input_ends[1]);
        }
        // The tool starts with no signal blocked, whatever the test process
        // blocks.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored signal stays ignored across exec, unlike a handler, which is reset.
        if (options.ignored_signal)
            signal(options.ignored_signal, SIG_IGN);
        if (options.file_size_limit) {
            rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Set after the console and errors files were created, so it affects what the tool creates
        // and not those.
        if (options.umask >= 0)
            ::umask(static_cast<mode_t>(options.umask));
        if (options.descriptor_limit) {
            // The limit counts from the standard streams alone: nothing the
            // test process holds open (ctest's own pipes) takes a part of it.
            for (int descriptor = STDERR_FILENO + 1; descriptor < 1024; ++descriptor)
                close(descriptor);
            rlimit limit{static_cast<rlim_t>(options.descriptor_limit), static_cast<rlim_t>(options.descriptor_limit)};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (options.address_space_limit) {
            rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                         static_cast<rlim_t>(options.address_space_limit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (options.no_thread_starts) {
            // Each new thread's stack is as large as the stack limit, which
            // then no longer fits the address space: every start fails.
            rlimit stack{rlim_t(2) << 30, rlim_t(2) << 30}, space{rlim_t(1) << 30, rlim_t(1) << 30};
            // A 2 GiB stack against a 1 GiB address space.
            setrlimit(RLIMIT_STACK, &stack);
            setrlimit(RLIMIT_AS, &space);
        }
        // Closed last, because the redirections above work on these same descriptors.
        if (options.streams_closed)
            for (int stream = 0; stream <= 2; ++stream)
                close(stream);
        // The launcher is looked up in PATH, while the binary's absolute path is used as it is.
        // Status 127 means that exec failed.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // Must happen before the feeder is forked: a writing end left open here or in the feeder would
    // keep the console from ending when the tool exits.
    if (console_ends[1] >= 0)
        close(console_ends[1]);
    pid_t feeder = 0;
    if (options.standard_input) {
        // Closed before the fork too, or the feeder's own copy would count as a reader and the
        // SIGPIPE would never come.
        close(input_ends[0]);
        // A process of its own feeds the input, so that neither pipe can
        // fill up while the other waits. A tool that stops reading early
        // ends it with SIGPIPE.
        feeder = fork();
        if (feeder < 0)
            throw std::runtime_error("fork failed");
        if (feeder == 0) {
            if (console_ends[0] >= 0)
                close(console_ends[0]);
            const bytes& input = *options.standard_input;
            // A write may take only part of the input, so the loop goes on from what was sent; one
            // interrupted by a signal is tried again.
            for (std::size_t sent = 0; sent < input.size();) {
                ssize_t put = write(input_ends[1], input.data() + sent, input.size() - sent);
                if (put < 0 && errno != EINTR)
                    _exit(1);
                if (put > 0)
                    sent += static_cast<std::size_t>(put);
            }
            _exit(0);
        }
        // The feeder now holds the test's only writing end, so its exit is what ends the tool's
        // input.
        close(input_ends[1]);
    }
    if (error_ends[1] >= 0)
        close(error_ends[1]);
    return {child, console_ends[0], feeder, options.deadline_seconds, error_ends[0]};
}

// Reads the console to its end (a terminal reports EIO once the tool has
// closed it) and waits for the tool, which is killed at its deadline: a
// broken tool fails its test in seconds instead of holding the suite.
tool_run finish_morventa(const started_tool& tool)
{
    // Counts from this call, not from the start of the tool: time a test spends between the two
    // steps is not charged.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(tool.deadline_seconds);
    bool timed_out = false;
    std::string console;
    if (tool.console_pipe >= 0) {
        char block[4096];
        for (;;) {
            pollfd console_ready{tool.console_pipe, POLLIN, 0};
            int ready = poll(&console_ready, 1, left_ms(deadline));
            if (ready == 0) {
                timed_out = true;
                break;
            }
            // A failed poll is treated like a failed read: EINTR goes round again, any other error
            // ends the reading.
            ssize_t got = ready < 0 ? -1 : read(tool.console_pipe, block, sizeof block);
            if (got > 0)
                console.append(block, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
        close(tool.console_pipe);
    }
    int wait_status = 0;
    // The tool may close its console and run on, so the wait has to watch the deadline too. It
    // polls each millisecond; after SIGKILL a blocking wait is enough. A tool killed here reports
    // status -1 and signal SIGKILL.
    while (waitpid(tool.pid, &wait_status, WNOHANG) == 0) {
        if (timed_out || left_ms(deadline) == 0) {
            timed_out = true;
            kill(tool.pid, SIGKILL);
            waitpid(tool.pid, &wait_status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Normally the feeder ends by itself, once all is sent or the pipe has no reader. Waiting for
    // it leaves no zombie behind.
    if (tool.feeder_pid) {
        if (timed_out)
            kill(tool.feeder_pid, SIGKILL);
        waitpid(tool.feeder_pid, nullptr, 0);
    }
    tool_run run{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1,
                 testing_windows_binary() ? lf_line_ends(console) : console};
    if (tool.error_terminal >= 0) {
        // All the tool wrote is in the terminal's buffer; EIO once it is read.
        fcntl(tool.error_terminal, F_SETFL, fcntl(tool.error_terminal, F_GETFL) | O_NONBLOCK);
        char block[4096];
        for (ssize_t got; (got = read(tool.error_terminal, block, sizeof block)) > 0;)
            run.errors.append(block, static_cast<std::size_t>(got));
        close(tool.error_terminal);
    }
    if (WIFSIGNALED(wait_status))
        run.signal = WTERMSIG(wait_status);
    run.timed_out = timed_out;
    return run;
}

tool_run run_morventa(const std::vector<std::string>& args, const run_options& options)
{
    return finish_morventa(start_morventa(args, options));
}

scratch_dir::scratch_dir()
{
    // mkdtemp writes the final name over the X's in place, so the string afterwards holds the real
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / "morventa-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root = pattern;
}

scratch_dir::~scratch_dir()
{
    // remove_all takes symlinks themselves away, never what they point at.
    std::error_code ignored;
    // The overload with an error code does not throw, as a destructor must not.
    std::filesystem::remove_all(root, ignored);
}

void write_file(const std::string& path, const bytes& content)
{
    // An existing file is emptied first. A folder that does not exist makes the open fail, which
    // the check below turns into an exception.
    std::ofstream file(path, std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path)
{
    struct stat info;
    // A dangling symlink counts as existing, and so does a directory.
    return lstat(path.c_str(), &info) == 0;
}

bytes read_file(const std::string& path)
{
    // A file that cannot be opened reads as empty; file_exists tells a missing file from an empty
    // one.
    std::ifstream file(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void make_symlink(const std::string& target, const std::string& path)
{
    if (symlink(target.c_str(), path.c_str()) != 0)
        throw std::runtime_error("symlink failed");
}

std::string link_target(const std::string& path)
{
    std::error_code not_a_link;
    return std::filesystem::read_symlink(path, not_a_link).string();
}

bool is_char_device(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool is_fifo(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

const char* signals_unavailable()
{
    if (testing_windows_binary())
        return "POSIX signals, named pipes and resource limits, which Windows lacks";
    if (testing_node_binary())
        return "the Node build has no signal handlers: Node runs them only between blocking calls";
    return nullptr;
}

bool a_thread_sleeps_in(int pid, const char* where, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Linux lists a process's threads here, and each one's wchan names the kernel function it
    // sleeps in. The match is by substring: "pipe_read" also finds "anon_pipe_read". If the
    // process is gone the listing is empty and the wait runs out to false.
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code gone;
        for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
            std::ifstream wchan(task.path() / "wchan");
            std::string waiting_in;
            if (std::getline(wchan, waiting_in) && waiting_in.find(where) != std::string::npos)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// ThreadSanitizer's runtime starts a thread of its own in the tool, which
// sleeps in nanosleep between its rounds: asleep, as far as the tool goes.
#if defined(__SANITIZE_THREAD__)
constexpr const char* runtime_sleep = "nanosleep";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr const char* runtime_sleep = "nanosleep";
#else
// Null switches off the extra check in every_thread_sleeps_in.
constexpr const char* runtime_sleep = nullptr;
#endif
#else
constexpr const char* runtime_sleep = nullptr;
#endif

bool every_thread_sleeps_in(int pid, const std::vector<const char*>& where, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code gone;
        // Given "futex" and "pipe_read", threads in futex_wait_queue and pipe_read satisfy both
        // flags, while two threads in pipe_read leave first false and the wait goes on. An empty
        // listing also leaves it false, so a vanished process never passes.
        bool all = true, first = false;
        for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
            std::ifstream wchan(task.path() / "wchan");
            std::string waiting_in;
            bool asleep = false;
            // A thread whose wchan cannot be read counts as awake, which fails this round and not
            // the whole wait.
            if (std::getline(wchan, waiting_in))
                for (std::size_t i = 0; i < where.size(); ++i)
                    if (waiting_in.find(where[i]) != std::string::npos) {
                        asleep = true;
                        first = first || i == 0;
                    }
            // Excuses the runtime's thread from all, but it does not count towards first.
            if (runtime_sleep && waiting_in.find(runtime_sleep) != std::string::npos)
                asleep = true;
            all = all && asleep;
        }
        if (!gone && all && first)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool read_until(int descriptor, std::string& seen, const std::function<bool(const std::string& seen)>& enough,
                int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char block[4096];
    // Text already in seen is judged before anything is read, so a call may succeed at once. A
    // block can bring more than was waited for; it stays in seen, and finish_morventa will not
    // return it again.
    while (!enough(seen)) {
        pollfd ready{descriptor, POLLIN, 0};
        int polled = poll(&ready, 1, left_ms(deadline));
        if (polled == 0)
            return false;
        if (polled < 0 && errno == EINTR)
            continue;
        ssize_t got = polled < 0 ? -1 : read(descriptor, block, sizeof block);
        if (got > 0)
            seen.append(block, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            return enough(seen);
    }
    return true;
}

int open_fifo_once_read(const std::string& path, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int feed = -1;
    // A non-blocking open for writing fails with ENXIO while the FIFO has no reader, and only that
    // is retried. Any other error, such as a missing path, gives -1 at once.
    while ((feed = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Clears the flag needed for the open alone, so later writes wait when the pipe is full
    // instead of failing.
    if (feed >= 0)
        fcntl(feed, F_SETFL, fcntl(feed, F_GETFL) & ~O_NONBLOCK);
    return feed;
}
