#include "platform/foundation/LoadedObjects.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>

namespace foundation {

namespace {

// Whether the object's code was patched as it loaded (text relocations): its
// read-only pages then differ from its file.
bool hasTextRelocations(const dl_phdr_info* info)
{
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
            continue;
        for (auto* d = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
             d->d_tag != DT_NULL; ++d) {
            if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL)))
                return true;
        }
    }
    return false;
}

} // namespace

std::set<std::string> loadedObjects()
{
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

std::set<std::string> objectsLoadedSince(const std::set<std::string>& before)
{
    std::set<std::string> added;
    for (const std::string& name : loadedObjects()) {
        if (!before.count(name))
            added.insert(name);
    }
    return added;
}

void releaseUnchangedPages(const std::set<std::string>& objects)
{
    if (objects.empty())
        return;
    struct Walk {
        const std::set<std::string>* names;
        uintptr_t page;
    } walk{&objects, uintptr_t(sysconf(_SC_PAGESIZE))};
    // The pages are given back inside the walk, while the loader's lock holds
    // every object listed in place: an object another thread unloaded after
    // the walk could have its addresses reused by memory still in use.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* w = static_cast<Walk*>(data);
            if (!info->dlpi_name || !w->names->count(info->dlpi_name) || hasTextRelocations(info))
                return 0;
            uintptr_t relroBegin = 0;
            uintptr_t relroEnd = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type == PT_GNU_RELRO) {
                    relroBegin = info->dlpi_addr + ph.p_vaddr;
                    relroEnd = relroBegin + ph.p_memsz;
                }
            }
            // The program headers lie in the object's first page, which the
            // first segment releases: every range is read before any goes,
            // or reading the next header would read that page in again.
            struct Range {
                uintptr_t begin;
                uintptr_t end;
            } ranges[16];
            int count = 0;
            for (int i = 0; i < info->dlpi_phnum && count < int(std::size(ranges)); ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) || ph.p_filesz != ph.p_memsz)
                    continue;
                const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                const uintptr_t begin = (start + w->page - 1) & ~(w->page - 1);
                const uintptr_t end = (start + ph.p_memsz) & ~(w->page - 1);
                if (begin < end && (end <= relroBegin || begin >= relroEnd))
                    ranges[count++] = {begin, end};
            }
            for (int i = 0; i < count; ++i)
                madvise(reinterpret_cast<void*>(ranges[i].begin), ranges[i].end - ranges[i].begin, MADV_DONTNEED);
            return 0;
        },
        &walk);
}

} // namespace foundation
