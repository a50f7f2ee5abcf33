// With a certificate and key configured, the listeners speak HTTPS only.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "gateway_fixture.h"

namespace tarko::datacenter::testing {
namespace {

// A throwaway self-signed certificate for 127.0.0.1, written as PEM files.
void WriteSelfSignedCertificate(const std::string& certPath, const std::string& keyPath) {
  // The ASSERTs return from this helper alone; the calling test goes on after a failure here.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  ASSERT_TRUE(key && cert);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  // Valid from now for 3600 seconds, one hour.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject, signed with its own key, makes it self-signed. The name must be
  // complete before it is copied, and signing comes last because the signature covers the fields
  // set above.
  X509_set_issuer_name(cert.get(), name);
  ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
  std::unique_ptr<BIO, decltype(&BIO_free)> certFile(BIO_new_file(certPath.c_str(), "w"), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> keyFile(BIO_new_file(keyPath.c_str(), "w"), BIO_free);
  ASSERT_TRUE(certFile && keyFile);
  ASSERT_EQ(PEM_write_bio_X509(certFile.get(), cert.get()), 1);
  // No cipher and no passphrase, so the key is written unencrypted and can be loaded without a
  // prompt. The files are closed when the BIOs go out of scope, before the server reads them.
  ASSERT_EQ(
      PEM_write_bio_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
}

// Sends the same valid call over both transports, so only the transport can explain the different
// outcomes.
TEST(GatewayTlsIntegration, HttpsIsServedAndPlainHttpIsNot) {
  TARKO_REQUIRE_DC_SERVER();
  GatewayEnvironment& env = GatewayEnvironment::Get();
  GatewaySettings s = env.settings();
  s.tlsCertFile = ::testing::TempDir() + "tarko_gateway_test.crt";
  s.tlsKeyFile = ::testing::TempDir() + "tarko_gateway_test.key";
  // Must come before Start, since the settings name these two files.
  WriteSelfSignedCertificate(s.tlsCertFile, s.tlsKeyFile);

  DatabaseCredentialSource credentials(s);
  RequestAuthenticator authenticator(s.secureKey, credentials);
  GatewayService service(s);
  GatewayServer server(s, service, authenticator);
  server.Start();

  const Unit& a = env.a();
  wire::WireValue v;
  const HttpAnswer https =
      TestClient(server.cdsPort(), true)
          .Call(GetCDSDBCall(a.code, "dw_" + a.code, "select 1 as cc"), env.AuthOf(a), &v);
  EXPECT_EQ(https.status, 200) << https.body;
  EXPECT_EQ(v.kind, wire::ValueKind::String);
  const HttpAnswer plain =
      TestClient(server.cdsPort(), false)
          .Call(GetCDSDBCall(a.code, "dw_" + a.code, "select 1 as cc"), env.AuthOf(a), nullptr);
  // No exact status is expected, because a TLS listener need not give a plain HTTP client any HTTP
  // answer.
  EXPECT_NE(plain.status, 200);
  server.Stop();
}

}  // namespace
}  // namespace tarko::datacenter::testing
