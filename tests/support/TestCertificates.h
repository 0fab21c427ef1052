// Certificates made in the test: a test authority and server certificates it
// signs (for another host name, or expired), and one from an authority
// nobody trusts. Each server certificate comes as a TLS context for the
// loopback server.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

namespace test_certificates {

struct Issued {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
};

inline void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// Valid from daysFrom to daysTo around now; signed by the issuer, or by itself
// when issuer is null (then it is an authority).
inline Issued Issue(const char* commonName, const Issued* issuer, long daysFrom, long daysTo,
                    long serial) {
  Issued made;
  made.key = EVP_EC_gen("P-256");
  made.certificate = X509_new();
  X509_set_version(made.certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(made.certificate), serial);
  X509_gmtime_adj(X509_getm_notBefore(made.certificate), daysFrom * 86400);
  X509_gmtime_adj(X509_getm_notAfter(made.certificate), daysTo * 86400);
  X509_set_pubkey(made.certificate, made.key);
  X509_NAME* name = X509_get_subject_name(made.certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer->certificate : made.certificate;
  X509_set_issuer_name(made.certificate, X509_get_subject_name(signer));
  if (issuer == nullptr) {
    AddExtension(made.certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(made.certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(made.certificate, signer, NID_basic_constraints, "CA:FALSE");
    const std::string alternative = std::string("DNS:") + commonName;
    AddExtension(made.certificate, signer, NID_subject_alt_name, alternative.c_str());
  }
  X509_sign(made.certificate, issuer != nullptr ? issuer->key : made.key, EVP_sha256());
  return made;
}

inline void Free(Issued& issued) {
  X509_free(issued.certificate);
  EVP_PKEY_free(issued.key);
  issued = {};
}

inline bool WritePem(const Issued& issued, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = PEM_write_X509(file, issued.certificate) == 1;
  std::fclose(file);
  return written;
}

inline SSL_CTX* ServerContext(const Issued& issued) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(context, issued.certificate);
  SSL_CTX_use_PrivateKey(context, issued.key);
  return context;
}

}  // namespace test_certificates
