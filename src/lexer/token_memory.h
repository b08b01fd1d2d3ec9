// Room for token vectors and large texts. A megabyte of source gives about 200,000 tokens, so
// the vectors of a large file span tens of megabytes, and faulting them in page by page costs
// more than lexing them. Large reservations ask the kernel for huge pages instead.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lexer/token.h"

namespace plix {

// tokens.reserve(count), and a huge-page hint for the memory when it is large.
void reserve_tokens(std::vector<Token>& tokens, std::size_t count);

// text.reserve(bytes), with the same hint: for source buffers and generated output.
void reserve_text(std::string& text, std::size_t bytes);

// The hint alone, for any large buffer: [data, data + bytes) is backed by huge pages where
// the kernel allows it. Only whole aligned huge pages inside the range are advised; the
// contents are unchanged, and a kernel that refuses simply keeps small pages.
void advise_huge_pages(void* data, std::size_t bytes);

// Faults the whole pages inside [data, data + bytes) in with one call, for a large buffer
// that is about to be written from end to end: one call costs less than a fault per page.
// A kernel without the call faults them in as they are written, as before.
void populate_pages(void* data, std::size_t bytes);

}  // namespace plix
