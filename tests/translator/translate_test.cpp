// The source translator over tricky sources: each case of cases/ is compared with its expected
// translation here and built and run as a program by CTest; the sources it must refuse are
// refused with the file and line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "translate.h"

namespace {

using namespace zudediv::translate;

const std::string cases_dir = ZUDEDIV_TRANSLATOR_CASES;

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Translates the headers next to the case, by their names, into copies/<name>.
class test_headers : public include_handler {
public:
    explicit test_headers(unit_state& state) : state_(state) {}
    std::optional<std::string> quoted_include(const std::string& name, const std::string&) override
    {
        const std::string text = read(cases_dir + "/" + name);
        if (text.empty()) return std::nullopt;
        translated[name] = translate_source(text, name, source_options{}, state_, this);
        return "copies/" + name;
    }
    std::map<std::string, std::string> translated;

private:
    unit_state& state_;
};

// Compares with cases/<name>.expected; ZUDEDIV_WRITE_EXPECTED=1 writes it instead, for review.
void expect_translation(const std::string& name, const std::string& actual)
{
    const std::string path = cases_dir + "/" + name + ".expected";
    if (std::getenv("ZUDEDIV_WRITE_EXPECTED") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(actual, read(path)) << name;
}

struct translation_case {
    const char* source;
    const char* covers;
};

// Every program here is also built and run unchanged (tests/CMakeLists.txt).
const translation_case translation_cases[] = {
    {"literals.cu", "<<< in comments, strings, characters, raw strings; digit separators; continued comments"},
    {"callees.cu", "template-ids, qualified names, function pointers, a table of them, (*fp)"},
    {"configurations.cu", "<, >, >> and commas inside calls and template arguments; dim3, integers, stream"},
    {"arguments.cu", "default arguments, 0/NULL/nullptr, conversions, deduction, arguments evaluated once"},
    {"macros.cu", "launches in macro definitions over continued lines, a kernel as a macro argument"},
    {"scopes.cu", "launches in templates, lambdas and a header included with quotes"},
    {"shared.cu", "extern __shared__: aliases, templates, alignment attributes, 2-d, namespace scope"},
};

TEST(Translator, TrickySourcesTranslateAsExpected)
{
    for (const translation_case& c : translation_cases) {
        SCOPED_TRACE(std::string(c.source) + ": " + c.covers);
        unit_state state;
        test_headers headers(state);
        const std::string source = read(cases_dir + "/" + c.source);
        ASSERT_FALSE(source.empty());
        expect_translation(c.source, translate_source(source, c.source, source_options{}, state, &headers));
        for (const auto& [name, text] : headers.translated) expect_translation(name, text);
    }
}

TEST(Translator, KeepsEveryLineWhereItWas)
{
    // Every line that holds no launch or declaration comes out as it went in, on its own line.
    for (const translation_case& c : translation_cases) {
        unit_state state;
        const std::string source = read(cases_dir + "/" + c.source);
        const std::string out = translate_source(source, c.source, source_options{}, state, nullptr);
        const std::string body = out.substr(out.find("#line 1 "));
        std::istringstream in(source);
        std::istringstream translated(body.substr(body.find('\n') + 1));
        std::string a;
        std::string b;
        int line = 0;
        while (std::getline(in, a)) {
            ++line;
            ASSERT_TRUE(static_cast<bool>(std::getline(translated, b))) << c.source << " ends early at " << line;
            if (a.find("<<<") == std::string::npos && a.find("__shared__") == std::string::npos &&
                a.find("file_scope") == std::string::npos && a.find("__VA_ARGS__") == std::string::npos) {
                EXPECT_EQ(a, b) << c.source << ":" << line;
            }
        }
        EXPECT_FALSE(static_cast<bool>(std::getline(translated, b))) << c.source << " has lines beyond the source";
    }
}

TEST(Translator, ForcedIncludesComeFirstAndTheLineNamesTheSource)
{
    unit_state state;
    source_options options;
    options.forced_includes = {"cuda_runtime.h"};
    EXPECT_EQ(translate_source("int x;\n", "dir/a \"b\".cu", options, state, nullptr),
              "#include <cuda_runtime.h>\n#line 1 \"dir/a \\\"b\\\".cu\"\nint x;\n");
    // A byte order mark is dropped: after the #line it would be a stray character.
    EXPECT_EQ(translate_source("\xEF\xBB\xBFint x;\n", "a.cu", source_options{}, state, nullptr),
              "#line 1 \"a.cu\"\nint x;\n");
    // A lone quote runs to the end of its line, as compilers read it: a launch after it on that
    // line is text, one on the next line is a launch.
    EXPECT_EQ(
        translate_source("#error don't k<<<1, 1>>>();\n#if 0\nit's\n#endif\nvoid f() { k<<<1, 1>>>(); }\n", "a.cu",
                         source_options{}, state, nullptr),
        "#include \"zudediv/launch.h\"\n#line 1 \"a.cu\"\n#error don't k<<<1, 1>>>();\n#if 0\nit's\n#endif\n"
        "void f() { ::zudediv::detail::triple_chevron_launch(1, 1, 0, nullptr, nullptr, [&](auto&... zudediv_args_) { "
        "k(zudediv_args_...); }); }\n");
    // In a macro definition the kernel is what the replacement list names before <<<.
    EXPECT_EQ(
        translate_source("#define L(k) (k)<<<1, 1>>>()\n", "a.cu", source_options{}, state, nullptr),
        "#include \"zudediv/launch.h\"\n#line 1 \"a.cu\"\n#define L(k) ::zudediv::detail::triple_chevron_launch(1, 1, "
        "0, nullptr, nullptr, [&](auto& zudediv_kernel_, auto&... zudediv_args_) { zudediv_kernel_(zudediv_args_...); "
        "}, (k))\n");
    // A statement's parentheses are not the kernel's: only what follows them is.
    EXPECT_EQ(translate_source("void f() { if (x) (*fp)<<<1, 1>>>(); }\n", "a.cu", source_options{}, state, nullptr),
              "#include \"zudediv/launch.h\"\n#line 1 \"a.cu\"\nvoid f() { if (x) "
              "::zudediv::detail::triple_chevron_launch(1, 1, 0, nullptr, nullptr, [&](auto& zudediv_kernel_, auto&... "
              "zudediv_args_) { zudediv_kernel_(zudediv_args_...); }, (*fp)); }\n");
    // Nothing to translate, nothing but the forced include: the operator's own template-id stays.
    EXPECT_EQ(
        translate_source("template <class T> int operator<<<T>(T, int);\n", "a.cu", source_options{}, state, nullptr),
        "#line 1 \"a.cu\"\ntemplate <class T> int operator<<<T>(T, int);\n");
}

TEST(Translator, NamespaceScopeArrayIsTheBlockBufferWhereNothingHidesIt)
{
    // A parameter or a local of the same name hides it in its function or block; a member of
    // that name is the member; a continued line comment hides a launch.
    const char* source =
        "extern __shared__ int s[];\n"
        "__device__ int f(const int* s, int n) { return s[n]; }\n"
        "__global__ void k(X x) { s[0] = x.s; { int s = 1; (void)s; } s[1] = 2; }\n"
        "// not a launch: \\\nk<<<1, 1>>>(x);\n";
    unit_state state;
    EXPECT_EQ(translate_source(source, "a.cu", source_options{}, state, nullptr),
              "#include \"zudediv/launch.h\"\n#line 1 \"a.cu\"\n\n"
              "__device__ int f(const int* s, int n) { return s[n]; }\n"
              "__global__ void k(X x) { (static_cast<int*>(::zudediv::cpudevice::dynamic_shared_memory()))[0] = x.s; "
              "{ int s = 1; (void)s; } (static_cast<int*>(::zudediv::cpudevice::dynamic_shared_memory()))[1] = 2; }\n"
              "// not a launch: \\\nk<<<1, 1>>>(x);\n");
}

TEST(Translator, ReadsConditionalGroupsAsTheCompilerMayCompileThem)
{
    // Branches that each open the function's brace count once, so the array after them is at
    // namespace scope; #if 0 is not compiled, so a launch there stays as written.
    const char* source =
        "#ifdef WIDE\n__global__ void k(long* p) {\n#else\n__global__ void k(int* p) {\n#endif\n}\n"
        "extern __shared__ int s[];\n"
        "#if 0\nold<<<1>>>(s);\n#else\n__device__ int* f() { return s; }\n#endif\n";
    unit_state state;
    EXPECT_EQ(translate_source(source, "a.cu", source_options{}, state, nullptr),
              "#include \"zudediv/launch.h\"\n#line 1 \"a.cu\"\n"
              "#ifdef WIDE\n__global__ void k(long* p) {\n#else\n__global__ void k(int* p) {\n#endif\n}\n\n"
              "#if 0\nold<<<1>>>(s);\n#else\n"
              "__device__ int* f() { return (static_cast<int*>(::zudediv::cpudevice::dynamic_shared_memory())); }\n"
              "#endif\n");
}

TEST(Translator, LaunchesInANamespaceScopeInitializerCaptureNothing)
{
    unit_state state;
    EXPECT_EQ(
        translate_source("const int started = (init<<<1, 1>>>(), 1);\n", "a.cu", source_options{}, state, nullptr),
        "#include \"zudediv/launch.h\"\n#line 1 \"a.cu\"\nconst int started = "
        "(::zudediv::detail::triple_chevron_launch(1, 1, 0, nullptr, nullptr, [](auto&... zudediv_args_) { "
        "init(zudediv_args_...); }), 1);\n");
}

struct refusal_case {
    const char* source;
    const char* error;  // describe() of the error
};

const refusal_case refusal_cases[] = {
    {"void f() {\n  k<<<1>>>(p);\n}\n",
     "a.cu:2: error: a launch configuration has 2 to 4 terms (grid, block, "
     "shared memory bytes, stream), not 1"},
    {"void f() { k<<<1, 2, 3, 4, 5>>>(p); }\n",
     "a.cu:1: error: a launch configuration has 2 to 4 terms (grid, block, "
     "shared memory bytes, stream), not 5"},
    {"void f() {\n\n  k<<<1, 2;\n}\n", "a.cu:3: error: the launch configuration <<<...>>> is not closed"},
    {"void f() { k<<<1, 2>>>; }\n", "a.cu:1: error: expected the kernel's arguments after <<<...>>>"},
    // The first >>> closes the configuration, even where it closes three template argument lists.
    {"void f() { k<<<A<B<C<int>>>::v, 1>>>(x); }\n",
     "a.cu:1: error: the first >>> closes a launch configuration: write `> >>` where three template argument lists "
     "close"},
    {"void f() { k<<<1, , 2>>>(); }\n", "a.cu:1: error: empty term in the launch configuration"},
    {"void f() { k<<<1, 2>>>(a, ); }\n", "a.cu:1: error: empty argument in the launch"},
    {"void f() { (<<<1, 2>>>(a)); }\n", "a.cu:1: error: found <<< without a kernel before it"},
    // Launch syntax that only a macro's expansion completes.
    {"#define CONFIG(g, b) <<<g, b>>>\n", "a.cu:1: error: found <<< without a kernel before it"},
    {"void f() {\n  k<<<1,\n#if X\n  2>>>(a);\n#endif\n}\n",
     "a.cu:2: error: the launch configuration <<<...>>> is not closed on its line"},
    {"__global__ void f() { extern __shared__ int s[4]; }\n",
     "a.cu:1: error: an extern __shared__ array has no size of its own: the launch gives it"},
    {"__global__ void f() { extern __shared__ int s; }\n",
     "a.cu:1: error: extern __shared__ declares dynamic shared memory as an array of unknown size, `extern __shared__ "
     "T name[];`"},
    {"__global__ void f() { extern __shared__ int a[], b[]; }\n",
     "a.cu:1: error: declare each extern __shared__ array on its own"},
    {"__global__ void f() { extern __shared__ int a[] = {1}; }\n",
     "a.cu:1: error: an extern __shared__ array takes no initializer"},
    {"extern __shared__ float buf[];\nfloat* buf;\n",
     "a.cu:2: error: 'buf' names the dynamic shared array declared at namespace scope on line 1; it cannot be "
     "declared again there"},
    {"void f() {\n  k<<<1, 1>>>([] { g<<<1, 1>>>(); });\n}\n",
     "a.cu:2: error: a launch inside a launch's arguments is not translated"},
    {"int x; /* open\n\n", "a.cu:1: error: unterminated comment"},
    {"auto s = R\"x(never closed)\";\n", "a.cu:1: error: unterminated raw string literal"},
};

TEST(Translator, RefusesWhatItCannotTranslateNamingFileAndLine)
{
    for (const refusal_case& c : refusal_cases) {
        SCOPED_TRACE(c.source);
        unit_state state;
        try {
            translate_source(c.source, "a.cu", source_options{}, state, nullptr);
            ADD_FAILURE() << "translated";
        } catch (const translate_error& e) {
            EXPECT_EQ(describe(e), c.error);
        }
    }
}

}  // namespace
