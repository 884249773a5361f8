// The folders of src/ depend one way: every `#include` of a project header must point at the
// file's own folder or a folder below it in src/folder-order.txt. A folder missing from the
// list fails too, so a new folder is placed in the order when it is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct FolderRule {
    int level = 0;
    bool restricted = false;        // "name: a b": only the listed folders
    std::set<std::string> allowed;  // for a restricted folder
};

struct FolderOrder {
    std::map<std::string, FolderRule> folders;  // "engine/base", "play", ...
    std::vector<std::string> problems;          // lines that could not be read
};

FolderOrder parseOrder(std::istream& in) {
    FolderOrder order;
    std::string line;
    int level = 0;
    while (std::getline(in, line)) {
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> names;
        for (std::string w; words >> w;) names.push_back(w);
        if (names.empty()) continue;
        ++level;
        if (names[0].back() == ':') {
            FolderRule rule;
            rule.level = level;
            rule.restricted = true;
            rule.allowed.insert(names.begin() + 1, names.end());
            order.folders[names[0].substr(0, names[0].size() - 1)] = rule;
            continue;
        }
        for (const std::string& n : names) {
            if (order.folders.count(n)) order.problems.push_back("listed twice: " + n);
            order.folders[n] = FolderRule{level, false, {}};
        }
    }
    return order;
}

// The listed folder a path (relative to src/) belongs to: the longest listed prefix.
std::optional<std::string> folderOf(const FolderOrder& order, const std::string& rel) {
    std::optional<std::string> best;
    for (const auto& [name, rule] : order.folders) {
        (void)rule;
        if (rel.compare(0, name.size() + 1, name + "/") == 0 && (!best || name.size() > best->size())) best = name;
    }
    return best;
}

bool isSource(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".c" || ext == ".inl";
}

// Every include that names a header of the tree and is not allowed, as "file:line: what".
std::vector<std::string> findViolations(const fs::path& src, const FolderOrder& order) {
    std::vector<std::string> out = order.problems;
    const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    std::set<std::string> unlisted;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || !isSource(entry.path())) continue;
        const std::string rel = fs::relative(entry.path(), src).generic_string();
        const auto from = folderOf(order, rel);
        if (!from) {
            unlisted.insert(fs::path(rel).parent_path().generic_string());
            continue;
        }
        const FolderRule& rule = order.folders.at(*from);
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string name = m[1].str();
            // A header next to the file, else one named from src/.
            fs::path target = entry.path().parent_path() / name;
            if (!fs::exists(target)) target = src / name;
            if (!fs::exists(target)) continue;  // a system or generated header
            const std::string targetRel =
                fs::relative(fs::weakly_canonical(target), fs::weakly_canonical(src)).generic_string();
            const auto to = folderOf(order, targetRel);
            if (!to || *to == *from) continue;
            const FolderRule& target_rule = order.folders.at(*to);
            const bool ok = rule.restricted ? rule.allowed.count(*to) > 0
                                            : target_rule.level <= rule.level && !target_rule.restricted;
            if (!ok)
                out.push_back(rel + ":" + std::to_string(number) + ": " + *from + " includes " + name + " (" + *to +
                              (rule.restricted ? " is not among the folders it may use)" : " is above it)"));
        }
    }
    for (const std::string& folder : unlisted) out.push_back(folder + ": not in the folder order");
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "  " + l + "\n";
    return s;
}

// A small tree, written for one test and removed afterwards.
struct ScratchTree {
    fs::path root = fs::temp_directory_path() / ("folder-order-" + std::to_string(::getpid()));
    ScratchTree() { fs::remove_all(root); }
    ~ScratchTree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void write(const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    }
};

}  // namespace

TEST(FolderOrder, SourceTreeIncludesOnlyDownwards) {
    const fs::path src = fs::path(PLONKO_SOURCE_DIR) / "src";
    std::ifstream in(src / "folder-order.txt");
    ASSERT_TRUE(in) << "src/folder-order.txt is missing";
    const FolderOrder order = parseOrder(in);
    ASSERT_GE(order.folders.size(), 10u);
    const auto violations = findViolations(src, order);
    EXPECT_TRUE(violations.empty()) << "includes against the folder order in src/folder-order.txt:\n"
                                    << joined(violations);
}

TEST(FolderOrder, CheckerReportsWhatBreaksTheOrder) {
    ScratchTree tree;
    std::istringstream orderText("# bottom first\nbase\ncore gui\ngame\ntool: base\n");
    const FolderOrder order = parseOrder(orderText);
    tree.write("base/B.h", "#pragma once\n");
    tree.write("core/C.h", "#include \"base/B.h\"\n#include \"gui/G.h\"\n");  // down, and sideways on one line
    tree.write("gui/G.h", "#include \"core/C.h\"\n#include <vector>\n#include \"Missing.h\"\n");
    tree.write("game/Game.cpp", "#include \"core/C.h\"\n#include \"Local.h\"\n");
    tree.write("game/Local.h", "#pragma once\n");
    tree.write("tool/T.cpp", "#include \"base/B.h\"\n");
    // The faults:
    tree.write("base/Up.cpp", "#include \"base/B.h\"\n  #  include \"game/Local.h\"\n");  // upwards, odd spacing
    tree.write("tool/Bad.cpp", "#include <core/C.h>\n");                                  // not among tool's folders
    tree.write("core/Peek.cpp", "#include \"tool/T.cpp\"\n");                             // into a restricted folder
    tree.write("stray/S.cpp", "int x;\n");                                                // a folder not in the order

    const auto v = findViolations(tree.root, order);
    const std::vector<std::string> expected = {
        "base/Up.cpp:2: base includes game/Local.h (game is above it)",
        "tool/Bad.cpp:1: tool includes core/C.h (core is not among the folders it may use)",
        "core/Peek.cpp:1: core includes tool/T.cpp (tool is above it)",
        "stray: not in the folder order",
    };
    for (const std::string& e : expected)
        EXPECT_NE(std::find(v.begin(), v.end(), e), v.end()) << "missing: " << e << "\ngot:\n" << joined(v);
    EXPECT_EQ(v.size(), expected.size()) << joined(v);
}
