#pragma once

// What tells one file from another on Windows: its volume and its index
// there, taken from an open handle, with the file's attributes if asked for.
// False when the handle's file cannot tell.
struct file_identity {
    unsigned long volume, index_high, index_low;
};
bool identity_of_handle(void* handle, file_identity& identity, unsigned long* attributes = nullptr);
bool same_identity(const file_identity& first, const file_identity& second);
