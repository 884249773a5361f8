// MD5 digests for the game and the scripts (request signatures, file checks).
#pragma once

#include <string>

class PlatformTool {
public:
    // Lower-case hexadecimal MD5 (32 characters) of the text's bytes.
    static std::string md5sum(const std::string& text);
};

class SDKUtil {
public:
    static std::string md5sum(const std::string& text) { return PlatformTool::md5sum(text); }
};
