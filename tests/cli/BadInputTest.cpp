// Bad input gets a clear error: every case runs the real `plonko --headless` in a fresh
// temporary folder and checks its exit status and what it tells the player.
//
// Exit statuses: 64 a bad command line, 65 damaged shipped files, 66 no asset tree,
// 73 a data folder that cannot be created or written, 0 a run that starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kAssets = PLONKO_BINARY_DIR "/assets";

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    fs::remove(p);
    std::ofstream(p, std::ios::binary) << text;
}

// The sandbox of one case: a fresh folder, removed afterwards.
struct Sandbox {
    fs::path dir;
    Sandbox() {
        std::string t = (fs::temp_directory_path() / "plonko-cli-XXXXXX").string();
        dir = mkdtemp(t.data());
        fs::create_directories(dir / "tmp");
        // Cases that run the game as an unprivileged user need to get in.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(dir / "tmp", fs::perms::all);
    }
    ~Sandbox() {
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec))
            if (e.is_directory(ec) && !e.is_symlink(ec))
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    // A copy of the built asset tree made of links to it, so a case can replace single
    // files without copying the tree (and without touching the real one).
    fs::path assetCopy() {
        fs::path a = dir / "assets";
        if (fs::exists(a)) return a;
        fs::create_directories(a);
        for (const auto& e : fs::directory_iterator(kAssets)) fs::create_symlink(e.path(), a / e.path().filename());
        return a;
    }
    // The path of rel inside the copy, with every folder on the way turned from a link into
    // a real folder (of links), so that writing or removing there stays in the sandbox.
    fs::path own(const std::string& rel) {
        fs::path at = assetCopy();
        for (const auto& part : fs::path(rel).parent_path()) {
            at /= part;
            if (!fs::is_symlink(at)) continue;
            fs::path target = fs::read_symlink(at);
            fs::remove(at);
            fs::create_directory(at);
            for (const auto& e : fs::directory_iterator(target)) fs::create_symlink(e.path(), at / e.path().filename());
        }
        return assetCopy() / rel;
    }
    void replace(const std::string& rel, const std::string& text) { writeFile(own(rel), text); }
    void remove(const std::string& rel) { fs::remove(own(rel)); }
    // The first half of a shipped file, as a download or copy cut short leaves it.
    void cutInHalf(const std::string& rel) {
        std::string text = readAll(kAssets / rel);
        replace(rel, text.substr(0, text.size() / 2));
    }
};

struct Result {
    int status = -1;
    std::string out, err;
};

bool isRoot() { return geteuid() == 0; }

// Why the permission cases cannot run here ("" when they can): as root they need setpriv
// to become "nobody", and nobody must be able to reach the program, the assets and the
// sandbox (a private temporary directory would stop it on the way).
std::string cannotRunAsUser(const fs::path& sandbox) {
    if (!isRoot()) return {};
    if (std::system("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups -- /bin/true 2>/dev/null") != 0)
        return "setpriv cannot drop root here";
    for (fs::path p : {fs::path(PLONKO_EXE).parent_path(), kAssets, sandbox}) {
        for (; !p.empty() && p != p.root_path(); p = p.parent_path()) {
            struct stat st {};
            if (stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return p.string() + " is closed to other users";
        }
    }
    return {};
}

// Runs plonko with args in cwd; asUser runs it as "nobody" when the test is root (root
// writes anywhere, so permission cases need an ordinary user).
Result runPlonko(const Sandbox& box, std::vector<std::string> args, bool asUser = false) {
    std::vector<std::string> argv;
    if (asUser && isRoot()) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    argv.push_back(PLONKO_EXE);
    argv.push_back("--headless");
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path out = box.dir / "tmp" / "stdout", err = box.dir / "tmp" / "stderr";
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(o, 1);
        dup2(e, 2);
        if (chdir(box.dir.c_str()) != 0) _exit(120);
        setenv("HOME", (box.dir / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (box.dir / "xdg").c_str(), 1);
        setenv("TMPDIR", (box.dir / "tmp").c_str(), 1);
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    Result r;
    int ws = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (waitpid(pid, &ws, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &ws, 0);
            ADD_FAILURE() << "plonko did not end in time";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    r.out = readAll(out);
    r.err = readAll(err);
    return r;
}

struct Case {
    const char* name;
    std::vector<std::string> args;  // "{assets}" is the case's asset copy, "{dir}" its sandbox
    int status;
    std::vector<std::string> says;  // each must appear on standard error
    std::function<void(Sandbox&)> setup = nullptr;
    bool asUser = false;  // needs an ordinary user (permission cases)
    std::vector<std::string> saysNot = {};
};

std::string expand(std::string s, Sandbox& box) {
    for (auto [key, value] :
         {std::pair<std::string, std::function<std::string()>>{"{assets}", [&] { return box.assetCopy().string(); }},
          {"{dir}", [&] { return box.dir.string(); }}}) {
        for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value());
    }
    return s;
}

const std::string kUsage = "usage: plonko";

const Case kCases[] = {
    // --- the command line: exit 64 with the usage ---
    {"UnknownOptionSuggestsTheNearOne",
     {"--fram", "10"},
     64,
     {"unknown option --fram (did you mean --frames?)", kUsage}},
    {"UnknownFlag", {"--fullscreen"}, 64, {"unknown option --fullscreen", kUsage}},
    {"FramesZero", {"--frames", "0"}, 64, {"--frames needs a count of frames, at least 1, not \"0\"", kUsage}},
    {"FramesNotANumber", {"--frames", "12x"}, 64, {"--frames needs a count", kUsage}},
    {"SeedMissingValue", {"--seed"}, 64, {"--seed needs a value (N)", kUsage}},
    {"LevelBeyondTheTable",
     {"--scene", "play", "--level", "99"},
     64,
     {"--level 99: the game has levels 1 to 3", kUsage}},
    {"LevelNegative", {"--level", "-1"}, 64, {"--level needs a level number (1, 2, ...), not \"-1\"", kUsage}},
    {"LevelNotANumber", {"--level", "abc"}, 64, {"--level needs a level number", kUsage}},
    {"SceneUnknown", {"--scene", "plai"}, 64, {"--scene needs play, menu or demo, not \"plai\"", kUsage}},
    {"FlagGivenAValue", {"--autoplay", "yes"}, 64, {"unexpected argument \"yes\"", kUsage}},
    {"FlagGivenAnAttachedValue", {"--skip-tutorial=1"}, 64, {"--skip-tutorial takes no value", kUsage}},
    {"WindowMalformed", {"--window", "720"}, 64, {"--window needs WIDTHxHEIGHT", kUsage}},
    {"StartTimeMalformed", {"--start-time", "soon"}, 64, {"--start-time needs seconds since 1970", kUsage}},
    {"LangNotOneOfTheTwo", {"--lang", "zh_TW"}, 64, {"--lang needs zh_CN or en_US, not \"zh_TW\"", kUsage}},

    // --- runs that must start ---
    {"DeclaredGameOptionsStart",
     {"--scene", "play", "--level", "3", "--skip-tutorial", "--frames", "2", "--report", "-"},
     0,
     {}},
    {"RelativeAssetFolder",
     {"--assets", "linked-assets", "--scene", "play", "--frames", "30"},
     0,
     {},
     [](Sandbox& b) { fs::create_symlink(kAssets, b.dir / "linked-assets"); },
     false,
     {"unreadable", "cannot"}},

    // --- the asset tree: exit 66 naming the folder ---
    {"AssetFolderMissing",
     {"--assets", "{dir}/nowhere"},
     66,
     {"the asset folder {dir}/nowhere does not exist", "--assets DIR"}},
    {"AssetFolderIsAFile", {"--assets", "{dir}/tmp/stdout"}, 66, {"the asset folder {dir}/tmp/stdout is not a folder"}},
    {"AssetFolderUnreadable",
     {"--assets", "{dir}/locked"},
     66,
     {"the asset folder {dir}/locked cannot be read: Permission denied"},
     [](Sandbox& b) {
         fs::create_directories(b.dir / "locked");
         fs::permissions(b.dir / "locked", fs::perms::none);
     },
     true},

    // --- shipped files: exit 65 naming the file and the parser's position ---
    {"LevelTableCutInHalf",
     {"--assets", "{assets}"},
     65,
     {"{assets}/jsonconfig/level.json: line ", ", column ", "does not start"},
     [](Sandbox& b) { b.cutInHalf("jsonconfig/level.json"); }},
    {"TextTableCutInHalf",
     {"--assets", "{assets}"},
     65,
     {"{assets}/jsonconfig/translate.json: line "},
     [](Sandbox& b) { b.cutInHalf("jsonconfig/translate.json"); }},
    {"ShopTableCutInHalf",
     {"--assets", "{assets}"},
     65,
     {"{assets}/jsonconfig/mall.json: line "},
     [](Sandbox& b) { b.cutInHalf("jsonconfig/mall.json"); }},
    {"AchievementTableCutInHalf",
     {"--assets", "{assets}"},
     65,
     {"{assets}/jsonconfig/achievement.json: line "},
     [](Sandbox& b) { b.cutInHalf("jsonconfig/achievement.json"); }},
    {"StageFileCutInHalf",
     {"--assets", "{assets}"},
     65,
     {"{assets}/TumblewickStageInfo.json: line "},
     [](Sandbox& b) { b.cutInHalf("TumblewickStageInfo.json"); }},
    {"TableWithTrailingJunk",
     {"--assets", "{assets}"},
     65,
     {"{assets}/jsonconfig/signin.json: line "},
     [](Sandbox& b) { b.replace("jsonconfig/signin.json", readAll(kAssets / "jsonconfig/signin.json") + "}"); }},
    {"LevelLacksItsName",
     {"--assets", "{assets}"},
     65,
     {"{assets}/jsonconfig/level.json: record \"2\" lacks \"level_name\""},
     [](Sandbox& b) {
         b.replace("jsonconfig/level.json", R"({"1": {"luckycoin_prob": 3, "luckycoin_eachmax": 1, "score_modulus": 1.0,
             "regret": 3, "unlock_row": 0, "unlock_coin": 0, "level_name": "a", "level_desc": "b"},
             "2": {"luckycoin_prob": 3, "luckycoin_eachmax": 1, "score_modulus": 1.0,
             "regret": 3, "unlock_row": 0, "unlock_coin": 0, "level_desc": "b"}})");
     }},
    {"LevelWithATextForANumber",
     {"--assets", "{assets}"},
     65,
     {"{assets}/jsonconfig/level.json: record \"1\" has \"score_modulus\" that is not a number"},
     [](Sandbox& b) {
         b.replace("jsonconfig/level.json",
                   R"({"1": {"luckycoin_prob": 3, "luckycoin_eachmax": 1, "score_modulus": "1.0",
             "regret": 3, "unlock_row": 0, "unlock_coin": 0, "level_name": "a", "level_desc": "b"}})");
     }},
    {"LevelsWithAGap",
     {"--assets", "{assets}"},
     65,
     {"{assets}/jsonconfig/level.json: levels should be numbered 1 to 2; level 2 is missing"},
     [](Sandbox& b) {
         const char* level = R"({"luckycoin_prob": 3, "luckycoin_eachmax": 1, "score_modulus": 1.0, "regret": 3,
             "unlock_row": 0, "unlock_coin": 0, "level_name": "a", "level_desc": "b"})";
         b.replace("jsonconfig/level.json", std::string("{\"1\": ") + level + ", \"3\": " + level + "}");
     }},
    {"EmptyLevelTable",
     {"--assets", "{assets}"},
     65,
     {"{assets}/jsonconfig/level.json: the table has no records"},
     [](Sandbox& b) { b.replace("jsonconfig/level.json", "{}"); }},
    {"TextTableMissing",
     {"--assets", "{assets}"},
     65,
     {"{assets}/jsonconfig/translate.json: missing"},
     [](Sandbox& b) { b.remove("jsonconfig/translate.json"); }},
    {"SpriteSheetBroken",
     {"--assets", "{assets}"},
     65,
     {"{assets}/cubes.plist: line 2, column "},
     [](Sandbox& b) { b.replace("cubes.plist", "<plist version=\"1.0\">\n<dict><key>frames</dict></plist>"); }},
    {"AnimationDescriptionCutInHalf",
     {"--assets", "{assets}"},
     65,
     {"{assets}/animations/ef_loadingdata/ef_loadingdata.ExportJson: line "},
     [](Sandbox& b) { b.cutInHalf("animations/ef_loadingdata/ef_loadingdata.ExportJson"); }},

    {"PictureUnreadable",
     {"--assets", "{assets}"},
     65,
     {"{assets}/game/bg_acheve.png: cannot be read: Permission denied"},
     [](Sandbox& b) {
         b.replace("game/bg_acheve.png", readAll(kAssets / "game/bg_acheve.png"));
         fs::permissions(b.own("game/bg_acheve.png"), fs::perms::none);
     },
     true},

    // --- the data folder: exit 73 naming it, unless --no-save ---
    {"DataFolderIsAFile",
     {"--data-dir", "{dir}/tmp/stdout"},
     73,
     {"the data folder {dir}/tmp/stdout cannot be used: it is a file, not a folder", "--no-save"}},
    {"DataFolderUnderAFile",
     {"--data-dir", "{dir}/file/saves"},
     73,
     {"the data folder {dir}/file/saves cannot be used: cannot create it: Not a directory", "--data-dir DIR"},
     [](Sandbox& b) { writeFile(b.dir / "file", "x"); }},
    {"DataFolderReadOnly",
     {"--data-dir", "{dir}/ro"},
     73,
     {"the data folder {dir}/ro cannot be used: cannot write in it: Permission denied"},
     [](Sandbox& b) {
         fs::create_directories(b.dir / "ro");
         fs::permissions(b.dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
     },
     true},
    {"DefaultDataFolderCannotBeCreated",
     {},
     73,
     {"the data folder {dir}/xdg/plonko cannot be used: cannot create it"},
     [](Sandbox& b) { writeFile(b.dir / "xdg", "not a folder"); }},
    {"SettingDatabaseDamagedIsRebuilt",
     {"--data-dir", "{dir}/data", "--frames", "2"},
     0,
     {"the setting database is damaged: {dir}/data/setting: file is not a database", "it is rebuilt"},
     [](Sandbox& b) {
         fs::create_directories(b.dir / "data");
         writeFile(b.dir / "data" / "setting", std::string(4096, 'x'));
     }},
    {"ReadOnlyDataFolderWithNoSavePlays",
     {"--data-dir", "{dir}/ro", "--no-save", "--frames", "2"},
     0,
     {"playing without saving"},
     [](Sandbox& b) {
         fs::create_directories(b.dir / "ro");
         fs::permissions(b.dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
     },
     true},
};

class BadInput : public ::testing::TestWithParam<Case> {};

TEST_P(BadInput, ExitStatusAndMessage) {
    const Case& c = GetParam();
    Sandbox box;
    if (c.asUser) {
        if (std::string why = cannotRunAsUser(box.dir); !why.empty()) GTEST_SKIP() << why;
    }
    if (c.setup) c.setup(box);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a, box));
    // A run without --data-dir gets one in the sandbox, unless the case is about the default.
    bool dataDirGiven = false;
    for (const std::string& a : args) dataDirGiven = dataDirGiven || a == "--data-dir" || a == "--no-save";
    if (!dataDirGiven && std::string(c.name) != "DefaultDataFolderCannotBeCreated") {
        fs::create_directories(box.dir / "data");
        fs::permissions(box.dir / "data", fs::perms::all);
        args.insert(args.end(), {"--data-dir", (box.dir / "data").string()});
    }
    Result r = runPlonko(box, args, c.asUser);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& s : c.says)
        EXPECT_NE(r.err.find(expand(s, box)), std::string::npos) << "want: " << expand(s, box) << "\n" << r.err;
    for (const std::string& s : c.saysNot)
        EXPECT_EQ(r.err.find(s), std::string::npos) << "unwanted: " << s << "\n" << r.err;
    if (c.status == 0) {
        // --no-save leaves nothing behind; a run that starts writes no usage.
        for (const auto& e : fs::directory_iterator(box.dir / "tmp"))
            EXPECT_EQ(e.path().filename().string().rfind("plonko-nosave-", 0), std::string::npos) << e.path();
        EXPECT_EQ(r.err.find(kUsage), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Plonko, BadInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The shipped tree itself passes the start-up check, and a report comes out.
TEST(GoodInput, ShippedAssetsStartAndReport) {
    Sandbox box;
    Result r = runPlonko(box, {"--data-dir", (box.dir / "data").string(), "--frames", "2", "--report", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"frames\":2"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
}

// What one run leaves in its data folder (the setting database, the save store, ...) does
// not stop the next one.
TEST(GoodInput, ASecondRunOnTheSameDataFolderStarts) {
    Sandbox box;
    const std::string data = (box.dir / "data").string();
    ASSERT_EQ(runPlonko(box, {"--data-dir", data, "--frames", "2"}).status, 0);
    ASSERT_TRUE(fs::exists(box.dir / "data" / "setting"));
    Result again = runPlonko(box, {"--data-dir", data, "--frames", "2"});
    EXPECT_EQ(again.status, 0) << again.err;
}

// --dump-nodes: a relative file name is taken from the working folder, and the tree of the
// scene shown at exit is in it; a file that cannot be written fails the run with status 2.
TEST(GoodInput, TheNodeDumpIsWrittenAtExitOrTheRunFails) {
    Sandbox box;
    const std::string data = (box.dir / "data").string();
    Result r = runPlonko(box, {"--data-dir", data, "--frames", "30", "--dump-nodes", "tree.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tree = readAll(box.dir / "tree.json");
    EXPECT_NE(tree.find("\"type\" : \"MenuScene\""), std::string::npos) << tree.substr(0, 400);
    EXPECT_NE(tree.find("\"nodes\""), std::string::npos);
    Result bad =
        runPlonko(box, {"--data-dir", data, "--frames", "2", "--dump-nodes", (box.dir / "no" / "tree.json").string()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("node dump"), std::string::npos) << bad.err;
}

// The language of a run, seen in the play scene's captions and level name in the node dump:
// the locale variables in their order (LC_ALL > LC_MESSAGES > LANG), and --lang over them.
TEST(GoodInput, TheLocaleOrLangPicksTheLanguageOfTheTexts) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::vector<std::string> args;
        const char* shows;     // a text of that language
        const char* showsNot;  // the same text in the other one
    };
    const Case cases[] = {
        {"", "", "zh_CN.UTF-8", {}, "小试牛刀", "First Steps"},
        {"", "", "C.UTF-8", {}, "First Steps", "小试牛刀"},
        {"", "en_GB.UTF-8", "zh_CN.UTF-8", {}, "First Steps", "小试牛刀"},
        {"zh_TW.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", {}, "小试牛刀", "First Steps"},
        {"", "", "zh_CN.UTF-8", {"--lang", "en_US"}, "First Steps", "小试牛刀"},
        {"en_US.UTF-8", "", "", {"--lang", "zh_CN"}, "小试牛刀", "First Steps"},
    };
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    for (const Case& c : cases) {
        Sandbox box;
        const char* values[] = {c.lcAll, c.lcMessages, c.lang};
        for (int i = 0; i < 3; ++i) setenv(names[i], values[i], 1);  // the child inherits them
        std::vector<std::string> args = {"--data-dir",
                                         (box.dir / "data").string(),
                                         "--scene",
                                         "play",
                                         "--level",
                                         "1",
                                         "--skip-tutorial",
                                         "--frames",
                                         "30",
                                         "--dump-nodes",
                                         (box.dir / "nodes.json").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = runPlonko(box, args);
        const std::string dump = readAll(box.dir / "nodes.json");
        const std::string what =
            std::string(c.lcAll) + "|" + c.lcMessages + "|" + c.lang + " " + (c.args.empty() ? "" : c.args[1]);
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_NE(dump.find(c.shows), std::string::npos) << what;
        EXPECT_EQ(dump.find(c.showsNot), std::string::npos) << what;
    }
    for (int i = 0; i < 3; ++i) had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
}

}  // namespace
