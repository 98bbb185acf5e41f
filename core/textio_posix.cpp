// POSIX file replacement: rename(2) replaces the target atomically on one file system.
#include <cstdio>

#include "core/textio.h"

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}
