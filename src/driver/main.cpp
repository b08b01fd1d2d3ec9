#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <new>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

// Exhausted memory ends the run with a message and status 1 instead of an abort. The output
// is opened only after the passes have run and its buffer has been taken, so an existing
// output file is never left half written: the old one stays until the new one is renamed
// over it.
void report_out_of_memory() {
    static constexpr char message[] = "error: out of memory\n";
    [[maybe_unused]] const ssize_t ignored = write(2, message, sizeof message - 1);
    _exit(1);
}

// A run of plix is short, and what it frees it soon needs again. So large blocks come from
// the allocator's heaps instead of mappings of their own, and freed memory stays in the
// process until it exits. Each unmapping while the pipeline's threads run would make the
// kernel interrupt every CPU they are on, and wait for all of them.
void keep_freed_memory() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest the allocator takes
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler(report_out_of_memory);
    keep_freed_memory();
    std::vector<std::string> args;
    args.reserve(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
    return plix::run_plix(args);
}
