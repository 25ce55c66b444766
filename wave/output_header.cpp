#include "wave/output_header.h"

#include <cstring>

#include "wave/riff_bytes.h"

namespace {

const unsigned char header_template[] = {
    'R', 'I', 'F', 'F', 0, 0, 0, 0,  // RIFF size, filled in by the size patch
    'W', 'A', 'V', 'E',
    'f', 'm', 't', ' ', 34, 0, 0, 0,
    0x74, 0x00,                      // wFormatTag
    1, 0,                            // nChannels
    0x40, 0x1F, 0, 0,                // nSamplesPerSec: 8000
    0x2C, 0x01, 0, 0,                // nAvgBytesPerSec: 300
    27, 0,                           // nBlockAlign
    16, 0,                           // wBitsPerSample
    16, 0,                           // cbSize: the codec extension below
    'K', 'E', 'L', '.', 8, 0, 0, 0, 0, 0, 0, 0, 'K', 'E', 'L', 'a',
};
static_assert(sizeof header_template == header_template_size, "the header is 54 bytes");

constexpr std::uint64_t riff_size_offset = 4;

// Writes over bytes already counted, so the length stays as it is.
bool patch_field(door& output, std::uint64_t offset, std::uint32_t value)
{
    unsigned char field[4];
    write_le32(field, value);
    return seek_output(output, static_cast<std::int64_t>(offset), SEEK_SET) == static_cast<std::int64_t>(offset) &&
           write_door(output, field, sizeof field);
}

} // namespace

void put_header_template(unsigned char* at, std::uint32_t riff_size)
{
    std::memcpy(at, header_template, sizeof header_template);
    write_le32(at + riff_size_offset, riff_size);
}

wave_result write_header_template(output_stream& output)
{
    // A stream that stands elsewhere would get the header, and then the size
    // patch, in the middle of what it holds. One that cannot tell its
    // position (a pipe behind a seek call) fails at the size patch, as it
    // always did; one without a seek call at all is held whole. An output
    // cut into parts is held while it may fit one part, and every output
    // of it is written whole from its start: no seek is asked.
    if (output.io && output.parts) {
        output.hold_all = true;
        output.held_limit = output.io->part_bytes;
        output.held = nullptr;
        output.held_room = 0;
        output.held_count = 0;
    } else if (output.io && !output.io->seek_output) {
        output.hold_all = true;
        output.held_limit = output.io->hold_limit;
        output.held = nullptr;
        output.held_room = 0;
        output.held_count = 0;
    } else if (output.io) {
        std::int64_t position = output_position(*output.io);
        if (position > 0)
            return wave_write_failed;
        if (position == 0)
            output.at_start = true;
        else
            output.io->output_error = 0;  // a pipe's answer, no failure yet
    }
    return write_output(output, header_template, sizeof header_template) ? wave_ok : output.failure;
}

bool is_output_header_template(const unsigned char* header)
{
    return std::memcmp(header, header_template, riff_size_offset) == 0 &&
           std::memcmp(header + riff_size_offset + 4, header_template + riff_size_offset + 4,
                       sizeof header_template - riff_size_offset - 4) == 0;
}

bool begins_like_output_header(const unsigned char* bytes, std::size_t count)
{
    if (count >= header_template_size)
        return is_output_header_template(bytes);
    std::size_t before_size = count < riff_size_offset ? count : riff_size_offset;
    std::size_t after_size = riff_size_offset + 4;
    return count > 0 && std::memcmp(bytes, header_template, before_size) == 0 &&
           (count <= after_size || std::memcmp(bytes + after_size, header_template + after_size, count - after_size) == 0);
}

bool is_complete_output_header(const unsigned char* header, std::uint64_t length)
{
    std::uint32_t riff_size = 0;
    return riff_size_for_length(length, riff_size) && is_output_header_template(header) &&
           read_le32(header + riff_size_offset) == riff_size;
}

bool riff_size_for_length(std::uint64_t output_length, std::uint32_t& riff_size)
{
    if (output_length < 8 || output_length > largest_output_length)
        return false;
    riff_size = static_cast<std::uint32_t>(output_length - 8);
    return true;
}

wave_result patch_sizes(output_stream& output, const chunk_size_patch& chunk)
{
    std::uint32_t riff_size = 0;
    if (!riff_size_for_length(output.length, riff_size))
        return wave_too_large;
    // A body that fits an output of at most 4 GiB fits its own size field.
    if (chunk.pending && chunk.body_size > UINT32_MAX)
        return wave_too_large;
    if (!output.io)
        return wave_ok;  // nothing was written, nothing to patch
    if (all_held(output)) {
        // The fields are patched in memory and the output written whole.
        if (chunk.pending)
            write_le32(output.held + chunk.field_offset, static_cast<std::uint32_t>(chunk.body_size));
        write_le32(output.held + riff_size_offset, riff_size);
        return send_held(output) ? wave_ok : wave_write_failed;
    }
    if (!send_held(output))
        return wave_write_failed;
    door& io = *output.io;
    if (chunk.pending && !patch_field(io, chunk.field_offset, static_cast<std::uint32_t>(chunk.body_size)))
        return wave_write_failed;
    if (!patch_field(io, riff_size_offset, riff_size))
        return wave_write_failed;
    // A stream that writes where it is sought now stands just past the RIFF
    // size field, and a seek on by the rest of the length leaves it at its
    // end, where the caller may go on or truncate. One in append mode wrote
    // the patch at its end instead and would come to stand beyond that: the
    // output is not what it claims, and it goes back to where the writing
    // stopped. A device that keeps no position, such as /dev/null, tells 0
    // after any seek. The seek is relative so that the position is told by
    // it: a stream that has just sought knows where it stands, and with some
    // C runtimes telling it after a flush is a system call of its own.
    const std::int64_t rest = static_cast<std::int64_t>(output.length - (riff_size_offset + 4));
    const std::int64_t position = seek_output(io, rest, SEEK_CUR);
    if (position >= 0 && (static_cast<std::uint64_t>(position) == output.length || position == 0))
        return wave_ok;
    if (position >= 0)
        seek_output(io, -rest, SEEK_CUR);  // the outcome is a failed write whether or not this goes back
    return wave_write_failed;
}
