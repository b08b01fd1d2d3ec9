// Prints every word that plix expands as a keyword abbreviation, one "word<TAB>expansion" per
// line, so the editor grammar's test can hold the grammar's list against the transpiler's. It
// asks the pass itself about each word of the table and about every word of up to three
// letters, so a word the pass expands by a rule of its own (like "e") is found too.
#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "emit/emit.h"
#include "lexer/lexer.h"
#include "passes/passes.h"

namespace {

// What the pass makes of `word` standing alone, or the word itself when it is left alone.
std::string expanded(const std::string& word) {
    plix::Rewriter rw;
    plix::Lexer lexer(rw.texts.adopt(std::string(word)));
    rw.tokens = plix::tokenize(lexer);
    plix::expand_keyword_abbreviations(rw);
    return plix::emit_plain(rw);
}

void add_words_of_length(std::size_t length, std::string& word, std::set<std::string>& words) {
    if (word.size() == length) {
        words.insert(word);
        return;
    }
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        word.push_back(letter);
        add_words_of_length(length, word, words);
        word.pop_back();
    }
}

}  // namespace

int main() {
    std::set<std::string> candidates;
    for (const auto& entry : plix::keyword_abbreviations()) candidates.insert(std::string(entry.first));
    for (std::size_t length = 1; length <= 3; ++length) {
        std::string word;
        add_words_of_length(length, word, candidates);
    }
    for (const std::string& word : candidates) {
        const std::string result = expanded(word);
        if (result != word) std::cout << word << '\t' << result << '\n';
    }
    return 0;
}
