// Password hashing, hashing and random bytes from the system's provider
// (crypto_win32.cpp: CNG; crypto_posix.cpp: OpenSSL).
#pragma once

#include <cstddef>
#include <cstdint>

// PBKDF2-HMAC-SHA256 of `pw` with `salt`, `iterations` rounds, `outLen` bytes. False on failure.
bool pbkdf2Sha256(const uint8_t* pw, size_t pwLen, const uint8_t* salt, size_t saltLen,
                  uint32_t iterations, uint8_t* out, size_t outLen);
// SHA-256 of `n` bytes into `out` (32 bytes). False on failure.
bool sha256(const uint8_t* data, size_t n, uint8_t out[32]);
// Fills `out` with `n` bytes from the system's preferred random generator. False on failure.
bool randomBytes(uint8_t* out, size_t n);
// Overwrites `n` bytes with zeros in a way the compiler cannot drop.
void secureZero(void* p, size_t n);
