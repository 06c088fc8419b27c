#include "translate.h"

#include <algorithm>
#include <set>

#include "tokens.h"

namespace zudediv {
namespace translate {

namespace {

// Keywords that cannot be, or end, the kernel of a launch (`return k<<<...>>>` launches k).
const std::set<std::string_view> non_name_keywords = {
    "alignas",  "alignof", "asm",       "auto",      "bool",     "break",    "case",          "catch",
    "char",     "class",   "co_await",  "co_return", "co_yield", "const",    "constexpr",     "continue",
    "decltype", "default", "delete",    "do",        "double",   "else",     "enum",          "explicit",
    "extern",   "float",   "for",       "friend",    "goto",     "if",       "inline",        "int",
    "long",     "mutable", "namespace", "new",       "noexcept", "private",  "protected",     "public",
    "register", "return",  "short",     "signed",    "sizeof",   "static",   "static_assert", "struct",
    "switch",   "throw",   "try",       "typedef",   "typename", "union",    "unsigned",      "using",
    "virtual",  "void",    "volatile",  "while",     "char16_t", "char32_t", "wchar_t",
};

// Words after which a name is an expression, not a declaration of it.
const std::set<std::string_view> expression_keywords = {
    "return", "case", "sizeof", "throw", "co_return", "co_yield", "co_await", "else", "do", "new", "delete", "typeid",
};

// Most tokens a template argument list inside a launch may span.
constexpr std::size_t max_template_tokens = 1024;

struct edit {
    std::size_t begin;
    std::size_t end;
    std::string text;
};

int count_newlines(std::string_view s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

class file_translator {
public:
    file_translator(std::string_view text, std::string file, unit_state& state, include_handler* includes)
        : s_(text), file_(std::move(file)), state_(state), includes_(includes)
    {
        try {
            t_ = tokenize(text);
        } catch (const tokenize_error& e) {
            throw translate_error{file_, e.line, e.message};
        }
    }

    // The translated text, and whether it needs the CPU device's launch and shared memory.
    std::string run(bool& uses_library)
    {
        for (std::size_t i = 0; i < t_.size(); ++i) {
            if (t_[i].line_start && t_[i].directive >= 0) {
                directive(i);
                continue;
            }
            if (skipping()) continue;  // #if 0: not compiled, so not translated
            if (t_[i].directive < 0 && is(i, "{")) {
                braces_.push_back(opens_namespace(i));
                // A function's parameters that reuse a file-scope shared array's name hide it in its body.
                for (const std::string& name : pending_parameters_) shadows_.emplace_back(name, braces_.size());
                pending_parameters_.clear();
            } else if (t_[i].directive < 0 && is(i, "}")) {
                if (!braces_.empty()) braces_.pop_back();
                while (!shadows_.empty() && shadows_.back().second > braces_.size()) shadows_.pop_back();
            } else if (t_[i].directive < 0 && (is(i, "(") || is(i, ")"))) {
                parens_ += is(i, "(") ? 1 : -1;
            } else if (t_[i].directive < 0 && is(i, ";") && parens_ == 0 && at_namespace_scope()) {
                pending_parameters_.clear();
            } else if ((is(i, "extern") && is(i + 1, "__shared__")) || (is(i, "__shared__") && is(i + 1, "extern"))) {
                i = shared_declaration(i);
                uses_library = true;
            } else if (is(i, "<<") && is(i + 1, "<") && adjacent(i) && !is_prev(i, "operator")) {
                i = launch(i);
                uses_library = true;
            } else if (t_[i].kind == token_kind::identifier) {
                if (is(i, "__global__") && t_[i].directive < 0) kernel_declaration(i);
                file_scope_shared_use(i);
            }
        }
        std::string out;
        std::size_t at = 0;
        for (const edit& e : edits_) {
            out.append(s_.substr(at, e.begin - at));
            out.append(e.text);
            at = e.end;
        }
        out.append(s_.substr(at));
        return out;
    }

private:
    std::string_view text(std::size_t i) const { return s_.substr(t_[i].begin, t_[i].end - t_[i].begin); }
    bool is(std::size_t i, std::string_view v) const { return i < t_.size() && text(i) == v; }
    bool is_prev(std::size_t i, std::string_view v) const { return i > 0 && is(i - 1, v); }
    bool adjacent(std::size_t i) const { return i + 1 < t_.size() && t_[i].end == t_[i + 1].begin; }
    bool same_line_group(std::size_t a, std::size_t b) const { return t_[a].directive == t_[b].directive; }

    [[noreturn]] void fail(std::size_t i, const std::string& message) const
    {
        throw translate_error{file_, i < t_.size() ? t_[i].line : (t_.empty() ? 1 : t_.back().line), message};
    }

    bool is_name(std::size_t i) const
    {
        return i < t_.size() && t_[i].kind == token_kind::identifier && non_name_keywords.count(text(i)) == 0;
    }

    // Tokens [a, b) as written, one space where the source had any gap, so no newline.
    std::string joined(std::size_t a, std::size_t b) const
    {
        std::string out;
        for (std::size_t k = a; k < b; ++k) {
            if (k > a && t_[k - 1].end != t_[k].begin) out += ' ';
            out.append(text(k));
        }
        return out;
    }

    // Tokens [a, b) as written, comments and newlines included.
    std::string_view raw(std::size_t a, std::size_t b) const
    {
        return s_.substr(t_[a].begin, t_[b - 1].end - t_[a].begin);
    }

    void add_edit(std::size_t first_token, std::size_t last_token, std::string replacement)
    {
        const std::size_t begin = t_[first_token].begin;
        const std::size_t end = t_[last_token].end;
        if (!edits_.empty() && edits_.back().end > begin)
            fail(first_token, "a launch inside a launch's kernel is not translated");
        // The same number of lines as the text it replaces, so that every later line keeps its number.
        const int missing = count_newlines(s_.substr(begin, end - begin)) - count_newlines(replacement);
        const bool in_directive = t_[first_token].directive >= 0;
        for (int k = 0; k < missing; ++k) replacement += in_directive ? " \\\n" : "\n";
        edits_.push_back(edit{begin, end, std::move(replacement)});
    }

    // Index of the bracket that closes the one at open, scanning forward.
    std::size_t matching_forward(std::size_t open) const
    {
        int depth = 0;
        for (std::size_t k = open; k < t_.size(); ++k) {
            if (!same_line_group(open, k)) break;
            const std::string_view v = text(k);
            if (v == "(" || v == "[" || v == "{") ++depth;
            if (v == ")" || v == "]" || v == "}") {
                if (--depth == 0) return k;
            }
        }
        fail(open, "unbalanced '" + std::string(text(open)) + "'");
    }

    // Index of the bracket that opens the one at close, scanning backward; npos if none.
    std::size_t matching_backward(std::size_t close) const
    {
        int depth = 0;
        for (std::size_t k = close + 1; k-- > 0;) {
            if (!same_line_group(close, k)) break;
            const std::string_view v = text(k);
            if (v == ")" || v == "]" || v == "}") ++depth;
            if (v == "(" || v == "[" || v == "{") {
                if (--depth == 0) return k;
            }
        }
        return std::string_view::npos;
    }

    // For `<` at open after a name: the index of the `>` (or `>>`) that closes it as a template
    // argument list, or npos where it reads as a comparison.
    std::size_t template_close(std::size_t open, std::size_t limit) const
    {
        if (!is_name(open - 1) && !is(open - 1, "template") && !is(open - 1, "operator")) return std::string_view::npos;
        int angles = 0;
        // A list longer than any real one is a comparison: this keeps a line of many `<` linear.
        const std::size_t end = std::min(limit, open + max_template_tokens);
        for (std::size_t k = open; k < end; ++k) {
            const std::string_view v = text(k);
            if (v == "(" || v == "[" || v == "{") {
                k = matching_forward(k);
                continue;
            }
            if (v == "<") ++angles;
            if (v == ">" || v == ">>") {
                angles -= v == ">" ? 1 : 2;
                if (angles < 0) return std::string_view::npos;
                if (angles == 0) return k;
            }
            if (v == ";" || v == ")" || v == "]" || v == "}" || v == "&&" || v == "||" || v == "?" || v == "=") break;
        }
        return std::string_view::npos;
    }

    // Splits tokens [a, b) at the commas outside brackets and template argument lists.
    std::vector<std::pair<std::size_t, std::size_t>> split_commas(std::size_t a, std::size_t b) const
    {
        std::vector<std::pair<std::size_t, std::size_t>> pieces;
        std::size_t start = a;
        for (std::size_t k = a; k < b; ++k) {
            const std::string_view v = text(k);
            if (v == "(" || v == "[" || v == "{") {
                k = matching_forward(k);
            } else if (v == "<") {
                const std::size_t close = template_close(k, b);
                if (close != std::string_view::npos) k = close;
            } else if (v == ",") {
                pieces.emplace_back(start, k);
                start = k + 1;
            }
        }
        if (a < b) pieces.emplace_back(start, b);
        return pieces;
    }

    // The first token of the kernel expression that ends at last: a name, qualified or a
    // template-id, a member, a subscript, a call's result or a parenthesised expression.
    std::size_t callee_start(std::size_t last) const
    {
        std::size_t k = last;
        while (true) {
            std::size_t unit;
            if (is_name(k) || is(k, "this")) {
                unit = k;
            } else if (is(k, ">") || is(k, ">>")) {
                int angles = 0;
                std::size_t open = std::string_view::npos;
                for (std::size_t j = k + 1; j-- > 0;) {
                    if (!same_line_group(k, j)) break;
                    const std::string_view v = text(j);
                    if (v == ")" || v == "]") {
                        j = matching_backward(j);
                        if (j == std::string_view::npos) return j;
                        continue;
                    }
                    if (v == ">") ++angles;
                    if (v == ">>") angles += 2;
                    if (v == "<" && --angles == 0) {
                        open = j;
                        break;
                    }
                    if (v == ";" || v == "{" || v == "}" || v == "(" || v == "[") break;
                }
                if (open == std::string_view::npos || open == 0 || !is_name(open - 1)) return std::string_view::npos;
                unit = open - 1;
                if (is_prev(unit, "template")) --unit;
            } else if (is(k, ")") || is(k, "]")) {
                unit = matching_backward(k);
                if (unit == std::string_view::npos) return unit;
                // A call's or a subscript's operand comes before the bracket.
                if (unit > 0 && (is_name(unit - 1) || is(unit - 1, ")") || is(unit - 1, "]") || is(unit - 1, ">"))) {
                    // ... unless that is a bare parenthesised group: `if (x) (*fp)<<<...` calls (*fp).
                    const std::size_t before = callee_start(unit - 1);
                    if (before != std::string_view::npos && !is(before, "(")) unit = before;
                }
                return unit;
            } else {
                return std::string_view::npos;
            }
            if (unit == 0) return unit;
            if (is(unit - 1, "::")) {
                if (unit >= 2 && (is_name(unit - 2) || is(unit - 2, ">"))) {
                    k = unit - 2;
                    continue;
                }
                return unit - 1;
            }
            if ((is(unit - 1, ".") || is(unit - 1, "->")) && unit >= 2) {
                const std::size_t object = callee_start(unit - 2);
                return object == std::string_view::npos ? unit : object;
            }
            return unit;
        }
    }

    // Whether the kernel named by tokens [a, b), a name that may be qualified, is the one
    // __global__ function of that name declared so far, no template: then its address is the
    // kernel's, for the fault report and the kernel's attributes. (A kernel overloaded in a
    // header read as it is would make `&name` ambiguous: such a header is not translated, and
    // so its declarations are not counted.)
    bool has_one_address(std::size_t a, std::size_t b) const
    {
        if (t_[a].directive >= 0) return false;  // in a macro it names what the macro is given
        for (std::size_t k = a; k < b; ++k) {
            if (t_[k].kind != token_kind::identifier && !is(k, "::")) return false;
        }
        const auto found = state_.kernels.find(std::string(text(b - 1)));
        return found != state_.kernels.end() && found->second.count == 1 && !found->second.template_;
    }

    // Records the __global__ function declared at token i: its name is the one before the first
    // parenthesis that is not an attribute's.
    void kernel_declaration(std::size_t i)
    {
        bool is_template = false;
        for (std::size_t k = i; k-- > 0 && t_[k].directive < 0;) {
            const std::string_view v = text(k);
            if (v == "static" || v == "inline" || v == "extern" || v == "__host__" || v == "__forceinline__" ||
                v == "__noinline__" || t_[k].kind == token_kind::text) {
                continue;
            }
            is_template = v == ">";
            break;
        }
        for (std::size_t k = i + 1; k < t_.size() && same_line_group(i, k); ++k) {
            const std::string_view v = text(k);
            if (v == ";" || v == "{" || v == "}" || v == "=") return;
            if (v != "(") continue;
            if (is_prev(k, "__launch_bounds__") || is_prev(k, "__attribute__") || is_prev(k, "__align__") ||
                is_prev(k, "alignas") || is_prev(k, "__declspec")) {
                k = matching_forward(k);
                continue;
            }
            if (!is_name(k - 1)) return;
            unit_state::kernel_declarations& d = state_.kernels[std::string(text(k - 1))];
            ++d.count;
            d.template_ = d.template_ || is_template;
            return;
        }
    }

    // The first token of the replacement list of the #define that token i is part of (0 outside one).
    std::size_t replacement_start(std::size_t i) const
    {
        if (t_[i].directive < 0) return 0;
        std::size_t d = i;
        while (!t_[d].line_start) --d;
        if (!is(d + 1, "define") || !in_directive(d, d + 2)) return d;
        std::size_t start = d + 3;
        if (is(start, "(") && adjacent(d + 2) && in_directive(d, start)) start = matching_forward(start) + 1;
        return start;
    }

    // Whether tokens [a, b) only name a kernel: names, `::` and template argument lists.
    bool named_kernel(std::size_t a, std::size_t b) const
    {
        int angles = 0;
        for (std::size_t k = a; k < b; ++k) {
            const std::string_view v = text(k);
            if (v == "<") {
                ++angles;
            } else if (v == ">" || v == ">>") {
                angles -= v == ">" ? 1 : 2;
            } else if (angles == 0 && t_[k].kind != token_kind::identifier && v != "::") {
                return false;
            }
        }
        return true;
    }

    // Whether a launch argument is a literal, which the kernel call takes as written: 0 and NULL
    // stay null pointer constants, as in a call. Literals are the same in every GPU thread.
    bool literal_argument(std::size_t a, std::size_t b) const
    {
        if (is(a, "{") && matching_forward(a) == b - 1) {
            // A braced list of literals ({1, 2} for a dim3 parameter) has no type to pass on.
            for (std::size_t k = a + 1; k + 1 < b; ++k) {
                const bool constant = t_[k].kind == token_kind::number || t_[k].kind == token_kind::text ||
                                      is(k, ",") || is(k, "-") || is(k, "+") || is(k, "{") || is(k, "}") ||
                                      is(k, "nullptr") || is(k, "NULL") || is(k, "true") || is(k, "false");
                if (!constant) return false;
            }
            return true;
        }
        if (b - a == 2 && (is(a, "-") || is(a, "+"))) ++a;
        if (b - a != 1) return false;
        if (t_[a].kind == token_kind::number || t_[a].kind == token_kind::text) return true;
        return is(a, "nullptr") || is(a, "NULL") || is(a, "true") || is(a, "false");
    }

    // Index just past the `>>>` that closes the configuration opened at open, its pieces in pieces:
    // the first `>>>` outside brackets, as written (`>>` `>`, `>` `>>` or three `>`), so that
    // three template argument lists closing at once inside the configuration are written `> >>`.
    std::size_t configuration(std::size_t open, std::vector<std::pair<std::size_t, std::size_t>>& pieces) const
    {
        for (std::size_t k = open; k < t_.size(); ++k) {
            if (!same_line_group(open, k)) fail(open, "the launch configuration <<<...>>> is not closed on its line");
            const std::string_view v = text(k);
            if (v == "(" || v == "[" || v == "{") {
                k = matching_forward(k);
                continue;
            }
            if (v == ")" || v == "]" || v == "}" || v == ";")
                fail(k, "the launch configuration <<<...>>> is not closed");
            std::size_t width = 0;
            if ((v == ">>" && is(k + 1, ">") && adjacent(k)) || (v == ">" && is(k + 1, ">>") && adjacent(k))) width = 2;
            if (v == ">" && is(k + 1, ">") && is(k + 2, ">") && adjacent(k) && adjacent(k + 1)) width = 3;
            if (width != 0) {
                pieces = split_commas(open, k);
                return k + width;
            }
        }
        fail(open, "the launch configuration <<<...>>> is not closed");
    }

    // Translates the launch whose `<<<` starts at token i; returns the index of its last token.
    std::size_t launch(std::size_t i)
    {
        std::size_t first = i == 0 ? std::string_view::npos : callee_start(i - 1);
        // In a macro definition the kernel starts in the replacement list, not in the macro's name.
        const std::size_t floor = replacement_start(i);
        if (first != std::string_view::npos && first < floor) first = floor;
        if (first == std::string_view::npos || first >= i || !same_line_group(first, i)) {
            fail(i, "found <<< without a kernel before it");
        }
        std::vector<std::pair<std::size_t, std::size_t>> config;
        const std::size_t after = configuration(i + 2, config);
        if (is(after, "::") || is(after, ">") || is(after, ">>")) {
            fail(i,
                 "the first >>> closes a launch configuration: write `> >>` where three template argument lists close");
        }
        if (!is(after, "(") || !same_line_group(i, after)) fail(i, "expected the kernel's arguments after <<<...>>>");
        if (config.size() < 2 || config.size() > 4) {
            fail(i, "a launch configuration has 2 to 4 terms (grid, block, shared memory bytes, stream), not " +
                        std::to_string(config.size()));
        }
        for (const auto& [a, b] : config) {
            if (a == b) fail(i, "empty term in the launch configuration");
        }
        const std::size_t close = matching_forward(after);
        for (std::size_t k = after; k < close; ++k) {
            if (is(k, "<<") && is(k + 1, "<") && adjacent(k))
                fail(k, "a launch inside a launch's arguments is not translated");
        }
        const auto args = split_commas(after + 1, close);
        for (const auto& [a, b] : args) {
            if (a == b) fail(after, "empty argument in the launch");
        }

        std::string out = "::zudediv::detail::triple_chevron_launch(";
        for (std::size_t c = 0; c < 4; ++c) {
            if (c < config.size()) {
                out.append(raw(config[c].first, config[c].second));
            } else {
                out.append(c == 2 ? "0" : "nullptr");
            }
            out.append(", ");
        }
        // A kernel named by a (qualified) name or template-id is called by that name; any other
        // kernel expression (a function pointer) is evaluated once, like the arguments.
        const bool named = named_kernel(first, i);
        // Outside functions (a namespace-scope initializer) a lambda may capture nothing, and needs not.
        const std::string capture = at_namespace_scope() && t_[first].directive < 0 ? "[]" : "[&]";
        out.append((named && has_one_address(first, i) ? "reinterpret_cast<const void*>(&" + joined(first, i) + ")"
                                                       : std::string("nullptr")) +
                   ", ");
        const std::string kernel = named ? joined(first, i) : "zudediv_kernel_";
        std::string params = named ? "" : "auto& zudediv_kernel_";
        std::string passed = named ? "" : joined(first, i);
        const bool any_literal =
            std::any_of(args.begin(), args.end(), [&](const auto& p) { return literal_argument(p.first, p.second); });
        if (!any_literal) {
            // Each argument once, converted to its parameter in the kernel's own call.
            params += (params.empty() ? "" : ", ") + std::string("auto&... zudediv_args_");
            out.append(capture + "(" + params + ") { " + kernel + "(zudediv_args_...); }");
            if (!args.empty()) passed += (passed.empty() ? "" : ", ") + std::string(raw(after + 1, close));
        } else {
            std::string call;
            for (std::size_t n = 0; n < args.size(); ++n) {
                const auto [a, b] = args[n];
                if (n > 0) call += ", ";
                if (literal_argument(a, b)) {
                    call += joined(a, b);
                    continue;
                }
                const std::string name = "zudediv_arg" + std::to_string(n) + "_";
                params += (params.empty() ? "auto& " : ", auto& ") + name;
                call += name;
                passed += (passed.empty() ? "" : ", ") + std::string(raw(a, b));
            }
            out.append(capture + "(" + params + ") { " + kernel + "(" + call + "); }");
        }
        if (!passed.empty()) out.append(", " + passed);
        out.append(")");
        add_edit(first, close, std::move(out));
        return close;
    }

    // Whether the `{` at i opens a namespace or a linkage block (extern "C" { ... }).
    bool opens_namespace(std::size_t i) const
    {
        if (i >= 2 && t_[i - 1].kind == token_kind::text && is(i - 2, "extern")) return true;
        for (std::size_t k = i; k-- > 0;) {
            if (t_[k].directive >= 0) continue;
            const std::string_view v = text(k);
            if (v == ";" || v == "{" || v == "}") break;
            if (v == "namespace") return true;
        }
        return false;
    }

    bool at_namespace_scope() const
    {
        return std::all_of(braces_.begin(), braces_.end(), [](bool ns) { return ns; });
    }

    // Translates `extern __shared__ T name[];` at token i; returns the index of its `;`.
    std::size_t shared_declaration(std::size_t i)
    {
        std::size_t end = i;
        while (end < t_.size() && !is(end, ";") && !is(end, "{") && !is(end, "}") && same_line_group(i, end)) {
            if (is(end, "=")) fail(i, "an extern __shared__ array takes no initializer");
            if (is(end, "(") || is(end, "[")) end = matching_forward(end);
            ++end;
        }
        if (!is(end, ";") || !same_line_group(i, end)) fail(i, "extern __shared__ declaration without its ';'");
        std::vector<std::size_t> rest;  // tokens of the type and declarator
        std::vector<std::string> alignments;
        for (std::size_t k = i; k < end; ++k) {
            if (is(k, "extern") || is(k, "__shared__")) continue;
            if ((is(k, "__align__") || is(k, "alignas")) && is(k + 1, "(")) {
                const std::size_t close = matching_forward(k + 1);
                alignments.push_back(joined(k + 2, close));
                k = close;
                continue;
            }
            if (is(k, "__attribute__") && is(k + 1, "(")) {
                const std::size_t close = matching_forward(k + 1);
                for (std::size_t a = k + 2; a < close; ++a) {
                    if ((is(a, "aligned") || is(a, "__aligned__")) && is(a + 1, "(")) {
                        alignments.push_back(joined(a + 2, matching_forward(a + 1)));
                    }
                }
                k = close;
                continue;
            }
            if (is(k, "[") && is(k + 1, "[")) {
                k = matching_forward(k);
                continue;
            }
            rest.push_back(k);
        }
        std::size_t bracket = rest.size();
        for (std::size_t r = 0; r < rest.size(); ++r) {
            if (is(rest[r], ",")) fail(i, "declare each extern __shared__ array on its own");
            if (is(rest[r], "=")) fail(i, "an extern __shared__ array takes no initializer");
            if (bracket == rest.size() && is(rest[r], "[")) bracket = r;
        }
        if (bracket == rest.size() || bracket < 2 || !is_name(rest[bracket - 1])) {
            fail(i,
                 "extern __shared__ declares dynamic shared memory as an array of unknown size, `extern __shared__ T "
                 "name[];`");
        }
        if (!is(rest[bracket + 1], "]"))
            fail(i, "an extern __shared__ array has no size of its own: the launch gives it");
        std::string type;
        for (std::size_t r = 0; r + 1 < bracket; ++r) type += (r > 0 ? " " : "") + std::string(text(rest[r]));
        const std::string name(text(rest[bracket - 1]));
        std::string suffix;
        for (std::size_t r = bracket + 2; r < rest.size(); ++r) suffix += text(rest[r]);
        const std::string pointer = suffix.empty() ? type + "*" : type + " (*)" + suffix;
        const std::string value = "static_cast<" + pointer + ">(::zudediv::cpudevice::dynamic_shared_memory())";
        std::string out;
        for (const std::string& a : alignments) {
            out += "static_assert((" + a +
                   ") <= ::zudediv::detail::dynamic_shared_alignment, \"zudediv: the CPU device " +
                   "aligns dynamic shared memory to 128 bytes at most\"); ";
        }
        if (at_namespace_scope() && t_[i].directive < 0) {
            // Every later use of the name is the running block's buffer.
            state_.file_scope_shared[name] = "(" + value + ")";
            declared_at_[name] = t_[i].line;
        } else {
            out += (suffix.empty() ? type + "* const " + name : type + " (*const " + name + ")" + suffix) + " = " +
                   value + ";";
        }
        add_edit(i, end, std::move(out));
        return end;
    }

    // A use of a dynamic shared array declared at namespace scope.
    void file_scope_shared_use(std::size_t i)
    {
        const auto found = state_.file_scope_shared.find(std::string(text(i)));
        if (found == state_.file_scope_shared.end()) return;
        if (is_prev(i, ".") || is_prev(i, "->")) return;  // a member of the same name
        if (t_[i].directive >= 0) {
            // Only a macro's replacement list uses it; elsewhere in a directive it is a macro's name.
            const auto kind = directive_kinds_.find(t_[i].directive);
            if (kind == directive_kinds_.end() || kind->second != "define" || (i >= 2 && t_[i - 2].line_start)) return;
        }
        if (is_prev(i, "::") && i >= 2 && (is_name(i - 2) || is(i - 2, ">"))) return;  // another scope's name
        for (const auto& shadow : shadows_) {
            if (shadow.first == found->first) return;
        }
        if (t_[i].directive < 0 && declares_name(i)) {
            if (at_namespace_scope() && parens_ > 0) {
                pending_parameters_.push_back(found->first);
            } else if (!at_namespace_scope()) {
                shadows_.emplace_back(found->first, braces_.size());
            } else {
                const auto line = declared_at_.find(found->first);
                fail(i, "'" + found->first + "' names the dynamic shared array declared at namespace scope" +
                            (line != declared_at_.end() ? " on line " + std::to_string(line->second) : std::string()) +
                            "; it cannot be declared again there");
            }
            return;
        }
        const std::size_t first = is_prev(i, "::") ? i - 1 : i;
        add_edit(first, i, found->second);
    }

    // Whether the name at i is being declared: after a type, or after `*` or `&` that follow a
    // type keyword, or anywhere in a function's parameters at namespace scope (`T* name` is read
    // as a product in a function body, where a declaration of a pointer of a class type is rare).
    bool declares_name(std::size_t i) const
    {
        std::size_t k = i;
        bool declarator = false;
        while (k > 0 && (is(k - 1, "*") || is(k - 1, "&") || is(k - 1, "&&") || is(k - 1, "const") ||
                         is(k - 1, "volatile") || is(k - 1, "__restrict__"))) {
            declarator = declarator || is(k - 1, "*") || is(k - 1, "&") || is(k - 1, "&&");
            --k;
        }
        if (k == 0) return false;
        const bool typed =
            (t_[k - 1].kind == token_kind::identifier && expression_keywords.count(text(k - 1)) == 0) || is(k - 1, ">");
        if (!typed) return false;
        if (!declarator) return true;
        return (at_namespace_scope() && parens_ > 0) || non_name_keywords.count(text(k - 1)) != 0;
    }

    bool in_directive(std::size_t first, std::size_t k) const
    {
        return k < t_.size() && t_[k].directive == t_[first].directive;
    }

    bool skipping() const
    {
        return std::any_of(conditionals_.begin(), conditionals_.end(), [](const conditional& c) { return c.skip; });
    }

    // Conditional groups: each branch starts from the braces open at its #if, and the first branch
    // that is compiled (not #if 0) decides what is open after #endif, so that branches that each
    // open a function's brace count once.
    void conditional_directive(std::size_t i, std::string_view kind)
    {
        const bool zero = is(i + 2, "0") && in_directive(i, i + 2) && !in_directive(i, i + 3);
        if (kind == "if" || kind == "ifdef" || kind == "ifndef") {
            conditionals_.push_back(conditional{braces_, std::nullopt, kind == "if" && zero});
            return;
        }
        if (conditionals_.empty()) return;
        conditional& c = conditionals_.back();
        if (!c.skip && !c.live_end) c.live_end = braces_;
        if (kind == "elif" || kind == "else") {
            braces_ = c.at_if;
            while (!shadows_.empty() && shadows_.back().second > braces_.size()) shadows_.pop_back();
            c.skip = kind == "elif" && zero;
        } else if (kind == "endif") {
            braces_ = c.live_end ? *c.live_end : c.at_if;
            conditionals_.pop_back();
        }
    }

    void directive(std::size_t i)
    {
        if (!in_directive(i, i + 1)) return;
        const std::string_view kind = text(i + 1);
        directive_kinds_[t_[i].directive] = kind;
        conditional_directive(i, kind);
        if (skipping()) return;
        if (!is(i + 1, "include") || i + 2 >= t_.size() || t_[i + 2].directive != t_[i].directive) return;
        if (t_[i + 2].kind != token_kind::text || text(i + 2).front() != '"' || includes_ == nullptr) return;
        const std::string_view quoted = text(i + 2);
        const std::string name(quoted.substr(1, quoted.size() - 2));
        const std::optional<std::string> path = includes_->quoted_include(name, file_);
        if (path) add_edit(i + 2, i + 2, "\"" + *path + "\"");
    }

    std::string_view s_;
    std::string file_;
    unit_state& state_;
    include_handler* includes_;
    std::vector<token> t_;
    std::vector<edit> edits_;
    std::vector<bool> braces_;  // open braces: whether each opens a namespace
    std::map<std::string, int> declared_at_;
    std::map<int, std::string_view> directive_kinds_;
    struct conditional {
        std::vector<bool> at_if;                    // the braces open at its #if
        std::optional<std::vector<bool>> live_end;  // those open after its first compiled branch
        bool skip;                                  // the branch being read is #if 0 (or #elif 0)
    };
    std::vector<conditional> conditionals_;
    int parens_ = 0;                                            // open parentheses outside directives
    std::vector<std::pair<std::string, std::size_t>> shadows_;  // names hidden, until the brace depth drops
    std::vector<std::string> pending_parameters_;               // parameter names of a function whose body comes next
};

}  // namespace

std::string describe(const translate_error& error)
{
    return error.file + ":" + std::to_string(error.line) + ": error: " + error.message;
}

std::string escape_string(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

std::string translate_source(std::string_view text, const std::string& file_name, const source_options& options,
                             unit_state& state, include_handler* includes)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte order mark belongs before the #line
    bool uses_library = false;
    const std::string body = file_translator(text, file_name, state, includes).run(uses_library);
    state.rewritten = state.rewritten || uses_library;
    std::string out;
    for (const std::string& h : options.forced_includes) out += "#include <" + h + ">\n";
    if (uses_library) out += "#include \"zudediv/launch.h\"\n";
    out += "#line 1 \"" + escape_string(file_name) + "\"\n";
    out += body;
    return out;
}

}  // namespace translate
}  // namespace zudediv
