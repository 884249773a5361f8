// File and directory helpers of the framework, shared by the game and the scripts.
// Static operations, main thread. Results are integers as the scripts expect them.
#pragma once

#include <string>

namespace norvik {

class PCFileUtils {
public:
    // 1 when the file opens for reading and, if size is not -1, its length equals size
    // and, if md5 is not empty, the lower-case hex MD5 of its content equals md5.
    // -1 cannot be opened or measured, -2 wrong length, -3 wrong digest.
    // With size -1 the digest is not checked either.
    static int fileExists(const std::string& path, long long size, const std::string& md5);

    // 0 when the directory exists afterwards (an existing one is set to 0755), every
    // missing component created with 0755; 1 when a component is not a directory or
    // cannot be created.
    static int createDirectoryIfNotExits(const std::string& path);

    // Deletes a file, or a directory depth first. -1 when the path does not exist; the
    // first failure stops the walk and is returned (as -1). Symbolic links are removed
    // as links: the walk never follows one out of the tree it deletes.
    static int removeDirectory(const std::string& path);

    // Copies source (read through the engine's file lookup, so packaged assets work) to
    // destination. -1 when either path is empty or the copy fails, 0 otherwise. A source
    // that cannot be read leaves the destination untouched. flags is ignored.
    static int copyFile(const std::string& source, const std::string& destination, int flags = 0);

    // The resource lookup of the name with the type "asset".
    static std::string getActualFullPathFromRelativePath(const std::string& name);
};

}  // namespace norvik
