#include "driver/transpile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "driver/cuts.h"
#include "driver/driver.h"
#include "emit/emit.h"
#include "lexer/token_memory.h"
#include "rules/rule1.h"

namespace plix {

namespace {

// "<path>:<line>:<col>: error: <message>"
std::string format_diagnostic(std::string_view path, const Diagnostic& d) {
    return std::string(path) + ':' + std::to_string(d.line) + ':' + std::to_string(d.col) +
           ": error: " + d.message;
}

std::string rule1_report(std::string_view name, const std::vector<Diagnostic>& findings) {
    std::string report;
    for (const Diagnostic& d : findings) report += format_diagnostic(name, d) + "\n";
    report += std::to_string(findings.size()) + " error(s); pass --no-rule1 to bypass.\n";
    return report;
}

std::string too_long_text_message(std::string_view name) {
    return "error: " + std::string(name) + ": a generated text would be 4 GiB or larger; nothing was written\n";
}

// What goes on from one piece to the next in the Rewriter.
void carry_file_state(const Rewriter& from, Rewriter& to) {
    to.uses_format = from.uses_format;
    to.uses_cout = from.uses_cout;
    to.chain_counter = from.chain_counter;
    to.defer = from.defer;
}

// Whether a later piece holds something only the first piece may hold: an include line,
// which would move the place of the added lines.
bool holds_include_line(const Rewriter& rw) {
    return any_token(rw, [](const Token& t) { return is_include_line(t); });
}

void emit_to(const Rewriter& rw, const FileSettings& settings, OutputBuffer& out, LineDirectiveState& state) {
    if (settings.line_directives) {
        emit_with_line_directives_to(rw, settings.name, out, state);
    } else {
        emit_plain_to(rw, out);
    }
}

// The text of a first piece, finished with the lines after its includes; `state` starts
// as a new one and ends as the piece leaves it.
std::string emitted_front(const Rewriter& first, const FileSettings& settings, LineDirectiveState& state) {
    OutputBuffer text = output_to_string(first.tokens.size() * 8 + 4096);
    emit_to(first, settings, text, state);
    return std::move(text.pending);
}

// The whole file as one piece: lexed at once (unless `lexed` already holds its tokens), rule
// #1 with its messages, every pass.
std::string transpile_whole(std::string_view source, const FileSettings& settings, TranspiledFile& out,
                            std::vector<Token>&& lexed) {
    Rewriter& rw = out.head;
    if (lexed.empty()) {
        Lexer lexer = Lexer::over_terminated(source);
        lexed = tokenize(lexer);
    }
    if (!settings.no_rule1) {
        const std::vector<Diagnostic> findings = check_rule1(lexed);
        if (!findings.empty()) return rule1_report(settings.name, findings);
    }
    // The lexer's vector is no longer needed, so the Rewriter takes it instead of a copy.
    rw.tokens = std::move(lexed);
    GenerationBudget budget = generation_budget_for(source.size());
    rw.budget = &budget;
    try {
        run_passes(rw);
    } catch (const std::length_error&) {
        rw.budget = nullptr;
        return too_long_text_message(settings.name);
    }
    rw.budget = nullptr;
    if (budget.exceeded()) return budget_failure_message(settings.name, budget);
    return {};
}

// ---- The file in pieces ---------------------------------------------------------------------
// Each piece is lexed, then goes through the groups of statement passes in order, then is
// emitted; the first piece is kept and finished last, once the whole file has told what to add
// after its includes. Every stage handles the pieces in file order and keeps what its passes
// carry from piece to piece, so the stages may run one after another on each piece, or each
// on a thread of its own with the pieces handed on between them: the bytes are the same.

// Hands items from one thread to the next, in order. A push never waits: the items of a
// threaded run are the few made at its start, which go round and round, and the few stretches
// of text for the writer.
template <class Item>
class HandOff {
public:
    void push(std::unique_ptr<Item> item) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
    }

    // The next item, oldest first; null once the hand-off is closed and empty.
    std::unique_ptr<Item> pop() { return take(Order::Oldest); }

    // The same, newest first: for free items, whose memory the newest last touched, so the
    // fewest ever come into use.
    std::unique_ptr<Item> pop_newest() { return take(Order::Newest); }

    void close() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

private:
    enum class Order { Oldest, Newest };

    std::unique_ptr<Item> take(Order order) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return nullptr;
        std::unique_ptr<Item> item;
        if (order == Order::Oldest) {
            item = std::move(items_.front());
            items_.pop_front();
        } else {
            item = std::move(items_.back());
            items_.pop_back();
        }
        return item;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::unique_ptr<Item>> items_;
    bool closed_ = false;
};

// Writes what becomes the output file on a thread of its own, a stretch at a time as the
// emitter hands it over, each stretch started on its way to disk: the emitting thread then
// only emits, and the text is written as soon as the last piece is emitted.
class SpillWriter {
public:
    explicit SpillWriter(int fd) : sink_(output_to_fd(fd, 0)) { sink_.start_writeback = true; }
    SpillWriter(const SpillWriter&) = delete;
    SpillWriter& operator=(const SpillWriter&) = delete;
    ~SpillWriter() { finish(); }

    // Throws std::system_error when the thread cannot be started.
    void start() { thread_ = std::thread([this] { write_handed_over(); }); }
    bool running() const { return thread_.joinable(); }

    // Hands `text` over to be written, and leaves it empty, with the memory of a stretch
    // already written. A few stretches at most wait to be written: when the disk is slower
    // than the pipeline, the emitter waits for one, as it would for its own writes, instead
    // of holding the text in memory.
    void hand_over(std::string& text) {
        to_write_.push(std::make_unique<std::string>(std::move(text)));
        std::unique_ptr<std::string> written = stretches_made_ < stretches_waiting ? nullptr : emptied_.pop();
        if (written == nullptr) {
            ++stretches_made_;
            text = std::string();
        } else {
            text = std::move(*written);
        }
        text.reserve(2 * beside_buffer_bytes);
    }

    // Writes what is still handed over, and ends the thread; false when a write failed.
    bool finish() {
        to_write_.close();
        if (thread_.joinable()) thread_.join();
        return !sink_.failed;
    }

private:
    void write_handed_over() {
        try {
            while (std::unique_ptr<std::string> text = to_write_.pop()) {
                put_past_limit(sink_, *text);  // with no room of its own, the sink writes it at once
                text->clear();
                emptied_.push(std::move(text));
            }
        } catch (...) {
            // No memory for handing a stretch back: the text fails as a failed write does, and
            // the emitter no longer waits for stretches, which are dropped from here on.
            sink_.failed = true;
            emptied_.close();
            while (to_write_.pop() != nullptr) {
            }
        }
    }

    static constexpr std::size_t stretches_waiting = 4;
    std::size_t stretches_made_ = 0;  // by hand_over
    OutputBuffer sink_;  // on the writer's thread until it is joined
    HandOff<std::string> to_write_;
    HandOff<std::string> emptied_;
    std::thread thread_;
};

struct Piece {
    Rewriter rw;
    bool head = false;  // the file's first piece
    // For the first piece's guessed text: whether the passes of some stage wrote a
    // std::format call or output through std::cout in it (not read for a later piece).
    bool uses_format = false;
    bool uses_cout = false;
};

// One group of passes, and what it carries from piece to piece. Each group has a budget of
// its own: every charge that fits in it is one the file's budget takes as well, so the file
// stays within its budget when no group ran out and all of them together spent no more.
struct PassStage {
    PassGroup group;
    Rewriter state;                 // the file state as the group's passes left it
    GenerationBudget budget;
    Rule1Screen* screen = nullptr;  // the first group screens each piece before its passes
};

// Runs a stage's passes on a piece; false when the file must be done whole.
bool run_pass_stage(PassStage& stage, Rewriter& piece) {
    if (stage.screen != nullptr) stage.screen->take(piece.tokens.data(), token_count(piece));
    carry_file_state(stage.state, piece);
    piece.budget = &stage.budget;
    const bool paired = run_pass_group_keeping_brackets_paired(piece, stage.group);
    piece.budget = nullptr;
    carry_file_state(piece, stage.state);
    return paired && !stage.budget.exceeded();
}

// The last stage: the later pieces are emitted as they come, before the first, going on from
// the line state the first piece leaves without its added lines, which is checked at the end.
struct EmitStage {
    const FileSettings* settings = nullptr;
    OutputBuffer* out = nullptr;
    LineDirectiveState state;
    LineDirectiveState assumed;  // the line state the later pieces start from
    Rewriter head;               // the first piece, kept to be finished last
    bool guess_front = false;    // the first piece's text is guessed ahead of the later pieces
    std::string guessed;         // that text, checked at the end
    SpillWriter* writer = nullptr;  // where `out` is handed over a stretch at a time, if anywhere
};

// Writes ahead of the later pieces the first piece's text as it would be if they changed
// nothing in it: with the lines after its includes that its own passes call for. The first
// piece itself is finished at the end, once the whole file has told what to add.
void write_guessed_front(EmitStage& stage, const Piece& piece) {
    Rewriter guess;
    guess.tokens = piece.rw.tokens;
    carry_file_state(piece.rw, guess);
    guess.uses_format = piece.uses_format;
    guess.uses_cout = piece.uses_cout;
    run_file_end_passes(guess);
    LineDirectiveState state;
    stage.guessed = emitted_front(guess, *stage.settings, state);
    put(*stage.out, stage.guessed);
}

bool run_emit_stage(EmitStage& stage, Piece& piece) {
    if (piece.head) {
        if (stage.settings->line_directives) {
            OutputBuffer scratch = output_to_string(0);
            emit_with_line_directives_to(piece.rw, stage.settings->name, scratch, stage.state);
        }
        stage.assumed = stage.state;
        if (stage.guess_front) write_guessed_front(stage, piece);
        stage.head = std::move(piece.rw);
        piece.rw = Rewriter();
        piece.head = false;
        return true;
    }
    if (holds_include_line(piece.rw)) return false;
    emit_to(piece.rw, *stage.settings, *stage.out, stage.state);
    piece.rw.texts = TextArena();  // the piece's created texts are written out
    if (stage.writer != nullptr && stage.out->pending.size() >= beside_buffer_bytes) {
        stage.writer->hand_over(stage.out->pending);
    }
    return !stage.out->failed;
}

struct PiecedRun {
    std::vector<PassStage> passes;
    EmitStage emit;
    std::atomic<bool> abandoned{false};  // some stage found that the file must be done whole
    bool threads_failed = false;         // a thread could not be started
    std::mutex failure_mutex;
    std::exception_ptr failure;          // an error no stage expects (memory ran out), rethrown
};

// Keeps the first error no stage expects, to be rethrown once every thread has stopped.
void note_failure(PiecedRun& run) {
    const std::lock_guard<std::mutex> lock(run.failure_mutex);
    if (!run.failure) run.failure = std::current_exception();
    run.abandoned = true;
}

// Runs stage `s` (a pass group, or emission after the last) on a piece unless the run is
// already abandoned; a text too long to keep abandons it, as the whole file then reports.
void run_stage(PiecedRun& run, std::size_t s, Piece& piece) {
    if (run.abandoned.load(std::memory_order_relaxed)) return;
    try {
        const bool kept = s < run.passes.size() ? run_pass_stage(run.passes[s], piece.rw)
                                                : run_emit_stage(run.emit, piece);
        if (!kept) run.abandoned = true;
        piece.uses_format = piece.uses_format || piece.rw.uses_format;
        piece.uses_cout = piece.uses_cout || piece.rw.uses_cout;
    } catch (const std::length_error&) {
        run.abandoned = true;
    } catch (...) {
        note_failure(run);
    }
}

// A run of lexed tokens, with the places where the cut rule allows a cut: found as the
// run is lexed, while its tokens are still in the lexer's caches, so that cutting a piece
// from it is a search of these places and a copy.
struct TokenRun {
    std::vector<Token> tokens;
    std::vector<std::size_t> cuts;  // ascending: the tokens a cut may go before
};

// Tokens are lexed in runs of a little more than a piece, so that the first piece is cut
// from the first run, and a later one from two. On threads the lexer runs up to a few runs
// ahead of the cuts, and the pieces in flight are one in every stage and more waiting. A
// stage whose queue ran dry sleeps, and on a busy machine waking it can take as long as its
// work on a piece, so enough pieces go round that the stages seldom wait for one another
// (measured: 16 more than the stages finished 16 MiB up to a tenth sooner on a loaded
// machine than 3). Free pieces and runs are taken newest first, so those beyond what the
// stages keep busy are seldom touched. Runs lexed far ahead of the stages only wait, in
// memory that is fresh to the process: faulting a page of it in costs more than lexing the
// tokens it holds (16 runs ahead made 1 MiB slower than 4 by a tenth).
std::size_t run_tokens(std::size_t piece_tokens) { return piece_tokens + piece_tokens / 8 + 1; }
constexpr std::size_t runs_lexed_ahead = 4;
std::size_t pieces_in_flight(std::size_t stages) { return stages + 16; }

// The lexed tokens in runs, handed out in file order. On threads the lexer lexes on a thread
// of its own, started before the first cut; otherwise each run is lexed when it is asked for.
// Either way the cut rule follows the tokens as they are lexed.
class TokenRuns {
public:
    TokenRuns(Lexer& lexer, std::size_t run_tokens) : lexer_(lexer), run_tokens_(run_tokens) {}
    TokenRuns(const TokenRuns&) = delete;
    TokenRuns& operator=(const TokenRuns&) = delete;
    ~TokenRuns() {
        stop();
        if (thread_.joinable()) thread_.join();
    }

    // Throws std::system_error when the thread cannot be started.
    void start_thread() {
        for (std::size_t k = 0; k < runs_lexed_ahead; ++k) {
            auto run = std::make_unique<TokenRun>();
            run->tokens.reserve(run_tokens_);  // taken at once: a run grown token by token is copied as it grows
            free_runs_.push(std::move(run));
        }
        thread_ = std::thread([this] { lex_ahead(); });
        threaded_ = true;
    }

    // The next run; null once the lexer's thread has stopped short of the End, or when asked
    // past the End, which cut_short() then tells.
    std::unique_ptr<TokenRun> next() {
        std::unique_ptr<TokenRun> run;
        if (threaded_) {
            run = lexed_.pop();
        } else {
            run = spare_ != nullptr ? std::move(spare_) : std::make_unique<TokenRun>();
            run->tokens.clear();
            if (tokenize_more(lexer_, run->tokens, run_tokens_)) {
                note_cuts(run->tokens, run->cuts);
            } else {
                run = nullptr;
            }
        }
        if (run == nullptr) cut_short_ = true;
        return run;
    }

    // A run whose tokens all went into pieces: its memory takes a later run.
    void give_back(std::unique_ptr<TokenRun> run) {
        if (threaded_) {
            free_runs_.push(std::move(run));
        } else {
            spare_ = std::move(run);
        }
    }

    bool cut_short() const { return cut_short_; }

    // Ends the lexing early; the lexer may be waiting for a free run that never comes back.
    void stop() {
        stopping_ = true;
        free_runs_.close();
    }

    // Joins the lexer's thread and rethrows what stopped it, if anything did (memory ran out).
    void finish() {
        stop();
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // The lexer's thread: runs up to the file's End, or until stopped. Each run is lexed into
    // a vector of the thread's own, which stays in its core's caches, and copied into the run
    // at once: a run given back was last read on the cutting thread's core, and written token
    // by token, its cache lines would come over from there one by one while the lexer waits.
    // (Measured: the lexer's time on 1 MiB fell from 5.6 to 3.6 ms, the whole run's by 1 ms.)
    void lex_ahead() {
        try {
            std::vector<Token> lexed_here;
            lexed_here.reserve(run_tokens_);
            for (bool ended = false; !ended && !stopping_;) {
                std::unique_ptr<TokenRun> run = free_runs_.pop_newest();
                if (run == nullptr) break;
                lexed_here.clear();
                tokenize_more(lexer_, lexed_here, run_tokens_);
                note_cuts(lexed_here, run->cuts);
                run->tokens.assign(lexed_here.begin(), lexed_here.end());
                ended = lexed_here.empty() || lexed_here.back().kind == TokenKind::End;
                lexed_.push(std::move(run));
            }
        } catch (...) {
            failure_ = std::current_exception();
        }
        lexed_.close();
    }

    // Notes in `cuts` before which of `tokens`, the next in the file, a cut may go.
    void note_cuts(const std::vector<Token>& tokens, std::vector<std::size_t>& cuts) {
        cuts.clear();
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            if (cut_rule_.may_cut_before(tokens[k])) cuts.push_back(k);
            cut_rule_.take(tokens[k]);
        }
    }

    Lexer& lexer_;
    std::size_t run_tokens_;
    CutFinder cut_rule_;  // on the lexer's thread, where there is one
    bool threaded_ = false;
    std::unique_ptr<TokenRun> spare_;  // without a thread, the run lexed last
    HandOff<TokenRun> free_runs_;
    HandOff<TokenRun> lexed_;
    std::atomic<bool> stopping_{false};
    bool cut_short_ = false;      // on the cutting thread
    std::exception_ptr failure_;  // on the lexer's thread, read once it has been joined
    std::thread thread_;
};

// Where the cuts stand: the run being cut, its first token that no piece holds yet, and the
// first of its places for a cut that may still come.
struct CutPosition {
    std::unique_ptr<TokenRun> run;
    std::size_t next = 0;
    std::size_t next_cut = 0;  // into run->cuts
};

// Fills `piece` with the next piece of the file: the tokens from `at` up to the first cut
// after `least` tokens, then an End of its own. Each token is copied once, from its run into
// the piece. True when the piece ends with the file's End, which it then holds instead; also
// when the lexer's thread stopped short, with an End of its own (`runs` tells which).
bool fill_piece(TokenRuns& runs, CutPosition& at, std::vector<Token>& piece, std::size_t least) {
    piece.clear();
    for (;;) {
        if (at.run == nullptr || at.next == at.run->tokens.size()) {
            if (at.run != nullptr) runs.give_back(std::move(at.run));
            at.run = runs.next();
            at.next = 0;
            at.next_cut = 0;
            if (at.run == nullptr) {
                piece.push_back(Token::adjacent(TokenKind::End, "", "", 0));
                return true;
            }
            continue;
        }
        const TokenRun& run = *at.run;
        const auto from = run.tokens.begin() + static_cast<std::ptrdiff_t>(at.next);
        const std::size_t taken = piece.size();  // the piece's tokens from earlier runs
        // A cut before this token or a later one leaves the piece `least` tokens or more.
        const std::size_t first_allowed = at.next + (taken >= least ? 0 : least - taken);
        while (at.next_cut < run.cuts.size() && run.cuts[at.next_cut] < first_allowed) ++at.next_cut;
        if (at.next_cut < run.cuts.size()) {
            // No cut goes before an End, which is the last token of the last run.
            at.next = run.cuts[at.next_cut];
            piece.insert(piece.end(), from, run.tokens.begin() + static_cast<std::ptrdiff_t>(at.next));
            piece.push_back(Token::adjacent(TokenKind::End, "", "", 0));
            return false;
        }
        piece.insert(piece.end(), from, run.tokens.end());
        at.next = run.tokens.size();
        if (run.tokens.back().kind == TokenKind::End) return true;
    }
}

// Where the cuts stand in the lexed tokens: the pieces after the first are cut from there.
struct PieceSource {
    TokenRuns& runs;
    CutPosition& at;
    std::size_t least = 0;
};

// Every stage on each piece in turn, in this thread.
void run_stages_in_turn(PiecedRun& run, PieceSource& from, std::unique_ptr<Piece> head) {
    const std::size_t stages = run.passes.size() + 1;
    for (std::size_t s = 0; s < stages; ++s) run_stage(run, s, *head);
    Piece piece = std::move(*head);
    for (bool last = false; !last && !run.abandoned;) {
        last = fill_piece(from.runs, from.at, piece.rw.tokens, from.least);
        for (std::size_t s = 0; s < stages; ++s) run_stage(run, s, piece);
    }
}

// Room for the tokens of a piece from the cuts, with those the passes add: a piece holds
// `least` tokens and those up to its cut, which is seldom far.
std::size_t piece_room(std::size_t least) {
    const std::size_t most = least + least / 8;
    return most + most / 4;
}

// Gives both token vectors of a piece their room once, so that no stage regrows them: a
// regrown vector is fresh memory, faulted in page by page, and the one it replaces goes
// back to whichever thread allocated it.
void keep_room(Rewriter& rw, std::size_t room) {
    reserve_tokens(rw.tokens, room);
    reserve_tokens(rw.spare, room);
}

// Starts a thread for each stage, first to last, into `threads`. One that cannot be started
// (no thread or no memory to be had) abandons the run, which then starts over on one thread;
// the queues from its stage on are closed, so the stages that did start run out of pieces
// and end.
void start_stage_threads(PiecedRun& run, std::vector<HandOff<Piece>>& into, std::vector<std::thread>& threads,
                         const std::function<void(std::size_t)>& stage_loop) {
    const std::size_t stages = into.size() - 1;
    try {
        for (std::size_t s = 0; s < stages; ++s) threads.emplace_back(stage_loop, s);
    } catch (...) {
        run.threads_failed = true;
        run.abandoned = true;
        for (std::size_t s = threads.size(); s <= stages; ++s) into[s].close();
    }
}

// Every stage on a thread of its own, with the lexer on its own already; the pieces are cut
// on this thread. The stages' threads are started on another, since starting seven takes as
// long as cutting a few pieces: meanwhile the cuts go on, and the first piece starts through
// the stages as soon as the first of them runs.
void run_stages_on_threads(PiecedRun& run, PieceSource& from, std::unique_ptr<Piece> head) {
    const std::size_t stages = run.passes.size() + 1;
    // into[s] feeds stage s; the last one takes emitted pieces back to be filled again.
    std::vector<HandOff<Piece>> into(stages + 1);
    HandOff<Piece>& free_pieces = into[stages];
    for (std::size_t k = 1; k < pieces_in_flight(stages); ++k) free_pieces.push(std::make_unique<Piece>());
    const auto stage_loop = [&run, &into](std::size_t s) {
        while (std::unique_ptr<Piece> piece = into[s].pop()) {
            run_stage(run, s, *piece);
            into[s + 1].push(std::move(piece));
        }
        into[s + 1].close();
    };
    into[0].push(std::move(head));
    // Filled by the starter, and read here only once it has been joined.
    std::vector<std::thread> threads;
    threads.reserve(stages);
    const auto start_stages = [&] { start_stage_threads(run, into, threads, stage_loop); };
    std::thread starter;
    try {
        starter = std::thread(start_stages);
    } catch (const std::system_error&) {
        start_stages();  // started here instead, or the run abandoned
    }
    const std::size_t room = piece_room(from.least);
    try {
        for (bool last = false; !last && !run.abandoned;) {
            std::unique_ptr<Piece> piece = free_pieces.pop_newest();
            if (piece == nullptr) break;  // closed: a thread did not start
            keep_room(piece->rw, room);
            last = fill_piece(from.runs, from.at, piece->rw.tokens, from.least);
            into[0].push(std::move(piece));
        }
    } catch (...) {
        note_failure(run);
    }
    into[0].close();
    if (starter.joinable()) starter.join();
    for (std::thread& t : threads) t.join();
    // A lexer that stopped short ended its last piece with an End of its own: the run must
    // not stand. What stopped it is rethrown; it may also just have been told to stop.
    if (from.runs.cut_short()) run.abandoned = true;
    from.runs.finish();
}

// Whether the pieced run stands for the whole file, or why not.
enum class PiecedOutcome {
    Done,
    WholeFileNeeded,  // its messages, or bytes only the whole file gives
    OneThreadNeeded,  // threads could not be started, or their memory ran out: a limit on
                      // the address space counts every thread's stack and allocation arena
};

// The bytes all pass groups spent together, or more than `limit` when some group ran out.
std::size_t bytes_spent(const PiecedRun& run, std::size_t limit) {
    std::size_t spent = 0;
    for (const PassStage& stage : run.passes) {
        if (stage.budget.exceeded()) return limit + 1;
        spent += limit - stage.budget.bytes_left;
    }
    return spent;
}

// The file state the groups' passes noted, joined into the first piece: the header flags are
// set by several groups, the chain counter and the defer tally each by one.
void join_file_state(const PiecedRun& run, Rewriter& head) {
    for (const PassStage& stage : run.passes) {
        head.uses_format = head.uses_format || stage.state.uses_format;
        head.uses_cout = head.uses_cout || stage.state.uses_cout;
        head.chain_counter = std::max(head.chain_counter, stage.state.chain_counter);
    }
    head.defer = run.passes.back().state.defer;  // the defer pass is the last
}

// The temporary file where the later pieces' text waits, if one is to be and can be made.
void open_spill(const FileSettings& settings, TranspiledFile& out) {
    if (settings.spill && !settings.spill_beside.empty()) out.spill = SpillFile::create_beside(settings.spill_beside);
    if (settings.spill && out.spill.fd() < 0) out.spill = SpillFile::create();
}

// Where the emitter puts the later pieces' text. What becomes the output file (a temporary
// file beside it) is written as the pieces come, a little at a time, and sent on to disk
// meanwhile, so that little is left to do once the last one is done: by `writer`, started
// here on a thread of its own where the stages have theirs, else by the emitter. In memory,
// the buffer has room for the text the output usually grows to (line directives nearly
// double it), so that it is not copied as it grows; room never written is never faulted in.
void start_rest(std::size_t source_size, bool threads, TranspiledFile& out, SpillWriter& writer) {
    if (!out.spill.beside()) {
        out.rest = out.spill.fd() >= 0 ? output_to_fd(out.spill.fd()) : output_to_string(source_size * 3 + 4096);
        return;
    }
    try {
        if (threads) writer.start();
    } catch (const std::system_error&) {
        // no thread to be had: the emitter writes
    }
    if (writer.running()) {
        out.rest = output_to_string(2 * beside_buffer_bytes);
    } else {
        out.rest = output_to_fd(out.spill.fd(), beside_buffer_bytes);
        out.rest.start_writeback = true;
    }
}

PiecedOutcome transpile_in_pieces(PieceSource& from, std::string_view source, const FileSettings& settings,
                                  bool threads, TranspiledFile& out) {
    const GenerationBudget file_budget = generation_budget_for(source.size());
    Rule1Screen screen;
    PiecedRun run;
    for (const PassGroup group : statement_pass_groups()) {
        PassStage& stage = run.passes.emplace_back();
        stage.group = group;
        stage.budget = file_budget;
    }
    if (!settings.no_rule1) run.passes.front().screen = &screen;
    open_spill(settings, out);
    SpillWriter writer(out.spill.fd());
    start_rest(source.size(), threads, out, writer);
    if (writer.running()) run.emit.writer = &writer;
    run.emit.settings = &settings;
    run.emit.out = &out.rest;
    run.emit.guess_front = out.spill.beside();
    auto head = std::make_unique<Piece>();
    head->rw = std::move(out.head);
    head->head = true;
    if (threads) {
        run_stages_on_threads(run, from, std::move(head));
    } else {
        run_stages_in_turn(run, from, std::move(head));
    }
    if (writer.running()) {
        writer.hand_over(out.rest.pending);
        out.rest = output_to_fd(out.spill.fd(), 0);  // all of it handed over
        out.rest.failed = !writer.finish();
    }
    if (run.threads_failed) return PiecedOutcome::OneThreadNeeded;
    if (run.failure) std::rethrow_exception(run.failure);
    if (run.abandoned) return PiecedOutcome::WholeFileNeeded;
    if (!screen.finds_nothing()) return PiecedOutcome::WholeFileNeeded;  // its messages need the whole file
    if (!finish_output(out.rest)) return PiecedOutcome::WholeFileNeeded;   // the temporary file failed
    out.spilled = out.spill.size();
    out.head = std::move(run.emit.head);
    Rewriter& first = out.head;
    join_file_state(run, first);
    const std::size_t spent = bytes_spent(run, file_budget.bytes_left);
    if (spent > file_budget.bytes_left) return PiecedOutcome::WholeFileNeeded;
    GenerationBudget budget = file_budget;
    budget.bytes_left -= spent;
    first.budget = &budget;
    run_file_end_passes(first);
    first.budget = nullptr;
    if (budget.exceeded()) return PiecedOutcome::WholeFileNeeded;
    LineDirectiveState head_state;
    out.front = emitted_front(first, settings, head_state);
    if (settings.line_directives && !(head_state == run.emit.assumed)) return PiecedOutcome::WholeFileNeeded;
    out.guessed_front = run.emit.guessed.size();
    out.spill_is_whole = run.emit.guess_front && out.front == run.emit.guessed;
    out.pieced = true;
    return PiecedOutcome::Done;
}

}  // namespace

std::string too_large_message(std::string_view name) {
    return "error: " + std::string(name) + " is too large: plix reads files under 4 GiB\n";
}

namespace {

// Empties `out` for a run that starts over.
void start_over(TranspiledFile& out) {
    out.head = Rewriter();
    out.front = std::string();
    out.rest = OutputBuffer();
    out.spill = SpillFile();
    out.spilled = 0;
    out.guessed_front = 0;
    out.spill_is_whole = false;
    out.pieced = false;
}

// The file in pieces from its start, the stages on threads or in turn. A file with no place
// to cut is done whole, with `message` set as transpile_file sets it.
PiecedOutcome transpile_from_start(std::string_view source, const FileSettings& settings, bool threads,
                                   TranspiledFile& out, std::string& message) {
    Lexer lexer = Lexer::over_terminated(source);
    // On threads the lexer starts on its own before the first cut, and lexes while the
    // stages' threads are started.
    TokenRuns runs(lexer, run_tokens(settings.piece_tokens));
    try {
        if (threads) runs.start_thread();
    } catch (const std::system_error&) {
        return PiecedOutcome::OneThreadNeeded;
    } catch (const std::bad_alloc&) {
        return PiecedOutcome::OneThreadNeeded;  // the runs lexed ahead take memory one thread does without
    }
    CutPosition at;
    std::vector<Token> first;
    try {
        const bool whole = fill_piece(runs, at, first, settings.piece_tokens);
        if (runs.cut_short()) {
            runs.finish();  // rethrows what stopped the lexer
            return PiecedOutcome::OneThreadNeeded;
        }
        if (!whole) {
            out.head.tokens = std::move(first);
            PieceSource from{runs, at, settings.piece_tokens};
            return transpile_in_pieces(from, source, settings, threads, out);
        }
    } catch (const std::length_error&) {
        return PiecedOutcome::WholeFileNeeded;
    } catch (const std::bad_alloc&) {
        if (threads) return PiecedOutcome::OneThreadNeeded;
        throw;
    }
    // No place to cut: the tokens are the whole file's.
    message = transpile_whole(source, settings, out, std::move(first));
    return PiecedOutcome::Done;
}

}  // namespace

std::string transpile_file(std::string_view source, const FileSettings& settings, TranspiledFile& out) {
    out.line_directives = settings.line_directives;
    out.name = settings.name;
    if (settings.piece_tokens == 0) return transpile_whole(source, settings, out, {});
    std::string message;
    PiecedOutcome outcome = transpile_from_start(source, settings, settings.threads, out, message);
    if (outcome == PiecedOutcome::OneThreadNeeded) {
        start_over(out);
        outcome = transpile_from_start(source, settings, false, out, message);
    }
    if (outcome == PiecedOutcome::Done) return message;
    // Start over on the whole file, which gives its own messages.
    start_over(out);
    return transpile_whole(source, settings, out, {});
}

namespace {

// The later pieces' text from the temporary file, after the guessed first piece: copied file
// to file by the kernel, or read into a string destination.
void put_spilled(const TranspiledFile& file, OutputBuffer& out) {
    const std::size_t later = file.spilled - file.guessed_front;
    if (out.fd >= 0) {
        pass_on(out);
        if (!out.failed && !copy_file_part(file.spill.fd(), file.guessed_front, later, out.fd)) out.failed = true;
    } else if (!read_file_part(file.spill.fd(), file.guessed_front, later, out.pending)) {
        out.failed = true;
    }
}

}  // namespace

void write_transpiled(const TranspiledFile& file, OutputBuffer& out) {
    if (file.pieced) {
        put(out, file.front);
        if (file.spill.fd() >= 0) {
            put_spilled(file, out);
        } else {
            put(out, file.rest.pending);
        }
    } else if (file.line_directives) {
        emit_with_line_directives_to(file.head, file.name, out);
    } else {
        emit_plain_to(file.head, out);
    }
}

TranspileResult transpile_source(std::string source, const TranspileSettings& settings) {
    TranspileResult result;
    // A token's text holds less than 4 GiB, and one token may span the whole source.
    if (source.size() > TokenText::max_size) {
        result.status = 1;
        result.errors = too_large_message(settings.name);
        return result;
    }
    FileSettings file_settings;
    file_settings.no_rule1 = settings.no_rule1;
    file_settings.line_directives = settings.line_directives;
    file_settings.name = settings.name;
    TranspiledFile file;
    result.errors = transpile_file(source, file_settings, file);
    if (!result.errors.empty()) {
        result.status = 1;
        return result;
    }
    OutputBuffer out = output_to_string(source.size() + source.size() / 4 + 64);
    write_transpiled(file, out);
    result.output = std::move(out.pending);
    return result;
}

}  // namespace plix
