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
#include <bit>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

constexpr int max_sweeps = 64;
constexpr int no_slot = -1;       // before the first or after the last token
constexpr int never_closes = -2;  // a "{" that a walk followed to the end without finding its "}"

// Created tokens that stand right before one original token, as slots.
struct Group {
    std::int32_t first;
    std::int32_t last;
};

// A map from original indices to values with open addressing in one flat array: the body
// walks look up every nested brace they pass, and a node per entry would cost a cache miss
// each time. Entries are never removed.
template <class Value>
struct IndexMap {
    std::vector<std::int32_t> keys;  // -1: empty; the size is a power of two
    std::vector<Value> values;
    std::size_t used = 0;
};

template <class Value>
std::size_t home_of(const IndexMap<Value>& map, std::int32_t key) {
    // Fibonacci hashing: the high bits of the product spread neighbouring indices apart.
    const std::uint64_t mixed = static_cast<std::uint64_t>(static_cast<std::uint32_t>(key)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed >> 32) & (map.keys.size() - 1);
}

template <class Value>
const Value* find_entry(const IndexMap<Value>& map, std::int32_t key) {
    if (map.used == 0) return nullptr;
    for (std::size_t at = home_of(map, key);; at = (at + 1) & (map.keys.size() - 1)) {
        if (map.keys[at] == key) return &map.values[at];
        if (map.keys[at] < 0) return nullptr;
    }
}

template <class Value>
Value* find_entry(IndexMap<Value>& map, std::int32_t key) {
    return const_cast<Value*>(find_entry(static_cast<const IndexMap<Value>&>(map), key));
}

// The entry for `key`, made with `fresh` when there is none.
template <class Value>
Value& entry_for(IndexMap<Value>& map, std::int32_t key, const Value& fresh) {
    if (2 * (map.used + 1) > map.keys.size()) {
        IndexMap<Value> grown;
        grown.keys.assign(map.keys.empty() ? 64 : 2 * map.keys.size(), -1);
        grown.values.resize(grown.keys.size());
        for (std::size_t at = 0; at < map.keys.size(); ++at) {
            if (map.keys[at] >= 0) entry_for(grown, map.keys[at], map.values[at]);
        }
        map = std::move(grown);
    }
    std::size_t at = home_of(map, key);
    for (; map.keys[at] >= 0; at = (at + 1) & (map.keys.size() - 1)) {
        if (map.keys[at] == key) return map.values[at];
    }
    map.keys[at] = key;
    map.values[at] = fresh;
    ++map.used;
    return map.values[at];
}

// The groups by the original they precede. Groups cluster around the blocks that made them, so
// they are kept by 64-original word: each word with a group owns a run of `store` holding its
// groups in the order of their bits. A look-up is a bit count in the word, and the groups of
// one block share a few cache lines instead of one hashed place each.
struct GroupTable {
    std::vector<std::uint64_t> grouped;   // bit j: a group stands before original j
    std::vector<std::int32_t> run_start;  // per word: where its run begins in `store`
    std::vector<std::uint8_t> run_room;   // per word: how many groups its run has room for
    std::vector<Group> store;
};

bool has_group(const GroupTable& table, int j) {
    const std::size_t word = static_cast<std::size_t>(j) >> 6;
    return word < table.grouped.size() && ((table.grouped[word] >> (static_cast<unsigned>(j) & 63u)) & 1u) != 0;
}

// How many groups of `j`'s word stand before original `j`.
std::size_t rank_in_word(const GroupTable& table, int j) {
    const std::uint64_t below = (std::uint64_t{1} << (static_cast<unsigned>(j) & 63u)) - 1;
    return static_cast<std::size_t>(std::popcount(table.grouped[static_cast<std::size_t>(j) >> 6] & below));
}

// The group before original `j`, which has one. Valid until the next add_group.
Group& group_of(GroupTable& table, int j) {
    const std::size_t word = static_cast<std::size_t>(j) >> 6;
    return table.store[static_cast<std::size_t>(table.run_start[word]) + rank_in_word(table, j)];
}
const Group& group_of(const GroupTable& table, int j) {
    const std::size_t word = static_cast<std::size_t>(j) >> 6;
    return table.store[static_cast<std::size_t>(table.run_start[word]) + rank_in_word(table, j)];
}

// Records the first group before original `j`; the table is sized for `original` originals
// when it takes its first group. A full run moves to the end of `store` with twice the room,
// so the moves of a word's run cost no more than its groups.
void add_group(GroupTable& table, int original, int j, Group g) {
    if (table.grouped.empty()) {
        const std::size_t words = (static_cast<std::size_t>(original) >> 6) + 1;
        table.grouped.assign(words, 0);
        table.run_start.assign(words, 0);
        table.run_room.assign(words, 0);
    }
    const std::size_t word = static_cast<std::size_t>(j) >> 6;
    const std::size_t count = static_cast<std::size_t>(std::popcount(table.grouped[word]));
    if (count == table.run_room[word]) {
        const std::size_t room = count == 0 ? 2 : 2 * count;  // at most 64
        const std::size_t start = table.store.size();
        table.store.resize(start + room);
        const auto old = table.store.begin() + table.run_start[word];
        std::copy(old, old + static_cast<std::ptrdiff_t>(count), table.store.begin() + static_cast<std::ptrdiff_t>(start));
        table.run_start[word] = static_cast<std::int32_t>(start);
        table.run_room[word] = static_cast<std::uint8_t>(room);
    }
    const auto run = table.store.begin() + table.run_start[word];
    const std::size_t rank = rank_in_word(table, j);
    std::copy_backward(run + static_cast<std::ptrdiff_t>(rank), run + static_cast<std::ptrdiff_t>(count),
                       run + static_cast<std::ptrdiff_t>(count) + 1);
    run[static_cast<std::ptrdiff_t>(rank)] = g;
    table.grouped[word] |= std::uint64_t{1} << (static_cast<unsigned>(j) & 63u);
}

// The pass's tokens as a linked sequence of slots. Slot j below `original` is tokens[j]; slot
// original + m is made[m]. Originals keep their order and link to their neighbours except
// where a group of created tokens stands between them; only those places are stored, so a
// file with few blocks pays for few links.
struct TokenChain {
    Rewriter& rw;                          // its arena keeps the texts the conversions join
    std::vector<Token>& tokens;
    int original = 0;                      // tokens.size() when the pass began
    std::deque<Token> made;                // tokens the conversions created; grows without moving
    std::vector<std::int32_t> made_next;   // per created token: the following slot
    std::vector<std::int32_t> made_prev;   // per created token: the preceding slot, or no_slot
    std::vector<std::int32_t> made_owner;  // per created token: the original its group precedes
    GroupTable groups;                     // by the original they precede
    IndexMap<std::int32_t> close_of;       // per "{" met nested in a body: its "}", or never_closes
};

bool is_made(const TokenChain& c, int slot) { return slot >= c.original; }
std::size_t made_index(const TokenChain& c, int slot) { return static_cast<std::size_t>(slot - c.original); }

Token& at(TokenChain& c, int slot) {
    return is_made(c, slot) ? c.made[made_index(c, slot)] : c.tokens[static_cast<std::size_t>(slot)];
}
const Token& at(const TokenChain& c, int slot) {
    return is_made(c, slot) ? c.made[made_index(c, slot)] : c.tokens[static_cast<std::size_t>(slot)];
}

bool has_group(const TokenChain& c, int j) { return has_group(c.groups, j); }

int next_slot(const TokenChain& c, int slot) {
    if (is_made(c, slot)) return c.made_next[made_index(c, slot)];
    const int n = slot + 1;
    if (n >= c.original) return no_slot;
    return has_group(c, n) ? group_of(c.groups, n).first : n;
}

int prev_slot(const TokenChain& c, int slot) {
    if (is_made(c, slot)) return c.made_prev[made_index(c, slot)];
    return has_group(c, slot) ? group_of(c.groups, slot).last : slot - 1;
}

int first_slot(const TokenChain& c) { return has_group(c, 0) ? group_of(c.groups, 0).first : 0; }

// Links `token` in right before `slot`.
void insert_before(TokenChain& c, int slot, Token token) {
    const int added = c.original + static_cast<int>(c.made.size());
    c.made.push_back(std::move(token));
    if (!is_made(c, slot)) {
        c.made_next.push_back(slot);
        c.made_owner.push_back(slot);
        if (has_group(c, slot)) {
            Group& g = group_of(c.groups, slot);
            c.made_prev.push_back(g.last);
            c.made_next[made_index(c, g.last)] = added;
            g.last = added;
        } else {
            add_group(c.groups, c.original, slot, Group{added, added});
            c.made_prev.push_back(slot - 1);
        }
        return;
    }
    const std::size_t m = made_index(c, slot);
    const int before = c.made_prev[m];
    const int owner = c.made_owner[m];
    c.made_next.push_back(slot);
    c.made_prev.push_back(before);
    c.made_owner.push_back(owner);
    c.made_prev[m] = added;
    if (before != no_slot && is_made(c, before)) {
        c.made_next[made_index(c, before)] = added;
    } else {
        group_of(c.groups, owner).first = added;
    }
}

// Makes the chain the token vector. The vector grows in place when it has room: from the
// back, each run of originals between two groups moves once to its final index, and the
// tokens before the first group do not move at all.
void write_back(Rewriter& rw, TokenChain& c) {
    if (c.made.empty()) return;  // renames and leadings are already in place
    const std::size_t total = c.tokens.size() + c.made.size();
    if (c.tokens.capacity() < total) {
        std::vector<Token> out = start_rebuild(rw, total);
        for (int slot = first_slot(c); slot != no_slot; slot = next_slot(c, slot)) {
            out.push_back(std::move(at(c, slot)));
        }
        finish_rebuild(rw, std::move(out));
        return;
    }
    c.tokens.resize(total);
    std::size_t write = total;
    std::size_t read = static_cast<std::size_t>(c.original);
    // The groups from the back: the set bits of `grouped`, highest first.
    const GroupTable& groups = c.groups;
    for (std::size_t word = groups.grouped.size(); word-- > 0;) {
        std::size_t rank = static_cast<std::size_t>(std::popcount(groups.grouped[word]));
        for (std::uint64_t bits = groups.grouped[word]; bits != 0;) {
            const int bit = 63 - std::countl_zero(bits);
            bits &= ~(std::uint64_t{1} << bit);
            const std::size_t owner = word * 64 + static_cast<std::size_t>(bit);
            move_towards_end(c.tokens, static_cast<int>(owner), static_cast<int>(read), static_cast<int>(write));
            write -= read - owner;
            read = owner;
            const Group& g = groups.store[static_cast<std::size_t>(groups.run_start[word]) + --rank];
            for (int slot = g.last;; slot = c.made_prev[made_index(c, slot)]) {
                c.tokens[--write] = std::move(c.made[made_index(c, slot)]);
                if (slot == g.first) break;
            }
        }
    }
}

bool is_which_keyword(const TokenChain& c, int slot) {
    if (!is_identifier(at(c, slot), "which")) return false;
    int p = prev_slot(c, slot);
    while (p != no_slot && is_comment(at(c, p))) p = prev_slot(c, p);
    return p == no_slot || !is_member_access(at(c, p));
}

// The first "{", "}" or End after the keyword, among the original tokens (no created token
// is any of them). The search stops at a "}": it closes a brace opened before the keyword, and
// the block is then not one, rather than taking a "{" of code far beyond it. `from`..`found` remembers the last answer: no such token lies in [from, found), so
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
        if (is_punct(t, "{") || is_punct(t, "}") || t.kind == TokenKind::End) break;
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
    TokenText open_leading = " ";
    if (core_end != first) {
        open_leading = at(c, first).leading();
        at(c, first).drop_leading();
    }
    insert_before(c, first, make_created(c.rw, TokenKind::Punct, "(", open_leading));
    insert_before(c, core_end, make_created(c.rw, TokenKind::Punct, ")", ""));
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
        if (v.text() == "default" || failed.active) return no_slot;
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

// Puts "case" before each bare label that starts a line directly inside the body opened at
// `open`, and before each further label that follows a label on its line (`Sat: Sun:`). Returns the original index of the body's "}", or the original count when it never
// closes. `opened` is scratch for the nested "{" the walk enters.
int convert_body(TokenChain& c, int open, std::vector<int>& opened) {
    opened.clear();
    FailedChain failed;
    bool after_label = false;  // `k` follows a label's ":" on its line: `Sat: Sun: ...`
    int k = next_slot(c, open);
    while (k != no_slot) {
        const bool label_may_start = after_label;
        after_label = false;
        if (failed.active && k == failed.end) failed.active = false;
        Token& t = at(c, k);
        if (is_punct(t, "{")) {
            if (const std::int32_t* known = find_entry(c.close_of, k)) {
                if (*known == never_closes) break;
                k = next_slot(c, *known);  // a nested group an earlier walk went through
                continue;
            }
            opened.push_back(k);
            k = next_slot(c, k);
            continue;
        }
        if (is_punct(t, "}")) {
            if (opened.empty()) return k;
            entry_for(c.close_of, opened.back(), std::int32_t{0}) = k;
            opened.pop_back();
            k = next_slot(c, k);
            continue;
        }
        if (!opened.empty() || !(label_may_start || holds_line_feed(t.leading()))) {
            k = next_slot(c, k);
            continue;
        }
        if (is_default_label(c, k)) {
            k = next_slot(c, next_slot(c, k));
            after_label = true;
            continue;
        }
        const int colon = case_label_colon(c, k, failed);
        if (colon == no_slot) {
            k = next_slot(c, k);
            continue;
        }
        const TokenText leading = at(c, k).leading();
        set_leading(c.rw, at(c, k), " ");
        insert_before(c, k, make_created(c.rw, TokenKind::Identifier, "case", leading));
        k = next_slot(c, colon);
        after_label = true;
    }
    for (const int o : opened) entry_for(c.close_of, o, std::int32_t{0}) = never_closes;
    return c.original;
}

// Original tokens [first, last] that a conversion rewrote.
struct Region {
    int first;
    int last;
};

// What a sweep carries from one keyword to the next.
struct SweepState {
    BraceSearch search;
    std::vector<int> opened;     // scratch of the body walks
    std::vector<Region> regions;  // the blocks this sweep converted, ascending
    int resume = 0;              // keywords before it lie in a block this sweep converted
};

// Converts the block of the keyword at `keyword` if the sweep meets it and it is one.
void visit_keyword(TokenChain& c, SweepState& sweep, int keyword) {
    if (keyword < sweep.resume || !is_which_keyword(c, keyword)) return;
    const int brace = brace_after(c, sweep.search, keyword);
    if (brace >= c.original || !is_punct(c.tokens[static_cast<std::size_t>(brace)], "{")) return;
    set_text(c.rw, at(c, keyword), "switch");
    convert_subject(c, keyword, brace);
    const int close = convert_body(c, brace, sweep.opened);
    const int last = close < c.original ? close : c.original - 1;
    sweep.regions.push_back({keyword, last});
    sweep.resume = last + 1;
}

// The first sweep, in the same scan that lists every which keyword (ascending), so a block is
// converted while its tokens are fresh in the cache. A conversion changes only the keyword's
// text and tokens' leadings, and links created tokens in, so the scan still sees every
// "which" ahead of it.
std::vector<int> first_sweep(TokenChain& c, SweepState& sweep) {
    std::vector<int> keywords;
    for (int k = 0; k < c.original; ++k) {
        const Token& t = c.tokens[static_cast<std::size_t>(k)];
        if (t.kind != TokenKind::Identifier || t.text().size() != 5 || t.text() != "which") continue;
        keywords.push_back(k);
        visit_keyword(c, sweep, k);
    }
    return keywords;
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

// The sweeps after the first, over the blocks inside `regions` (what the first sweep
// converted): each sweep visits the keywords inside the blocks the previous one converted.
void later_sweeps(TokenChain& c, SweepState& sweep, const std::vector<int>& keywords,
                  std::vector<Region> regions) {
    for (int done = 1; done < max_sweeps && !regions.empty(); ++done) {
        const std::vector<int> candidates = keywords_inside(keywords, regions);
        sweep.regions.clear();
        sweep.resume = 0;
        for (const int keyword : candidates) visit_keyword(c, sweep, keyword);
        regions.swap(sweep.regions);
    }
}

// Whether no block inside the region can reach past its end: that would need a keyword in it
// whose first "{" comes after the region, and the last keyword in it has the furthest one.
bool stays_inside(const TokenChain& c, SweepState& sweep, const std::vector<int>& keywords, const Region& r) {
    auto after = std::upper_bound(keywords.begin(), keywords.end(), r.last);
    if (after == keywords.begin() || *(after - 1) <= r.first) return true;
    const int brace = brace_after(c, sweep.search, *(after - 1));
    return brace <= r.last || brace >= c.original || !is_punct(c.tokens[static_cast<std::size_t>(brace)], "{");
}

}  // namespace

void rewrite_which_blocks(Rewriter& rw) {
    TokenChain chain{rw, rw.tokens, token_count(rw), {}, {}, {}, {}, {}, {}};
    SweepState sweep;
    const std::vector<int> keywords = first_sweep(chain, sweep);
    const std::vector<Region> converted = std::move(sweep.regions);
    bool separable = true;
    for (const Region& r : converted) separable = separable && stays_inside(chain, sweep, keywords, r);
    if (separable) {
        // The blocks of different regions cannot meet, so each region goes through all its
        // sweeps at once while its tokens are in the cache; the result is the same as sweeping
        // the whole file each time.
        for (const Region& r : converted) later_sweeps(chain, sweep, keywords, {r});
    } else {
        later_sweeps(chain, sweep, keywords, converted);
    }
    write_back(rw, chain);
}

}  // namespace plix
