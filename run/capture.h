#pragma once

#include <cstdio>
#include <string>

// A stream that collects what is printed to it, and the text it collected.
struct text_capture {
    std::FILE* stream;
    char* buffer;
    std::size_t size;
};
bool open_capture(text_capture& capture);
std::string close_capture(text_capture& capture);
