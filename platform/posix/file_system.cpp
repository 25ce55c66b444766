// The file system's primitives of run/file_system.h on POSIX calls.

#include "run/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

const system_handle working_folder = AT_FDCWD;

namespace {

int descriptor(system_handle file)
{
    return static_cast<int>(file);
}

void fill(file_facts& facts, const struct stat& status)
{
    facts.kind = S_ISREG(status.st_mode)   ? file_kind::regular
                 : S_ISDIR(status.st_mode) ? file_kind::folder
                 : S_ISLNK(status.st_mode) ? file_kind::link
                                           : file_kind::other;
    facts.volume = static_cast<std::uint64_t>(status.st_dev);
    facts.index = static_cast<std::uint64_t>(status.st_ino);
    facts.size = static_cast<std::uint64_t>(status.st_size);
    facts.links = static_cast<std::uint64_t>(status.st_nlink);
    facts.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    facts.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
    facts.owner = static_cast<std::uint32_t>(status.st_uid);
    facts.group = static_cast<std::uint32_t>(status.st_gid);
}

file_opening opening_of(int error)
{
    switch (error) {
    case EEXIST:
        return file_opening::exists;
    case ENOENT:
    case ENOTDIR:
        return file_opening::missing;
    case ELOOP:
    case EMLINK:
        return file_opening::link;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return file_opening::denied;
    case EMFILE:
    case ENFILE:
        return file_opening::no_descriptors;
    case ENOMEM:
        return file_opening::no_memory;
    default:
        return file_opening::failed;
    }
}

file_opening opened(int result, system_handle& file)
{
    if (result < 0)
        return opening_of(errno);
    file = result;
    return file_opening::opened;
}

// A regular file writes the same with O_NONBLOCK; a device or a pipe waits
// for its reader again.
void wait_again(int opened)
{
    int flags = fcntl(opened, F_GETFL);
    if (flags != -1)
        fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
}

// The path a symlink leads to, relative to the folder the link stands in
// where it is relative itself (malloc'd); nullptr when it is none, or
// without memory for it (`no_memory` then set).
char* link_leads_to(int folder, const char* link, bool& no_memory)
{
    char target[PATH_MAX];
    ssize_t length = readlinkat(folder, link, target, sizeof target);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target)
        return nullptr;
    const char* slash = target[0] == '/' ? nullptr : std::strrchr(link, '/');
    std::size_t kept = slash ? static_cast<std::size_t>(slash - link) + 1 : 0;
    char* path = static_cast<char*>(std::malloc(kept + static_cast<std::size_t>(length) + 1));
    no_memory = !path;
    if (!path)
        return nullptr;
    std::memcpy(path, link, kept);
    std::memcpy(path + kept, target, static_cast<std::size_t>(length));
    path[kept + static_cast<std::size_t>(length)] = 0;
    return path;
}

} // namespace

file_opening make_file(system_handle folder, const char* name, std::uint32_t mode, system_handle& file)
{
    return opened(openat(descriptor(folder), name, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_NOCTTY,
                         static_cast<mode_t>(mode)),
                  file);
}

file_opening make_file_through_link(system_handle folder, const char* name, system_handle& file, char*& made)
{
    // Followed link by link, as the system would, up to its own bound, to
    // the name that does not exist: made there exclusively.
    made = nullptr;
    bool no_memory = false;
    char* at = link_leads_to(descriptor(folder), name, no_memory);
    for (int hop = 0; at && hop < 40; ++hop) {
        struct stat status;
        if (fstatat(descriptor(folder), at, &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            file_opening result = make_file(folder, at, 0666, file);
            if (result == file_opening::opened)
                made = at;
            else
                std::free(at);
            return result;
        }
        if (!S_ISLNK(status.st_mode))
            break;  // a file appeared there meanwhile: not made through the link
        char* next = link_leads_to(descriptor(folder), at, no_memory);
        std::free(at);
        at = next;
    }
    std::free(at);
    return no_memory ? file_opening::no_memory : file_opening::failed;
}

file_opening open_file(system_handle folder, const char* name, bool follow_link, system_handle& file, bool& readable,
                       bool& writable, file_facts& facts)
{
    const int common = O_NONBLOCK | O_NOCTTY | (follow_link ? 0 : O_NOFOLLOW);
    readable = writable = false;
    // Looked at first, so that a FIFO is never opened for reading: that would
    // make its waiting reader see an end at once.
    struct stat named;
    int opened_file = -1;
    if (fstatat(descriptor(folder), name, &named, follow_link ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode) && !S_ISLNK(named.st_mode)) {
        opened_file = openat(descriptor(folder), name, O_WRONLY | common);
        writable = opened_file >= 0;
    } else {
        opened_file = openat(descriptor(folder), name, O_RDWR | common);
        readable = writable = opened_file >= 0;
    }
    struct stat status;
    if (opened_file >= 0 && readable && (fstat(opened_file, &status) != 0 || !S_ISREG(status.st_mode))) {
        // No regular file after all (the name was replaced meanwhile): a
        // device or a pipe is written alone.
        close(opened_file);
        readable = false;
        opened_file = openat(descriptor(folder), name, O_WRONLY | common);
        writable = opened_file >= 0;
    } else if (opened_file >= 0 && readable) {
        fill(facts, status);
        return opened(opened_file, file);
    }
    int refused = errno;
    if (opened_file < 0 && opening_of(refused) == file_opening::denied) {
        opened_file = openat(descriptor(folder), name, O_WRONLY | common);
        writable = opened_file >= 0;
        // Opened to be judged alone (-n, the same file): it may not be written.
        if (opened_file < 0) {
            opened_file = openat(descriptor(folder), name, O_RDONLY | common);
            readable = opened_file >= 0;
        }
    }
    if (opened_file < 0)
        return opening_of(refused);
    if (fstat(opened_file, &status) != 0) {
        close(opened_file);
        return file_opening::failed;
    }
    if (!S_ISREG(status.st_mode))
        wait_again(opened_file);
    fill(facts, status);
    return opened(opened_file, file);
}

bool try_lock(system_handle file)
{
    return flock(descriptor(file), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

bool facts_of(system_handle file, file_facts& facts)
{
    struct stat status;
    if (fstat(descriptor(file), &status) != 0)
        return false;
    fill(facts, status);
    return true;
}

bool facts_of_name(system_handle folder, const char* name, file_facts& facts)
{
    struct stat status;
    if (fstatat(descriptor(folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    fill(facts, status);
    return true;
}

bool keeps_times_coarsely(system_handle file)
{
#ifdef __linux__
    struct statfs system;
    const long msdos_magic = 0x4d44, exfat_magic = 0x2011BAB0;
    return fstatfs(descriptor(file), &system) == 0 && (system.f_type == msdos_magic || system.f_type == exfat_magic);
#else
    (void)file;
    return false;
#endif
}

std::int64_t read_at(system_handle file, void* bytes, std::size_t count, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = pread(descriptor(file), static_cast<char*>(bytes) + done, count - done,
                            static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

file_opening stream_for_reading(system_handle file, std::FILE*& stream)
{
    stream = nullptr;
    int reader = dup(descriptor(file));
    if (reader < 0)
        return opening_of(errno);
    if (lseek(reader, 0, SEEK_SET) != 0) {
        close(reader);
        return file_opening::failed;
    }
    stream = fdopen(reader, "rb");
    // fdopen fails for want of memory alone, once the descriptor is good.
    if (!stream) {
        close(reader);
        return file_opening::no_memory;
    }
    return file_opening::opened;
}

file_opening stream_for_writing(system_handle file, bool unbuffered, std::FILE*& stream)
{
    stream = fdopen(descriptor(file), "wb");
    if (!stream)
        return file_opening::no_memory;
    // Before the seek, which would make the stream a buffer of its own.
    if (unbuffered)
        std::setvbuf(stream, nullptr, _IONBF, 0);
    // A file stands anywhere once it was read to be judged; a device or a
    // pipe cannot seek and stands where it is. Sought through the stream,
    // which then knows its position: the conversion's tell of it asks no one.
    if (fseeko(stream, 0, SEEK_SET) != 0)
        std::clearerr(stream);
    return file_opening::opened;
}

file_opening open_null_stream(std::FILE*& stream)
{
    stream = std::fopen("/dev/null", "wb");
    return stream ? file_opening::opened : opening_of(errno);
}

system_handle handle_of_stream(std::FILE* stream)
{
    int number = fileno(stream);
    return number < 0 ? no_file : number;
}

bool empty_file(system_handle file)
{
    return ftruncate(descriptor(file), 0) == 0;
}

bool set_mode_like(system_handle file, const file_facts& now, const file_facts& like)
{
    // The owner first: a change of it may clear the set-user-ID bits.
    if (now.owner != like.owner || now.group != like.group) {
        int ignored = fchown(descriptor(file), static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group));
        (void)ignored;  // only root may give a file away: the mode still counts
    }
    return fchmod(descriptor(file), static_cast<mode_t>(like.mode)) == 0;
}

bool rename_over(system_handle folder, const char* from, const char* to, system_handle& held)
{
    bool renamed = renameat(descriptor(folder), from, descriptor(folder), to) == 0;
    if (held != no_file)
        close(descriptor(held));
    held = no_file;
    return renamed;
}

bool remove_if_same(system_handle folder, const char* name, std::uint64_t volume, std::uint64_t index)
{
    struct stat named;
    if (fstatat(descriptor(folder), name, &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    bool same = S_ISREG(named.st_mode) && static_cast<std::uint64_t>(named.st_dev) == volume &&
                static_cast<std::uint64_t>(named.st_ino) == index;
    return !same || unlinkat(descriptor(folder), name, 0) == 0;
}

void close_file(system_handle file)
{
    close(descriptor(file));
}

file_opening final_path(system_handle folder, const char* name, char*& path)
{
    path = nullptr;
    if (folder != working_folder)
        return file_opening::failed;
    path = realpath(name, nullptr);
    return path ? file_opening::opened : opening_of(errno);
}

file_opening enter_folder(system_handle folder, const char* name, bool follow_link, bool make, system_handle& entered)
{
    if (make)
        mkdirat(descriptor(folder), name, 0777);
    int opened_folder =
        openat(descriptor(folder), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
    if (opened_folder >= 0) {
        entered = opened_folder;
        return file_opening::opened;
    }
    int error = errno;
    struct stat met;
    if (!follow_link && fstatat(descriptor(folder), name, &met, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(met.st_mode))
        return file_opening::link;
    if (error == ENOENT)
        return file_opening::missing;
    file_opening why = opening_of(error);
    return why == file_opening::no_descriptors || why == file_opening::no_memory ? why : file_opening::failed;
}

void close_folder(system_handle folder)
{
    close(descriptor(folder));
}

bool folder_takes_files(system_handle folder)
{
    return faccessat(descriptor(folder), ".", W_OK | X_OK, 0) == 0;
}

void sleep_milliseconds(int milliseconds)
{
    const timespec step = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&step, nullptr);
}
