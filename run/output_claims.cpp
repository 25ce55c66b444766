#include "run/output_claims.h"

#include <cstdlib>

#include "run/key_table.h"
#include "run/threads.h"

// The identities in the run's one table of keys (run/key_table.h): the key
// is the device and the inode (or the volume and the file index), the value
// the input's place with a mark for a claim let go. Behind its lock.
struct output_claims {
    run_lock* lock;
    key_table identities;
};

namespace {

// A claim's value: the input's place, shifted, and whether its file went
// (a new file may then take the identity).
constexpr std::uint64_t released_mark = 1;

std::uint64_t claim_value(std::uint64_t order, bool released)
{
    return order << 1 | (released ? released_mark : 0);
}

std::uint64_t order_of(std::uint64_t value)
{
    return value >> 1;
}

bool is_released(std::uint64_t value)
{
    return (value & released_mark) != 0;
}

struct identity_key {
    std::uint64_t parts[2];
};

identity_key key_of(std::uint64_t volume, std::uint64_t index)
{
    return identity_key{{volume, index}};
}

} // namespace

output_claims* make_output_claims()
{
    auto* claims = static_cast<output_claims*>(std::malloc(sizeof(output_claims)));
    if (!claims)
        return nullptr;
    claims->identities = key_table();
    claims->lock = make_lock();
    if (!claims->lock) {
        std::free(claims);
        return nullptr;
    }
    return claims;
}

void free_output_claims(output_claims* claims)
{
    if (!claims)
        return;
    free_lock(claims->lock);
    free_key_table(claims->identities);
    std::free(claims);
}

output_claim claim_output(output_claims* claims, std::uint64_t volume, std::uint64_t index, std::uint64_t order)
{
    if (!claims)
        return output_claim::first;
    const identity_key key = key_of(volume, index);
    take_lock(claims->lock);
    output_claim claim = output_claim::first;
    // An identity the table holds is found before the table would grow:
    // without memory, one that it holds (a reused inode) is still claimed
    // afresh, and a new one is `first`.
    std::uint64_t held = 0;
    if (add_key(claims->identities, &key, sizeof key, claim_value(order, false), &held) == key_added::present) {
        if (is_released(held)) {
            set_key_value(claims->identities, &key, sizeof key, claim_value(order, false));
        } else if (order_of(held) < order) {
            claim = output_claim::held_by_earlier;
        } else if (order_of(held) > order) {
            set_key_value(claims->identities, &key, sizeof key, claim_value(order, false));
            claim = output_claim::taken_from_later;
        }
    }
    release_lock(claims->lock);
    return claim;
}

bool claimed_in_run(output_claims* claims, std::uint64_t volume, std::uint64_t index, std::uint64_t* order)
{
    if (!claims)
        return false;
    const identity_key key = key_of(volume, index);
    std::uint64_t value = 0;
    take_lock(claims->lock);
    bool claimed = find_key(claims->identities, &key, sizeof key, &value);
    release_lock(claims->lock);
    if (claimed && order)
        *order = order_of(value);
    return claimed;
}

void release_claim(output_claims* claims, std::uint64_t volume, std::uint64_t index, std::uint64_t order)
{
    if (!claims)
        return;
    const identity_key key = key_of(volume, index);
    std::uint64_t value = 0;
    take_lock(claims->lock);
    if (find_key(claims->identities, &key, sizeof key, &value) && order_of(value) == order)
        set_key_value(claims->identities, &key, sizeof key, claim_value(order, true));
    release_lock(claims->lock);
}

bool held_in_run(output_claims* claims, std::uint64_t volume, std::uint64_t index)
{
    if (!claims)
        return false;
    const identity_key key = key_of(volume, index);
    std::uint64_t value = 0;
    take_lock(claims->lock);
    bool held = find_key(claims->identities, &key, sizeof key, &value) && !is_released(value);
    release_lock(claims->lock);
    return held;
}
