#pragma once

// What a step of the conversion came to. The WAVE code reports these; the run
// turns them into exit statuses and the messages for file errors.
enum wave_result {
    wave_ok,            // go on; the conversion so far is sound
    wave_refused,       // the input is not acceptable; the refusal is already printed
    wave_read_failed,   // the input could not be read or sought
    wave_write_failed,  // the output could not be written or sought
};
