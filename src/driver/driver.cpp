// The main flow of one run: parse, (mascot), read, lex, then list, re-emit or transpile.
#include "driver/driver.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "driver/files.h"
#include "driver/transpile.h"
#include "emit/emit.h"
#include "lexer/columns.h"
#include "lexer/lexer.h"
#include "lexer/token_memory.h"
#include "mascot/mascot.h"

namespace plix {

void print_usage(std::ostream& out) {
    draw_mascot_art(out);
    out << "\nPLIX " << plix_version
        << " \xe2\x80\x94 source-to-source C++ transpiler\n"
           "\n"
           "usage: plix <input.plix> [-o out.cpp] [-g|--line-directives]\n"
           "            [--tokens] [--roundtrip] [--no-rule1]\n"
           "\n"
           "options:\n"
           "  -o <file>            write generated C++ to a file\n"
           "  -g, --line-directives  map compiler diagnostics to PLIX lines\n"
           "  --tokens             print the lexer token stream\n"
           "  --roundtrip          re-emit the token stream without rewriting\n"
           "  --no-rule1           allow single-letter user identifiers\n"
           "  --no-animation       disable the interactive loading mascot\n"
           "  -h, --help           show this help\n"
           "  --version            show the installed version\n";
}

namespace {

std::string usage_text() {
    std::ostringstream text;
    print_usage(text);
    return std::move(text).str();
}

ParsedArguments finish(int status, std::string out_text, std::string err_text) {
    ParsedArguments parsed;
    parsed.finished = true;
    parsed.status = status;
    parsed.out_text = std::move(out_text);
    parsed.err_text = std::move(err_text);
    return parsed;
}

// Writes text for standard output; a failure is reported, never swallowed.
int write_stdout_or_fail(std::string_view text, int status) {
    if (write_all(1, text)) return status;
    write_all(2, "error: cannot write standard output\n");
    return 1;
}

}  // namespace

GenerationBudget generation_budget_for(std::size_t source_size) {
    GenerationBudget budget;
    // Ordinary code grows a few times over when transpiled; these bounds only stop nesting
    // whose text or recursion grows without bound, long before memory or the stack runs out.
    budget.bytes_left = generated_bytes_base + generated_bytes_per_source_byte * source_size;
    budget.depth_left = max_nesting_depth;
    return budget;
}

std::string budget_failure_message(std::string_view path, const GenerationBudget& budget) {
    if (budget.too_deep) {
        return "error: " + std::string(path) + ": constructs nested more than " +
               std::to_string(max_nesting_depth) + " levels deep; nothing was written\n";
    }
    return "error: " + std::string(path) + ": generated code would exceed " +
           std::to_string(generation_budget_for(0).bytes_left >> 20) + " MiB plus " +
           std::to_string(generated_bytes_per_source_byte) +
           " times the input (nested or repeated constructs); nothing was written\n";
}

ParsedArguments parse_arguments(const std::vector<std::string>& args) {
    if (args.empty()) return finish(2, "", usage_text());
    if (args.size() == 1) {
        if (args[0] == "-h" || args[0] == "--help") return finish(0, usage_text(), "");
        if (args[0] == "--version") return finish(0, "plix " + std::string(plix_version) + "\n", "");
    }
    ParsedArguments parsed;
    Options& opt = parsed.options;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        if (arg == "-o" && k + 1 < args.size()) {
            opt.output_path = args[++k];  // verbatim, even when empty or starting with "-"
        } else if (arg == "--tokens") {
            opt.show_tokens = true;
        } else if (arg == "--roundtrip") {
            opt.roundtrip = true;
        } else if (arg == "--no-rule1") {
            opt.no_rule1 = true;
        } else if (arg == "--line-directives" || arg == "-g") {
            opt.line_directives = true;
        } else if (arg == "--no-animation") {
            opt.no_animation = true;
        } else if (arg == "--name" && k + 1 < args.size()) {
            opt.name = args[++k];  // verbatim, like the output path
        } else if (arg == "-") {
            opt.input_path = arg;  // standard input, a positional like any other
        } else if (!arg.empty() && arg[0] == '-') {
            return finish(2, "", "unknown option: " + arg + "\n");
        } else {
            opt.input_path = arg;  // the last positional argument wins
        }
    }
    if (opt.input_path.empty()) return finish(2, "", "error: no input file\n");
    return parsed;
}

std::string input_name(const Options& opt) {
    if (!opt.name.empty()) return opt.name;
    return opt.input_path == "-" ? "<stdin>" : opt.input_path;
}

namespace {

// "[line:col] Kind  'text'" and a line feed; the quoted part only for a non-empty text. The
// part before the text is put together on the stack and appended at once.
void append_listing_line(std::string& out, std::int32_t line, std::int32_t col, TokenKind kind,
                         std::string_view text) {
    // "[", two numbers of at most 11 characters, ":", "] ", a kind name of at most 12 and "  '".
    constexpr std::ptrdiff_t number_room = 11;  // "-2147483648"
    std::array<char, 64> head;
    char* p = head.data();
    *p++ = '[';
    p = std::to_chars(p, p + number_room, line).ptr;
    *p++ = ':';
    p = std::to_chars(p, p + number_room, col).ptr;
    *p++ = ']';
    *p++ = ' ';
    const std::string_view name = token_kind_name(kind);
    p = std::copy(name.begin(), name.end(), p);
    if (text.empty()) {
        *p++ = '\n';
        out.append(head.data(), p);
        return;
    }
    p = std::copy_n("  '", 3, p);
    out.append(head.data(), p);
    out += text;
    out += "'\n";
}

// The listing and the round trip look at each token once, so they take the tokens straight
// from the lexer instead of storing them: the same text, without a vector of a few dozen
// bytes per source byte. The listing is several times the size of its source, so it goes to
// standard output in pieces as it is made.
int write_streamed_listing(Lexer& lexer) {
    constexpr std::size_t piece_bytes = std::size_t{1} << 20;
    std::string out;
    out.reserve(piece_bytes + 4096);
    Token t;
    while (next_lexed(lexer, t)) {
        append_listing_line(out, t.line, lexer.token_col, t.kind, t.text());
        if (out.size() < piece_bytes) continue;
        if (write_stdout_or_fail(out, 0) != 0) return 1;
        out.clear();
    }
    return write_stdout_or_fail(out, 0);
}

// Writes the tokens' bytes to `fd` in order, a stretch of about a megabyte at a time, each
// while it is still in the caches. Tokens are views into the source, so while each starts
// where the one before it ended, a stretch is a part of the source, written straight from it;
// a token out of place (the lexer keeps every byte in order, so none is) starts a stretch of
// its own.
bool write_roundtrip(Lexer& lexer, int fd) {
    constexpr std::size_t stretch_bytes = std::size_t{1} << 20;
    const char* from = lexer.source.data();
    std::size_t size = 0;  // [from, from + size) is taken and not yet written
    bool written = true;
    const auto flush = [&] {
        written = written && write_all(fd, {from, size});
        from += size;
        size = 0;
    };
    const auto take = [&](std::string_view bytes) {
        if (bytes.empty()) return;
        if (bytes.data() != from + size) {
            flush();
            from = bytes.data();
        }
        size += bytes.size();
        if (size >= stretch_bytes) flush();
    };
    Token t;
    while (written && next_lexed(lexer, t)) {
        take(t.leading());
        take(t.text());
    }
    flush();
    return written;
}

// The CPUs this process may run on: the machine's, less those its affinity leaves out
// (taskset, a container's CPU set).
int usable_cpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return CPU_COUNT(&cpus);
}

// Whether no limit is set on the process's address space. Every thread reserves a stack and
// an allocation arena there, so under a limit (ulimit -v) a file is done on one thread.
bool address_space_unlimited() {
    struct rlimit limit {};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

// The round trip into the output file, or to standard output when none is named.
int write_roundtrip_output(const Options& opt, std::string_view source) {
    Lexer lexer = Lexer::over_terminated(source);
    if (opt.output_path.empty()) {
        if (write_roundtrip(lexer, 1)) return 0;
        write_all(2, "error: cannot write standard output\n");
        return 1;
    }
    if (write_file_from(opt.output_path, [&lexer](int fd) { return write_roundtrip(lexer, fd); })) return 0;
    write_all(2, "error: cannot write " + opt.output_path + "\n");
    return 1;
}

// Emits the rewritten tokens into the output file, or to standard output when none is named,
// a buffer at a time, so the whole text is never held at once.
int write_emitted_output(const Options& opt, TranspiledFile& file) {
    // A temporary file beside the output file that holds the whole text takes its place.
    if (!opt.output_path.empty() && file.spill_is_whole && file.spill.replace(opt.output_path)) return 0;
    // Made before the destination is opened: once emission starts it allocates nothing more
    // than the quoted path of the directives.
    OutputBuffer out = output_to_fd(-1);
    const auto emit_into = [&](int fd) {
        out.fd = fd;
        write_transpiled(file, out);
        return finish_output(out);
    };
    if (opt.output_path.empty()) {
        if (emit_into(1)) return 0;
        write_all(2, "error: cannot write standard output\n");
        return 1;
    }
    if (write_file_from(opt.output_path, emit_into)) return 0;
    write_all(2, "error: cannot write " + opt.output_path + "\n");
    return 1;
}

}  // namespace

std::string token_listing(const std::vector<Token>& tokens) {
    std::string out;
    out.reserve(tokens.size() * 32);
    ColumnCounter columns;
    for (const Token& t : tokens) {
        const std::int32_t col = columns.next(t);
        append_listing_line(out, t.line, t.line == 0 ? 0 : col, t.kind, t.text());
    }
    return out;
}

void list_tokens(const std::vector<Token>& tokens, std::ostream& out) { out << token_listing(tokens); }

int run_plix(const std::vector<std::string>& args) {
    ParsedArguments parsed = parse_arguments(args);
    if (parsed.finished) {
        write_all(2, parsed.err_text);
        return parsed.out_text.empty() ? parsed.status : write_stdout_or_fail(parsed.out_text, parsed.status);
    }
    const Options& opt = parsed.options;

    const std::string name = input_name(opt);
    if (!opt.no_animation && !opt.output_path.empty()) play_mascot(name);

    InputBytes input;
    // A token's text holds less than 4 GiB, and one token may span the whole file.
    const bool from_stdin = opt.input_path == "-";
    const ReadResult read = from_stdin ? read_whole_stream(0, input, TokenText::max_size)
                                       : read_whole_file(opt.input_path, input, TokenText::max_size);
    const std::string read_name = from_stdin ? std::string("<stdin>") : opt.input_path;
    if (read == ReadResult::TooLarge) {
        write_all(2, too_large_message(read_name));
        return 1;
    }
    if (read != ReadResult::Read) {
        write_all(2, "error: cannot read " + read_name + "\n");
        return 1;
    }
    // The tokens are views into the input, which outlives them.
    const std::string_view source = input.view();
    if (opt.show_tokens) {
        Lexer lexer = Lexer::over_terminated(source);
        return write_streamed_listing(lexer);
    }
    if (opt.roundtrip) return write_roundtrip_output(opt, source);
    FileSettings settings;
    settings.no_rule1 = opt.no_rule1;
    settings.line_directives = opt.line_directives;
    settings.name = name;
    // A large file's pieces go through the passes on several threads where the process may
    // run on more than one CPU. Below this size the threads' start and the pieces' moves
    // from core to core cost about what running the stages side by side saves.
    constexpr std::size_t threads_from_bytes = std::size_t{256} << 10;
    settings.threads = source.size() >= threads_from_bytes && usable_cpus() > 1 && address_space_unlimited();
    // A large file's later pieces wait in a temporary file, so that its whole text is never
    // held at once; beside the output file, it mostly becomes that file. So do a smaller
    // one's on threads when the output file is replaced by renaming: the text is then written
    // out while the stages work. Otherwise they wait in memory: writing them out and copying
    // them back costs more time than the memory is worth.
    if (!opt.output_path.empty() && replaced_by_rename(opt.output_path)) settings.spill_beside = opt.output_path;
    settings.spill = source.size() >= spill_from_bytes || (settings.threads && !settings.spill_beside.empty());
    TranspiledFile file;
    const std::string failure = transpile_file(source, settings, file);
    if (!failure.empty()) {
        write_all(2, failure);
        return 1;
    }
    // Every error the pipeline can report has been decided: from here on only a write can
    // fail, so no output is started for a run that fails otherwise.
    return write_emitted_output(opt, file);
}

}  // namespace plix
