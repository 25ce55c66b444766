#include "run/owned_files.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "run/console_lines.h"
#include "run/limits.h"
#include "run/progress_line.h"
#include "run/system_signals.h"

namespace {

// `taken`: a thread fills the slot or ends it; `armed`: whole, a handler
// may take it; `discarding`: a handler has it.
enum slot_state { slot_free, slot_taken, slot_armed, slot_discarding };

struct owned_file {
    std::atomic<int> state{slot_free};
    const void* taker;  // the thread that has it taken
    system_handle folder;
    system_handle file;  // no_file once the handler is to go by the name alone
    path_char* name;
    path_char* spare;  // a name given up while taken, freed with the slot
    bool identified;   // volume and index are known
    std::uint64_t volume, index;
};

owned_file owned[max_owned];
std::atomic<bool> ending{false};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler marks the end");

// This thread's change of the table, and an ending signal held meanwhile.
// A thread's own address for the slots it takes: the handler of a crash
// must not wait for a slot that the thread it interrupted has taken.
thread_local volatile std::sig_atomic_t changing = 0;
thread_local volatile std::sig_atomic_t held_signal = 0;
thread_local char this_thread;

path_char* copied_name(const path_char* name)
{
    std::size_t size = (path_length(name) + 1) * sizeof(path_char);
    auto* copy = static_cast<path_char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, name, size);
    return copy;
}

void begin_change()
{
    changing = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void discard_every_owned_file(bool crash);

// The change is over: an ending signal that came meanwhile ends the tool now.
void end_change()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    changing = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (int signal_number = held_signal) {
        discard_every_owned_file(false);
        write_gathered_lines_now();  // the lines of outputs kept, gathered for the console
        erase_progress_line_now();
        end_by_signal(signal_number);
    }
}

// Async-signal-safe: empties the file while the slot has its handle, then
// removes the name while it is that file. A slot taken in the middle of a
// crash may not know the identity yet: its open file tells it.
void discard(owned_file& file)
{
    if (file.file != no_file)
        empty_file(file.file);
    file_facts facts;
    if (!file.identified && (file.file == no_file || !facts_of(file.file, facts)))
        return;
    if (!file.identified) {
        file.volume = facts.volume;
        file.index = facts.index;
    }
    remove_if_same(file.folder, file.name, file.volume, file.index);
}

// For a handler: marks the run as ending, then discards every armed file,
// waiting for each slot that another thread has taken.
void discard_every_owned_file(bool crash)
{
    ending.store(true);
    for (owned_file& file : owned) {
        int state;
        while ((state = file.state.load()) == slot_taken) {
            // Only a crash comes to a thread in the middle of its own change
            // (an ending signal waits for the change's end): what the slot
            // knows of its file is discarded, nothing waited for.
            if (file.taker == &this_thread) {
                if (crash && file.file != no_file)
                    discard(file);
                break;
            }
        }
        if (state == slot_armed && file.state.compare_exchange_strong(state, slot_discarding))
            discard(file);
    }
}

bool on_ending_signal(int signal_number)
{
    if (changing) {
        held_signal = signal_number;
        return false;
    }
    discard_every_owned_file(false);
    write_gathered_lines_now();  // the lines of outputs kept, gathered for the console
    erase_progress_line_now();
    return true;
}

void on_crash_signal(int)
{
    discard_every_owned_file(true);
    erase_progress_line_now();
}

// The slot is free again: its names go once it is, outside the change.
void release(owned_file& file)
{
    path_char* name = file.name;
    path_char* spare = file.spare;
    file.state.store(slot_free);
    end_change();
    std::free(name);
    std::free(spare);
}

} // namespace

int take_slot(system_handle folder, const path_char* name)
{
    path_char* copy = copied_name(name);  // before the change: see the header
    if (!copy)
        return no_memory_for_slot;
    begin_change();
    for (int slot = 0; slot < max_owned; ++slot) {
        int free = slot_free;
        if (!owned[slot].state.compare_exchange_strong(free, slot_taken))
            continue;
        owned_file& file = owned[slot];
        file.taker = &this_thread;
        if (ending.load()) {
            file.state.store(slot_free);
            end_change();
            wait_for_the_end();
        }
        file.folder = folder;
        file.file = no_file;
        file.name = copy;
        file.spare = nullptr;
        file.identified = false;
        return slot;
    }
    end_change();
    std::free(copy);
    return no_free_slot;
}

void fill_slot(int slot, system_handle file)
{
    owned[slot].file = file;
}

void rename_slot(int slot, path_char* name)
{
    owned[slot].spare = owned[slot].name;
    owned[slot].name = name;
}

void arm_slot(int slot, std::uint64_t volume, std::uint64_t index)
{
    owned[slot].volume = volume;
    owned[slot].index = index;
    owned[slot].identified = true;
    owned[slot].state.store(slot_armed);
    end_change();
}

void give_up_slot(int slot)
{
    release(owned[slot]);
}

void take_back_slot(int slot)
{
    begin_change();
    int armed = slot_armed;
    owned[slot].taker = &this_thread;
    if (!owned[slot].state.compare_exchange_strong(armed, slot_taken)) {
        end_change();
        wait_for_the_end();  // a handler has it, and ends the tool
    }
}

void rearm_slot_without_handle(int slot)
{
    owned[slot].file = no_file;
    owned[slot].state.store(slot_armed);
    end_change();
}

void free_slot(int slot)
{
    release(owned[slot]);
}

void set_signals_for(run_kind kind)
{
    catch_ending_signals(on_ending_signal);
    catch_crash_signals(on_crash_signal);
    if (kind == run_kind::many)
        let_file_size_limit_fail_writes();
}
