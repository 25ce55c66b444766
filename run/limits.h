#pragma once

// The bounds of one run, whatever its inputs.

// Conversions at once, whatever -j asks for.
constexpr int max_jobs = 128;

// Outputs owned at once (run/owned_files.h): one for each conversion, with
// as many again to spare for a program that opens outputs of its own beside
// a run, as the tests do.
constexpr int max_owned = 2 * max_jobs;
