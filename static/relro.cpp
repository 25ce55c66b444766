// Read-only relocations for the static builds (see the hardening block of
// CMakeLists.txt). A dynamic build's loader makes the GNU_RELRO segment
// read-only once it has relocated the binary: the constructor and destructor
// lists, .data.rel.ro and .got, whose pointers an overflow elsewhere would
// otherwise be able to rewrite. A static PIE has no loader; musl's start
// code relocates it and leaves the segment writable. This constructor runs
// after that relocation and before every other one of the program, and does
// what the loader would. A failure ends the run rather than go on unprotected.
#include <cstdint>
#include <cstdlib>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int protect_relro(dl_phdr_info* info, std::size_t, void*)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_GNU_RELRO)
            continue;
        // Whole pages only, as the loaders do: the linker starts the writable
        // segment with this one and ends it on a page boundary, so its first
        // page holds nothing that is written later.
        const std::uintptr_t start = (info->dlpi_addr + header.p_vaddr) & ~(page - 1);
        const std::uintptr_t end = (info->dlpi_addr + header.p_vaddr + header.p_memsz) & ~(page - 1);
        if (end > start && mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ) != 0)
            std::abort();
    }
    return 1;  // the first object is the program itself; a static one has no other
}

// 101: the first priority a program may take, ahead of every other constructor.
__attribute__((constructor(101))) void protect_relocations()
{
    dl_iterate_phdr(protect_relro, nullptr);
}

}  // namespace
