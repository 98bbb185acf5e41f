// The remembered session on Linux: the desktop keyring (Secret Service through libsecret) when a session bus
// runs, else the file itself, created readable and writable by its owner only (0600) and replaced atomically.
// The keyring entry is keyed by the file's path, so every profile folder keeps its own.
#include "online/secret.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {"net.quillbrand.Session",
                                   SECRET_SCHEMA_NONE,
                                   {{"path", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// The keyring is used only when a desktop session bus runs (without one libsecret would try to start one) and
// its default collection is already unlocked: a locked one would put an unlock prompt in front of the game and
// block the main thread until it is answered.
bool keyringReachable() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus || std::getenv("QB_NO_KEYRING")) return false;
    GError* err = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
    if (err) g_error_free(err);
    if (!service) return false;
    err = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
    if (err) g_error_free(err);
    const bool open = collection && !secret_collection_get_locked(collection);
    if (collection) g_object_unref(collection);
    g_object_unref(service);
    return open;
}

bool writeOwnerOnly(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool readOwnerOnly(const std::filesystem::path& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    // A file others could read or that another user owns is not trusted as ours.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) ||
        st.st_size <= 0 || st.st_size > (1 << 20)) {
        ::close(fd);
        return false;
    }
    std::string buf(size_t(st.st_size), '\0');
    size_t done = 0;
    while (done < buf.size()) {
        const ssize_t n = ::read(fd, buf.data() + done, buf.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    if (done != buf.size()) {
        wipeText(buf);
        return false;
    }
    out.swap(buf);
    wipeText(buf);
    return true;
}

}  // namespace

bool storeSession(const std::filesystem::path& path, const std::string& plain) {
    if (keyringReachable()) {
        GError* err = nullptr;
        // The secret is text to libsecret; the name and token are printable bytes plus one line feed.
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Quillbrand session",
                                                       plain.c_str(), nullptr, &err, "path", path.c_str(), nullptr);
        if (err) g_error_free(err);
        if (ok) {
            ::unlink(path.c_str());
            return true;
        }
    }
    return writeOwnerOnly(path, plain);
}

bool loadSession(const std::filesystem::path& path, std::string& out) {
    if (keyringReachable()) {
        GError* err = nullptr;
        gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "path", path.c_str(), nullptr);
        if (err) g_error_free(err);
        if (pw) {
            const size_t n = std::strlen(pw);
            const bool any = n > 0;
            if (any) out.assign(pw, n);
            secret_password_free(pw);  // wipes before freeing
            if (any) return true;
        }
    }
    return readOwnerOnly(path, out);
}

void deleteSession(const std::filesystem::path& path) {
    if (keyringReachable()) {
        GError* err = nullptr;
        secret_password_clear_sync(schema(), nullptr, &err, "path", path.c_str(), nullptr);
        if (err) g_error_free(err);
    }
    ::unlink(path.c_str());
}
