#pragma once

#include <cstdint>
#include <cstdio>

// Copies up to `count` bytes from byte `input_at` of the input's file to byte
// `output_at` of the output's file by the platform's fastest means, and tells
// how many it copied: fewer where the input's file ends first, and fewer or
// none where the system will not (files on two file systems, an output in
// append mode, a kernel or a C library without the call, no memory) or stops
// for any reason of its own. On Linux that is inside the kernel
// (copy_file_range) where the two offsets fall alike in their pages or the
// output is on tmpfs, and otherwise through one large buffer by positioned
// reads and writes, which is faster there (docs/performance.md). The streams' positions and buffers
// are left as they were: the caller seeks them on. Both streams are regular
// files. 0 where the platform has no such copy.
std::uint64_t copy_between_files(std::FILE* input, std::uint64_t input_at, std::FILE* output, std::uint64_t output_at,
                                 std::uint64_t count);
