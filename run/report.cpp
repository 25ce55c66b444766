// What the run of many inputs prints of each: a console line, the listing
// with -v, or a JSON line with --json; and the last line that sums up.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/report.h"
#include "wave/listing.h"

namespace {

// The message of the outcome with its notices, on one line: without the
// empty line that "Unsupported format." opens with on the single run's
// console.
std::string one_line_message(const conversion_result& done)
{
    const char* message = outcome_message(done.outcome);
    while (*message == '\n')
        ++message;
    std::string line = message;
    auto add = [&line](tool_outcome notice) { line += (line.empty() ? "" : " ") + std::string(outcome_message(notice)); };
    if (done.removal_failed)
        add(tool_outcome::removal_failed);
    if (done.time_not_kept)
        add(tool_outcome::time_not_kept);
    return line;
}

} // namespace

namespace {

void append_json_string(std::string& json, const std::string& text);

// The chunks and formats of a captured listing: lines "IDxx: N bytes", the
// ID its four bytes as read, and after a "fmt " chunk the two lines of its
// format report.
struct listed_chunk {
    std::string id;
    unsigned long size;
};
struct listed_format {
    unsigned tag, channels;
    unsigned long rate, byte_rate;
};

std::string line_at(const std::string& text, std::size_t& position)
{
    std::size_t end = text.find('\n', position);
    if (end == std::string::npos)
        end = text.size();
    std::string line = text.substr(position, end - position);
    position = end + 1;
    return line;
}

// A chunk's line has ": " after its four ID bytes, whatever those are; a
// line that starts " Format tag: " opens a format report; any other line is
// a note on the chunk before it (" Cut short at N bytes."), left out here.
void parse_listing(const std::string& text, std::vector<listed_chunk>& chunks, std::vector<listed_format>& formats)
{
    const std::string format_opening = " Format tag: ";
    std::size_t position = 0;
    while (position < text.size()) {
        if (position + 6 <= text.size() && text.compare(position + 4, 2, ": ") == 0) {
            std::string id = text.substr(position, 4);
            position += 6;  // the ID and ": "
            std::string size_text = line_at(text, position);
            chunks.push_back({id, std::strtoul(size_text.c_str(), nullptr, 10)});
        } else if (text.compare(position, format_opening.size(), format_opening) == 0) {
            listed_format format = {};
            std::string tag_line = line_at(text, position), rate_line = line_at(text, position);
            format.tag = static_cast<unsigned>(std::strtoul(tag_line.c_str() + format_opening.size(), nullptr, 16));
            std::sscanf(rate_line.c_str(), " %u channels @ %lu Hz (%lu", &format.channels, &format.rate,
                        &format.byte_rate);
            formats.push_back(format);
        } else {
            line_at(text, position);
        }
    }
}

void append_number(std::string& json, std::uint64_t number)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRIu64, number);
    json += digits;
}

void append_field(std::string& json, const char* name)
{
    json += json.size() > 1 ? ",\"" : "\"";
    json += name;
    json += "\":";
}

void append_listing(std::string& json, const std::string& listing)
{
    std::vector<listed_chunk> chunks;
    std::vector<listed_format> formats;
    parse_listing(listing, chunks, formats);
    append_field(json, "chunks");
    json += '[';
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        json += i ? ",{\"id\":" : "{\"id\":";
        append_json_string(json, chunks[i].id);
        json += ",\"size\":";
        append_number(json, chunks[i].size);
        json += '}';
    }
    json += ']';
    append_field(json, "formats");
    json += '[';
    for (std::size_t i = 0; i < formats.size(); ++i) {
        json += i ? ",{\"tag\":" : "{\"tag\":";
        append_number(json, formats[i].tag);
        json += ",\"channels\":";
        append_number(json, formats[i].channels);
        json += ",\"rate\":";
        append_number(json, formats[i].rate);
        json += ",\"bytes_per_second\":";
        append_number(json, formats[i].byte_rate);
        json += '}';
    }
    json += ']';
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
void append_json_string(std::string& json, const std::string& text)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    json += '"';
    for (std::size_t i = 0; i < text.size();) {
        unsigned char byte = bytes[i];
        std::size_t length = utf8_sequence(bytes + i, text.size() - i);
        char escape[8];
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\udc%02x", byte);
            json += escape;
            ++i;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            json += escape;
        } else {
            json.append(text, i, length);
        }
        i += length;
    }
    json += '"';
}

std::string json_line(const conversion_paths& paths, const conversion_result& done, const command_options& options)
{
    std::string json = "{";
    append_field(json, "input");
    append_json_string(json, name_bytes(paths.input));
    append_field(json, "output");
    append_json_string(json, name_bytes(paths.output));
    append_field(json, "outcome");
    append_json_string(json, outcome_name(done.outcome));
    append_field(json, "status");
    append_number(json, static_cast<std::uint64_t>(outcome_status(done.outcome)));
    append_field(json, "message");
    append_json_string(json, one_line_message(done));
    append_listing(json, done.listing_text);
    append_field(json, "bytes");
    if (done.output_kept)
        append_number(json, done.output_bytes);
    else
        json += "null";
    if (options.preserve_time) {
        append_field(json, "time_kept");
        json += done.output_kept && !done.time_not_kept ? "true" : "false";
    }
    return json + "}\n";
}

} // namespace

std::string console_name(const path_string& name)
{
    static const bool terminal = is_terminal(stdout);
    const std::string bytes = name_bytes(name);
    const unsigned char* at = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string shown;
    for (std::size_t i = 0; i < bytes.size();) {
        if (at[i] == '\n') {
            shown += "\\n";
            ++i;
            continue;
        }
        std::size_t length = terminal ? utf8_sequence(at + i, bytes.size() - i) : 1;
        bool control = at[i] < 0x20 || at[i] == 0x7F || (at[i] == 0xC2 && length == 2 && at[i + 1] < 0xA0);
        if (terminal && (length == 0 || control))
            shown += '?';
        else
            shown.append(bytes, i, length);
        i += length ? length : 1;
    }
    return shown;
}

std::string input_text(const conversion_paths& paths, const conversion_result& done, const command_options& options)
{
    if (options.json)
        return json_line(paths, done, options);
    std::string text = options.verbose ? done.listing_text : std::string();
    text += console_name(paths.input) + ": ";
    if (done.outcome == tool_outcome::converted) {
        text += (options.check ? "would be converted to " : "converted to ") + console_name(paths.output);
        if (done.time_not_kept)
            text += "; " + std::string(outcome_message(tool_outcome::time_not_kept));
    } else if (done.outcome == tool_outcome::skipped) {
        text += "skipped, " + console_name(paths.output) + " is complete";
    } else {
        text += one_line_message(done);
    }
    return text + "\n";
}

void count_input(batch_counts& counts, tool_outcome outcome)
{
    if (outcome == tool_outcome::skipped) {
        ++counts.skipped;
        return;
    }
    if (outcome == tool_outcome::converted) {
        ++counts.converted;
        return;
    }
    ++counts.failed;
    std::string name = outcome_name(outcome);
    for (auto& counted : counts.by_name)
        if (counted.first == name) {
            ++counted.second;
            return;
        }
    counts.by_name.push_back({name, 1});
}

std::string summary_line(const batch_counts& counts, bool check)
{
    char line[256];
    std::snprintf(line, sizeof line, "%s %" PRIu64 " converted, %" PRIu64 " skipped, %" PRIu64 " left out, %" PRIu64
                  " not converted", check ? "Checked: would be" : "Done:", counts.converted, counts.skipped,
                  counts.left_out, counts.failed);
    std::string text = line;
    for (std::size_t i = 0; i < counts.by_name.size(); ++i) {
        std::snprintf(line, sizeof line, "%s%" PRIu64 " %s", i ? ", " : " (", counts.by_name[i].second,
                      counts.by_name[i].first.c_str());
        text += line;
    }
    return text + (counts.by_name.empty() ? ".\n" : ").\n");
}
