// Lexer driver, dispatch and scanners. Each scanner only finds where its token ends; the
// driver then moves the position there, counts the lines of a token that may span several,
// and builds the token.
#include "lexer/lexer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lexer/token_memory.h"

namespace plix {

std::string_view token_kind_name(TokenKind kind) {
    switch (kind) {
        case TokenKind::End: return "End";
        case TokenKind::Identifier: return "Identifier";
        case TokenKind::Number: return "Number";
        case TokenKind::StringLit: return "StringLit";
        case TokenKind::CharLit: return "CharLit";
        case TokenKind::RawString: return "RawString";
        case TokenKind::InterpString: return "InterpString";
        case TokenKind::DollarIdent: return "DollarIdent";
        case TokenKind::LineComment: return "LineComment";
        case TokenKind::BlockComment: return "BlockComment";
        case TokenKind::Elvis: return "Elvis";
        case TokenKind::ElvisAssign: return "ElvisAssign";
        case TokenKind::NullSafe: return "NullSafe";
        case TokenKind::Arrow2: return "Arrow2";
        case TokenKind::Punct: return "Punct";
    }
    return "?";
}

namespace {

// Byte classes, one table look-up per byte.
enum ByteClass : unsigned char {
    kWhitespace = 1,  // 0x09 to 0x0D and the space
    kLetter = 2,      // ASCII letters only
    kDigit = 4,
    kUnderscore = 8,
    kNumberMark = 16,  // ' and . continue a number
};

constexpr unsigned char kIdentifierBody = kLetter | kDigit | kUnderscore;
constexpr unsigned char kNumberBody = kIdentifierBody | kNumberMark;

constexpr std::array<unsigned char, 256> make_byte_classes() {
    std::array<unsigned char, 256> classes{};
    for (int b = 0x09; b <= 0x0D; ++b) classes[b] = kWhitespace;
    classes[' '] = kWhitespace;
    for (int b = 'A'; b <= 'Z'; ++b) classes[b] = kLetter;
    for (int b = 'a'; b <= 'z'; ++b) classes[b] = kLetter;
    for (int b = '0'; b <= '9'; ++b) classes[b] = kDigit;
    classes['_'] = kUnderscore;
    classes['\''] = kNumberMark;
    classes['.'] = kNumberMark;
    return classes;
}

constexpr std::array<unsigned char, 256> byte_classes = make_byte_classes();

bool has_class(unsigned char b, unsigned char classes) { return (byte_classes[b] & classes) != 0; }

// What the first byte of a token decides. Whitespace never starts one: it is skipped first.
enum class Lead : unsigned char {
    Single,       // a one-byte Punct
    Word,         // a letter or underscore other than R
    UpperR,       // R: a raw string before a double quote, else a word
    Digit,
    Slash,        // a comment or a Punct
    DoubleQuote,
    SingleQuote,
    Dollar,
    Question,     // ??=, ??, ?. or ?
    Less,         // <=> or <
    Equals,       // => or =
    Colon,        // :: or :
    Minus,        // -> or -
};

constexpr std::array<Lead, 256> make_leads() {
    std::array<Lead, 256> leads{};
    for (int b = 0; b < 256; ++b) {
        if ((byte_classes[b] & (kLetter | kUnderscore)) != 0) leads[b] = Lead::Word;
        if ((byte_classes[b] & kDigit) != 0) leads[b] = Lead::Digit;
    }
    leads['R'] = Lead::UpperR;
    leads['/'] = Lead::Slash;
    leads['"'] = Lead::DoubleQuote;
    leads['\''] = Lead::SingleQuote;
    leads['$'] = Lead::Dollar;
    leads['?'] = Lead::Question;
    leads['<'] = Lead::Less;
    leads['='] = Lead::Equals;
    leads[':'] = Lead::Colon;
    leads['-'] = Lead::Minus;
    return leads;
}

constexpr std::array<Lead, 256> leads = make_leads();

// Where lexing stands. The loops keep it in a local whose address is never taken, so it lives
// in registers instead of being stored to the Lexer after every token. The column is not
// counted byte by byte: it is the distance from the start of the line.
struct Cursor {
    const unsigned char* data;  // the source, followed by a NUL
    std::size_t size;
    std::size_t pos;            // next unread byte
    std::size_t line_start;     // index of the first byte of the line `pos` is on
    std::int32_t line;          // line of `pos`, from 1
    std::size_t plain_interpolation_until;  // as in Lexer
};

// Columns are kept modulo 2^32 both ways, so converting back and forth is exact.
Cursor cursor_of(const Lexer& lx) {
    return {reinterpret_cast<const unsigned char*>(lx.source.data()), lx.source.size(), lx.pos,
            lx.pos - static_cast<std::size_t>(static_cast<std::uint32_t>(lx.col) - 1u), lx.line,
            lx.plain_interpolation_until};
}

std::int32_t column_at(const Cursor& c, std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(at - c.line_start + 1));
}

void store_cursor(const Cursor& c, Lexer& lx) {
    lx.pos = c.pos;
    lx.line = c.line;
    lx.col = column_at(c, c.pos);
    lx.plain_interpolation_until = c.plain_interpolation_until;
}

#if defined(__SSE2__)

// Sixteen bytes at a time, for the estimate and literal bodies. Each result byte of a class
// test is 0xFF where the class holds.
__m128i load_block(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Bytes whose value minus `low` is at most `span`, as unsigned bytes.
__m128i in_range(__m128i block, char low, char span) {
    const __m128i shifted = _mm_sub_epi8(block, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(span)), shifted);
}

__m128i whitespace_bytes(__m128i block) {
    return _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')), in_range(block, 0x09, 0x0D - 0x09));
}

__m128i identifier_bytes(__m128i block) {
    const __m128i letters = in_range(_mm_or_si128(block, _mm_set1_epi8(0x20)), 'a', 'z' - 'a');
    const __m128i digits = in_range(block, '0', '9' - '0');
    return _mm_or_si128(_mm_or_si128(letters, digits), _mm_cmpeq_epi8(block, _mm_set1_epi8('_')));
}

// Bit k set where byte k of the block is set.
unsigned bits_of(__m128i bytes) { return static_cast<unsigned>(_mm_movemask_epi8(bytes)); }

#endif

// Set bits of a 64-bit mask; the baseline instruction set has no population count.
std::size_t count_bits(std::uint64_t m) {
    m = m - ((m >> 1) & 0x5555555555555555u);
    m = (m & 0x3333333333333333u) + ((m >> 2) & 0x3333333333333333u);
    m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::size_t>((m * 0x0101010101010101u) >> 56);
}

// Consumes the whitespace run at `pos`, keeping the line right. The string's terminating NUL
// is no whitespace, so the loop needs no bounds test. The loop only notes the last line feed,
// without a branch, so the varied mix of spaces and line feeds in indentation costs no
// mispredicted jumps. (A run is short; scanning it sixteen bytes at a time made the position
// of every next token wait on the vector unit, which cost more than the loop's jumps.)
void skip_whitespace(Cursor& c) {
    std::size_t p = c.pos;
    std::size_t after_last_line_feed = c.line_start;
    std::int32_t line_feeds = 0;
    while (has_class(c.data[p], kWhitespace)) {
        const bool line_feed = c.data[p] == '\n';
        line_feeds += line_feed ? 1 : 0;
        after_last_line_feed = line_feed ? p + 1 : after_last_line_feed;
        ++p;
    }
    c.pos = p;
    c.line += line_feeds;
    c.line_start = after_last_line_feed;
}

// Index of the first byte at or after `from` that cannot continue an identifier.
std::size_t identifier_end(const unsigned char* data, std::size_t from) {
    // The terminating NUL ends the run, so no bounds test is needed.
    while (has_class(data[from], kIdentifierBody)) ++from;
    return from;
}

// Index just past a quoted body that starts at `from` (after the opening quote): a
// backslash takes the byte after it, the first unescaped `quote` is included, and the
// end of the input ends an unterminated literal.
std::size_t quoted_body_end(const unsigned char* data, std::size_t size, std::size_t from, unsigned char quote) {
    std::size_t p = from;
#if defined(__SSE2__)
    // Literal bodies are long enough that looking for the next quote or backslash sixteen
    // bytes at a time pays; the bytes in between need no look of their own.
    const __m128i quotes = _mm_set1_epi8(static_cast<char>(quote));
    const __m128i backslashes = _mm_set1_epi8('\\');
    while (p + 16 <= size) {
        const __m128i block = load_block(data + p);
        const unsigned stops = bits_of(_mm_or_si128(_mm_cmpeq_epi8(block, quotes), _mm_cmpeq_epi8(block, backslashes)));
        if (stops == 0) {
            p += 16;
            continue;
        }
        p += static_cast<std::size_t>(std::countr_zero(stops));
        if (data[p] == quote) return p + 1;
        p = std::min(p + 2, size);  // the backslash and the byte it takes
    }
#endif
    while (p < size) {
        const unsigned char b = data[p++];
        if (b == '\\') {
            if (p < size) ++p;
        } else if (b == quote) {
            break;
        }
    }
    return p;
}

// R"delim( ... )delim" with any delimiter bytes; unterminated runs to the end.
std::size_t raw_string_end(std::string_view src, std::size_t start) {
    const std::size_t open = src.find('(', start + 2);
    if (open == std::string_view::npos) return src.size();
    std::string terminator;
    terminator.reserve(open - start);
    terminator += ')';
    terminator.append(src.substr(start + 2, open - (start + 2)));
    terminator += '"';
    // memmem searches in linear time: a body of near-terminators such as ")))" cannot
    // make the search quadratic, as a naive find would.
    const char* body = src.data() + open + 1;
    const void* found = memmem(body, src.size() - (open + 1), terminator.data(), terminator.size());
    if (found == nullptr) return src.size();
    return static_cast<std::size_t>(static_cast<const char*>(found) - src.data()) + terminator.size();
}

// Whether the "R" at `at` opens a raw string: a double quote follows, and it stands alone or
// after an encoding prefix (u8R, uR, UR, LR), not at the end of a longer name.
bool opens_raw_string(const unsigned char* data, std::size_t from, std::size_t at) {
    if (data[at + 1] != '"') return false;
    if (at == from || !has_class(data[at - 1], kIdentifierBody)) return true;
    std::size_t run = at;
    while (run > from && has_class(data[run - 1], kIdentifierBody)) --run;
    const std::string_view prefix(reinterpret_cast<const char*>(data) + run, at - run);
    return prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L";
}

// Index just past an interpolated string whose body starts at `from` (after `$"`). Outside
// placeholders a backslash takes the byte after it, "{{" is a literal brace and the first
// other double quote ends the string. A "{" opens a placeholder, which runs to its matching
// "}": inside it string, character and raw literals are taken whole (so their quotes and
// braces count for nothing), a backslash still takes the byte after it (the escaped `\"` of
// older placeholders), and a "'" inside a number is a digit separator. A string that is never
// closed ends where a plain quoted scan would end it, and `read_to_end` is set: the scan
// read every byte after it. A `$"` inside a placeholder ends the string at its quote, as a
// string of older placeholders did.
std::size_t interpolated_end(const unsigned char* data, std::size_t size, std::size_t from, bool& read_to_end) {
    const std::string_view src(reinterpret_cast<const char*>(data), size);
    std::size_t p = from;
    int depth = 0;        // braces open in the placeholder being read
    bool number = false;  // the run of name bytes just read began with a digit
    bool in_run = false;  // the byte before was a name byte
    while (p < size) {
        const unsigned char b = data[p];
        if (b == '\\') {
            p = std::min(p + 2, size);
            in_run = number = false;
            continue;
        }
        if (depth == 0) {
            if (b == '"') return p + 1;
            if (b == '{') {
                if (p + 1 < size && data[p + 1] == '{') {
                    p += 2;
                    continue;
                }
                depth = 1;
                in_run = number = false;
            }
            ++p;
            continue;
        }
        if (b == 'R' && p + 1 < size && opens_raw_string(data, from, p)) {
            p = raw_string_end(src, p);
            in_run = number = false;
            continue;
        }
        if (has_class(b, kIdentifierBody)) {
            if (!in_run) number = has_class(b, kDigit);
            in_run = true;
            ++p;
            continue;
        }
        if (b == '\'' && in_run && number) {  // 1'000
            ++p;
            continue;
        }
        in_run = number = false;
        // A nested `$"` is no literal of C++: its quote ends the string, as it always has.
        if (b == '"' && data[p - 1] == '$') return p + 1;
        if (b == '"' || b == '\'') {
            p = quoted_body_end(data, size, p + 1, b);
            continue;
        }
        if (b == '{') ++depth;
        if (b == '}') --depth;
        ++p;
    }
    read_to_end = true;
    return quoted_body_end(data, size, from, '"');
}

// The end of the interpolated string whose `$` is at `start`. Once a scan has read to the end
// of the source without closing its string, strings before that end are read plainly.
std::size_t interpolation_end(const unsigned char* data, std::size_t size, std::size_t start,
                              std::size_t& plain_interpolation_until) {
    if (start < plain_interpolation_until) return quoted_body_end(data, size, start + 2, '"');
    bool read_to_end = false;
    const std::size_t end = interpolated_end(data, size, start + 2, read_to_end);
    if (read_to_end) plain_interpolation_until = size;
    return end;
}

// Runs to the line feed, which stays for the next token's leading whitespace.
std::size_t line_comment_end(std::string_view src, std::size_t start) {
    const void* nl = std::memchr(src.data() + start, '\n', src.size() - start);
    return nl == nullptr ? src.size() : static_cast<std::size_t>(static_cast<const char*>(nl) - src.data());
}

std::size_t block_comment_end(std::string_view src, std::size_t start) {
    // The search starts after "/*", so its "*" cannot close it: "/*/" stays open.
    const std::size_t close = src.find("*/", start + 2);
    return close == std::string_view::npos ? src.size() : close + 2;
}

// Digits, letters, ', . and _, and a sign right after an exponent letter (e, E, p, P).
std::size_t number_end(const unsigned char* data, std::size_t start) {
    std::size_t end = start + 1;
    for (;;) {
        const unsigned char b = data[end];  // the terminating NUL ends the run
        if (has_class(b, kNumberBody)) {
            ++end;
            continue;
        }
        const unsigned char last = data[end - 1] | 0x20;  // e or p, either case
        if ((b == '+' || b == '-') && (last == 'e' || last == 'p')) {
            ++end;
            continue;
        }
        return end;
    }
}

// An identifier run; u8R, uR, UR and LR before a double quote stop before the "R",
// which then opens a raw string, so prefixed raw strings stay literals.
std::size_t word_end(const unsigned char* data, std::size_t size, std::size_t start) {
    std::size_t end = identifier_end(data, start + 1);
    if (data[end] == '"' && end - start <= 3 && end < size) {
        const std::string_view run(reinterpret_cast<const char*>(data) + start, end - start);
        if (run == "u8R" || run == "uR" || run == "UR" || run == "LR") --end;
    }
    return end;
}

// Where a token ends and what it is; `multi_line` when its bytes may hold a line feed.
// Sixteen bytes, so that it comes back from a scanner in two registers.
struct Scan {
    Scan(TokenKind k, std::size_t e, bool m = false) : end(e), kind(k), multi_line(m) {}
    std::size_t end;
    TokenKind kind;
    bool multi_line;
};

// The token at `start`, which is inside the source and not whitespace. A byte past the first
// is read only after the ones before it matched, so no read goes past the NUL that follows
// the source.
Scan scan_token(const unsigned char* data, std::size_t size, std::size_t start, std::size_t& plain_interpolation_until) {
    const unsigned char* at = data + start;
    const std::string_view src(reinterpret_cast<const char*>(data), size);
    const Lead lead = leads[at[0]];
    // The lexing step tells names before it calls here; the scanner still reads every token
    // by itself.
    if (lead == Lead::Word) return {TokenKind::Identifier, word_end(data, size, start)};
    switch (lead) {
        case Lead::Single:
        case Lead::Word:
            break;
        case Lead::UpperR:
            if (at[1] == '"') return {TokenKind::RawString, raw_string_end(src, start), true};
            return {TokenKind::Identifier, word_end(data, size, start)};
        case Lead::Digit:
            return {TokenKind::Number, number_end(data, start)};
        case Lead::Slash:
            if (at[1] == '/') return {TokenKind::LineComment, line_comment_end(src, start)};
            if (at[1] == '*') return {TokenKind::BlockComment, block_comment_end(src, start), true};
            break;
        case Lead::DoubleQuote:
            return {TokenKind::StringLit, quoted_body_end(data, size, start + 1, '"'), true};
        case Lead::SingleQuote:
            return {TokenKind::CharLit, quoted_body_end(data, size, start + 1, '\''), true};
        case Lead::Dollar:
            if (at[1] == '"') return {TokenKind::InterpString, interpolation_end(data, size, start, plain_interpolation_until), true};
            if (has_class(at[1], kLetter | kUnderscore)) return {TokenKind::DollarIdent, identifier_end(data, start + 2)};
            break;
        case Lead::Question:
            if (at[1] == '?') {
                if (at[2] == '=') return {TokenKind::ElvisAssign, start + 3};
                return {TokenKind::Elvis, start + 2};
            }
            if (at[1] == '.') return {TokenKind::NullSafe, start + 2};
            break;
        case Lead::Less:
            if (at[1] == '=' && at[2] == '>') return {TokenKind::Punct, start + 3};
            break;
        case Lead::Equals:
            if (at[1] == '>') return {TokenKind::Arrow2, start + 2};
            break;
        case Lead::Colon:
            if (at[1] == ':') return {TokenKind::Punct, start + 2};
            break;
        case Lead::Minus:
            if (at[1] == '>') return {TokenKind::Punct, start + 2};
            break;
    }
    return {TokenKind::Punct, start + 1};
}

// Line feeds in the bytes of one token, and where the line after the last one starts.
struct LineFeeds {
    std::int32_t count = 0;
    std::size_t after_last = 0;
};

LineFeeds line_feeds_in(const unsigned char* data, std::size_t from, std::size_t to) {
    LineFeeds found;
    while (from < to) {
        const void* nl = std::memchr(data + from, '\n', to - from);
        if (nl == nullptr) break;
        from = static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - data) + 1;
        ++found.count;
        found.after_last = from;
    }
    return found;
}

// The one lexing step both entry points share. `pos` starts at a token's leading whitespace;
// the token, End included, goes to `out` and its column comes back.
inline std::int32_t lex_one(Cursor& c, Token& out) {
    const std::size_t leading_start = c.pos;
    skip_whitespace(c);
    const std::size_t start = c.pos;
    const std::int32_t line = c.line;
    const std::int32_t col = column_at(c, start);
    Scan scan{TokenKind::End, start};
    if (start < c.size) {
        // One-byte punctuators and names are most of the tokens: they are told here, without
        // the call to the full scanner.
        const Lead lead = leads[c.data[start]];
        if (lead == Lead::Single) {
            scan = {TokenKind::Punct, start + 1};
        } else if (lead == Lead::Word) {
            scan = {TokenKind::Identifier, word_end(c.data, c.size, start)};
        } else {
            scan = scan_token(c.data, c.size, start, c.plain_interpolation_until);
        }
    }
    if (scan.multi_line) {
        const LineFeeds feeds = line_feeds_in(c.data, start, scan.end);
        c.line += feeds.count;
        if (feeds.count != 0) c.line_start = feeds.after_last;
    }
    c.pos = scan.end;
    const auto* data = reinterpret_cast<const char*>(c.data);
    out = Token::adjacent(scan.kind, TokenText::of_stable(std::string_view(data + leading_start, start - leading_start)),
                          TokenText::of_stable(std::string_view(data + start, scan.end - start)), line);
    return col;
}

// Whether byte `b`, after byte `before`, starts a token for the estimate below (1 or 0).
std::size_t starts_estimated_token(unsigned char before, unsigned char b) {
    const bool continues_run = has_class(b, kIdentifierBody) && has_class(before, kIdentifierBody);
    return !has_class(b, kWhitespace) && !continues_run ? 1 : 0;
}

}  // namespace

std::size_t estimated_token_count(std::string_view source) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(source.data());
    const std::size_t size = source.size();
    std::size_t count = 1;  // End
    std::size_t p = 0;
#if defined(__SSE2__)
    // Sixty-four bytes at a time: each byte's classes are taken once, as bits, and the bits of
    // the bytes before come from shifting them by one, with the last bit of the previous step.
    // Whitespace is no identifier byte, so a byte after whitespace never continues a run.
    std::uint64_t identifier_carry = 0;  // the first byte has a space before it
    for (; p + 64 <= size; p += 64) {
        std::uint64_t whitespace = 0;
        std::uint64_t identifier = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i block = load_block(bytes + p + 16 * static_cast<std::size_t>(k));
            whitespace |= static_cast<std::uint64_t>(bits_of(whitespace_bytes(block))) << (16 * k);
            identifier |= static_cast<std::uint64_t>(bits_of(identifier_bytes(block))) << (16 * k);
        }
        const std::uint64_t continues_run = identifier & ((identifier << 1) | identifier_carry);
        count += count_bits(~(whitespace | continues_run));
        identifier_carry = identifier >> 63;
    }
#endif
    for (; p < size; ++p) count += starts_estimated_token(p == 0 ? ' ' : bytes[p - 1], bytes[p]);
    return count;
}

bool next_lexed(Lexer& lx, Token& out) {
    if (lx.ended) return false;
    Cursor c = cursor_of(lx);
    lx.token_col = lex_one(c, out);
    store_cursor(c, lx);
    lx.ended = out.kind == TokenKind::End;
    return true;
}

std::vector<Token> tokenize(Lexer& lx) {
    std::vector<Token> tokens;
    // One reservation for the whole run: growing would copy every token and, for a moment,
    // hold the vector twice.
    reserve_tokens(tokens, estimated_token_count(lx.source));
    Cursor c = cursor_of(lx);
    for (;;) {
        Token token;
        const std::int32_t col = lex_one(c, token);
        tokens.push_back(token);
        if (token.kind == TokenKind::End) {
            lx.token_col = col;
            store_cursor(c, lx);
            return tokens;
        }
    }
}

bool tokenize_more(Lexer& lx, std::vector<Token>& out, std::size_t count) {
    if (lx.ended) return false;
    Cursor c = cursor_of(lx);
    std::int32_t col = lx.token_col;
    for (std::size_t n = 0; n < count; ++n) {
        Token token;
        col = lex_one(c, token);
        out.push_back(token);
        if (token.kind == TokenKind::End) {
            lx.ended = true;
            break;
        }
    }
    lx.token_col = col;
    store_cursor(c, lx);
    return true;
}

std::vector<Token> tokenize_text(TextArena& texts, std::string text) {
    Lexer lx(texts.adopt(std::move(text)));
    return tokenize(lx);
}

}  // namespace plix
