// The listing's lines, written once: the tool's single run prints them as
// the chunks are met, its -v listing, the page and any caller of the door
// make them from the same events. And the short note of a mend, for the
// page's words on a file and any caller: the words of the tool's line for a
// mended recording in a run of many.

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "morventa.h"

namespace {

unsigned char listed_id_byte(unsigned char byte, bool printable_ids)
{
    bool printable = byte >= 0x20 && byte <= 0x7E;
    return printable_ids && !printable ? '?' : byte;
}

// A C caller's enumerator read as the int it is, so that a value of no
// enumerator is defined too.
template <typename enumeration>
int value_of(const enumeration& stored)
{
    static_assert(sizeof stored == sizeof(int), "a C enumeration is an int");
    int value = 0;
    std::memcpy(&value, &stored, sizeof value);
    return value;
}

// snprintf's count as a size; a format that fails gives no lines.
std::size_t length_of(int printed)
{
    return printed < 0 ? 0 : static_cast<std::size_t>(printed);
}

} // namespace

std::size_t morventa_listing_lines(const morventa_event* event, int printable_ids, char* text, std::size_t room)
{
    if (!event)
        return 0;
    if (room == 0)
        text = nullptr;  // snprintf then only counts
    const morventa_chunk& chunk = event->chunk;
    const morventa_format& format = event->format;
    switch (value_of(event->kind)) {
    case morventa_event_chunk:
        // The ID's bytes as read, a NUL among them, before the declared size.
        return length_of(std::snprintf(text, room, "%c%c%c%c: %" PRIu32 " bytes\n",
                                       listed_id_byte(chunk.id[0], printable_ids),
                                       listed_id_byte(chunk.id[1], printable_ids),
                                       listed_id_byte(chunk.id[2], printable_ids),
                                       listed_id_byte(chunk.id[3], printable_ids), chunk.declared_size));
    case morventa_event_format:
        return length_of(std::snprintf(text, room, " Format tag: %04X\n %u channels @ %" PRIu32 " Hz (%" PRIu32
                                       " Bytes/s)\n",
                                       static_cast<unsigned>(format.format_tag), static_cast<unsigned>(format.channels),
                                       format.samples_per_sec, format.avg_bytes_per_sec));
    case morventa_event_mend:
        if (value_of(event->mend) == morventa_cut_short)
            return length_of(std::snprintf(text, room, " Cut short at %" PRIu64 " bytes.\n", event->mended_bytes));
        if (value_of(event->mend) == morventa_unfinished)
            return length_of(
                std::snprintf(text, room, " Unfinished recording: %" PRIu64 " bytes recovered.\n", event->mended_bytes));
        return 0;
    }
    return 0;
}

std::size_t morventa_mend_note(int mend, std::uint64_t mended_bytes, char* text, std::size_t room)
{
    if (room == 0)
        text = nullptr;
    if (mend == morventa_cut_short)
        return length_of(std::snprintf(text, room, "cut short at %" PRIu64 " bytes", mended_bytes));
    if (mend == morventa_unfinished)
        return length_of(std::snprintf(text, room, "unfinished recording, %" PRIu64 " bytes recovered", mended_bytes));
    if (text)
        text[0] = 0;
    return 0;
}
