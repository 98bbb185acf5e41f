/*
 * Builds a self-signed certificate and its key in memory and hands both back as PEM text.
 * makeSelfSigned fills an X509 object step by step, signs it, then writes it and the key to memory
 * BIOs. The OpenSSL objects that live through the whole call sit in smart pointers, so an early
 * return frees them. A failed step is named in `err` when the caller passed one.
 */
#include "server/tlscert.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

template <class T, void (*F)(T*)>
struct Free {
    void operator()(T* p) const { F(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Free<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Free<BIO, BIO_free_all>>;

// The certificate is passed as both issuer and subject, as it signs itself. X509_add_ext stores a
// copy, so the extension is freed here whether or not it was added.
bool addExt(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// The pointer leads into the BIO's own buffer, so the text is copied out while the BIO still
// lives.
bool pem(BIO* b, std::string& out) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    if (n <= 0 || !data) return false;
    out.assign(data, size_t(n));
    return true;
}

}  // namespace

bool makeSelfSigned(std::string& certPem, std::string& keyPem, std::string* err) {
    auto failed = [&](const char* what) {
        if (err) *err = std::string("self-signed certificate: ") + what;
        return false;
    };
    Key key(EVP_EC_gen("P-256"));
    if (!key) return failed("no key");
    Cert cert(X509_new());
    if (!cert) return failed("no certificate");
    // The field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return failed("no random serial");
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    if (!bn || !BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()))) {
        BN_free(bn);
        return failed("serial");
    }
    BN_free(bn);
    // Starting an hour back tolerates a client whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // Its own trust anchor, valid only for the loopback names.
    if (!addExt(cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
        !addExt(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign") ||
        !addExt(cert.get(), NID_ext_key_usage, "serverAuth") ||
        !addExt(cert.get(), NID_subject_key_identifier, "hash") ||
        !addExt(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"))
        return failed("extensions");
    // The signature covers all fields, so any change must come before it.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return failed("signing");
    Bio cb(BIO_new(BIO_s_mem())), kb(BIO_new(BIO_s_mem()));
    if (!cb || !kb || PEM_write_bio_X509(cb.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(kb.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        !pem(cb.get(), certPem) || !pem(kb.get(), keyPem))
        return failed("encoding");
    return true;
}
