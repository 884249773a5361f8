// A fresh temporary directory per test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

struct TempDir {
    std::string path;  // ends in '/'
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "plonko-platform-XXXXXX").string();
        // mkdtemp writes the unique suffix over the X's in place, so it needs the string's own
        // buffer. On failure it returns null and path stays empty.
        char* made = mkdtemp(tmpl.data());
        path = made ? std::string(made) + "/" : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};
