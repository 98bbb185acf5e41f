// Windows file replacement: MoveFileEx with REPLACE_EXISTING (plain rename refuses an existing target).
#include <windows.h>

#include "core/textio.h"

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // WRITE_THROUGH holds the return until the move has reached the disk.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool syncFile(const std::filesystem::path& path) {
    // FlushFileBuffers needs a handle with write access, hence GENERIC_WRITE although nothing is
    // written; OPEN_EXISTING makes a missing file fail instead of creating it.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = FlushFileBuffers(h) != 0;
    CloseHandle(h);
    return ok;
}
