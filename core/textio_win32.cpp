// Windows file replacement: MoveFileEx with REPLACE_EXISTING (plain rename refuses an existing target).
#include <windows.h>

#include "core/textio.h"

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
