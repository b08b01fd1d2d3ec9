// Which blocks: `which value {` with bare labels at the start of body lines becomes a switch
// with case labels. Each sweep converts the outermost blocks it meets; nested ones wait for
// the next sweep.
//
// The tokens stay where they are while the sweeps run: a conversion renames the keyword,
// changes a few leadings and links the tokens it makes ("(", ")", "case") into a chain of
// slots, so a sweep costs what it converts instead of a rebuild of the whole file. A later
// sweep can only convert a block inside a region the previous sweep rewrote (everywhere
// else the tokens, and so the answers, are the ones the previous sweep already saw), so it
// visits only the which keywords in those regions. A body walk steps over nested braces
// whose closing brace an earlier walk has found, which keeps deep nesting linear. The
// chain becomes the token vector once, at the end.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

constexpr int max_sweeps = 64;
constexpr int no_slot = -1;        // before the first or after the last token
constexpr int close_unknown = -1;  // a "{" whose closing brace no walk has found yet
constexpr int never_closes = -2;   // a "{" a walk followed to the end without finding one

// The pass's tokens as a linked sequence. Slot j below `original` is tokens[j]; slot
// original + m is made[m]. The links exist from the first insertion on; before that the
// slots are simply the vector in order.
struct TokenChain {
    std::vector<Token>& tokens;
    int original = 0;              // tokens.size() when the pass began
    std::vector<Token> made;       // tokens the conversions created
    std::vector<std::int32_t> next;  // per slot: the following slot, or no_slot
    std::vector<std::int32_t> prev;  // per slot: the preceding slot, or no_slot
    int head = 0;                  // first slot
    // Per original "{" met inside a body: its closing "}" or close_unknown / never_closes.
    std::vector<std::int32_t> close_of;
};

Token& at(TokenChain& c, int slot) {
    return slot < c.original ? c.tokens[static_cast<std::size_t>(slot)]
                             : c.made[static_cast<std::size_t>(slot - c.original)];
}
const Token& at(const TokenChain& c, int slot) {
    return slot < c.original ? c.tokens[static_cast<std::size_t>(slot)]
                             : c.made[static_cast<std::size_t>(slot - c.original)];
}

int next_slot(const TokenChain& c, int slot) {
    if (!c.next.empty()) return c.next[static_cast<std::size_t>(slot)];
    return slot + 1 < c.original ? slot + 1 : no_slot;
}
int prev_slot(const TokenChain& c, int slot) {
    if (!c.prev.empty()) return c.prev[static_cast<std::size_t>(slot)];
    return slot - 1;
}

void link_in_order(TokenChain& c) {
    c.next.resize(static_cast<std::size_t>(c.original));
    c.prev.resize(static_cast<std::size_t>(c.original));
    for (int k = 0; k < c.original; ++k) {
        c.next[static_cast<std::size_t>(k)] = k + 1 < c.original ? k + 1 : no_slot;
        c.prev[static_cast<std::size_t>(k)] = k - 1;
    }
}

// Links `token` in right before `slot`.
void insert_before(TokenChain& c, int slot, Token token) {
    if (c.next.empty()) link_in_order(c);
    const int made_slot = c.original + static_cast<int>(c.made.size());
    const int before = c.prev[static_cast<std::size_t>(slot)];
    c.made.push_back(std::move(token));
    c.next.push_back(slot);
    c.prev.push_back(before);
    c.prev[static_cast<std::size_t>(slot)] = made_slot;
    if (before == no_slot) {
        c.head = made_slot;
    } else {
        c.next[static_cast<std::size_t>(before)] = made_slot;
    }
}

// Makes the chain the token vector. The vector grows in place when it has room: walking from
// the back, each token moves to its final index, and the tokens before the first insertion
// do not move at all.
void write_back(Rewriter& rw, TokenChain& c) {
    if (c.made.empty()) return;  // renames and leadings are already in place
    const std::size_t total = c.tokens.size() + c.made.size();
    if (c.tokens.capacity() >= total) {
        c.tokens.resize(total);
        int write = static_cast<int>(total) - 1;
        for (int slot = c.original - 1; slot != no_slot; slot = prev_slot(c, slot), --write) {
            if (slot < c.original) {
                if (write == slot) break;  // no created token before it: the rest stays put
                c.tokens[static_cast<std::size_t>(write)] = std::move(c.tokens[static_cast<std::size_t>(slot)]);
            } else {
                c.tokens[static_cast<std::size_t>(write)] = std::move(at(c, slot));
            }
        }
        return;
    }
    std::vector<Token> out = start_rebuild(rw, total);
    for (int slot = c.head; slot != no_slot; slot = next_slot(c, slot)) out.push_back(std::move(at(c, slot)));
    finish_rebuild(rw, std::move(out));
}

bool is_which_keyword(const TokenChain& c, int slot) {
    if (!is_identifier(at(c, slot), "which")) return false;
    int p = prev_slot(c, slot);
    while (p != no_slot && is_comment(at(c, p))) p = prev_slot(c, p);
    return p == no_slot || !is_member_access(at(c, p));
}

// The first "{" or End after the keyword, among the original tokens (no created token is
// either). `from`..`found` remembers the last answer: no such token lies in [from, found), so
// keywords close together share one walk.
struct BraceSearch {
    int from = 0;
    int found = -1;  // -1: nothing remembered
};

int brace_after(const TokenChain& c, BraceSearch& search, int keyword) {
    const int start = keyword + 1;
    if (search.found >= 0 && search.from <= start && start <= search.found) return search.found;
    int j = start;
    while (j < c.original) {
        if (search.found >= 0 && j == search.from) {
            j = search.found;
            break;
        }
        const Token& t = c.tokens[static_cast<std::size_t>(j)];
        if (is_punct(t, "{") || t.kind == TokenKind::End) break;
        ++j;
    }
    search = {start, j};
    return j;
}

// The subject between the keyword and the "{": parentheses are added unless it already has
// them. Comments at its end go after the ")", so a line comment cannot swallow it.
void convert_subject(TokenChain& c, int keyword, int brace) {
    const int first = next_slot(c, keyword);
    int core_end = brace;
    while (core_end != first && is_comment(at(c, prev_slot(c, core_end)))) core_end = prev_slot(c, core_end);
    const bool parenthesised =
        core_end != first && is_punct(at(c, first), "(") && is_punct(at(c, prev_slot(c, core_end)), ")");
    if (parenthesised) return;
    std::string open_leading = " ";
    if (core_end != first) open_leading = std::exchange(at(c, first).leading, std::string());
    insert_before(c, first, make_created(TokenKind::Punct, "(", std::move(open_leading)));
    insert_before(c, core_end, make_created(TokenKind::Punct, ")", ""));
}

// A name chain that a label test found not to end in ":": every name in it fails the same
// way, so a body line after line of `a::` is not walked again for each of them.
struct FailedChain {
    bool active = false;
    int end = no_slot;  // the slot after the chain
};

// The slot after the longest name chain `a::b::c` that starts at `slot` (an Identifier).
int name_chain_end(const TokenChain& c, int slot) {
    int last = slot;
    for (;;) {
        const int sep = next_slot(c, last);
        if (sep == no_slot) break;
        const int name = next_slot(c, sep);
        if (name == no_slot || !is_punct(at(c, sep), "::") || at(c, name).kind != TokenKind::Identifier) break;
        last = name;
    }
    return next_slot(c, last);
}

// The ":" that ends a case label starting at `k`, or no_slot:
//   Name:  ns::Name:  42:  'x':  -1:  +'x':  -Name:
int case_label_colon(const TokenChain& c, int k, FailedChain& failed) {
    int value = k;
    if (is_punct(at(c, k), "-") || is_punct(at(c, k), "+")) value = next_slot(c, k);
    if (value == no_slot) return no_slot;
    const Token& v = at(c, value);
    int colon = no_slot;
    if (v.kind == TokenKind::Identifier) {
        if (v.text == "default" || failed.active) return no_slot;
        colon = name_chain_end(c, value);
        if (colon == no_slot || !is_punct(at(c, colon), ":")) {
            failed = {true, colon};
            return no_slot;
        }
        return colon;
    }
    if (v.kind == TokenKind::Number || v.kind == TokenKind::CharLit) colon = next_slot(c, value);
    if (colon == no_slot || !is_punct(at(c, colon), ":")) return no_slot;
    return colon;
}

// Whether `k`, first on a line directly inside a body, is "default" and a ":".
bool is_default_label(const TokenChain& c, int k) {
    const int colon = next_slot(c, k);
    return is_identifier(at(c, k), "default") && colon != no_slot && is_punct(at(c, colon), ":");
}

std::int32_t& close_entry(TokenChain& c, int open) {
    if (c.close_of.empty()) c.close_of.assign(static_cast<std::size_t>(c.original), close_unknown);
    return c.close_of[static_cast<std::size_t>(open)];
}

std::int32_t known_close(const TokenChain& c, int open) {
    return c.close_of.empty() ? close_unknown : c.close_of[static_cast<std::size_t>(open)];
}

// Puts "case" before each bare label that starts a line directly inside the body opened at
// `open`. Returns the original index of the body's "}", or the original count when it never
// closes. `opened` is scratch for the nested "{" the walk enters.
int convert_body(TokenChain& c, int open, std::vector<int>& opened) {
    opened.clear();
    FailedChain failed;
    int k = next_slot(c, open);
    while (k != no_slot) {
        if (failed.active && k == failed.end) failed.active = false;
        Token& t = at(c, k);
        if (is_punct(t, "{")) {
            const std::int32_t close = known_close(c, k);
            if (close == never_closes) break;
            if (close >= 0) {
                k = next_slot(c, close);  // a nested group an earlier walk went through
                continue;
            }
            opened.push_back(k);
            k = next_slot(c, k);
            continue;
        }
        if (is_punct(t, "}")) {
            if (opened.empty()) return k;
            close_entry(c, opened.back()) = k;
            opened.pop_back();
            k = next_slot(c, k);
            continue;
        }
        if (!opened.empty() || t.leading.find('\n') == std::string::npos) {
            k = next_slot(c, k);
            continue;
        }
        if (is_default_label(c, k)) {
            k = next_slot(c, next_slot(c, k));
            continue;
        }
        const int colon = case_label_colon(c, k, failed);
        if (colon == no_slot) {
            k = next_slot(c, k);
            continue;
        }
        std::string leading = std::exchange(at(c, k).leading, " ");
        insert_before(c, k, make_created(TokenKind::Identifier, "case", std::move(leading)));
        k = next_slot(c, colon);
    }
    for (int o : opened) close_entry(c, o) = never_closes;
    return c.original;
}

// Original tokens [first, last] that a conversion rewrote.
struct Region {
    int first;
    int last;
};

// One sweep over the candidate keywords, ascending, converting the outermost blocks it meets.
std::vector<Region> sweep_which_blocks(TokenChain& c, BraceSearch& search, const std::vector<int>& candidates,
                                       std::vector<int>& opened) {
    std::vector<Region> regions;
    int resume = 0;  // keywords before it lie in a block this sweep converted
    for (int keyword : candidates) {
        if (keyword < resume || !is_which_keyword(c, keyword)) continue;
        const int brace = brace_after(c, search, keyword);
        if (brace >= c.original || !is_punct(c.tokens[static_cast<std::size_t>(brace)], "{")) continue;
        at(c, keyword).text = "switch";
        convert_subject(c, keyword, brace);
        const int close = convert_body(c, brace, opened);
        const int last = close < c.original ? close : c.original - 1;
        regions.push_back({keyword, last});
        resume = last + 1;
    }
    return regions;
}

// The which keywords strictly inside the regions (both ascending).
std::vector<int> keywords_inside(const std::vector<int>& keywords, const std::vector<Region>& regions) {
    std::vector<int> inside;
    auto from = keywords.begin();
    for (const Region& r : regions) {
        from = std::upper_bound(from, keywords.end(), r.first);
        for (; from != keywords.end() && *from <= r.last; ++from) inside.push_back(*from);
    }
    return inside;
}

std::vector<int> which_positions(const Rewriter& rw) {
    std::vector<int> positions;
    const int count = token_count(rw);
    for (int k = 0; k < count; ++k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        if (t.kind == TokenKind::Identifier && t.text.size() == 5 && t.text == "which") positions.push_back(k);
    }
    return positions;
}

}  // namespace

void rewrite_which_blocks(Rewriter& rw) {
    const std::vector<int> keywords = which_positions(rw);
    if (keywords.empty()) return;
    TokenChain chain{rw.tokens, token_count(rw), {}, {}, {}, 0, {}};
    BraceSearch search;
    std::vector<int> opened;
    std::vector<int> candidates = keywords;
    for (int sweep = 0; sweep < max_sweeps; ++sweep) {
        const std::vector<Region> regions = sweep_which_blocks(chain, search, candidates, opened);
        if (regions.empty()) break;
        candidates = keywords_inside(keywords, regions);
    }
    write_back(rw, chain);
}

}  // namespace plix
