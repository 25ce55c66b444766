#include "run/owned_files.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run/limits.h"

namespace {

// `claimed`: a run fills the slot (from before its output is opened) or ends
// it; `held`: its file is judged and stays; `taken`: a handler discards it.
enum slot_state { slot_free, slot_claimed, slot_armed, slot_held, slot_taken };
struct owned_file {
    std::atomic<int> state{slot_free};
    path_char* path;
    bool held;
    file_hold hold;
};
owned_file owned[max_owned];
std::atomic<bool> ending{false};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler marks the end");

path_char* copied_name(const path_char* path)
{
    std::size_t length = std::char_traits<path_char>::length(path) + 1;
    auto* copy = static_cast<path_char*>(std::malloc(length * sizeof(path_char)));
    if (copy)
        std::memcpy(copy, path, length * sizeof(path_char));
    return copy;
}

void release_slot(owned_file& file)
{
    if (file.held)
        release_hold(file.hold);
    std::free(file.path);
    file.state.store(slot_free);
}

} // namespace

int claim_owned(const path_char* path)
{
    for (int slot = 0; slot < max_owned; ++slot) {
        int free = slot_free;
        if (!owned[slot].state.compare_exchange_strong(free, slot_claimed))
            continue;
        if (ending.load()) {
            owned[slot].state.store(slot_free);
            wait_for_the_end();
        }
        owned[slot].held = false;
        owned[slot].path = copied_name(path);
        if (!owned[slot].path) {
            owned[slot].state.store(slot_free);
            return -1;
        }
        return slot;
    }
    return -1;
}

void hold_owned(int slot, const file_hold& hold)
{
    owned[slot].hold = hold;
    owned[slot].held = true;
}

void arm_owned(int slot)
{
    owned[slot].state.store(slot_armed);
}

void leave_held(int slot)
{
    owned[slot].state.store(slot_held);
}

void claim_held(int slot)
{
    owned[slot].state.store(slot_claimed);
    if (ending.load()) {
        owned[slot].state.store(slot_held);
        wait_for_the_end();
    }
}

void drop_claimed(int slot)
{
    release_slot(owned[slot]);
}

bool end_owned(int slot, bool discard)
{
    owned_file& file = owned[slot];
    int armed = slot_armed;
    if (!file.state.compare_exchange_strong(armed, slot_claimed))
        wait_for_the_end();  // a signal's handler has it, and ends the tool
    bool ended = discard ? discard_held_file(file.path, file.hold) : true;
    release_slot(file);
    return ended;
}

void discard_every_owned()
{
    ending.store(true);
    for (owned_file& file : owned) {
        // A run that fills or ends a slot does so with the ending signals
        // held off its own thread, in a few calls that never wait: the
        // handler waits for it, so that no output just created escapes.
        int state;
        while ((state = file.state.load()) == slot_claimed) {
        }
        if (state == slot_armed && file.state.compare_exchange_strong(state, slot_taken))
            discard_held_file(file.path, file.hold);
    }
}
