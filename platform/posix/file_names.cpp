#include "run/file_names.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::FILE* open_input(const char* path)
{
    return std::fopen(path, "rb");
}

std::FILE* open_input_without_waiting(const char* path, bool& no_writer)
{
    no_writer = false;
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return nullptr;
    struct stat opened;
    if (fstat(descriptor, &opened) != 0) {
        close(descriptor);
        return nullptr;
    }
    int first = EOF;
    if (S_ISFIFO(opened.st_mode)) {
        // Bytes waiting tell a writer. Without them, a read gives the end at
        // once when there is no writer, and with one (a writer that has not
        // written yet included) would wait. A byte that came in between is
        // given back to the stream.
        pollfd waiting = {descriptor, POLLIN, 0};
        unsigned char byte;
        ssize_t got = poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) ? -1 : read(descriptor, &byte, 1);
        if (got < 0 && (waiting.revents & POLLIN))
            errno = EAGAIN;
        if (got == 0) {
            no_writer = true;
            close(descriptor);
            return nullptr;
        }
        if (got == 1)
            first = byte;
        else if (errno != EAGAIN) {
            close(descriptor);
            return nullptr;
        }
    }
    // A regular file reads the same with O_NONBLOCK (the flag does nothing
    // there); anything else waits for its bytes again, as it always did.
    if (!S_ISREG(opened.st_mode)) {
        int flags = fcntl(descriptor, F_GETFL);
        if (flags != -1)
            fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    }
    std::FILE* input = fdopen(descriptor, "rb");
    if (!input) {
        close(descriptor);
        return nullptr;
    }
    if (first != EOF)
        std::ungetc(first, input);
    return input;
}

bool names_same_file(const char* first_path, const char* second_path)
{
    struct stat first, second;
    return stat(first_path, &first) == 0 && stat(second_path, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

const char folder_separator = '/';

bool is_separator(char c)
{
    return c == '/';
}

bool is_absolute_path(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

std::string name_bytes(const std::string& name)
{
    return name;
}

std::string name_from_list(const std::string& bytes)
{
    return bytes;
}

std::vector<std::string> expand_wildcards(const std::vector<std::string>& arguments)
{
    return arguments;  // the shell has done it
}
