#include "run/file_names.h"

#include <sys/stat.h>

std::FILE* open_input(const char* path)
{
    return std::fopen(path, "rb");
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
