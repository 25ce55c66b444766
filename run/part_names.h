#pragma once

// The names of the parts of an output cut for the M770 (--split): the
// output's name with a three-digit number before its extension, so that
// they sort in playing order. NAME.EXT gives NAME-001.EXT, NAME-002.EXT,
// ... The extension is what follows the last '.' of the path's last
// component, unless that '.' leads the component; a name without one takes
// the number at its end.

#include <cstddef>

#include "run/file_names.h"
#include "run/limits.h"

// Where the number goes in `path`: the length of NAME.
std::size_t part_number_place(const path_char* path, std::size_t size);

// Part `number` (1 to max_parts) of the output `path`, into `made` as
// set_path does (its memory kept and grown); false without memory or past
// max_path_chars.
bool set_part_path(owned_path& made, const path_char* path, std::size_t size, unsigned number);

// Whether `path` is the name of a part of some output, NAME-NNN.EXT with NNN
// from 001 to 999; `number_place` then tells where "-NNN" stands, so that the
// output's own name is `path` without those four characters.
bool is_part_path(const path_char* path, std::size_t size, std::size_t& number_place);
