#include "wave/conversion_notes.h"

#include <cstring>

namespace {

morventa_event event_of(const walk_notes& notes, morventa_event_kind kind)
{
    morventa_event event;
    std::memset(&event, 0, sizeof event);
    event.size = sizeof event;
    event.kind = kind;
    event.chunk_index = notes.chunk_count - 1;
    event.chunk = notes.last_chunk;
    event.mend = morventa_intact;
    return event;
}

// Version 1's report keeps the first entries and counts the rest.
void report_event(morventa_report& report, const morventa_event& event)
{
    switch (event.kind) {
    case morventa_event_chunk:
        if (report.chunk_count == MORVENTA_REPORT_CHUNKS)
            ++report.chunks_omitted;
        else
            report.chunks[report.chunk_count++] = event.chunk;
        break;
    case morventa_event_format:
        if (report.format_count == MORVENTA_REPORT_FORMATS)
            ++report.formats_omitted;
        else
            report.formats[report.format_count++] = event.format;
        break;
    case morventa_event_mend:
        // The mended chunk is the last one met, kept in the list unless the
        // list was full before it.
        report.mend = event.mend;
        report.mended_bytes = event.mended_bytes;
        if (report.chunks_omitted == 0 && report.chunk_count > 0)
            report.chunks[report.chunk_count - 1].fate = event.chunk.fate;
        break;
    case morventa_event_part:
        break;  // version 1 cuts no output into parts
    }
}

void hand_on(walk_notes& notes, const morventa_event& event)
{
    if (notes.io && notes.io->listing) {
        char lines[MORVENTA_LISTING_LINES_MAX];
        std::size_t length = morventa_listing_lines(&event, (notes.io->flags & MORVENTA_PRINTABLE_IDS) != 0, lines,
                                                    sizeof lines);
        if (length > 0)
            notes.io->listing(notes.io->context, lines, length < sizeof lines ? length : sizeof lines - 1);
    }
    if (notes.io && notes.io->event)
        notes.io->event(notes.io->context, &event);
    if (notes.report)
        report_event(*notes.report, event);
}

bool anyone_asks(const walk_notes& notes)
{
    return notes.report || (notes.io && (notes.io->listing || notes.io->event));
}

} // namespace

void note_chunk(walk_notes& notes, const unsigned char* id, std::uint32_t declared_size, morventa_chunk_fate fate)
{
    std::memcpy(notes.last_chunk.id, id, sizeof notes.last_chunk.id);
    notes.last_chunk.declared_size = declared_size;
    notes.last_chunk.fate = fate;
    ++notes.chunk_count;
    if (anyone_asks(notes))
        hand_on(notes, event_of(notes, morventa_event_chunk));
}

void note_format(walk_notes& notes, std::uint16_t tag, std::uint16_t channels, std::uint32_t samples_per_sec,
                 std::uint32_t avg_bytes_per_sec, bool accepted)
{
    ++notes.format_count;
    if (!anyone_asks(notes))
        return;
    morventa_event event = event_of(notes, morventa_event_format);
    event.format = {tag, channels, samples_per_sec, avg_bytes_per_sec, accepted ? 1 : 0};
    hand_on(notes, event);
}

void note_mend(walk_notes& notes, morventa_mend mend, std::uint64_t body_bytes)
{
    notes.mend = mend;
    notes.mended_bytes = body_bytes;
    notes.last_chunk.fate = mend == morventa_unfinished ? morventa_chunk_unfinished : morventa_chunk_cut_short;
    if (!anyone_asks(notes))
        return;
    morventa_event event = event_of(notes, morventa_event_mend);
    event.mend = mend;
    event.mended_bytes = body_bytes;
    hand_on(notes, event);
}

void note_part(walk_notes& notes, unsigned number, std::uint64_t output_bytes, std::uint64_t audio_bytes)
{
    if (!anyone_asks(notes))
        return;
    // About no chunk: a part is written among the copies or after the walk.
    morventa_event event;
    std::memset(&event, 0, sizeof event);
    event.size = sizeof event;
    event.kind = morventa_event_part;
    event.mend = morventa_intact;
    event.part.number = number;
    event.part.output_bytes = output_bytes;
    event.part.audio_bytes = audio_bytes;
    hand_on(notes, event);
}

void start_report(morventa_report* report)
{
    if (report)
        std::memset(report, 0, sizeof *report);
}

void finish_report(morventa_report* report, const walk_notes& notes, morventa_outcome outcome,
                   std::uint64_t output_bytes)
{
    if (!report)
        return;
    report->outcome = outcome;
    report->output_bytes = output_bytes;
    report->audio_bytes = notes.audio_bytes;
}
