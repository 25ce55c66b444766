#pragma once

// What the conversion came to. The WAVE code reports these and prints no
// message of its own; outcome_of turns them into the library's outcomes,
// whose words and statuses are declared once in outcomes.cpp.
enum wave_result {
    wave_ok,                  // go on; the conversion so far is sound
    wave_not_wav,             // the input is not RIFF/WAVE
    wave_unsupported_format,  // a "fmt " chunk declares another format than KD57
    wave_too_large,           // the output's length does not fit the RIFF size field
    wave_read_failed,         // the input could not be read or sought
    wave_write_failed,        // the output could not be written or sought
    wave_output_unseekable,   // an output that cannot seek is longer than it may be held
    wave_out_of_memory,       // no memory to hold an output that cannot seek, or a part
    wave_part_not_opened,     // the caller could not give the next output of a conversion cut into parts
    wave_too_many_parts,      // the audio would need more parts than their numbers allow
    wave_fact_after_parts,    // a "fact" chunk after parts without one were written
};
