// Which texture sheet holds a sprite frame, for frames that are not loaded yet.
//
// An information file is a property-list dictionary: each top-level key K names a sheet
// (file kSheetPrefix + K + kSheetExtension, resolved as an asset) and its value is a
// dictionary whose "frames" array lists the frame names in that sheet. A frame listed
// under several keys belongs to the sheet read last. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace norvik {

class PCTextureInfoLib {
public:
    static constexpr const char* kSheetPrefix = "asset/anim/";
    static constexpr const char* kSheetExtension = ".plist";

    static PCTextureInfoLib* instance();

    // Reads an information file given by its resolved path. False when it cannot be read
    // or is not a dictionary (the library keeps what it had).
    bool loadFile(const std::string& path);
    // Reads information text already in memory.
    bool loadText(const std::string& text);
    void clear();

    bool getTextureListNameByFrameName(const std::string& frame, std::string& out) const;
    bool haveFrame(const std::string& frame) const;
    const std::vector<std::string>& getSheetNames() const { return _sheets; }

private:
    PCTextureInfoLib() = default;
    std::map<std::string, std::string> _frameToSheet;
    std::vector<std::string> _sheets;
};

class LoadInfoLib {
public:
    // Reads the information file (resolved as an asset) into the library; the first
    // argument is not used.
    static bool loadInfoLib(const std::string& first, const std::string& file);
    static void clearInfoLib();
};

}  // namespace norvik
