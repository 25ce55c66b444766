// An output cut into parts that the M770 plays, through the door from
// memory: every part is a complete output of at most the part size, the
// parts' audio joined is the uncut output's, an output that fits is
// written as without parts, and what cannot be cut is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "morventa.h"
#include "part_rules.h"
#include "wave_bytes.h"

namespace {

// The caller's side of the door: the input from memory, read as a file
// (with a seek call) or as a pipe, each output into memory of its own.
struct memory_door {
    bytes input;
    std::size_t at = 0;
    bool input_seeks = true;
    std::vector<written_output> outputs;
    std::vector<morventa_part> part_events;
    std::string listing;
    unsigned refuse_part = 0;    // next_part fails for this number (0: never)
    unsigned fail_write_in = 0;  // a write into this part fails (0: never)
    unsigned reads = 0;
};

memory_door& door_of(void* context)
{
    return *static_cast<memory_door*>(context);
}

std::int64_t take(void* context, void* into, std::size_t count, int*)
{
    memory_door& door = door_of(context);
    ++door.reads;
    std::size_t n = std::min(count, door.input.size() - door.at);
    std::memcpy(into, door.input.data() + door.at, n);
    door.at += n;
    return static_cast<std::int64_t>(n);
}

std::int64_t seek_in(void* context, std::int64_t offset, int whence, int*)
{
    memory_door& door = door_of(context);
    std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<std::int64_t>(door.at)
                                                                     : static_cast<std::int64_t>(door.input.size());
    if (base + offset < 0)
        return -1;
    door.at = std::min(static_cast<std::size_t>(base + offset), door.input.size());
    return base + offset;
}

std::int64_t give(void* context, const void* from, std::size_t count, int* error)
{
    memory_door& door = door_of(context);
    if (door.outputs.empty())
        door.outputs.push_back({0, ""});  // an uncut conversion asks for no output
    if (door.fail_write_in != 0 && door.outputs.back().number == door.fail_write_in) {
        *error = ENOSPC;
        return -1;
    }
    door.outputs.back().content.append(static_cast<const char*>(from), count);
    return static_cast<std::int64_t>(count);
}

// The door's own copy, from where the input stands onto the output written
// now: offered with every cut, which takes none of it (its outputs are held
// until complete), so that a long body copied past them shows in its parts.
std::int64_t copy_in_memory(void* context, std::uint64_t count)
{
    memory_door& door = door_of(context);
    if (door.outputs.empty())
        door.outputs.push_back({0, ""});
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, door.input.size() - door.at));
    door.outputs.back().content.append(door.input, door.at, n);
    door.at += n;
    return static_cast<std::int64_t>(n);
}

int next_part(void* context, unsigned number, int* error)
{
    memory_door& door = door_of(context);
    if (number == door.refuse_part && number != 0) {
        *error = EACCES;
        return -1;
    }
    door.outputs.push_back({number, ""});
    return 0;
}

void listing(void* context, const char* text, std::size_t length)
{
    door_of(context).listing.append(text, length);
}

void event(void* context, const morventa_event* event)
{
    if (event->kind == morventa_event_part)
        door_of(context).part_events.push_back(event->part);
}

struct door_run {
    morventa_outcome outcome;
    morventa_result result;
    memory_door door;
};

door_run convert_through_door(const bytes& input, std::uint64_t part_bytes, bool input_seeks,
                              unsigned refuse_part = 0, unsigned fail_write_in = 0)
{
    door_run run{};
    run.door.input = input;
    run.door.input_seeks = input_seeks;
    run.door.refuse_part = refuse_part;
    run.door.fail_write_in = fail_write_in;
    morventa_io io;
    std::memset(&io, 0, sizeof io);
    io.size = sizeof io;
    io.context = &run.door;
    io.read = take;
    io.seek_input = input_seeks ? seek_in : nullptr;
    io.write = give;
    io.listing = listing;
    io.event = event;
    io.hold_limit = 1u << 30;  // an uncut conversion is held whole: the door cannot seek its output
    io.part_bytes = part_bytes;
    io.next_part = part_bytes ? next_part : nullptr;
    io.copy = copy_in_memory;
    run.result.size = sizeof run.result;
    run.outcome = morventa_convert_io(&io, &run.result);
    return run;
}

// Audio lengths at and around where the uncut output passes the part size,
// where the audio passes one part, and where it fills one, two and three
// full parts, with and without a "fact" chunk: 0, 1, 26, 27 and 28 bytes
// to either side.
std::vector<std::size_t> audio_lengths(std::uint64_t part_bytes)
{
    std::vector<std::size_t> marks{0};
    for (bool fact : {false, true}) {
        std::size_t full = full_part_audio(part_bytes, fact);
        for (std::size_t mark : {std::size_t(part_bytes - 62 - (fact ? 12 : 0)), full, 2 * full, 3 * full})
            marks.push_back(mark);
    }
    std::vector<std::size_t> lengths;
    for (std::size_t mark : marks)
        for (std::size_t step : {0, 1, 26, 27, 28}) {
            if (step <= mark)
                lengths.push_back(mark - step);
            lengths.push_back(mark + step);
        }
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    return lengths;
}

// Every output of one recording cut at `part_bytes`, from a file and from a
// pipe, against the outputs that the uncut conversion gives by the rules.
void expect_parts_of(const layout& shape, std::uint64_t part_bytes, std::size_t audio_bytes)
{
    SCOPED_TRACE(std::string(shape.name) + ", parts of " + std::to_string(part_bytes) + " bytes, " +
                 std::to_string(audio_bytes) + " bytes of audio");
    const bytes recording = shape.make(audio(audio_bytes, static_cast<unsigned>(audio_bytes)));
    const door_run uncut = convert_through_door(recording, 0, true);
    ASSERT_EQ(uncut.outcome, morventa_converted);
    ASSERT_EQ(uncut.door.outputs.size(), 1u);
    const std::vector<written_output> expected = expected_outputs(uncut.door.outputs[0].content, part_bytes);
    std::uint64_t expected_bytes = 0;
    bool all_fit = true;
    for (const written_output& output : expected) {
        expected_bytes += output.content.size();
        all_fit = all_fit && output.content.size() <= MORVENTA_M770_BYTES;
        ASSERT_LE(output.content.size(), part_bytes) << "the model itself";
    }

    for (bool input_seeks : {true, false}) {
        SCOPED_TRACE(input_seeks ? "from a file" : "from a pipe");
        const door_run cut = convert_through_door(recording, part_bytes, input_seeks);
        EXPECT_EQ(cut.outcome, morventa_converted);
        EXPECT_EQ(cut.door.outputs, expected);
        EXPECT_EQ(cut.door.listing, uncut.door.listing) << "parts change nothing of the listing";
        // Each output written is an event, in order, and the result counts them.
        ASSERT_EQ(cut.door.part_events.size(), cut.door.outputs.size());
        for (std::size_t i = 0; i < cut.door.outputs.size(); ++i) {
            const bytes& content = cut.door.outputs[i].content;
            EXPECT_EQ(cut.door.part_events[i].number, cut.door.outputs[i].number);
            EXPECT_EQ(cut.door.part_events[i].output_bytes, content.size());
            EXPECT_EQ(cut.door.part_events[i].audio_bytes, audio_of(content).audio.size());
        }
        EXPECT_EQ(cut.result.outcome, morventa_converted);
        EXPECT_EQ(cut.result.part_count, expected.size() > 1 || expected[0].number > 0 ? expected.size() : 0u);
        EXPECT_EQ(cut.result.output_bytes, expected_bytes);
        EXPECT_EQ(cut.result.uncut_bytes, uncut.door.outputs[0].content.size());
        EXPECT_EQ(cut.result.audio_bytes, uncut.result.audio_bytes);
        EXPECT_EQ(cut.result.mend, uncut.result.mend);
        EXPECT_EQ(cut.result.seconds, uncut.result.audio_bytes / 300.0);
        EXPECT_EQ(cut.result.fits_m770, all_fit ? 1 : 0);
    }
}

class parts_of : public testing::TestWithParam<std::uint64_t> {};

TEST_P(parts_of, join_to_the_uncut_audio_each_a_complete_output)
{
    for (const layout& shape : layouts)
        for (std::size_t audio_bytes : audio_lengths(GetParam()))
            expect_parts_of(shape, GetParam(), audio_bytes);
}

// The smallest part (one block with its pad byte and a "fact" chunk), one
// with room for three blocks without a "fact" chunk but not their pad byte,
// one with an odd room, and the M770's own size.
INSTANTIATE_TEST_SUITE_P(sizes, parts_of,
                         testing::Values(MORVENTA_PART_BYTES_MIN, 62u + 3 * 27, 1001u, MORVENTA_M770_BYTES));

// The largest part, reached and passed.
TEST(parts, of_the_largest_size)
{
    for (std::size_t audio_bytes : {std::size_t{MORVENTA_PART_BYTES_MAX} - 74, std::size_t{MORVENTA_PART_BYTES_MAX}})
        expect_parts_of(layouts[1], MORVENTA_PART_BYTES_MAX, audio_bytes);
}

// The uncut conversion tells its playing time and whether the M770 plays it
// through: at most 65,536 bytes.
TEST(parts, the_uncut_output_tells_its_time_and_fit)
{
    struct {
        std::size_t audio_bytes;
        int fits;
    } const cases[] = {{0, 1}, {65536 - 62, 1}, {65536 - 61, 0}, {200000, 0}};
    for (const auto& c : cases) {
        const door_run run = convert_through_door(riff(chunk("data", audio(c.audio_bytes))), 0, true);
        EXPECT_EQ(run.outcome, morventa_converted);
        EXPECT_EQ(run.result.fits_m770, c.fits) << c.audio_bytes;
        EXPECT_EQ(run.result.seconds, c.audio_bytes / 300.0) << c.audio_bytes;
        EXPECT_EQ(run.result.part_count, 0u);
        EXPECT_EQ(run.result.uncut_bytes, run.result.output_bytes);
        EXPECT_TRUE(run.door.part_events.empty()) << "only a door that cuts tells its outputs";
    }
    // Parts longer than the M770 takes are no fit, however many.
    const door_run long_parts = convert_through_door(riff(chunk("data", audio(150000))), 100000, true);
    EXPECT_EQ(long_parts.outcome, morventa_converted);
    EXPECT_EQ(long_parts.result.part_count, 2u);
    EXPECT_EQ(long_parts.result.fits_m770, 0);
}

// What cannot be cut, and a caller's output that fails, end the conversion
// with what was written until then (which the caller discards) and the
// reason.
TEST(parts, refusals_and_failures)
{
    const bytes three_blocks_and_one = riff(kd57_fmt() + chunk("data", audio(82)));
    struct {
        const char* name;
        bytes recording;
        std::uint64_t part_bytes;
        unsigned refuse_part, fail_write_in;
        morventa_outcome outcome;
        std::vector<unsigned> numbers;  // the outputs asked for, in order
        int system_error;
    } const cases[] = {
        {"999_parts_are_the_most", riff(chunk("data", audio(999 * 27))), 102, 0, 0, morventa_converted, {}, 0},
        {"a_1000th_part_is_refused", riff(chunk("data", audio(999 * 27 + 1))), 102, 0, 0, morventa_too_many_parts, {},
         0},
        // Parts 1 to 3 were written without a "fact" chunk.
        {"fact_after_parts", riff(kd57_fmt() + chunk("data", audio(100)) + chunk("fact", le32(1))), 102, 0, 0,
         morventa_fact_after_parts, {1, 2, 3}, 0},
        // While the audio fits one part, a late "fact" chunk is taken in.
        {"fact_after_audio_that_fits_one_part",
         riff(chunk("data", audio(30)) + chunk("fact", audio(40))), 102, 0, 0, morventa_converted, {1, 2}, 0},
        {"a_format_refused_after_parts",
         riff(kd57_fmt() + chunk("data", audio(82)) + chunk("fmt ", fmt_body(0x0001, 1, 8000, 16000))), 102, 0, 0,
         morventa_unsupported_format, {1, 2, 3}, 0},
        {"the_second_part_not_given", three_blocks_and_one, 102, 2, 0, morventa_output_not_opened, {1}, EACCES},
        {"a_write_into_the_second_part_fails", three_blocks_and_one, 102, 0, 2, morventa_output_unwritable, {1, 2},
         ENOSPC},
    };
    for (const auto& c : cases) {
        const door_run run = convert_through_door(c.recording, c.part_bytes, false, c.refuse_part, c.fail_write_in);
        EXPECT_EQ(run.outcome, c.outcome) << c.name;
        EXPECT_EQ(run.result.outcome, c.outcome) << c.name;
        EXPECT_EQ(run.result.system_error, c.system_error) << c.name;
        std::vector<unsigned> numbers;
        for (const written_output& output : run.door.outputs)
            numbers.push_back(output.number);
        if (!c.numbers.empty()) {
            EXPECT_EQ(numbers, c.numbers) << c.name;
        } else {
            ASSERT_EQ(numbers.size(), 999u) << c.name;
            EXPECT_EQ(numbers.back(), 999u) << c.name;
        }
        if (c.outcome != morventa_converted) {
            EXPECT_EQ(run.result.fits_m770, 0) << c.name;
        }
    }
}

// A door that asks for parts it cannot have is refused before anything is
// read or written.
TEST(parts, a_door_that_cannot_cut_is_refused_first)
{
    const bytes recording = riff(kd57_fmt() + chunk("data", audio(70000)));
    struct {
        std::uint64_t part_bytes;
        bool with_next_part;
    } const cases[] = {{MORVENTA_PART_BYTES_MIN - 1, true},
                       {MORVENTA_PART_BYTES_MAX + 1, true},
                       {UINT64_MAX, true},
                       {65536, false}};
    for (const auto& c : cases) {
        memory_door door;
        door.input = recording;
        morventa_io io;
        std::memset(&io, 0, sizeof io);
        io.size = sizeof io;
        io.context = &door;
        io.read = take;
        io.write = give;
        io.part_bytes = c.part_bytes;
        io.next_part = c.with_next_part ? next_part : nullptr;
        morventa_result result;
        result.size = sizeof result;
        EXPECT_EQ(morventa_convert_io(&io, &result), morventa_output_not_opened) << c.part_bytes;
        EXPECT_EQ(result.outcome, morventa_output_not_opened);
        EXPECT_EQ(door.reads, 0u) << c.part_bytes;
        EXPECT_TRUE(door.outputs.empty()) << c.part_bytes;
    }
}

} // namespace
