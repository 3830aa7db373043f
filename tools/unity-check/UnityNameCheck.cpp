// Lists the file-local names (members of an anonymous namespace, `static` functions and variables at namespace
// scope) that two sources of one target both define, and fails when there is one.
//
// The build compiles a target's sources in batches, one translation unit per batch, so two file-local `kPath`s
// of one target are a redefinition as soon as the two files land in the same batch. Which files share a batch
// depends on every file before them, so a new file can break the build in a file nobody touched. This check runs
// before each batched target is compiled and names the clash instead.
//
//   strivora-unity-check <target name> <source>...
//
// It reads the code as clang-format lays it out (file-local definitions start in column 0); comments, string
// and character literals are skipped when counting braces. Type aliases (`using X = ...`) are left out: two
// identical aliases are no clash.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Removes comments and the contents of string and character literals from one line, carrying a block comment
// over to the next line through `inBlockComment`. Raw string literals are rare in this code and kept on one line.
std::string codeOnly(const std::string& line, bool& inBlockComment) {
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        if (inBlockComment) {
            if (c == '*' && next == '/') {
                inBlockComment = false;
                ++i;
            }
            continue;
        }
        if (c == '/' && next == '/') break;
        if (c == '/' && next == '*') {
            inBlockComment = true;
            ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            // A digit separator (200'000) is not a character literal; u'x' is.
            if (c == '\'' && i > 0 && std::isdigit(static_cast<unsigned char>(line[i - 1]))) {
                out += c;
                continue;
            }
            out += c;
            for (++i; i < line.size() && line[i] != c; ++i)
                if (line[i] == '\\') ++i;
            out += c;
            continue;
        }
        out += c;
    }
    return out;
}

struct Definition {
    std::string name;
    int line = 0;
};

// The names a source defines at file scope that no other source can see.
std::vector<Definition> fileLocalNames(const std::string& path) {
    static const std::regex typeDecl(R"(^(?:template\s*<[^>]*>\s*)?(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)\s*(?:[:{]|final\b|$))");
    static const std::regex valueOrFunction(
        R"(^(?:(?:static|inline|constexpr|const|thread_local|constinit|\[\[\w+\]\])\s+)*[\w:<>,\*&\s]*?[\s\*&](\w+)\s*(?:\(|=|\{|\[|;))");
    static const std::regex anonymousNamespace(R"(^namespace\s*\{)");
    static const std::regex namedNamespace(R"(^namespace\s+([\w:]+)\s*\{)");

    std::vector<Definition> out;
    std::ifstream in(path);
    std::string raw;
    int lineNumber = 0;
    int depth = 0;
    bool inBlockComment = false;
    std::vector<int> anonymousDepths; // the brace depth each open anonymous namespace was opened at
    std::vector<int> namedDepths;
    std::vector<std::string> namedScopes; // names in different named namespaces do not clash
    while (std::getline(in, raw)) {
        ++lineNumber;
        const std::string code = codeOnly(raw, inBlockComment);
        const bool column0 = !code.empty() && code[0] != ' ' && code[0] != '\t';
        // Named namespaces are scopes of their own for the check: depth inside one counts from it.
        const int scopeDepth = namedDepths.empty() ? 0 : namedDepths.back() + 1;
        const bool inAnonymous = !anonymousDepths.empty() && depth == anonymousDepths.back() + 1;
        const bool atScope = depth == scopeDepth;
        if (column0 && (inAnonymous || atScope) && code.rfind("namespace", 0) != 0 && code.rfind("using", 0) != 0 &&
            code.rfind("template", 0) != 0 && code.rfind("return", 0) != 0 && code[0] != '#' && code[0] != '}') {
            std::smatch m;
            const bool isStatic = code.rfind("static ", 0) == 0;
            if (inAnonymous || isStatic) {
                if (std::regex_search(code, m, typeDecl) || std::regex_search(code, m, valueOrFunction)) {
                    const std::string name = m[1];
                    std::string scoped;
                    for (const std::string& scope : namedScopes) scoped += scope + "::";
                    if (name != "operator") out.push_back({scoped + name, lineNumber});
                }
            }
        }
        std::smatch named;
        if (std::regex_search(code, anonymousNamespace)) {
            anonymousDepths.push_back(depth);
        } else if (column0 && std::regex_search(code, named, namedNamespace)) {
            namedDepths.push_back(depth);
            namedScopes.push_back(named[1]);
        }
        for (const char c : code) {
            if (c == '{') ++depth;
            if (c == '}') {
                --depth;
                if (!anonymousDepths.empty() && depth == anonymousDepths.back()) anonymousDepths.pop_back();
                if (!namedDepths.empty() && depth == namedDepths.back()) {
                    namedDepths.pop_back();
                    namedScopes.pop_back();
                }
            }
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <target> <source>...\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    // name -> the files (and lines) that define it; a file that defines a name twice (overloads) counts once.
    std::map<std::string, std::map<std::string, int>> where;
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".cpp") != 0) continue;
        for (const Definition& d : fileLocalNames(path)) where[d.name].emplace(path, d.line);
    }
    int clashes = 0;
    for (const auto& [name, files] : where) {
        if (files.size() < 2) continue;
        ++clashes;
        std::ostringstream text;
        text << target << ": the file-local name '" << name << "' is defined in " << files.size() << " sources:";
        for (const auto& [file, line] : files) text << "\n    " << file << ":" << line;
        std::fprintf(stderr, "%s\n", text.str().c_str());
    }
    if (clashes == 0) return 0;
    std::fprintf(stderr,
                 "%d file-local name(s) of %s clash. Sources are compiled in batches, so file-local names must be "
                 "unique within a target: rename one, or give it a name only its file uses.\n",
                 clashes, target.c_str());
    return 1;
}
