#pragma once

// The bounds of one run, whatever its inputs.

#include <cstdint>

#include "morventa.h"

// Conversions at once, whatever -j asks for.
constexpr int max_jobs = 128;

// Conversions at once without -j: up to one for each processor the run may
// use, but no fewer than 4, since a conversion waits for the file system as
// much as for a processor (on 2 processors 4 are faster than 2), and no more
// than 12: into one folder more gain nothing, they queue on the folder's
// lock as they create their outputs. The run begins with
// default_jobs_at_first of them converting and lets default_jobs_a_step
// more in while each step raises the inputs done a second by 15 % at
// least (default_jobs_gain); the first step that does not is taken back,
// and the count then stays. Where the file system is the limit (small
// outputs, a folder's lock, a disk) more workers would only spin on it and
// cost processor time; where the conversions are (long outputs on tmpfs)
// they are let in (docs/performance.md).
constexpr int default_jobs_at_least = 4, default_jobs_at_most = 12;
constexpr int default_jobs_at_first = 4, default_jobs_a_step = 4;
constexpr double default_jobs_gain = 1.15;
// A step is judged on this many inputs done, and at least this long.
constexpr unsigned default_jobs_inputs_a_period = 200;
constexpr double default_jobs_seconds_a_period = 0.005;
// The default as every text tells it, word for word: --help, the manual
// page, the README and the downloads' README (tests/man_page_test.cpp checks
// each of them against these words, and the words against the numbers).
constexpr char default_jobs_words[] =
    "4 at first and more while they make the run faster, up to one for each processor the run may use, at least 4 "
    "and at most 12";

// --split: the M770 plays an output of at most m770_bytes through to its
// end; the parts of an output are from smallest_part_bytes (a header, a
// "fact" and a "data" chunk header, one block and its pad byte) to
// largest_part_bytes long, at most max_parts of them (three digits in their
// names), all owned until the input's end. An input holds up to
// parts_without_waiting of them at once; beyond, one input at a time holds
// more (run/split_outputs.cpp), so that the table below always has room.
constexpr std::uint64_t m770_bytes = MORVENTA_M770_BYTES;
constexpr std::uint64_t smallest_part_bytes = MORVENTA_PART_BYTES_MIN;
constexpr std::uint64_t largest_part_bytes = MORVENTA_PART_BYTES_MAX;
constexpr unsigned max_parts = MORVENTA_PARTS_MAX;
constexpr unsigned parts_without_waiting = 8;

// A walk's window of inputs (run/input_queue.h) holds up to this many, so
// that it reaches past a folder into the next ones: inputs made in
// different output folders are handed out in handout_lanes lanes (a run of
// inputs of one folder to a lane, the next run to the next lane), each
// worker taking from a lane of its own first, so that the workers create
// their outputs in several folders at once, each behind its own lock, where
// one folder's lock would queue them all (docs/performance.md). Memory:
// some 500 bytes an input the window holds, taken as the window fills.
constexpr unsigned long spread_window_inputs = 8192;
constexpr int handout_lanes = 8;

// Outputs owned at once (run/owned_files.h): one for each conversion, with
// as many again to spare for a program that opens outputs of its own beside
// a run, as the tests do, and the parts of --split.
constexpr int max_owned = 2 * max_jobs + max_jobs * static_cast<int>(parts_without_waiting) + static_cast<int>(max_parts);

// The longest path the run makes or keeps, in characters: a tree walked with
// -r may pass the system's PATH_MAX (its inputs are then opened in their
// folder), but not this. A longer one is refused as out of memory.
constexpr unsigned long max_path_chars = 1ul << 20;

// The most text one input's console lines may take (run/text_buffer.h): its
// two names, each byte of them at most 6 in JSON, and the listing of the
// report's chunks and formats.
constexpr unsigned long max_text_bytes = 16 * max_path_chars + (1ul << 20);

// The names of a --files-from list are read into blocks that double up to
// this size (a longer name takes a block of its own), each freed once its
// names are taken.
constexpr unsigned long list_block_bytes = 1024 * 1024;

// Descriptors: what one conversion may hold at once (its input, its output
// with the run's own hold on it and a reader of it while it is judged, and
// the folder it was made in), and what the run holds beside its conversions
// (the standard streams, the folder being walked with the one entered next,
// and the folders shared by inputs whose paths are too long to open whole).
// -j is lowered where the limit of open files cannot hold them all.
constexpr int descriptors_per_conversion = 5;
constexpr int max_shared_input_folders = 8;
constexpr int descriptors_of_the_run = 3 + 3 + max_shared_input_folders;
