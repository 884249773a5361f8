/*
 * Builds a map from frame name to sheet path out of property-list XML, so a frame can be traced to
 * its sheet before that sheet is loaded. Loads add up in one process-wide table: a later file
 * extends it and overrides frames listed before, until clear empties it. LoadInfoLib resolves a
 * relative name to a full path and feeds the same table.
 */
#include "framework/PCTextureInfoLib.h"

#include <pugixml.hpp>

#include "engine/platform/FileUtils.h"
#include "framework/PCFileUtils.h"

namespace norvik {

PCTextureInfoLib* PCTextureInfoLib::instance() {
    static PCTextureInfoLib* lib = new PCTextureInfoLib();  // process-wide, never destroyed
    return lib;
}

bool PCTextureInfoLib::loadFile(const std::string& path) {
    if (path.empty()) return false;
    bool ok = false;
    std::string text = engine::FileUtils::getInstance()->getStringFromFile(path, &ok);
    return ok && loadText(text);
}

bool PCTextureInfoLib::loadText(const std::string& text) {
    pugi::xml_document doc;
    // Parsing and the root check come before any change to the members, so a failed load cannot
    // leave half a table.
    if (!doc.load_buffer(text.data(), text.size())) return false;
    pugi::xml_node root = doc.child("plist").child("dict");
    if (!root) return false;
    // Keys are read in document order; each key is followed by its value element.
    for (pugi::xml_node key = root.child("key"); key; key = key.next_sibling("key")) {
        pugi::xml_node value = key.next_sibling();
        const std::string sheet = std::string(kSheetPrefix) + key.text().get() + kSheetExtension;
        // Listed even when no frames follow; reading the same file twice lists its sheets twice.
        _sheets.push_back(sheet);
        // A missing sibling is a null node with an empty name in pugixml, so this also covers a
        // key without a value.
        if (std::string(value.name()) != "dict") continue;
        pugi::xml_node frames;
        for (pugi::xml_node k = value.child("key"); k; k = k.next_sibling("key"))
            if (std::string(k.text().get()) == "frames") frames = k.next_sibling();
        if (std::string(frames.name()) != "array") continue;
        std::vector<std::string> names;
        for (pugi::xml_node s = frames.child("string"); s; s = s.next_sibling("string"))
            names.push_back(s.text().get());
        // Walked from the last entry to the first.
        for (auto it = names.rbegin(); it != names.rend(); ++it) _frameToSheet[*it] = sheet;
    }
    return true;
}

void PCTextureInfoLib::clear() {
    _frameToSheet.clear();
    _sheets.clear();
}

// On false, out keeps what the caller had in it.
bool PCTextureInfoLib::getTextureListNameByFrameName(const std::string& frame, std::string& out) const {
    auto it = _frameToSheet.find(frame);
    if (it == _frameToSheet.end()) return false;
    out = it->second;
    return true;
}

bool PCTextureInfoLib::haveFrame(const std::string& frame) const { return _frameToSheet.count(frame) != 0; }

bool LoadInfoLib::loadInfoLib(const std::string&, const std::string& file) {
    return PCTextureInfoLib::instance()->loadFile(PCFileUtils::getActualFullPathFromRelativePath(file));
}

void LoadInfoLib::clearInfoLib() { PCTextureInfoLib::instance()->clear(); }

}  // namespace norvik
