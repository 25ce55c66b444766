#include "wave/chunk_walk.h"

#include <cstdint>
#include <cstring>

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

wave_result check_signature(input_reader& input)
{
    unsigned char signature[12];
    std::size_t got = read_input(input, signature, sizeof signature);
    if (got < sizeof signature && read_failed(input))
        return wave_read_failed;
    if (got < sizeof signature || std::memcmp(signature, "RIFF", 4) != 0 ||
        std::memcmp(signature + 8, "WAVE", 4) != 0)
        return wave_not_wav;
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

unsigned char listed_id_byte(unsigned char byte, const listing& listing)
{
    bool printable = byte >= 0x20 && byte <= 0x7E;
    return listing.printable_ids && !printable ? '?' : byte;
}

void print_listing_line(const chunk_header& header, const listing& listing)
{
    if (!listing.file)
        return;
    std::fprintf(listing.file, "%c%c%c%c: %lu bytes\n", listed_id_byte(header.raw[0], listing),
                 listed_id_byte(header.raw[1], listing), listed_id_byte(header.raw[2], listing),
                 listed_id_byte(header.raw[3], listing), static_cast<unsigned long>(declared_size(header)));
}

// Copies header, body and pad byte. A body cut short by the end of the input
// yields exactly the bytes that were there; the walk then ends.
wave_result copy_chunk(input_reader& input, output_stream& output, const chunk_header& header)
{
    // The one buffer through which the body passes, piece by piece, so that
    // memory does not grow with the size of the input.
    unsigned char copy_buffer[1024];
    if (!write_output(output, header.raw, sizeof header.raw))
        return wave_write_failed;
    std::uint64_t left = padded_size(declared_size(header));
    while (left > 0) {
        std::size_t wanted = left < sizeof copy_buffer ? static_cast<std::size_t>(left) : sizeof copy_buffer;
        std::size_t got = read_input(input, copy_buffer, wanted);
        if (!write_output(output, copy_buffer, got))
            return wave_write_failed;
        if (got < wanted)
            return read_failed(input) ? wave_read_failed : wave_ok;
        left -= got;
    }
    return wave_ok;
}

wave_result pass_over_chunk(input_reader& input, const chunk_header& header)
{
    // Passing beyond the end is allowed: the next header read then finds nothing.
    return pass_over(input, padded_size(declared_size(header))) ? wave_ok : wave_read_failed;
}

wave_result treat_chunk(input_reader& input, output_stream& output, const chunk_header& header,
                        const listing& listing)
{
    if (has_id(header, "fact") || has_id(header, "data"))
        return copy_chunk(input, output, header);
    if (has_id(header, "fmt "))
        return check_format(input, declared_size(header), listing);
    return pass_over_chunk(input, header);
}

} // namespace

wave_result walk_chunks(std::FILE* input_file, output_stream& output, const listing& listing)
{
    input_reader input = reader_for(input_file);
    wave_result result = check_signature(input);
    // The walk ends where a header read finds nothing, never on the stream's
    // end-of-file indicator, which C runtimes treat differently after a seek.
    while (result == wave_ok) {
        chunk_header header;
        header_read read = read_chunk_header(input, header);
        if (read == header_read::failed)
            return wave_read_failed;
        if (read != header_read::complete)
            break;  // stray bytes after the last chunk are ignored like the end itself
        print_listing_line(header, listing);
        result = treat_chunk(input, output, header, listing);
    }
    return result;
}
