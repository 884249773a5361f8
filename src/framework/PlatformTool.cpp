/*
 * Delegates the digest to norvik::md5Hex and keeps no state of its own.
 */
#include "framework/PlatformTool.h"

#include "framework/PCCrypto.h"

std::string PlatformTool::md5sum(const std::string& text) { return norvik::md5Hex(text); }
