#pragma once

// The bounds of one run, whatever its inputs.

// Conversions at once, whatever -j asks for.
constexpr int max_jobs = 128;

// Conversions at once without -j: one for each processor the run may use,
// but no fewer than 4, since a conversion waits for the file system as much
// as for a processor (on 2 processors 4 are faster than 2), and no more than
// 12: into one folder more gain nothing, they queue on the folder's lock as
// they create their outputs (docs/performance.md).
constexpr int default_jobs_at_least = 4, default_jobs_at_most = 12;

// Outputs owned at once (run/owned_files.h): one for each conversion, with
// as many again to spare for a program that opens outputs of its own beside
// a run, as the tests do.
constexpr int max_owned = 2 * max_jobs;
