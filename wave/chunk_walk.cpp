#include "wave/chunk_walk.h"

#include <cstdint>
#include <cstring>

#include "wave/conversion_notes.h"
#include "wave/format_check.h"
#include "wave/input_reader.h"
#include "wave/riff_bytes.h"

namespace {

// The 8 bytes that open a chunk, kept as read: a copied chunk gets them
// unchanged.
struct chunk_header {
    unsigned char raw[8];
};

bool has_id(const chunk_header& header, const char* id)
{
    return std::memcmp(header.raw, id, 4) == 0;
}

std::uint32_t declared_size(const chunk_header& header)
{
    return read_le32(header.raw + 4);
}

// Also gives the input's RIFF size field, by which an unfinished recording
// is told.
wave_result check_signature(input_reader& input, std::uint32_t& riff_size)
{
    unsigned char signature[12];
    std::size_t got = read_input(input, signature, sizeof signature);
    if (got < sizeof signature && read_failed(input))
        return wave_read_failed;
    if (got < sizeof signature || std::memcmp(signature, "RIFF", 4) != 0 ||
        std::memcmp(signature + 8, "WAVE", 4) != 0)
        return wave_not_wav;
    riff_size = read_le32(signature + 4);
    return wave_ok;
}

enum class header_read {
    complete,
    end_of_input,  // no byte of a further header: the ordinary end of the walk
    cut_short,     // one to seven stray bytes after the last chunk
    failed,
};

header_read read_chunk_header(input_reader& input, chunk_header& header)
{
    std::size_t got = read_input(input, header.raw, sizeof header.raw);
    if (got == sizeof header.raw)
        return header_read::complete;
    if (read_failed(input))
        return header_read::failed;
    return got == 0 ? header_read::end_of_input : header_read::cut_short;
}

// The one buffer through which every body passes, piece by piece, so that
// memory does not grow with the size of the input.
using copy_buffer = unsigned char[1024];

// A piece of a copied body whose first `audio` bytes are audio: an output
// cut into parts takes those apart from the pad byte after them.
bool write_piece(output_stream& output, const unsigned char* piece, std::size_t count, std::size_t audio)
{
    if (!output.parts)
        return write_output(output, piece, count);
    return write_audio(output, piece, audio) && write_output(output, piece + audio, count - audio);
}

// Bodies at least this long are offered to the door's copy inside the
// system; a shorter one costs fewer calls read and written.
constexpr std::uint64_t copy_inside_least = 64 * 1024;

// Whether the next `count` bytes of a body are offered to the door's copy
// call: a long body, onto an output that can seek and that the block held
// back in memory would not take whole anyway (an output that fits it is
// written in one write, its sizes patched in memory), with no byte given
// back waiting in the reader. An output cut into parts is held whole
// (hold_all) until it is complete, so none of it is copied inside.
bool worth_copying_inside(const input_reader& input, const output_stream& output, std::uint64_t count)
{
    if (!output.io || !output.io->copy || output.hold_all || input.kept_count > 0 || read_failed(input) ||
        count < copy_inside_least)
        return false;
    return !(output.held && output.length + count <= output.held_room);
}

// Has the door copy what it will of the next `count` bytes, after what the
// output holds back has gone out before them; `copied` tells how many. The
// rest is read and written by the caller, whose reads find the end of the
// input: a copy that stops short is never taken for it.
wave_result copy_inside(input_reader& input, output_stream& output, std::uint64_t count, std::uint64_t& copied)
{
    copied = 0;
    if (!worth_copying_inside(input, output, count))
        return wave_ok;
    if (!send_held(output))
        return wave_write_failed;
    std::int64_t done = copy_door(*output.io, count);
    if (done < 0) {
        input.failed = true;  // the streams stand nowhere the walk can tell
        return wave_read_failed;
    }
    copied = static_cast<std::uint64_t>(done);
    output.length += copied;
    return wave_ok;
}

// Copies up to `count` bytes, of which the first `audio` are audio; fewer
// only where the input ends, and `copied` tells how many. A long body is
// copied by the door's copy call where the door can, and read and written
// from where that stopped.
wave_result copy_bytes(input_reader& input, output_stream& output, copy_buffer& buffer, std::uint64_t count,
                       std::uint64_t audio, std::uint64_t& copied)
{
    wave_result inside = copy_inside(input, output, count, copied);
    if (inside != wave_ok)
        return inside;
    while (copied < count) {
        std::uint64_t left = count - copied;
        std::size_t wanted = left < sizeof buffer ? static_cast<std::size_t>(left) : sizeof buffer;
        std::size_t got = read_input(input, buffer, wanted);
        std::uint64_t audio_left = copied < audio ? audio - copied : 0;
        if (!write_piece(output, buffer, got, audio_left < got ? static_cast<std::size_t>(audio_left) : got))
            return wave_write_failed;
        copied += got;
        if (got < wanted)
            return read_failed(input) ? wave_read_failed : wave_ok;
    }
    return wave_ok;
}

// A chunk whose body the output holds other than its header declared: the
// size field will declare the bytes copied, and an odd body gets the pad byte
// that keeps the output well-formed RIFF. `header_at` is the output's length
// when the chunk header was written.
wave_result end_mended_chunk(output_stream& output, std::uint64_t header_at, std::uint64_t body_size,
                             chunk_size_patch& patch)
{
    const unsigned char pad = 0;
    if (body_size % 2 == 1 && !write_output(output, &pad, 1))
        return wave_write_failed;
    patch = {true, header_at + 4, body_size};
    return wave_ok;
}

// An unfinished recording: the rest of the input is the body of an empty
// "data" chunk. Fewer than 8 bytes after its header cannot be a recording;
// like stray bytes after the last chunk, they are the end of the input and
// stay unlisted. Either way the walk ends here.
wave_result copy_unfinished_body(input_reader& input, output_stream& output, copy_buffer& buffer,
                                 std::uint64_t header_at, chunk_size_patch& patch, walk_notes& notes)
{
    // The first piece decides: a read comes up short only at the end.
    std::size_t got = read_input(input, buffer, sizeof buffer);
    if (got < sizeof buffer && read_failed(input))
        return wave_read_failed;
    if (got < 8)
        return wave_ok;

    // A file tells its length: a body that would take the output past 4 GiB
    // is refused before it is copied. A pipe shows it only as it comes.
    std::uint64_t rest = 0;
    input_length length = input_length::unknown;
    if (got == sizeof buffer) {
        length = bytes_to_end(input, rest);
        if (length == input_length::failed)
            return wave_read_failed;
        std::uint64_t body = got + rest;
        if (length == input_length::known && bound_by_riff_size(output) &&
            output.length + body + body % 2 > largest_output_length)
            return wave_too_large;
    }

    std::uint64_t copied = 0;
    wave_result result = wave_ok;
    bool inside_offered = length != input_length::known;  // a pipe's rest is read as it comes
    for (;;) {
        if (!write_audio(output, buffer, got)) {
            result = wave_write_failed;
            break;
        }
        copied += got;
        if (bound_by_riff_size(output) && output.length > largest_output_length) {
            result = wave_too_large;
            break;
        }
        if (got < sizeof buffer)
            break;
        if (!inside_offered) {
            // The rest as the file's length told it, copied by the door's copy
            // where the door can; whatever follows is read as before.
            inside_offered = true;
            std::uint64_t inside = 0;
            result = copy_inside(input, output, rest, inside);
            copied += inside;
            if (result != wave_ok)
                break;
        }
        got = read_input(input, buffer, sizeof buffer);
        if (got < sizeof buffer && read_failed(input)) {
            result = wave_read_failed;
            break;
        }
    }
    note_audio(notes, copied);
    if (result == wave_ok)
        result = end_mended_chunk(output, header_at, copied, patch);
    if (result == wave_ok)
        note_mend(notes, morventa_unfinished, copied);
    return result;
}

// Copies header, body and pad byte, where the input holds them. A body cut
// short by the end of the input is copied as far as it goes and declared at
// that size; a missing pad byte alone changes nothing. Either way the walk
// ends there.
wave_result copy_chunk(input_reader& input, output_stream& output, const chunk_header& header, bool may_be_unfinished,
                       chunk_size_patch& patch, bool& walk_ends, walk_notes& notes)
{
    std::uint64_t header_at = output.length;
    const bool audio = has_id(header, "data");
    if ((!audio && !note_fact_copied(output)) || !write_output(output, header.raw, sizeof header.raw))
        return wave_write_failed;
    copy_buffer buffer;
    std::uint32_t declared = declared_size(header);
    if (declared == 0 && may_be_unfinished) {
        walk_ends = true;
        return copy_unfinished_body(input, output, buffer, header_at, patch, notes);
    }
    std::uint64_t copied = 0;
    wave_result result = copy_bytes(input, output, buffer, padded_size(declared), audio ? declared : 0, copied);
    walk_ends = copied < padded_size(declared);
    std::uint64_t body_copied = copied < declared ? copied : declared;  // without the pad byte
    if (audio)
        note_audio(notes, body_copied);
    if (result == wave_ok && copied < declared) {
        result = end_mended_chunk(output, header_at, copied, patch);
        if (result == wave_ok)
            note_mend(notes, morventa_cut_short, copied);
    }
    return result;
}

wave_result pass_over_chunk(input_reader& input, const chunk_header& header)
{
    // Passing beyond the end is allowed: the next header read then finds nothing.
    return pass_over(input, padded_size(declared_size(header))) ? wave_ok : wave_read_failed;
}

// Where the walk stands: the input's RIFF size field and the offset of the
// chunk header just read, counted from the start of the recording. On a pipe
// these and the bytes read are all there is to go by.
struct walk_place {
    std::uint32_t riff_size;
    std::uint64_t header_offset;
};

// An empty "data" chunk that the input's own RIFF size says the file ends
// with (at or before its header) is what a recorder writes first and fills in
// last: the audio after it is its body.
bool may_be_unfinished(const chunk_header& header, const walk_place& place)
{
    return has_id(header, "data") && declared_size(header) == 0 && place.riff_size <= place.header_offset;
}

// Each chunk is noted with what becomes of it (and so listed) before it is
// treated.
wave_result treat_chunk(input_reader& input, output_stream& output, const chunk_header& header,
                        const walk_place& place, chunk_size_patch& patch, bool& walk_ends, walk_notes& notes)
{
    if (has_id(header, "fact") || has_id(header, "data")) {
        note_chunk(notes, header.raw, declared_size(header), morventa_chunk_copied);
        return copy_chunk(input, output, header, may_be_unfinished(header, place), patch, walk_ends, notes);
    }
    if (has_id(header, "fmt ")) {
        note_chunk(notes, header.raw, declared_size(header), morventa_chunk_format);
        return check_format(input, declared_size(header), notes);
    }
    note_chunk(notes, header.raw, declared_size(header), morventa_chunk_dropped);
    return pass_over_chunk(input, header);
}

} // namespace

wave_result walk_chunks(input_reader& input, output_stream& output, chunk_size_patch& patch, walk_notes& notes)
{
    walk_place place{0, 12};
    wave_result result = check_signature(input, place.riff_size);
    // The walk ends where a header read finds nothing, never on the stream's
    // end-of-file indicator, which C runtimes treat differently after a seek.
    bool walk_ends = false;
    while (result == wave_ok && !walk_ends) {
        chunk_header header;
        header_read read = read_chunk_header(input, header);
        if (read == header_read::failed)
            return wave_read_failed;
        if (read != header_read::complete)
            break;  // stray bytes after the last chunk are ignored like the end itself
        result = treat_chunk(input, output, header, place, patch, walk_ends, notes);
        place.header_offset += 8 + padded_size(declared_size(header));
    }
    return result;
}
