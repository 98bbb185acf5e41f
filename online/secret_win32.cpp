// The remembered session on Windows: the whole file is a DPAPI blob (CryptProtectData, user scope, no UI) over
// the account name, a line feed and the token.
#include "online/secret.h"

#include <windows.h>
#include <dpapi.h>

#include <vector>

// The text is encrypted in memory first, so only the protected blob ever reaches the disk, under
// the path plus ".tmp" until it is complete.
bool storeSession(const std::filesystem::path& path, const std::string& plain) {
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Quillbrand session", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    // Written beside and renamed over, so a failed write keeps the previous session.
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = h != INVALID_HANDLE_VALUE;
    if (ok) {
        DWORD written = 0;
        // WriteFile can report success for fewer bytes than asked, so the count is compared too; a
        // truncated blob must not replace a good one.
        ok = WriteFile(h, out.pbData, out.cbData, &written, nullptr) && written == out.cbData;
        // CloseHandle stands before && so that it runs after a failed write as well. The handle
        // shares nothing, so it has to be closed before the file can be moved or deleted.
        ok = CloseHandle(h) && ok;
    }
    LocalFree(out.pbData);
    if (ok) ok = MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) DeleteFileW(tmp.c_str());
    return ok;
}

bool loadSession(const std::filesystem::path& path, std::string& out) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    // An empty file or one above 1 << 20 (1048576) bytes is refused before the buffer is
    // allocated, which also keeps the size within a DWORD.
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart <= (1 << 20);
    std::vector<BYTE> blob;
    if (ok) {
        blob.resize(size_t(size.QuadPart));
        DWORD got = 0;
        ok = ReadFile(h, blob.data(), DWORD(blob.size()), &got, nullptr) && got == blob.size();
    }
    CloseHandle(h);
    if (!ok) return false;
    DATA_BLOB in{DWORD(blob.size()), blob.data()};
    DATA_BLOB plain{};
    // Fails for a damaged blob or one made by another user; out has not been touched by then.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain)) return false;
    out.assign(reinterpret_cast<const char*>(plain.pbData), plain.cbData);
    // DPAPI's buffer holds the token in the clear, so it is zeroed before it is freed.
    SecureZeroMemory(plain.pbData, plain.cbData);
    LocalFree(plain.pbData);
    return true;
}

void deleteSession(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }
