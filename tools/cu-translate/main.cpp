// zudediv-cu-translate: the build step that lets a host compiler build a CUDA source for the CPU
// device. Translates INPUT into OUTPUT, and each header INPUT includes with quotes from its own
// directory (recursively) into a copy under the headers directory, so that launches in .cuh files
// are translated too; headers found any other way are read by the compiler as they are. Where
// neither INPUT nor those headers hold anything to rewrite, OUTPUT includes INPUT itself.
//
//   zudediv-cu-translate [--include HEADER]... [--depfile FILE] [--headers-dir DIR] INPUT OUTPUT
//
// --include: a header the output includes first (cuda_runtime.h, as nvcc does). --depfile: a
// Makefile-style list of the files read, so that editing any of them translates INPUT again.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "translate.h"

namespace fs = std::filesystem;
using namespace zudediv::translate;

namespace {

struct usage_error {
    std::string message;
};

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw usage_error{"cannot read " + path.string()};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text, bool only_if_changed)
{
    if (only_if_changed && fs::exists(path)) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream old;
        old << in.rdbuf();
        if (old.str() == text) return;
    }
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    // Written beside it and renamed over it: a build that runs the translation twice at once (two
    // targets of one directory list the source) never lets the compiler read half a file.
    const fs::path temporary = path.string() + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw usage_error{"cannot write " + temporary.string()};
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw usage_error{"cannot write " + path.string()};
    }
}

// A path for a Makefile-style dependency list.
std::string make_escaped(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

// path, checked to be includable with quotes.
std::string quotable(const std::string& path)
{
    if (path.find('"') != std::string::npos || path.find('\n') != std::string::npos) {
        throw usage_error{path + ": a path with a quote or a newline cannot be included"};
    }
    return path;
}

// Translates the quoted includes found next to the including file into copies of their own.
class header_copies : public include_handler {
public:
    header_copies(fs::path dir, unit_state& state) : dir_(std::move(dir)), state_(state) {}

    std::optional<std::string> quoted_include(const std::string& name, const std::string& including_file) override
    {
        if (fs::path(name).is_absolute()) return std::nullopt;
        const fs::path found = (fs::path(including_file).parent_path() / name).lexically_normal();
        std::error_code ec;
        if (!fs::is_regular_file(found, ec)) return std::nullopt;
        const std::string key = found.string();
        const auto known = copies_.find(key);
        if (known != copies_.end()) return known->second;
        quotable(key);
        const fs::path copy = dir_ / (std::to_string(copies_.size()) + "_" + found.filename().string());
        copies_[key] = copy.string();
        read_.push_back(key);
        // A header is translated where it is included, with what the unit has declared so far.
        write_file(copy, translate_source(read_file(found), key, source_options{}, state_, this), true);
        return copy.string();
    }

    const std::vector<std::string>& files_read() const { return read_; }

private:
    fs::path dir_;
    unit_state& state_;
    std::map<std::string, std::string> copies_;
    std::vector<std::string> read_;
};

int run(int argc, char** argv)
{
    source_options options;
    std::string depfile;
    std::string headers_dir;
    std::vector<std::string> files;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        auto value = [&]() -> std::string {
            if (a + 1 >= argc) throw usage_error{arg + " needs a value"};
            return argv[++a];
        };
        if (arg == "--include") {
            options.forced_includes.push_back(value());
        } else if (arg == "--depfile") {
            depfile = value();
        } else if (arg == "--headers-dir") {
            headers_dir = value();
        } else if (!arg.empty() && arg[0] == '-') {
            throw usage_error{"unknown option " + arg};
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        throw usage_error{
            "usage: zudediv-cu-translate [--include HEADER]... [--depfile FILE] [--headers-dir DIR] INPUT OUTPUT"};
    }
    const fs::path input = fs::absolute(files[0]).lexically_normal();
    const fs::path output = fs::absolute(files[1]);
    if (headers_dir.empty()) headers_dir = output.string() + ".headers";
    unit_state state;
    header_copies headers(fs::absolute(headers_dir), state);
    try {
        std::string translated = translate_source(read_file(input), input.string(), options, state, &headers);
        if (!state.rewritten) {
            // Nothing to rewrite in it or its headers: the source itself is included, so that the
            // compiler reads the very file (and tools that check main files only see what they did).
            translated.clear();
            for (const std::string& h : options.forced_includes) translated += "#include <" + h + ">\n";
            translated += "#include \"" + quotable(input.string()) + "\"\n";
        }
        write_file(output, translated, false);
    } catch (...) {
        std::error_code ec;
        fs::remove(output, ec);  // no stale translation for the build to compile
        throw;
    }
    if (!depfile.empty()) {
        std::string deps = make_escaped(output.string()) + ": " + make_escaped(input.string());
        for (const std::string& h : headers.files_read()) deps += " \\\n  " + make_escaped(h);
        write_file(depfile, deps + "\n", false);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const translate_error& e) {
        std::cerr << describe(e) << "\n";
    } catch (const usage_error& e) {
        std::cerr << "zudediv-cu-translate: " << e.message << "\n";
    } catch (const std::exception& e) {
        std::cerr << "zudediv-cu-translate: " << e.what() << "\n";
    }
    return 1;
}
