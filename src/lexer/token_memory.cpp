#include "lexer/token_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace plix {

namespace {

constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;
// Below this a range holds at most a huge page or two, and the hint is not worth its call.
constexpr std::size_t advise_from_bytes = 4 * huge_page_bytes;

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) {
    if (data == nullptr || bytes < advise_from_bytes) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
    const std::uintptr_t last = (begin + bytes) & ~(huge_page_bytes - 1);
    if (last <= first) return;
    // Only a hint: a kernel without transparent huge pages refuses, which changes nothing.
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void populate_pages(void* data, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + bytes) & ~(page - 1);
    if (data == nullptr || last <= first) return;
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

void reserve_tokens(std::vector<Token>& tokens, std::size_t count) {
    const Token* before = tokens.data();
    tokens.reserve(count);
    if (tokens.data() != before) advise_huge_pages(tokens.data(), tokens.capacity() * sizeof(Token));
}

void reserve_text(std::string& text, std::size_t bytes) {
    const char* before = text.data();
    text.reserve(bytes);
    if (text.data() != before) advise_huge_pages(text.data(), text.capacity());
}

}  // namespace plix
