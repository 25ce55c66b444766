#include "run/owned_files.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <cstring>

#include "run/limits.h"

namespace {

enum slot_state { slot_free, slot_claimed, slot_armed };
struct owned_file {
    std::atomic<int> state{slot_free};
    path_char* path;
    file_hold hold;
};
owned_file owned[max_owned];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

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
    release_hold(file.hold);
    std::free(file.path);
    file.state.store(slot_free);
}

} // namespace

int claim_owned(const path_char* path, const file_hold& hold)
{
    for (int slot = 0; slot < max_owned; ++slot) {
        int free = slot_free;
        if (!owned[slot].state.compare_exchange_strong(free, slot_claimed))
            continue;
        owned[slot].path = copied_name(path);
        if (!owned[slot].path) {
            owned[slot].state.store(slot_free);
            return -1;
        }
        owned[slot].hold = hold;
        return slot;
    }
    return -1;
}

void arm_owned(int slot)
{
    owned[slot].state.store(slot_armed);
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
        return true;  // a signal's handler has it, and ends the tool
    bool ended = discard ? discard_held_file(file.path, file.hold) : true;
    release_slot(file);
    return ended;
}

void discard_every_owned()
{
    for (owned_file& file : owned) {
        int armed = slot_armed;
        if (file.state.compare_exchange_strong(armed, slot_claimed))
            discard_held_file(file.path, file.hold);
    }
}
