// Password hashing and random bytes through OpenSSL (PKCS5_PBKDF2_HMAC with SHA-256, RAND_bytes).
#include "app/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

// The password and salt go in as raw bytes with explicit lengths, so zero bytes inside either are
// hashed like any others.
bool pbkdf2Sha256(const uint8_t* pw, size_t pwLen, const uint8_t* salt, size_t saltLen,
                  uint32_t iterations, uint8_t* out, size_t outLen) {
    // OpenSSL takes the lengths and the count as int, so larger values are refused before the
    // casts below could wrap.
    if (pwLen > INT_MAX || saltLen > INT_MAX || outLen > INT_MAX || iterations == 0 || iterations > INT_MAX)
        return false;
    static const char empty = 0;
    // pw may be null when pwLen is 0: the static byte gives a valid address and is not read.
    const char* p = pwLen ? reinterpret_cast<const char*>(pw) : &empty;
    return PKCS5_PBKDF2_HMAC(p, int(pwLen), salt, int(saltLen), int(iterations), EVP_sha256(), int(outLen),
                             out) == 1;
}

bool sha256(const uint8_t* data, size_t n, uint8_t out[32]) {
    static const uint8_t empty = 0;
    unsigned int len = 0;
    return EVP_Digest(n ? data : &empty, n, out, &len, EVP_sha256(), nullptr) == 1 && len == 32;
}

bool randomBytes(uint8_t* out, size_t n) { return n <= INT_MAX && RAND_bytes(out, int(n)) == 1; }

void secureZero(void* p, size_t n) { OPENSSL_cleanse(p, n); }
