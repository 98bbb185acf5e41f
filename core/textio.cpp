/*
 * Formats numbers and moves whole files to and from strings. Writing goes to a sibling file first,
 * then through syncFile and replaceFile, so the target path is not touched before the last step.
 * Failures return false with a message that holds the bare file name, not its directory.
 */
#include "core/textio.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

std::string fmtFloat(double v) {
    char buf[64];
    // %g keeps six significant digits, so 0.1234567 becomes 0.123457 and does not read back
    // exactly.
    std::snprintf(buf, sizeof buf, "%g", v);
    // Some C runtimes print three exponent digits ("1e+006"); fold them to glibc's two.
    std::string s(buf);
    size_t e = s.find_first_of("eE");
    if (e != std::string::npos && e + 2 < s.size()) {
        // For "1e+006" digits is 3 and one zero goes, giving "1e+06"; "1e+100" stays, as its first
        // digit is not zero.
        size_t digits = e + 2;  // after the sign
        while (s.size() - digits > 2 && s[digits] == '0') s.erase(digits, 1);
    }
    // A locale with a decimal comma must not leak into files.
    for (char& c : s)
        if (c == ',') c = '.';
    return s;
}

bool writeFileAtomic(const std::filesystem::path& path, const std::string& bytes, std::string& err) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        // The inner scope closes the stream before the file is synced and replaced.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) {
            err = "cannot write " + path.filename().string();
            return false;
        }
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        f.flush();
        if (!f) {
            f.close();
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            err = "could not finish writing " + path.filename().string();
            return false;
        }
    }
    if (!syncFile(tmp)) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        err = "could not finish writing " + path.filename().string();
        return false;
    }
    if (!replaceFile(tmp, path)) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        err = "could not replace " + path.filename().string();
        return false;
    }
    err.clear();
    return true;
}

bool readFileBytes(const std::filesystem::path& path, std::string& out, std::string& err, size_t maxBytes) {
    out.clear();
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        err = "missing " + path.filename().string();
        return false;
    }
    // Checked before the resize, so an oversized file never causes a large allocation.
    if (size > maxBytes) {
        err = path.filename().string() + " is too large";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        err = "cannot open " + path.filename().string();
        return false;
    }
    out.resize(static_cast<size_t>(size));
    f.read(out.data(), static_cast<std::streamsize>(size));
    // A file that shrank since its size was taken gives a short count and fails here.
    if (static_cast<size_t>(f.gcount()) != size) {
        out.clear();
        err = "cannot read " + path.filename().string();
        return false;
    }
    return true;
}
