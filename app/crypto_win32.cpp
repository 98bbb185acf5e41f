// Password hashing and random bytes through CNG (BCryptDeriveKeyPBKDF2 with HMAC-SHA256,
// BCryptGenRandom with the system's preferred generator).
#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "app/crypto.h"

bool pbkdf2Sha256(const uint8_t* pw, size_t pwLen, const uint8_t* salt, size_t saltLen,
                  uint32_t iterations, uint8_t* out, size_t outLen) {
    // CNG takes 32-bit lengths while size_t is 64 bits wide on 64-bit Windows, so longer input is
    // refused instead of being cut by the casts.
    if (pwLen > ULONG_MAX || saltLen > ULONG_MAX || outLen > ULONG_MAX || iterations == 0) return false;
    BCRYPT_ALG_HANDLE alg = nullptr;
    // PBKDF2 uses the hash as an HMAC, so the provider must be opened with the HMAC flag. A
    // negative NTSTATUS means failure.
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0)
        return false;
    static UCHAR empty = 0;
    NTSTATUS st = BCryptDeriveKeyPBKDF2(alg, pwLen ? const_cast<PUCHAR>(pw) : &empty, ULONG(pwLen),
                                        const_cast<PUCHAR>(salt), ULONG(saltLen), iterations, out, ULONG(outLen), 0);
    // The status is kept in st, so the handle is closed on success and failure alike.
    BCryptCloseAlgorithmProvider(alg, 0);
    return st >= 0;
}

bool sha256(const uint8_t* data, size_t n, uint8_t out[32]) {
    if (n > ULONG_MAX) return false;
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return false;
    BCRYPT_HASH_HANDLE h = nullptr;
    static UCHAR empty = 0;
    // The chain stops at the first failing call, and h stays null if no hash was created.
    bool ok = BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0) >= 0 &&
              BCryptHashData(h, n ? const_cast<PUCHAR>(data) : &empty, ULONG(n), 0) >= 0 &&
              BCryptFinishHash(h, out, 32, 0) >= 0;
    // The hash object goes before the provider it was created from.
    if (h) BCryptDestroyHash(h);
    BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

bool randomBytes(uint8_t* out, size_t n) {
    return n <= ULONG_MAX && BCryptGenRandom(nullptr, out, ULONG(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

void secureZero(void* p, size_t n) { SecureZeroMemory(p, n); }
