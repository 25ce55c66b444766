/*
 * Builds and recognises the numbered names of an output's parts. Both directions find the number's
 * place by the same search for the extension's dot, so a name made here from a non-empty NAME is
 * recognised again, and cutting four characters at the place reported gives back the output's
 * name. Nothing here looks at the file system.
 */
#include "run/part_names.h"

#include <cstdlib>
#include <cstring>

#include "run/limits.h"

namespace {

constexpr std::size_t number_length = 4;  // "-NNN"

// Where the path's last component begins.
std::size_t last_component(const path_char* path, std::size_t size)
{
    std::size_t start = size;
    while (start > 0 && !is_separator(path[start - 1]))
        --start;
    return start;
}

bool is_digit(path_char c)
{
    return c >= '0' && c <= '9';
}

// Room for `size` characters and a NUL in `made`'s own memory.
bool room_for(owned_path& made, std::size_t size)
{
    if (size > max_path_chars)
        return false;
    if (size + 1 <= made.capacity)
        return true;
    auto* grown = static_cast<path_char*>(std::realloc(made.chars, (size + 1) * sizeof(path_char)));
    // A failed realloc leaves the old block valid, so `made` still holds its former path and
    // capacity.
    if (!grown)
        return false;
    made.chars = grown;
    made.capacity = size + 1;
    return true;
}

} // namespace

std::size_t part_number_place(const path_char* path, std::size_t size)
{
    const std::size_t start = last_component(path, size);
    // Stops short of the component's first character, so a leading dot is not taken: ".wav" gives
    // 4, its end, while "a.b.wav" gives 3.
    for (std::size_t at = size; at > start + 1; --at)
        if (path[at - 1] == '.')
            return at - 1;
    return size;
}

bool set_part_path(owned_path& made, const path_char* path, std::size_t size, unsigned number)
{
    if (number == 0 || number > max_parts || !room_for(made, size + number_length))
        return false;
    // For "out.wav" and number 12 the place is 3: "out", then "-012", then ".wav", 11 characters
    // in all.
    const std::size_t place = part_number_place(path, size);
    std::memmove(made.chars, path, place * sizeof(path_char));
    std::memmove(made.chars + place + number_length, path + place, (size - place) * sizeof(path_char));
    made.chars[place] = '-';
    // One character per digit holds only while max_parts stays below 1000.
    made.chars[place + 1] = static_cast<path_char>('0' + number / 100);
    made.chars[place + 2] = static_cast<path_char>('0' + number / 10 % 10);
    made.chars[place + 3] = static_cast<path_char>('0' + number % 10);
    made.size = size + number_length;
    made.chars[made.size] = 0;
    return true;
}

bool is_part_path(const path_char* path, std::size_t size, std::size_t& number_place)
{
    // NAME-NNN.EXT, where NAME is not empty: otherwise the '.' would lead
    // the output's name, which then has no extension ("-001.wav" is no part
    // of ".wav", whose parts are ".wav-001").
    const std::size_t place = part_number_place(path, size);
    if (place <= last_component(path, size) + number_length)
        return false;
    const path_char* number = path + place - number_length;
    if (number[0] != '-' || !is_digit(number[1]) || !is_digit(number[2]) || !is_digit(number[3]) ||
        (number[1] == '0' && number[2] == '0' && number[3] == '0'))
        return false;
    // Set on success alone: "a-001.wav" has its dot at 5, so this gives 1.
    number_place = place - number_length;
    return true;
}
