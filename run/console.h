#pragma once

// Makes sure that standard input, output and error are open, on the null
// device where they were closed, so that no file the run opens can take
// their place and receive the console's lines. First thing, before any file
// is opened.
void open_standard_streams();

// Sets standard output up for the tool's runs: each line goes out as it is
// printed. Once, before the first run.
void print_lines_at_once();
