// Rewrites what a host compiler cannot parse in a CUDA source: launches with <<<...>>> become calls
// of the CPU device's launch, `extern __shared__ T name[];` the block's dynamic shared memory.
// Everything else is copied byte for byte, line for line, after a #line directive that names the
// source, so that every diagnostic names the user's file and line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zudediv {
namespace translate {

/// A translation the translator cannot make, at a line of a file.
struct translate_error {
    std::string file;
    int line;
    std::string message;
};

/// Formats an error as compilers do: "file:line: error: message".
std::string describe(const translate_error& error);

/// Finds and translates the headers a source includes with quotes.
class include_handler {
public:
    virtual ~include_handler() = default;
    /// The path to include instead of `name`, included with quotes from `including_file`, or
    /// nothing to leave the directive as it is.
    virtual std::optional<std::string> quoted_include(const std::string& name, const std::string& including_file) = 0;
};

/// What one translation unit carries from file to file.
struct unit_state {
    /// Dynamic shared arrays declared at namespace scope, by name: the expression each use becomes.
    std::map<std::string, std::string> file_scope_shared;
    /// __global__ functions declared so far, by unqualified name: how many declarations, and
    /// whether any is a template.
    struct kernel_declarations {
        int count = 0;
        bool template_ = false;
    };
    std::map<std::string, kernel_declarations> kernels;
    /// Whether any file of the unit had something rewritten besides its includes.
    bool rewritten = false;
};

struct source_options {
    /// Headers the output includes first, as nvcc includes cuda_runtime.h (the top-level source only).
    std::vector<std::string> forced_includes;
};

/// Translates text, the contents of file_name. Throws translate_error.
std::string translate_source(std::string_view text, const std::string& file_name, const source_options& options,
                             unit_state& state, include_handler* includes);

/// The spelling of s as a string literal's contents.
std::string escape_string(const std::string& s);

}  // namespace translate
}  // namespace zudediv
