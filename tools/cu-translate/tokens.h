// The preprocessing tokens of a CUDA source, as far as the translator needs them: each token keeps
// its place in the text, so that everything the translator does not rewrite is copied byte for
// byte and keeps its line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zudediv {
namespace translate {

enum class token_kind {
    identifier,
    number,     // a pp-number, digit separators included
    text,       // a string or character literal, raw strings included, with any prefix and suffix
    punctuator,
    other,      // a character no token starts with (a stray backslash, say)
};

struct token {
    token_kind kind;
    std::size_t begin;  // offsets into the source text
    std::size_t end;
    int line;               // physical line of the first character, from 1
    int directive = -1;     // index of the preprocessing directive the token is part of, else -1
    bool line_start = false;  // first token of its logical line
};

/// Thrown for a source the tokenizer cannot read: an unterminated comment, string or raw string.
struct tokenize_error {
    int line;
    std::string message;
};

/// Splits text into tokens. Comments and whitespace (line continuations included) are left out;
/// the offsets of the tokens say where they were.
std::vector<token> tokenize(std::string_view text);

}  // namespace translate
}  // namespace zudediv
