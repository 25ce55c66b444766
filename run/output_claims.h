#pragma once

// The outputs a run of many has opened, by file identity, each with the
// input (its place in input order) that claimed it: two inputs whose
// outputs turn out to be one file (a case-insensitive or normalising file
// system) are told apart from the opened file, whatever the threads'
// timing. The earliest input in input order has the file; a later one that
// comes to it is refused as a collision, and one that came to it first and
// converted it is reported as a collision when its line is printed, after
// every earlier input is done (run/batch_run.cpp). An output written beside
// an existing file claims the new file too, whose identity its name takes
// at the end. The identities are keys of the run's one table module
// (run/key_table.h), behind a lock of its own, which no signal handler ever
// takes. Memory: some 40 bytes an output.

#include <cstdint>

struct output_claims;
output_claims* make_output_claims();  // nullptr without memory
void free_output_claims(output_claims* claims);
enum class output_claim { first, taken_from_later, held_by_earlier };
// Claims the file for input `order`; without memory the claim is `first`.
output_claim claim_output(output_claims* claims, std::uint64_t volume, std::uint64_t index, std::uint64_t order);
// The claim of input `order`, whose file goes (discarded, or replaced by
// the file written beside it): a new file that takes the identity (a reused
// inode) is claimed afresh, while the lines of later inputs still see that
// an earlier one took the file.
void release_claim(output_claims* claims, std::uint64_t volume, std::uint64_t index, std::uint64_t order);
// Whether an input of this run has claimed the file, and which input has it.
bool claimed_in_run(output_claims* claims, std::uint64_t volume, std::uint64_t index, std::uint64_t* order = nullptr);
// Whether an input of this run holds the file now: claimed and not released.
bool held_in_run(output_claims* claims, std::uint64_t volume, std::uint64_t index);
