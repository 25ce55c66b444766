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
