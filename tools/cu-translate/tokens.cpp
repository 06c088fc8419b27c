#include "tokens.h"

#include <cstring>

namespace zudediv {
namespace translate {

namespace {

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }

// Longest first, so that the first match is the longest punctuator.
constexpr const char* punctuators[] = {
    "<=>", "<<=", ">>=", "...", "->*", "%:%:", "::", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "++",
    "--", "->", ".*", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "##", "<:", ":>", "<%", "%>", "%:",
};

class scanner {
public:
    explicit scanner(std::string_view text) : s_(text) {}

    std::vector<token> run()
    {
        std::vector<token> out;
        bool line_start = true;
        int directive = -1;
        int directives = 0;
        while (true) {
            if (skip_space()) {  // an unescaped newline ends the logical line
                line_start = true;
                directive = -1;
            }
            if (i_ >= s_.size()) break;
            token t{};
            t.begin = i_;
            t.line = line_;
            t.kind = scan_token();
            t.end = i_;
            t.line_start = line_start;
            if (line_start && directive < 0 && is_hash(t)) directive = directives++;
            t.directive = directive;
            line_start = false;
            out.push_back(t);
        }
        return out;
    }

private:
    bool is_hash(const token& t) const
    {
        const std::string_view v = s_.substr(t.begin, t.end - t.begin);
        return v == "#" || v == "%:";
    }

    char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

    // Length of a line continuation (backslash, newline) at k, else 0.
    std::size_t splice_at(std::size_t k) const
    {
        if (at(k) != '\\') return 0;
        if (at(k + 1) == '\n') return 2;
        if (at(k + 1) == '\r' && at(k + 2) == '\n') return 3;
        return 0;
    }

    // Skips whitespace, comments and line continuations; true if an unescaped newline was passed.
    bool skip_space()
    {
        bool newline = false;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\n') {
                newline = true;
                ++line_;
                ++i_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (const std::size_t n = splice_at(i_)) {
                i_ += n;
                ++line_;
            } else if (c == '/' && at(i_ + 1) == '/') {
                // A line comment ends at an unescaped newline: a trailing backslash continues it.
                while (i_ < s_.size() && s_[i_] != '\n') {
                    if (const std::size_t n = splice_at(i_)) {
                        i_ += n;
                        ++line_;
                    } else {
                        ++i_;
                    }
                }
            } else if (c == '/' && at(i_ + 1) == '*') {
                const int start = line_;
                const std::size_t close = s_.find("*/", i_ + 2);
                if (close == std::string_view::npos) throw tokenize_error{start, "unterminated comment"};
                for (std::size_t k = i_; k < close; ++k) line_ += s_[k] == '\n';
                i_ = close + 2;
            } else {
                break;
            }
        }
        return newline;
    }

    token_kind scan_token()
    {
        const char c = s_[i_];
        if (is_digit(c) || (c == '.' && is_digit(at(i_ + 1)))) {
            scan_number();
            return token_kind::number;
        }
        if (is_ident_start(c)) {
            const std::size_t start = i_;
            while (is_ident_char(at(i_))) ++i_;
            const std::string_view word = s_.substr(start, i_ - start);
            const bool encoding = word == "u8" || word == "u" || word == "U" || word == "L";
            const bool raw = word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
            if (raw && at(i_) == '"') {
                scan_raw_string();
                return token_kind::text;
            }
            if (encoding && (at(i_) == '"' || at(i_) == '\'')) {
                scan_quoted(at(i_));
                return token_kind::text;
            }
            return token_kind::identifier;
        }
        if (c == '"' || c == '\'') {
            scan_quoted(c);
            return token_kind::text;
        }
        // `<::` is `<` and `::` unless `:` or `>` follows (a template argument list of a global name).
        if (c == '<' && at(i_ + 1) == ':' && at(i_ + 2) == ':' && at(i_ + 3) != ':' && at(i_ + 3) != '>') {
            ++i_;
            return token_kind::punctuator;
        }
        for (const char* p : punctuators) {
            const std::size_t n = std::strlen(p);
            if (s_.substr(i_, n) == p) {
                i_ += n;
                return token_kind::punctuator;
            }
        }
        ++i_;
        return std::strchr("{}[]()#;:?.~!+-*/%^&|=<>,", c) != nullptr ? token_kind::punctuator : token_kind::other;
    }

    // A pp-number: digits, letters, `_`, `.`, signs after an exponent letter, and digit separators
    // (a `'` between two digits or letters), so that 1'000 is one token and no character literal.
    void scan_number()
    {
        ++i_;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if ((c == '+' || c == '-') && (std::strchr("eEpP", s_[i_ - 1]) != nullptr)) {
                ++i_;
            } else if (is_ident_char(c) || c == '.') {
                ++i_;
            } else if (c == '\'' && is_ident_char(at(i_ + 1))) {
                i_ += 2;
            } else {
                break;
            }
        }
    }

    void scan_quoted(char quote)
    {
        const int start = line_;
        ++i_;
        while (true) {
            if (i_ >= s_.size() || s_[i_] == '\n') {
                throw tokenize_error{start, quote == '"' ? "unterminated string literal" : "unterminated character literal"};
            }
            if (const std::size_t n = splice_at(i_)) {
                i_ += n;
                ++line_;
                continue;
            }
            if (s_[i_] == '\\') {
                i_ += 2;
                continue;
            }
            if (s_[i_] == quote) {
                ++i_;
                break;
            }
            ++i_;
        }
        while (is_ident_char(at(i_))) ++i_;  // a user-defined literal's suffix
    }

    // R"delim( ... )delim": nothing inside is an escape, a comment or a line continuation.
    void scan_raw_string()
    {
        const int start = line_;
        ++i_;  // the quote
        const std::size_t open = s_.find('(', i_);
        if (open == std::string_view::npos || open - i_ > 16) throw tokenize_error{start, "malformed raw string literal"};
        const std::string_view delim = s_.substr(i_, open - i_);
        for (char d : delim) {
            if (d == ' ' || d == ')' || d == '\\' || d == '\t' || d == '\n' || d == '"') {
                throw tokenize_error{start, "malformed raw string literal"};
            }
        }
        const std::string close = ")" + std::string(delim) + "\"";
        const std::size_t end = s_.find(close, open + 1);
        if (end == std::string_view::npos) throw tokenize_error{start, "unterminated raw string literal"};
        for (std::size_t k = i_; k < end; ++k) line_ += s_[k] == '\n';
        i_ = end + close.size();
        while (is_ident_char(at(i_))) ++i_;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int line_ = 1;
};

}  // namespace

std::vector<token> tokenize(std::string_view text) { return scanner(text).run(); }

}  // namespace translate
}  // namespace zudediv
