// What the console shows of each input of a run of many (and with --json of
// the single run), made from the library's report: the line, the listing
// with -v, or the JSON line; and the last line that sums up.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "run/limits.h"
#include "run/part_names.h"
#include "run/report.h"
#include "wave/listing.h"

namespace {

// The system's reason of a failed read or write, where one is known.
bool has_system_reason(const conversion_result& done)
{
    return done.system_error != 0 &&
           (done.outcome == tool_outcome::input_unreadable || done.outcome == tool_outcome::output_unwritable);
}

void append_form_words(text_buffer& text, const char*& form);

// The notice of a part that an interrupted run left beside the output.
tool_outcome part_notice(bool check)
{
    return check ? tool_outcome::part_found : tool_outcome::part_replaced;
}

// The name's bytes as they are (UTF-8 on Windows), for the JSON lines.
void append_name_bytes(text_buffer& text, const path_char* name)
{
    text_buffer scratch;
    std::size_t size = 0;
    const char* bytes = name_bytes(name, path_length(name), scratch, size);
    if (bytes)
        append_bytes(text, bytes, size);
    else
        text.failed = true;
    free_text(scratch);
}

// How a message shows the output's name where it says "%s": as the console
// shows names, or (for JSON) as its bytes are.
struct output_name_shown {
    const path_char* name;
    bool console;
    bool printable_ids;
};

// The message, the output's name where it says "%s".
void append_message_about(text_buffer& text, const char* message, std::size_t size, const output_name_shown& output)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (message[i] == '%' && i + 1 < size && message[i + 1] == 's') {
            if (output.console)
                append_console_name(text, output.name, output.printable_ids);
            else
                append_name_bytes(text, output.name);
            ++i;
        } else {
            append_char(text, message[i]);
        }
    }
}

// The message of the outcome with its notices, on one line: without the
// empty line that "Unsupported format." opens with on the single run's
// console, and with the output's name where it says "%s". With
// `with_reason`, the system's reason follows the outcome's message (as
// "Can't write output file: No space left on device."), before the notices.
void append_one_line_message(text_buffer& text, const conversion_result& done, const output_name_shown& output,
                             bool check, bool with_reason = false)
{
    const char* message = outcome_message(done.outcome);
    while (*message == '\n')
        ++message;
    std::size_t size = std::strlen(message);
    if (with_reason && has_system_reason(done) && size > 0 && message[size - 1] == '.') {
        append_message_about(text, message, size - 1, output);
        const char* form = line_form_text(line_form::system_reason);
        append_form_words(text, form);
        append_text(text, system_error_text(done.system_error));
        append_form_words(text, form);
    } else {
        append_message_about(text, message, size, output);
    }
    bool empty = !*message;
    auto add = [&text, &empty](tool_outcome notice) {
        if (!empty)
            append_char(text, ' ');
        append_text(text, outcome_message(notice));
        empty = false;
    };
    if (done.part_found)
        add(part_notice(check));
    if (done.removal_failed)
        add(tool_outcome::removal_failed);
    if (done.time_not_kept)
        add(tool_outcome::time_not_kept);
}

// The length of the well-formed UTF-8 sequence at `at`, 0 if there is none:
// no overlong form, no surrogate, nothing beyond U+10FFFF.
std::size_t utf8_sequence(const unsigned char* at, std::size_t left)
{
    unsigned char lead = at[0];
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || length > left)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((at[i] & 0xC0) != 0x80)
            return 0;
    unsigned char second = length > 1 ? at[1] : 0;
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

// A JSON string for any bytes: well-formed UTF-8 as it is, and each byte
// that is not part of it as the lone surrogate U+DC00 + byte (U+DC80 to
// U+DCFF), which no well-formed name holds, so the bytes can be told again
// (Python's os.fsencode of the decoded string gives them back).
void append_json_string(text_buffer& json, const char* text, std::size_t size)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    append_char(json, '"');
    for (std::size_t i = 0; i < size;) {
        unsigned char byte = bytes[i];
        std::size_t length = utf8_sequence(bytes + i, size - i);
        char escape[8];
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\udc%02x", byte);
            append_text(json, escape);
            ++i;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            append_char(json, '\\');
            append_char(json, static_cast<char>(byte));
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            append_text(json, escape);
        } else {
            append_bytes(json, text + i, length);
        }
        i += length;
    }
    append_char(json, '"');
}

void append_json_text(text_buffer& json, const char* text)
{
    append_json_string(json, text, std::strlen(text));
}

// A name as a JSON string, its bytes as the console's (UTF-8 on Windows).
void append_json_name(text_buffer& json, const path_char* name)
{
    text_buffer scratch;
    std::size_t size = 0;
    const char* bytes = name_bytes(name, path_length(name), scratch, size);
    if (bytes)
        append_json_string(json, bytes, size);
    else
        json.failed = true;
    free_text(scratch);
}

// `"name":`, after a comma unless it is the first field.
void append_field(text_buffer& json, const char* name, bool first = false)
{
    append_text(json, first ? "\"" : ",\"");
    append_text(json, name);
    append_text(json, "\":");
}

// The chunks and formats met, as the report keeps them, and what was mended.
void append_report(text_buffer& json, const morventa_report& report)
{
    append_field(json, "chunks");
    append_char(json, '[');
    for (std::size_t i = 0; i < report.chunk_count; ++i) {
        append_text(json, i ? ",{\"id\":" : "{\"id\":");
        append_json_string(json, reinterpret_cast<const char*>(report.chunks[i].id), 4);
        append_text(json, ",\"size\":");
        append_number(json, report.chunks[i].declared_size);
        append_char(json, '}');
    }
    append_char(json, ']');
    if (report.chunks_omitted) {
        append_field(json, "chunks_omitted");
        append_number(json, report.chunks_omitted);
    }
    append_field(json, "formats");
    append_char(json, '[');
    for (std::size_t i = 0; i < report.format_count; ++i) {
        const morventa_format& format = report.formats[i];
        append_text(json, i ? ",{\"tag\":" : "{\"tag\":");
        append_number(json, format.format_tag);
        append_text(json, ",\"channels\":");
        append_number(json, format.channels);
        append_text(json, ",\"rate\":");
        append_number(json, format.samples_per_sec);
        append_text(json, ",\"bytes_per_second\":");
        append_number(json, format.avg_bytes_per_sec);
        append_char(json, '}');
    }
    append_char(json, ']');
    if (report.formats_omitted) {
        append_field(json, "formats_omitted");
        append_number(json, report.formats_omitted);
    }
    append_field(json, "mended");
    if (report.mend == morventa_intact) {
        append_text(json, "null");
    } else {
        append_text(json, report.mend == morventa_cut_short ? "{\"kind\":\"cut_short\",\"bytes\":"
                                                            : "{\"kind\":\"unfinished\",\"bytes\":");
        append_number(json, report.mended_bytes);
        append_char(json, '}');
    }
    append_field(json, "audio_bytes");
    append_number(json, report.audio_bytes);
}

const morventa_report no_report = {};

// The playing time of the audio in hundredths of a second, rounded.
std::uint64_t centiseconds(std::uint64_t audio_bytes)
{
    return (2 * audio_bytes + 3) / 6;
}

// As "12.34".
void append_seconds(text_buffer& text, std::uint64_t audio_bytes)
{
    const std::uint64_t hundredths = centiseconds(audio_bytes);
    char decimals[4];
    std::snprintf(decimals, sizeof decimals, ".%02u", static_cast<unsigned>(hundredths % 100));
    append_number(text, hundredths / 100);
    append_text(text, decimals);
}

// As the console shows a playing time: minutes and whole seconds, "11:06".
void append_minutes(text_buffer& text, std::uint64_t audio_bytes)
{
    const std::uint64_t seconds = audio_bytes / MORVENTA_AUDIO_BYTES_PER_SECOND;
    char rest[4];
    std::snprintf(rest, sizeof rest, ":%02u", static_cast<unsigned>(seconds % 60));
    append_number(text, seconds / 60);
    append_text(text, rest);
}

std::uint64_t audio_of(const conversion_result& done)
{
    return done.report ? done.report->audio_bytes : 0;
}

// Whether the outputs are the parts of --split.
bool written_as_parts(const conversion_result& done)
{
    return done.split_asked && made_parts(done.split);
}

// The name of a part of the input's output, made in `made`.
const path_char* part_name_of(owned_path& made, const conversion_paths& paths, unsigned number)
{
    return set_part_path(made, paths.output, path_length(paths.output), number) ? made.chars : nullptr;
}

void append_json_part(text_buffer& json, bool first, const path_char* name, std::uint64_t bytes,
                      std::uint64_t audio_bytes)
{
    append_text(json, first ? "{\"output\":" : ",{\"output\":");
    append_json_name(json, name);
    append_text(json, ",\"bytes\":");
    append_number(json, bytes);
    append_text(json, ",\"audio_bytes\":");
    append_number(json, audio_bytes);
    append_char(json, '}');
}

// The earlier files left beside the input's outputs, as JSON strings.
void append_json_left_behind(text_buffer& json, const conversion_paths& paths, const split_outputs& split)
{
    if (!split.whole_left && split.first_left == 0)
        return;
    append_field(json, "left_behind");
    append_char(json, '[');
    bool first = true;
    if (split.whole_left) {
        append_json_name(json, paths.output);
        first = false;
    }
    owned_path made;
    for (unsigned number = split.first_left; number != 0 && number <= split.last_left; ++number) {
        if (!first)
            append_char(json, ',');
        first = false;
        const path_char* name = part_name_of(made, paths, number);
        if (name)
            append_json_name(json, name);
        else
            json.failed = true;
    }
    free_path(made);
    append_char(json, ']');
}

// A converted input's playing time and fit, and with --split its outputs.
void append_m770_members(text_buffer& json, const conversion_paths& paths, const conversion_result& done,
                         const command_options& options)
{
    append_field(json, "seconds");
    append_seconds(json, audio_of(done));
    append_field(json, "fits_m770");
    append_text(json, fits_m770(done) ? "true" : "false");
    if (!options.split_bytes)
        return;
    append_field(json, "parts");
    append_char(json, '[');
    if (done.split_asked) {
        for (unsigned i = 0; i < done.split.written; ++i)
            append_json_part(json, i == 0, split_output_name(done.split, i), done.split.parts[i].bytes,
                             done.split.parts[i].audio_bytes);
    } else {
        append_json_part(json, true, paths.output, done.output_bytes, audio_of(done));
    }
    append_char(json, ']');
    if (done.not_split) {
        append_field(json, "not_split");
        append_json_text(json, "not_regular_file");
    }
    if (done.split_asked)
        append_json_left_behind(json, paths, done.split);
}

void append_json_line(text_buffer& json, const conversion_paths& paths, const conversion_result& done,
                      const command_options& options)
{
    append_char(json, '{');
    append_field(json, "input", true);
    append_json_name(json, paths.input);
    append_field(json, "output");
    if (is_left_out(done.outcome))
        append_text(json, "null");  // nothing is written for it
    else
        append_json_name(json, paths.output);
    append_field(json, "outcome");
    append_json_text(json, outcome_name(done.outcome));
    append_field(json, "status");
    append_number(json, static_cast<std::uint64_t>(outcome_status(done.outcome)));
    append_field(json, "message");
    text_buffer message;
    append_one_line_message(message, done, output_name_shown{output_named(paths, done), false, false}, options.check);
    if (message.failed)
        json.failed = true;
    else
        append_json_string(json, message.bytes ? message.bytes : "", message.size);
    free_text(message);
    if (const char* reason = outcome_reason(done.outcome)) {
        append_field(json, "reason");
        append_json_text(json, reason);
    }
    if (has_system_reason(done)) {
        append_field(json, "system_error");
        append_text(json, "{\"number\":");
        append_number(json, static_cast<std::uint64_t>(done.system_error));
        append_text(json, ",\"message\":");
        append_json_text(json, system_error_text(done.system_error));
        append_char(json, '}');
    }
    append_report(json, done.report ? *done.report : no_report);
    append_field(json, "bytes");
    if (done.output_kept)
        append_number(json, done.output_bytes);
    else
        append_text(json, "null");
    if (done.outcome == tool_outcome::converted)
        append_m770_members(json, paths, done, options);
    if (options.preserve_time) {
        append_field(json, "time_kept");
        append_text(json, done.output_kept && !done.time_not_kept ? "true" : "false");
    }
    append_text(json, "}\n");
}

// The lines of one event, by the library's one formatter.
void append_listing_lines(text_buffer& text, const morventa_event& event, bool printable_ids)
{
    char lines[MORVENTA_LISTING_LINES_MAX];
    std::size_t length = morventa_listing_lines(&event, printable_ids, lines, sizeof lines);
    append_bytes(text, lines, length < sizeof lines ? length : sizeof lines - 1);
}

// The listing as the library prints it, from the report: each chunk kept
// with the notes on it, as the events of the walk were, then how many more
// there were.
void append_listing(text_buffer& text, const morventa_report& report, bool printable_ids)
{
    std::size_t format = 0;
    for (std::size_t i = 0; i < report.chunk_count; ++i) {
        morventa_event event{};
        event.size = sizeof event;
        event.chunk_index = i;
        event.chunk = report.chunks[i];
        event.kind = morventa_event_chunk;
        append_listing_lines(text, event, printable_ids);
        if (event.chunk.fate == morventa_chunk_format && format < report.format_count) {
            event.kind = morventa_event_format;
            event.format = report.formats[format++];
            append_listing_lines(text, event, printable_ids);
        } else if (event.chunk.fate == morventa_chunk_cut_short || event.chunk.fate == morventa_chunk_unfinished) {
            event.kind = morventa_event_mend;
            event.mend = event.chunk.fate == morventa_chunk_cut_short ? morventa_cut_short : morventa_unfinished;
            event.mended_bytes = report.mended_bytes;
            append_listing_lines(text, event, printable_ids);
        }
    }
    if (report.chunks_omitted) {
        char line[64];
        std::snprintf(line, sizeof line, "and %" PRIu64 " more chunks\n", report.chunks_omitted);
        append_text(text, line);
    }
}

// Appends the form's words up to its next "%s" or its end, and moves past it.
void append_form_words(text_buffer& text, const char*& form)
{
    const char* start = form;
    while (*form && !(form[0] == '%' && form[1] == 's'))
        ++form;
    append_bytes(text, start, static_cast<std::size_t>(form - start));
    if (*form)
        form += 2;
}

// A form whose every "%s" is a number.
void append_numbers_form(text_buffer& text, line_form form, const std::uint64_t* numbers, int count)
{
    const char* words = line_form_text(form);
    append_form_words(text, words);
    for (int i = 0; i < count; ++i) {
        append_number(text, numbers[i]);
        append_form_words(text, words);
    }
}

// What the many-files line adds for a mended recording: the library's own
// note of the mend, so that its words stand once.
void append_mend_note(text_buffer& text, const morventa_report& report)
{
    char note[MORVENTA_LISTING_LINES_MAX];
    std::size_t length = morventa_mend_note(report.mend, report.mended_bytes, note, sizeof note);
    if (length == 0 || length >= sizeof note)
        return;
    const char* words = line_form_text(line_form::mend_note);
    append_form_words(text, words);
    append_bytes(text, note, length);
    append_form_words(text, words);
}

line_form form_of_line(const conversion_result& done, bool check)
{
    const bool parts = written_as_parts(done);
    if (done.outcome == tool_outcome::converted && parts)
        return check ? line_form::split_would_be_converted : line_form::split_converted;
    if (done.outcome == tool_outcome::converted)
        return check ? line_form::would_be_converted : line_form::converted;
    if (done.outcome == tool_outcome::skipped)
        return done.skipped_parts ? line_form::skipped_parts_no_clobber : line_form::skipped_no_clobber;
    if (done.outcome == tool_outcome::skipped_up_to_date)
        return done.skipped_parts ? line_form::skipped_parts_update : line_form::skipped_update;
    return line_form::about;
}

// The count of the input's parts, its first and its last, as a form's
// three "%s" after the input's name take them.
void append_parts_words(text_buffer& text, const char*& form, const conversion_paths& paths, unsigned count,
                        bool printable_ids)
{
    owned_path made;
    append_number(text, count);
    append_form_words(text, form);
    for (unsigned number : {1u, count}) {
        const path_char* name = part_name_of(made, paths, number);
        if (name)
            append_console_name(text, name, printable_ids);
        else
            text.failed = true;
        append_form_words(text, form);
    }
    free_path(made);
}

// The earlier files left as they were, as the console names them: the
// output's own name, and a run of parts as its first and last.
void append_left_behind_names(text_buffer& text, const conversion_paths& paths, const split_outputs& split,
                              bool printable_ids)
{
    if (split.whole_left) {
        append_console_name(text, paths.output, printable_ids);
        if (split.first_left)
            append_text(text, ", ");
    }
    if (!split.first_left)
        return;
    owned_path made;
    const char* range = line_form_text(line_form::name_range);
    if (split.last_left > split.first_left)
        append_form_words(text, range);
    for (unsigned number : {split.first_left, split.last_left}) {
        const path_char* name = part_name_of(made, paths, number);
        if (name)
            append_console_name(text, name, printable_ids);
        else
            text.failed = true;
        if (split.last_left == split.first_left)
            break;
        append_form_words(text, range);
    }
    free_path(made);
}

// What a run of many's line adds of the M770 after a converted output.
void append_m770_notes(text_buffer& text, const conversion_paths& paths, const conversion_result& done,
                       const command_options& options, bool printable_ids)
{
    const char* form;
    if (audio_of(done) == 0) {
        append_text(text, line_form_text(line_form::no_audio_note));
    } else if (done.not_split) {
        append_text(text, line_form_text(line_form::not_split_note));
    } else if (!options.split_bytes && too_long_for_m770(done)) {
        form = line_form_text(line_form::too_long_note);
        append_form_words(text, form);
        append_minutes(text, audio_of(done));
        append_form_words(text, form);
    } else if (options.split_bytes && !fits_m770(done)) {
        append_text(text, line_form_text(line_form::parts_too_long_note));
    }
    if (done.split_asked && (done.split.whole_left || done.split.first_left)) {
        form = line_form_text(line_form::left_behind_note);
        append_form_words(text, form);
        append_left_behind_names(text, paths, done.split, printable_ids);
        append_form_words(text, form);
    }
}

} // namespace

void append_console_name(text_buffer& text, const path_char* name, bool terminal)
{
    text_buffer scratch;
    std::size_t size = 0;
    const char* bytes = name_bytes(name, path_length(name), scratch, size);
    if (!bytes) {
        text.failed = true;
        return;
    }
    const unsigned char* at = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size;) {
        if (at[i] == '\n') {
            append_text(text, "\\n");
            ++i;
            continue;
        }
        std::size_t length = terminal ? utf8_sequence(at + i, size - i) : 1;
        bool control = at[i] < 0x20 || at[i] == 0x7F || (at[i] == 0xC2 && length == 2 && at[i + 1] < 0xA0);
        if (terminal && (length == 0 || control))
            append_char(text, '?');
        else
            append_bytes(text, bytes + i, length);
        i += length ? length : 1;
    }
    free_text(scratch);
}

int printed_about(tool_outcome outcome, const path_char* name)
{
    // Made in memory where there is some, so that the line goes out whole;
    // straight to the console where there is none.
    text_buffer shown, line;
    append_console_name(shown, name, is_terminal(stdout));
    if (!shown.failed) {
        append_outcome_line_about(line, outcome, shown.bytes ? shown.bytes : "", shown.size);
        if (!line.failed)
            std::fwrite(line.bytes, 1, line.size, stdout);
    }
    if (shown.failed || line.failed) {
        // The same line, each piece straight to the console.
        text_buffer direct;
        direct.stream = stdout;
        append_console_name(direct, name, is_terminal(stdout));
        append_text(direct, ": ");
        for (const char* message = outcome_message(outcome); *message; ++message) {
            if (message[0] == '%' && message[1] == 's') {
                append_console_name(direct, name, is_terminal(stdout));
                ++message;
            } else {
                append_char(direct, *message);
            }
        }
        append_char(direct, '\n');
    }
    free_text(shown);
    free_text(line);
    return outcome_status(outcome);
}

const char* line_form_text(line_form form)
{
    switch (form) {
    case line_form::converted:
        return "%s: converted to %s";
    case line_form::would_be_converted:
        return "%s: would be converted to %s";
    case line_form::mend_note:
        return "; %s";
    case line_form::skipped_no_clobber:
        return "%s: skipped by -n, %s is complete";
    case line_form::skipped_update:
        return "%s: skipped by -u, %s is complete and not older than its input";
    case line_form::about:
        return "%s: %s";
    case line_form::system_reason:
        return ": %s.";
    case line_form::summary:
        return "Done: %s converted%s, %s skipped, %s left out, %s not converted%s.";
    case line_form::checked_summary:
        return "Checked: would be %s converted%s, %s skipped, %s left out, %s not converted%s.";
    case line_form::mended_count:
        return "%s mended";
    case line_form::failure_count:
        return "%s %s";
    case line_form::nothing_converted:
        return "Done: nothing converted, %s left out%s.";
    case line_form::nothing_checked:
        return "Checked: nothing would be converted, %s left out%s.";
    case line_form::left_out_hint:
        return "; -v names them";
    case line_form::json_summary:
        return "{\"summary\":{\"converted\":%s,\"mended\":%s,\"skipped\":%s,\"left_out\":%s,\"not_converted\":%s,"
               "\"too_long_for_m770\":%s,\"parts_made\":%s,\"failures\":[%s],\"check\":%s,\"status\":%s}}";
    case line_form::json_failure_count:
        return "{\"outcome\":\"%s\",\"count\":%s}";
    case line_form::split_converted:
        return "%s: converted to %s parts, %s to %s";
    case line_form::split_would_be_converted:
        return "%s: would be converted to %s parts, %s to %s";
    case line_form::skipped_parts_no_clobber:
        return "%s: skipped by -n, its %s parts %s to %s are complete";
    case line_form::skipped_parts_update:
        return "%s: skipped by -u, its %s parts %s to %s are complete and not older than its input";
    case line_form::too_long_note:
        return "; plays %s, too long for the M770; --split makes parts it plays";
    case line_form::parts_too_long_note:
        return "; its parts are longer than the M770 plays";
    case line_form::no_audio_note:
        return "; no audio";
    case line_form::not_split_note:
        return "; not split, as it is no regular file";
    case line_form::left_behind_note:
        return "; earlier files left as they were: %s";
    case line_form::name_range:
        return "%s to %s";
    case line_form::too_long_count:
        return "%s too long for the M770";
    case line_form::parts_made_count:
        return "%s parts made";
    case line_form::single_parts:
        return "Written as %s parts, %s to %s.";
    case line_form::single_would_be_parts:
        return "Would be written as %s parts, %s to %s.";
    case line_form::single_not_split:
        return "Not split, as the output is no regular file.";
    case line_form::single_left_behind:
        return "Earlier files left as they were: %s.";
    case line_form::single_too_long:
        return "%s is too long for the M770 (%s bytes, plays %s); --split makes parts it plays.";
    case line_form::end:
        break;
    }
    return "";
}

void append_input_text(text_buffer& text, const conversion_paths& paths, const conversion_result& done,
                       const command_options& options, bool printable_ids)
{
    if (options.json) {
        append_json_line(text, paths, done, options);
        return;
    }
    // A file left out is counted alone, and named with -v; but a FIFO, a
    // socket or a device named as a recording always.
    if (is_left_out(done.outcome) && !options.verbose && done.outcome != tool_outcome::not_regular_file)
        return;
    const morventa_report& report = done.report ? *done.report : no_report;
    if (options.verbose)
        append_listing(text, report, printable_ids);
    const char* form = line_form_text(form_of_line(done, options.check));
    append_form_words(text, form);
    append_console_name(text, paths.input, printable_ids);
    append_form_words(text, form);
    if (done.outcome == tool_outcome::converted && written_as_parts(done)) {
        append_parts_words(text, form, paths, parts_of(done), printable_ids);
    } else if (is_skipped(done.outcome) && done.skipped_parts) {
        append_parts_words(text, form, paths, done.skipped_parts, printable_ids);
    } else if (done.outcome == tool_outcome::converted || is_skipped(done.outcome)) {
        append_console_name(text, paths.output, printable_ids);
        append_form_words(text, form);
    } else {
        append_one_line_message(text, done, output_name_shown{output_named(paths, done), true, printable_ids},
                                options.check, true);
        append_form_words(text, form);
    }
    if (done.outcome == tool_outcome::converted) {
        append_mend_note(text, report);
        append_m770_notes(text, paths, done, options, printable_ids);
        if (done.part_found) {
            append_text(text, "; ");
            append_text(text, outcome_message(part_notice(options.check)));
        }
        if (done.time_not_kept) {
            append_text(text, "; ");
            append_text(text, outcome_message(tool_outcome::time_not_kept));
        }
    }
    append_char(text, '\n');
}

void count_input(batch_counts& counts, tool_outcome outcome, bool mended, bool too_long, unsigned parts_made)
{
    if (is_left_out(outcome)) {
        ++counts.left_out;
        return;
    }
    if (is_skipped(outcome)) {
        ++counts.skipped;
        return;
    }
    if (outcome == tool_outcome::converted) {
        ++counts.converted;
        counts.mended += mended;
        counts.too_long += too_long;
        counts.parts_made += parts_made;
        return;
    }
    ++counts.failed;
    static_assert(static_cast<int>(tool_outcome::time_not_kept) < counted_outcomes, "every outcome is counted");
    int index = static_cast<int>(outcome);
    if (counts.by_outcome[index]++ == 0)
        counts.first_met[counts.met++] = static_cast<unsigned char>(index);
}

void append_summary_line(text_buffer& text, const batch_counts& counts, bool check, bool verbose)
{
    const char* form;
    if (counts.converted == 0 && counts.skipped == 0 && counts.failed == 0) {
        form = line_form_text(check ? line_form::nothing_checked : line_form::nothing_converted);
        append_form_words(text, form);
        append_number(text, counts.left_out);
        append_form_words(text, form);
        if (!verbose && counts.left_out)
            append_text(text, line_form_text(line_form::left_out_hint));
        append_form_words(text, form);
        append_char(text, '\n');
        return;
    }
    form = line_form_text(check ? line_form::checked_summary : line_form::summary);
    append_form_words(text, form);
    append_number(text, counts.converted);
    append_form_words(text, form);
    // The notes on the conversions, in parentheses.
    const struct {
        line_form form;
        std::uint64_t count;
    } notes[] = {{line_form::mended_count, counts.mended},
                 {line_form::too_long_count, counts.too_long},
                 {line_form::parts_made_count, counts.parts_made}};
    bool noted = false;
    for (const auto& note : notes) {
        if (!note.count)
            continue;
        append_text(text, noted ? ", " : " (");
        append_numbers_form(text, note.form, &note.count, 1);
        noted = true;
    }
    if (noted)
        append_char(text, ')');
    append_form_words(text, form);
    for (std::uint64_t number : {counts.skipped, counts.left_out, counts.failed}) {
        append_number(text, number);
        append_form_words(text, form);
    }
    for (int i = 0; i < counts.met; ++i) {
        const char* failure = line_form_text(line_form::failure_count);
        append_text(text, i ? ", " : " (");
        append_form_words(text, failure);
        append_number(text, counts.by_outcome[counts.first_met[i]]);
        append_form_words(text, failure);
        append_text(text, outcome_name(static_cast<tool_outcome>(counts.first_met[i])));
        append_form_words(text, failure);
    }
    if (counts.met)
        append_char(text, ')');
    append_form_words(text, form);
    append_char(text, '\n');
}

void append_json_summary(text_buffer& text, const batch_counts& counts, bool check, int status)
{
    const char* form = line_form_text(line_form::json_summary);
    append_form_words(text, form);
    for (std::uint64_t number : {counts.converted, counts.mended, counts.skipped, counts.left_out, counts.failed,
                                 counts.too_long, counts.parts_made}) {
        append_number(text, number);
        append_form_words(text, form);
    }
    for (int i = 0; i < counts.met; ++i) {
        const char* failure = line_form_text(line_form::json_failure_count);
        if (i)
            append_char(text, ',');
        append_form_words(text, failure);
        append_text(text, outcome_name(static_cast<tool_outcome>(counts.first_met[i])));
        append_form_words(text, failure);
        append_number(text, counts.by_outcome[counts.first_met[i]]);
        append_form_words(text, failure);
    }
    append_form_words(text, form);
    append_text(text, check ? "true" : "false");
    append_form_words(text, form);
    append_number(text, static_cast<std::uint64_t>(status));
    append_form_words(text, form);
    append_char(text, '\n');
}

bool too_long_for_m770(const conversion_result& done)
{
    return done.outcome == tool_outcome::converted && done.uncut_bytes > m770_bytes;
}

bool fits_m770(const conversion_result& done)
{
    if (done.outcome != tool_outcome::converted)
        return false;
    if (!done.split_asked)
        return done.output_bytes <= m770_bytes;
    for (unsigned i = 0; i < done.split.written; ++i)
        if (done.split.parts[i].bytes > m770_bytes)
            return false;
    return true;
}

unsigned parts_of(const conversion_result& done)
{
    return written_as_parts(done) ? done.split.written : 0;
}

void append_single_split_lines(text_buffer& text, const conversion_paths& paths, const conversion_result& done,
                               const command_options& options)
{
    if (done.outcome != tool_outcome::converted || !options.split_bytes)
        return;
    const bool printable_ids = is_terminal(stdout);
    const char* form;
    if (written_as_parts(done)) {
        form = line_form_text(options.check ? line_form::single_would_be_parts : line_form::single_parts);
        append_form_words(text, form);
        append_parts_words(text, form, paths, parts_of(done), printable_ids);
        append_char(text, '\n');
    } else if (done.not_split) {
        append_text(text, line_form_text(line_form::single_not_split));
        append_char(text, '\n');
    }
    if (done.split_asked && (done.split.whole_left || done.split.first_left)) {
        form = line_form_text(line_form::single_left_behind);
        append_form_words(text, form);
        append_left_behind_names(text, paths, done.split, printable_ids);
        append_form_words(text, form);
        append_char(text, '\n');
    }
}

void append_single_too_long_line(text_buffer& text, const conversion_paths& paths, const conversion_result& done)
{
    if (!too_long_for_m770(done))
        return;
    const char* form = line_form_text(line_form::single_too_long);
    append_form_words(text, form);
    append_console_name(text, paths.output, is_terminal(stderr));
    append_form_words(text, form);
    append_number(text, done.output_bytes);
    append_form_words(text, form);
    append_minutes(text, audio_of(done));
    append_form_words(text, form);
    append_char(text, '\n');
}

const path_char* output_named(const conversion_paths& paths, const conversion_result& done)
{
    if (done.split_asked && done.split.count > 0 && done.outcome != tool_outcome::converted)
        return split_output_name(done.split, done.split.count - 1);
    return paths.output;
}
