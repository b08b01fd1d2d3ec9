#!/usr/bin/env python3
"""Generates the benchmark inputs: realistic PLIX programs and adversarial shapes.

Every generator is deterministic (fixed seeds), so two runs measure the same bytes.
All user names have at least two characters, so the rule #1 check passes and the
full pipeline runs with the check switched on.
"""

import random

# ---- Realistic programs ---------------------------------------------------------------

PROLOGUE = """\
// Inventory service: orders, users, ledgers and reports.
// Generated for the plix benchmark suite; every module below is self-contained.
i vector
i string
i memory
i cstdio
li "util.h"

"""

EPILOGUE = """\
int main() {
    // The modules are exercised by their own tests; main only has to link.
    r bench_util::checksum(0);
}
"""

UTIL_HEADER = """\
// Helpers the generated benchmark programs call.
#pragma once

namespace bench_util {
inline int checksum(int value) { return value * 31 + 7; }
inline void log_line(const char* text) { (void)text; }
}  // namespace bench_util
"""


def _module_types(idx, rnd):
    return f"""\
// ---------------------------------------------------------------------------
// Module {idx}: order bookkeeping for warehouse {idx % 97}.
// ---------------------------------------------------------------------------
n shop_{idx} {{

/* Where a user lives. Both fields may be empty for accounts that were
   imported from the old system. */
s Address {{
    $string city;
    $string street;
    int zip_code = 0;
}};

s User {{
    $string name;
    Address* address = nil;
    int level = {rnd.randint(0, 9)};
}};

e Status {{ Open, Paid, Shipped, Cancelled }};

ke int kLimit = {rnd.randint(100, 9999)};
u Amount = long long;

void flush_log() {{ bench_util::log_line("flush"); }}
void report_missing(int code) {{ bench_util::log_line(code > 0 ? "missing" : "none"); }}

template <class Fn>
void run_task(Fn task) {{
    task();
}}

"""


def _module_ledger(idx, rnd):
    return f"""\
// Keeps the amounts of one order; amounts are in cents so that sums never drift.
c Ledger {{
pub:
    explicit Ledger(int limit) : limit_(limit) {{}}

    int size() k => static_cast<int>(entries_.size());
    bool empty() k => entries_.empty();

    void add(int amount) {{
        if amount > limit_ {{
            amount = limit_;
        }}
        entries_.push_back(amount);
    }}

    int total() k {{
        int sum_value = 0;
        f (a entry : entries_) {{
            sum_value += entry;
        }}
        r sum_value;
    }}

    int largest() k {{
        int best = 0;
        f (int i = 0; i < size(); ++i) {{
            if (entries_[i] > best) best = entries_[i];
        }}
        r best;
    }}

pri:
    int limit_;
    $vector<int> entries_;
}};

c Shape {{
pub:
    v ~Shape() = default;
    v double area() k = 0;
}};

c Square : pub Shape {{
pub:
    explicit Square(double side) : side_(side) {{}}
    double area() k o => side_ * side_ + {rnd.randint(0, 9)}.0;

pri:
    double side_;
}};

"""


def _module_functions(idx, rnd, with_format):
    greeting = (f'    p $"user {{user->name}} has level {{user->level}} of {{kLimit}}";\n'
                if with_format else '    p user->name;\n')
    summary = (f'    p $"ledger {idx}: {{ledger.size()}} entries, total {{ledger.total()}}, '
               f'largest {{ledger.largest()}}";\n'
               if with_format else '    p ledger.total();\n')
    return f"""\
int clamp_level(int level_value) => level_value < 0 ? 0 : level_value;

// Every lookup goes through the chain so that a missing address reads "none".
$string city_of(User* user) {{
    r user?.address?.city ?? "none";
}}

int port_of(int cfg_port) {{
    int port = cfg_port ?? {8000 + idx % 1000};
    r port;
}}

void greet(User* user) {{
    user ?? return;
    defer flush_log();
{greeting}}}

int weight(Status status, int code) {{
    which status {{
        Status::Open: r 1;
        Status::Paid: r 3;
        Status::Shipped:
            code += 2;
            b;
        default: r 0;
    }}
    which code {{
        0: r 10;
        -1: r -10;
        default: b;
    }}
    r code;
}}

int drain(Ledger& ledger, int budget) {{
    int rounds = 0;
    w budget > 0 {{
        budget -= ledger.largest() + 1;
        ++rounds;
        if rounds > {rnd.randint(3, 40)} {{
            b;
        }} el if budget % 7 == 0 {{
            cont;
        }}
    }}
    r rounds;
}}

void schedule(Ledger& ledger, User* user) {{
    int base_value = {rnd.randint(1, 99)};
    a doubled = => base_value * 2;
    a announce = => p base_value;
    a bump = [base_value] => base_value + 1;
    a twice = [](int num) => num * 2;
    run_task(=> {{ ledger.add(base_value); }});
    run_task(announce);
    user ?? report_missing(base_value);
    ledger.add(doubled() + bump() + twice(base_value));
{summary}}}

int cached_total(Ledger& ledger, int cache) {{
    cache ??= ledger.total();
    r cache;
}}

$vector<$string> labels(k $vector<User>& users) {{
    $vector<$string> names;
    names.reserve(users.size());
    f (k a& user : users) {{
        // Users without a name still get a label, so the report lines up.
        names.push_back(user.name.empty() ? $string("anonymous") : user.name);
    }}
    r names;
}}

"""


def _module_plain(idx, rnd):
    """Ordinary C++ with comments: most lines of a real program are like these."""
    lines = []
    for fn in range(rnd.randint(3, 6)):
        lines.append(f"// Computes the {fn}-th statistic of module {idx}; kept separate so the")
        lines.append("// optimiser can inline each one on its own.")
        lines.append(f"static long long statistic_{fn}(const std::vector<int>& values, int offset) {{")
        lines.append("    long long acc = offset;")
        lines.append("    for (std::size_t pos = 0; pos < values.size(); ++pos) {")
        lines.append(f"        acc += static_cast<long long>(values[pos]) * {rnd.randint(2, 97)};")
        lines.append(f"        if (acc > {rnd.randint(1000, 100000)}) {{")
        lines.append(f"            acc %= {rnd.randint(7, 997)};  // keep it small")
        lines.append("        }")
        lines.append("    }")
        lines.append("    /* The caller expects a non-negative result. */")
        lines.append("    return acc < 0 ? -acc : acc;")
        lines.append("}")
        lines.append("")
    lines.append(f"}}  // namespace shop_{idx}")
    lines.append("")
    return "\n".join(lines) + "\n"


def realistic_program(target_bytes, seed=7, with_format=True):
    """A PLIX program of about `target_bytes` bytes built from whole modules."""
    rnd = random.Random(seed)
    parts = [PROLOGUE]
    size = len(PROLOGUE)
    idx = 0
    while size < target_bytes:
        module = (_module_types(idx, rnd) + _module_ledger(idx, rnd) +
                  _module_functions(idx, rnd, with_format) + _module_plain(idx, rnd))
        parts.append(module)
        size += len(module)
        idx += 1
    parts.append(EPILOGUE)
    return "".join(parts)


# ---- Adversarial shapes ---------------------------------------------------------------

def elvis_lines(line_count):
    """`line_count` lines that each hold one `??`."""
    out = ["int pick_all(int seed_value, int other_value) {", "    int total = 0;"]
    for k in range(line_count):
        out.append(f"    total += seed_value ?? {k % 1000};" if k % 2 == 0
                   else f"    total += other_value ?? seed_value;")
    out += ["    r total;", "}", ""]
    return "\n".join(out)


def long_chains(line_count, links=16):
    """Lines that each hold one null-safe chain of `links` links with a fallback."""
    chain = "head" + "?.next" * (links - 1) + "?.value"
    out = ["s Node { Node* next = nil; int value = 0; };", "",
           "int walk_all(Node* head) {", "    int total = 0;"]
    for k in range(line_count):
        out.append(f"    total += {chain} ?? {k % 100};")
    out += ["    r total;", "}", ""]
    return "\n".join(out)


def call_chains(line_count, links=24):
    """Lines that each hold one null-safe chain of `links` links, each a call, with a fallback."""
    chain = "head" + "".join(f"?.child({k})" for k in range(links - 1)) + "?.value()"
    out = ["s Node {", "    Node* child(int slot) { r slot < 0 ? this : nil; }",
           "    int value() k { r 1; }", "};", "",
           "int walk_all(Node* head) {", "    int total = 0;"]
    for k in range(line_count):
        out.append(f"    total += {chain} ?? {k % 100};")
    out += ["    r total;", "}", ""]
    return "\n".join(out)


def _nested_which(depth, indent):
    pad = "  " * indent
    if depth == 0:
        return [f"{pad}r value;"]
    body = [f"{pad}which value {{", f"{pad}    0: r {depth};", f"{pad}    1:"]
    body += _nested_which(depth - 1, indent + 1)
    body += [f"{pad}    default: b;", f"{pad}}}"]
    return body


def deep_which(function_count, depth=60):
    """Functions that each nest `which` blocks `depth` levels deep."""
    out = []
    for fn in range(function_count):
        out.append(f"int nest_{fn}(int value) {{")
        out += _nested_which(depth, 1)
        out += ["    r 0;", "}", ""]
    return "\n".join(out)


def long_line(target_bytes):
    """One line of about `target_bytes` bytes: arrow lambdas, chains and Elvis in a call."""
    pieces = []
    size = 0
    k = 0
    while size < target_bytes:
        if k % 3 == 0:
            piece = f"=> {k}"
        elif k % 3 == 1:
            piece = f"user?.name ?? fallback_{k % 10}"
        else:
            piece = f"cfg_{k % 10} ?? {k}"
        pieces.append(piece)
        size += len(piece) + 2
        k += 1
    return ("void run_everything(User* user) {\n    register_all(" + ", ".join(pieces) +
            ");\n}\n")


def many_defers(line_count, per_function=50):
    """`line_count` defer statements, `per_function` to a function."""
    out = []
    for k in range(line_count):
        if k % per_function == 0:
            if k:
                out += ["}", ""]
            out.append(f"void cleanup_{k // per_function}(int handle_value) {{")
        out.append(f"    defer release_{k % 7}(handle_value + {k % per_function});")
    out += ["}", ""]
    return "\n".join(out)


def many_interpolations(line_count):
    """`line_count` prints of interpolated strings with several placeholders."""
    out = ["void report(int row_index, const char* name_value, int amount, double ratio_value, "
           "const char* label) {"]
    for k in range(line_count):
        if k % 4 == 3:
            out.append(f'    p $"row {{row_index}} ({{$to_string(amount + {k % 10})}}): '
                       f'{{label ?? \\"none\\"}} / {{name_value}}";')
        else:
            out.append(f'    p $"row {{row_index}}: {{name_value}} = {{amount + {k % 100}}} '
                       f'({{ratio_value}})";')
    out += ["}", ""]
    return "\n".join(out)


MB = 1 << 20

# name -> (generator, small argument, large argument); the large one is 16 times the small,
# or 100 times for call_chains.
ADVERSARIAL_SHAPES = {
    "elvis_lines": (elvis_lines, 6250, 100000),
    "long_chains": (long_chains, 500, 8000),
    "call_chains": (call_chains, 1000, 100000),
    "deep_which": (deep_which, 16, 256),
    "long_line": (long_line, 16 * 1024, 256 * 1024),
    "many_defers": (many_defers, 6250, 100000),
    "interpolations": (many_interpolations, 6250, 100000),
}

REALISTIC_SIZES_MB = (1, 4, 16, 64)


def input_specs(quick):
    """(file stem, shape, scale label, text factory) for every input of a run."""
    specs = []
    sizes = REALISTIC_SIZES_MB[:1] if quick else REALISTIC_SIZES_MB
    for mb in sizes:
        specs.append((f"realistic_{mb}mb", "realistic", f"{mb} MB",
                      lambda mb=mb: realistic_program(mb * MB)))
    for shape, (make, small, large) in ADVERSARIAL_SHAPES.items():
        specs.append((f"{shape}_small", shape, "small", lambda make=make, arg=small: make(arg)))
        if not quick:
            factor = f"{large // small}x"
            specs.append((f"{shape}_{factor}", shape, factor, lambda make=make, arg=large: make(arg)))
    return specs


def compile_check_program():
    """The realistic 1 MB program without interpolated strings: g++ 12 has no <format>."""
    return realistic_program(1 * MB, with_format=False)


if __name__ == "__main__":
    import sys
    # Debug aid: print one input to standard output, e.g. `gen_inputs.py realistic_1mb`.
    wanted = sys.argv[1] if len(sys.argv) > 1 else "realistic_1mb"
    for stem, _, _, make in input_specs(quick=False):
        if stem == wanted:
            sys.stdout.write(make())
            break
    else:
        if wanted == "compile_check":
            sys.stdout.write(compile_check_program())
        else:
            sys.exit(f"unknown input {wanted}")
