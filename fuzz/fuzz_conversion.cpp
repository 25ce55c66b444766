// libFuzzer target: each input is written to a file and converted by the
// whole run, as on the command line. It aborts when a run breaks what must
// always hold:
// - on regular files nothing fails to read or write, so the status is 0 or 3;
// - a failed run leaves no output file;
// - a successful one leaves exactly the 54-byte header, with the RIFF size
//   equal to the length less 8, followed by the input's "fact" and "data"
//   chunks in order, as worked out here on its own, cut-short and
//   unfinished ones mended, and its chunk sizes agree with its length;
// - the same input read from a pipe, which cannot seek, gives the same
//   status, console lines and output;
// - a run of many (the input and two inputs cut from it, into a folder, on
//   several threads, in one call) leaves for each the output that its own
//   run leaves, with one line each and the largest status;
// - the library's door of callbacks, from memory that cannot seek, in reads
//   of a size the input's first byte picks, into an output held back in
//   memory, gives the tool's status, listing and output;
// - the door cutting the output into parts of a size the input's last
//   byte picks gives the tool's status, unless the audio cannot be cut, and
//   then outputs that the tool's output makes by the rules of parts: the
//   output itself where it fits, else one packed part, else parts of whole
//   blocks whose audio joined is the output's.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include "morventa.h"
#include "run/command_options.h"
#include "wave_bytes.h"

namespace {

std::string scratch;  // the directory that every run works in
std::string input_path, output_path, console_path, folder_path;

// Inputs up to this size are also converted from a pipe: they fit its
// buffer, so they can be written before the run starts.
constexpr std::size_t pipe_capacity = 64 * 1024;

std::uint64_t le32_at(const bytes& b, std::size_t at)
{
    std::uint64_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(b[at + i]);
    return value;
}

// A copied chunk as the output holds it: its ID, the body bytes that are
// there, declared at their own size, and a pad byte after an odd body.
bytes mended_chunk(const bytes& input, std::uint64_t at, std::uint64_t body_size)
{
    bytes body = input.substr(at + 8, body_size);
    return chunk(input.substr(at, 4).c_str(), body);
}

// The chunks a conversion keeps, by a walk of its own: every chunk header
// that fits the input, bodies rounded up to even, copied bodies as far as the
// input goes. A copied body cut short is declared at the bytes there (a
// missing pad byte alone changes nothing); an empty "data" chunk at or past
// the end that the RIFF size gives, with 8 bytes or more after its header,
// takes the rest of the input. Either ends the walk. False when the input is
// not RIFF/WAVE.
bool kept_chunks(const bytes& input, bytes& kept)
{
    if (input.size() < 12 || input.compare(0, 4, "RIFF") != 0 || input.compare(8, 4, "WAVE") != 0)
        return false;
    const std::uint64_t riff_size = le32_at(input, 4);
    std::uint64_t at = 12;
    while (at + 8 <= input.size()) {
        std::uint64_t size = le32_at(input, at + 4);
        std::uint64_t body = size + (size & 1);
        std::uint64_t after = input.size() - (at + 8);
        bool is_data = input.compare(at, 4, "data") == 0;
        if (is_data && size == 0 && riff_size <= at && after >= 8) {
            kept += mended_chunk(input, at, after);
            break;
        }
        if (is_data || input.compare(at, 4, "fact") == 0) {
            if (after < size) {
                kept += mended_chunk(input, at, after);
                break;
            }
            kept += input.substr(at, std::min(8 + body, input.size() - at));
            if (after < body)
                break;
        }
        at += 8 + body;
    }
    return true;
}

// Whether the output's chunks, walked from its header, end exactly at its
// end: the last one may lack only its pad byte, as its input's did.
bool chunks_fill(const bytes& output)
{
    std::uint64_t at = 12;
    while (at + 8 <= output.size()) {
        std::uint64_t size = le32_at(output, at + 4);
        at += 8 + size + (size & 1);
        if (at == output.size() + (size & 1))
            return true;
    }
    return at == output.size();
}

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

bytes file_contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

struct conversion {
    int status;
    bytes console;
    bool output_left;
    bytes output;
};

// One whole run, as on the command line, with its console in the file.
int run_tool(std::vector<std::string> args)
{
    std::fflush(stdout);
    check(ftruncate(fileno(stdout), 0) == 0, "console emptied");
    std::rewind(stdout);
    std::vector<char*> argv;
    char program[] = "morventa";
    argv.push_back(program);
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int status = run_command_line(static_cast<int>(args.size() + 1), argv.data());
    std::fflush(stdout);
    return status;
}

conversion left_at(const std::string& path, int status)
{
    struct stat info;
    bool output_left = stat(path.c_str(), &info) == 0;
    return {status, file_contents(console_path), output_left, output_left ? file_contents(path) : bytes()};
}

// The run of two paths, with what it printed and left.
conversion convert(std::string input)
{
    std::remove(output_path.c_str());
    int status = run_tool({input, output_path});
    return left_at(output_path, status);
}

conversion convert_from_pipe(const bytes& input)
{
    int ends[2];
    check(pipe(ends) == 0, "pipe");
    check(write(ends[1], input.data(), input.size()) == static_cast<ssize_t>(input.size()), "input piped");
    close(ends[1]);
    conversion piped = convert("/dev/fd/" + std::to_string(ends[0]));
    close(ends[0]);
    return piped;
}

// What must hold of a run of two paths on this input.
void check_conversion(const bytes& input, const conversion& run)
{
    bytes kept;
    bool is_wave = kept_chunks(input, kept);
    check(run.status == 0 || run.status == 3, "status is 0 or 3");
    if (run.status != 0) {
        check(!run.output_left, "a failed run leaves no output");
        return;
    }
    check(is_wave, "only RIFF/WAVE input converts");
    check(run.output_left, "a successful run leaves its output");
    const bytes expected = converted(kept);
    check(run.output.compare(0, 54, expected, 0, 54) == 0, "the header, with a RIFF size of the length less 8");
    check(run.output == expected, "the output is the header and the input's fact and data chunks");
    check(chunks_fill(run.output), "the output's chunk sizes agree with its length");
}

void write_input(const std::string& path, const bytes& input)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(input.data(), static_cast<std::streamsize>(input.size()));
    check(static_cast<bool>(file), "input written");
}

// The input and two cut from it, each through the run of two paths, then
// all three into a folder in one call.
void check_run_of_many(const bytes& input, const conversion& whole)
{
    const bytes pieces[] = {input, input.substr(0, input.size() / 2), input.substr(0, input.size() * 3 / 4)};
    std::vector<std::string> args = {"-j", "3"};
    std::vector<conversion> alone;
    int largest = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        std::string path = scratch + "/piece-" + std::to_string(i) + ".wav";
        write_input(path, pieces[i]);
        alone.push_back(i == 0 ? whole : convert(path));
        if (i > 0)
            check_conversion(pieces[i], alone.back());
        largest = std::max(largest, alone.back().status);
        args.push_back(path);
    }
    args.push_back(folder_path);
    int status = run_tool(args);
    const bytes console = file_contents(console_path);
    check(status == largest, "a run of many ends with the largest status of its inputs");
    check(std::count(console.begin(), console.end(), '\n') == 4, "a line for each input and the summary");
    for (std::size_t i = 0; i < 3; ++i) {
        std::string output = folder_path + "/piece-" + std::to_string(i) + ".wav";
        conversion many = left_at(output, alone[i].status);
        check(many.output_left == alone[i].output_left && many.output == alone[i].output,
              "a run of many leaves each output as its own run does");
        std::remove(output.c_str());
        std::remove((scratch + "/piece-" + std::to_string(i) + ".wav").c_str());
    }
}

// The input through the door, from memory read as a pipe, into memory held
// back: the tool's status, its listing (the console without the outcome's
// message) and its output.
void check_door(const bytes& input, const conversion& run)
{
    struct memory {
        const bytes* input;
        std::size_t at, piece;
        bytes output, listing;
    } m{&input, 0, input.empty() ? std::size_t{1} : std::size_t{1} + static_cast<unsigned char>(input[0]) % 64, {}, {}};
    morventa_io io{};
    io.size = sizeof io;
    io.context = &m;
    io.read = [](void* context, void* into, std::size_t count, int*) -> std::int64_t {
        auto& m = *static_cast<memory*>(context);
        std::size_t given = std::min({count, m.piece, m.input->size() - m.at});
        std::memcpy(into, m.input->data() + m.at, given);
        m.at += given;
        return static_cast<std::int64_t>(given);
    };
    io.write = [](void* context, const void* bytes_in, std::size_t count, int*) -> std::int64_t {
        static_cast<memory*>(context)->output.append(static_cast<const char*>(bytes_in), count);
        return static_cast<std::int64_t>(count);
    };
    io.listing = [](void* context, const char* text, std::size_t length) {
        static_cast<memory*>(context)->listing.append(text, length);
    };
    io.hold_limit = std::uint64_t{1} << 32;
    morventa_outcome outcome = morventa_convert_io(&io, nullptr);
    check(morventa_exit_status(outcome) == run.status, "the door gives the tool's status");
    bytes message = morventa_outcome_message(outcome);
    if (!message.empty())
        message = (outcome == morventa_unsupported_format ? "\n" : "") + message + "\n";
    check(m.listing + message == run.console, "the door gives the tool's listing");
    check(outcome != morventa_converted || m.output == run.output, "the door gives the tool's output");
}

// The audio of a converted output (its "data" chunks' bodies) and whether
// it holds a "fact" chunk.
bytes audio_of(const bytes& output, bool& has_fact)
{
    bytes audio;
    has_fact = false;
    for (std::uint64_t at = 54; at + 8 <= output.size();) {
        std::uint64_t size = le32_at(output, at + 4);
        if (output.compare(at, 4, "data") == 0)
            audio += output.substr(at + 8, size);
        has_fact = has_fact || output.compare(at, 4, "fact") == 0;
        at += 8 + size + (size & 1);
    }
    return audio;
}

bytes packed_part(const bytes& audio, bool with_fact)
{
    bytes fact = with_fact ? chunk("fact", le32(static_cast<std::uint32_t>(audio.size() * 80 / 3))) : "";
    return converted(fact + chunk("data", audio));
}

void check_door_parts(const bytes& input, const conversion& run)
{
    struct memory {
        const bytes* input;
        std::size_t at;
        std::vector<std::pair<unsigned, bytes>> outputs;
    } m{&input, 0, {}};
    const std::uint64_t part_bytes = 102 + (input.empty() ? 0u : static_cast<unsigned char>(input.back()));
    morventa_io io{};
    io.size = sizeof io;
    io.context = &m;
    io.read = [](void* context, void* into, std::size_t count, int*) -> std::int64_t {
        auto& m = *static_cast<memory*>(context);
        std::size_t given = std::min(count, m.input->size() - m.at);
        std::memcpy(into, m.input->data() + m.at, given);
        m.at += given;
        return static_cast<std::int64_t>(given);
    };
    io.write = [](void* context, const void* bytes_in, std::size_t count, int*) -> std::int64_t {
        static_cast<memory*>(context)->outputs.back().second.append(static_cast<const char*>(bytes_in), count);
        return static_cast<std::int64_t>(count);
    };
    io.part_bytes = part_bytes;
    io.next_part = [](void* context, unsigned number, int*) -> int {
        static_cast<memory*>(context)->outputs.push_back({number, {}});
        return 0;
    };
    morventa_outcome outcome = morventa_convert_io(&io, nullptr);
    if (outcome == morventa_fact_after_parts || outcome == morventa_too_many_parts) {
        check(run.status == 0, "only a conversion is refused as parts");
        return;
    }
    check(morventa_exit_status(outcome) == run.status, "the door with parts gives the tool's status");
    if (outcome != morventa_converted)
        return;
    bool has_fact = false;
    const bytes audio = audio_of(run.output, has_fact);
    std::vector<std::pair<unsigned, bytes>> expected;
    if (run.output.size() <= part_bytes) {
        expected.push_back({0, run.output});
    } else if (packed_part(audio, has_fact).size() <= part_bytes) {
        expected.push_back({0, packed_part(audio, has_fact)});
    } else {
        std::size_t room = part_bytes - 62 - (has_fact ? 12 : 0), full = room - room % 27;
        while (full + full % 2 > room)
            full -= 27;
        for (std::size_t at = 0; at < audio.size(); at += full)
            expected.push_back({static_cast<unsigned>(expected.size() + 1), packed_part(audio.substr(at, full), has_fact)});
    }
    check(m.outputs == expected, "the parts are the tool's output cut by the rules");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = std::getenv("MORVENTA_FUZZ_DIR");
    struct stat info;
    std::string parent = base ? base : (stat("/dev/shm", &info) == 0 ? "/dev/shm" : "/tmp");
    std::string pattern = parent + "/morventa-fuzz-XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr, "scratch directory");
    scratch = pattern;
    input_path = scratch + "/in.wav";
    output_path = scratch + "/out.wav";
    console_path = scratch + "/console.txt";
    folder_path = scratch + "/many";
    check(mkdir(folder_path.c_str(), 0700) == 0, "output folder");
    // The tool's console lines go to a file, emptied before each run.
    check(std::freopen(console_path.c_str(), "w", stdout) != nullptr, "stdout to a file");
    std::atexit([] {
        std::remove(input_path.c_str());
        std::remove(output_path.c_str());
        std::remove(console_path.c_str());
        std::remove(folder_path.c_str());
        std::remove(scratch.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bytes input(reinterpret_cast<const char*>(data), size);
    write_input(input_path, input);
    const conversion from_file = convert(input_path);
    if (size <= pipe_capacity) {
        const conversion from_pipe = convert_from_pipe(input);
        check(from_pipe.status == from_file.status, "a pipe gives the status of a file");
        check(from_pipe.console == from_file.console, "a pipe gives the console lines of a file");
        check(from_pipe.output_left == from_file.output_left && from_pipe.output == from_file.output,
              "a pipe gives the output of a file");
    }
    check_conversion(input, from_file);
    check_door(input, from_file);
    check_door_parts(input, from_file);
    check_run_of_many(input, from_file);
    return 0;
}
