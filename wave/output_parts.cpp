#include "wave/output_parts.h"

#include <cstdlib>
#include <cstring>

#include "morventa.h"
#include "wave/riff_bytes.h"

namespace {

constexpr std::size_t fact_chunk_size = 8 + 4;
constexpr std::size_t data_header_size = 8;
// The buffer keeps this much room before the audio, where the part's
// headers go, so that a part is one block and one write.
constexpr std::size_t headers_room = header_template_size + fact_chunk_size + data_header_size;

std::size_t headers_of(bool with_fact)
{
    return static_cast<std::size_t>(header_template_size) + (with_fact ? fact_chunk_size : 0) + data_header_size;
}

// The audio a part may hold, its pad byte counted.
std::uint64_t audio_room(const output_parts& parts, bool with_fact)
{
    return parts.part_bytes - headers_of(with_fact);
}

bool fits_one_part(const output_parts& parts, std::uint64_t audio, bool with_fact)
{
    return audio + (audio & 1u) <= audio_room(parts, with_fact);
}

// A full part: as many whole blocks as fit with the pad byte of an odd body.
std::size_t full_part_audio(const output_parts& parts, bool with_fact)
{
    const std::uint64_t room = audio_room(parts, with_fact);
    std::uint64_t blocks = room / MORVENTA_BLOCK_BYTES;
    if (blocks % 2 == 1 && blocks * MORVENTA_BLOCK_BYTES + 1 > room)
        --blocks;
    return static_cast<std::size_t>(blocks * MORVENTA_BLOCK_BYTES);
}

bool fail(output_parts& parts, wave_result failure)
{
    parts.failure = failure;
    return false;
}

// Room for `audio` bytes after the headers, and the pad byte: doubled as it
// grows, never past what the longest part held takes.
bool make_room(output_parts& parts, std::size_t audio)
{
    const std::size_t wanted = headers_room + audio + 1;
    if (wanted <= parts.buffer_room)
        return true;
    const std::size_t most = static_cast<std::size_t>(headers_room + audio_room(parts, false) + 1);
    if (wanted > most)
        return fail(parts, wave_write_failed);  // never: no part holds more audio
    std::size_t room = parts.buffer_room ? parts.buffer_room : 4096;
    while (room < wanted)
        room *= 2;
    if (room > most)
        room = most;
    void* grown = std::realloc(parts.buffer, room);
    if (!grown)
        return fail(parts, wave_out_of_memory);
    parts.buffer = static_cast<unsigned char*>(grown);
    parts.buffer_room = room;
    return true;
}

void append(output_parts& parts, const unsigned char* bytes, std::size_t count)
{
    std::memcpy(parts.buffer + headers_room + parts.audio_count, bytes, count);
    parts.audio_count += count;
}

bool open_next_output(output_parts& parts, unsigned number)
{
    int error = 0;
    if (parts.io->next_part(parts.io->context, number, &error) == 0)
        return true;
    parts.io->output_error = error;
    return false;
}

// Writes the first `audio` bytes held as the output `number` (0: under its
// own name): its headers, the audio and the pad byte of an odd body, in
// one write.
bool write_part(output_parts& parts, unsigned number, std::size_t audio)
{
    if (number > MORVENTA_PARTS_MAX)
        return fail(parts, wave_too_many_parts);
    if (!make_room(parts, audio))
        return false;
    const bool with_fact = number == 0 ? parts.fact_met : parts.with_fact;
    const std::size_t headers = headers_of(with_fact);
    const std::size_t length = headers + audio + (audio & 1u);
    unsigned char* start = parts.buffer + headers_room - headers;
    put_header_template(start, static_cast<std::uint32_t>(length - 8));
    unsigned char* at = start + header_template_size;
    if (with_fact) {
        // The part's own sample count: 720 for each 27-byte block.
        std::memcpy(at, "fact", 4);
        write_le32(at + 4, 4);
        write_le32(at + 8, static_cast<std::uint32_t>(std::uint64_t{audio} * 80 / 3));
        at += fact_chunk_size;
    }
    std::memcpy(at, "data", 4);
    write_le32(at + 4, static_cast<std::uint32_t>(audio));
    // The byte after the audio may be the next part's first: kept aside
    // while the pad byte stands there.
    unsigned char* after = parts.buffer + headers_room + audio;
    const unsigned char next = *after;
    *after = 0;
    const bool opened = open_next_output(parts, number);
    const bool wrote = opened && write_door(*parts.io, start, length);
    *after = next;
    if (!opened)
        return fail(parts, wave_part_not_opened);
    if (!wrote)
        return fail(parts, wave_write_failed);
    if (number > 0)
        ++parts.written;
    parts.bytes_written += length;
    if (length > MORVENTA_M770_BYTES)
        parts.all_fit_m770 = false;
    note_part(*parts.notes, number, length, audio);
    return true;
}

// The audio no longer fits one part: the parts' form is fixed by what was
// met so far, and every full part held is written.
bool cut_output(output_parts& parts)
{
    parts.cut = true;
    parts.with_fact = parts.fact_met;
    parts.capacity = full_part_audio(parts, parts.with_fact);
    while (parts.audio_count >= parts.capacity) {
        if (!write_part(parts, parts.written + 1, parts.capacity))
            return false;
        parts.audio_count -= parts.capacity;
        std::memmove(parts.buffer + headers_room, parts.buffer + headers_room + parts.capacity, parts.audio_count);
    }
    return true;
}

} // namespace

bool part_size_allowed(std::uint64_t part_bytes)
{
    return part_bytes >= MORVENTA_PART_BYTES_MIN && part_bytes <= MORVENTA_PART_BYTES_MAX;
}

void start_parts(output_parts& parts, door& io, walk_notes& notes, output_stream& output)
{
    parts.io = &io;
    parts.notes = &notes;
    parts.part_bytes = io.part_bytes;
    output.parts = &parts;
}

bool take_audio(output_parts& parts, const unsigned char* bytes, std::size_t count, bool uncut_held)
{
    while (count > 0) {
        // While the uncut output may fit, or its audio one part, it is held
        // (the uncut output's audio fits the buffer: it is shorter still).
        if (!parts.cut && (uncut_held || fits_one_part(parts, parts.audio_count + count, parts.fact_met))) {
            if (!make_room(parts, parts.audio_count + count))
                return false;
            append(parts, bytes, count);
            return true;
        }
        if (!parts.cut) {
            if (!cut_output(parts))
                return false;
            continue;
        }
        if (parts.audio_count == 0 && parts.written == MORVENTA_PARTS_MAX)
            return fail(parts, wave_too_many_parts);
        if (!make_room(parts, parts.capacity))
            return false;
        const std::size_t room = parts.capacity - parts.audio_count;
        const std::size_t taken = count < room ? count : room;
        append(parts, bytes, taken);
        bytes += taken;
        count -= taken;
        if (parts.audio_count == parts.capacity) {
            if (!write_part(parts, parts.written + 1, parts.capacity))
                return false;
            parts.audio_count = 0;
        }
    }
    return true;
}

bool write_audio(output_stream& output, const void* bytes, std::size_t count)
{
    if (!write_output(output, bytes, count))
        return false;
    if (!output.parts || count == 0 ||
        take_audio(*output.parts, static_cast<const unsigned char*>(bytes), count, !output.uncut_dropped))
        return true;
    output.failure = output.parts->failure;
    return false;
}

bool note_fact_copied(output_stream& output)
{
    if (!output.parts)
        return true;
    output_parts& parts = *output.parts;
    parts.fact_met = true;
    // Cut without a "fact" chunk, parts were written (the audio that passed
    // one part filled the first): they cannot take one.
    if (!parts.cut || parts.with_fact)
        return true;
    output.failure = wave_fact_after_parts;
    return false;
}

wave_result finish_parts(output_parts& parts, output_stream& output, const chunk_size_patch& chunk)
{
    if (!output.uncut_dropped) {
        // It fits: written as without parts, under its own name.
        if (!open_next_output(parts, 0))
            return wave_part_not_opened;
        wave_result result = patch_sizes(output, chunk);
        if (result != wave_ok)
            return result;
        parts.bytes_written = output.length;
        parts.all_fit_m770 = output.length <= MORVENTA_M770_BYTES;
        note_part(*parts.notes, 0, output.length, parts.notes->audio_bytes);
        return wave_ok;
    }
    bool done = false;
    if (!parts.cut && fits_one_part(parts, parts.audio_count, parts.fact_met))
        done = write_part(parts, 0, parts.audio_count);
    else
        done = (parts.cut || cut_output(parts)) &&
               (parts.audio_count == 0 || write_part(parts, parts.written + 1, parts.audio_count));
    return done ? wave_ok : parts.failure;
}

void release_parts(output_parts& parts)
{
    std::free(parts.buffer);
    parts.buffer = nullptr;
    parts.buffer_room = 0;
}
