/*
 * Sends HTTPS requests to loopback servers and checks which certificates the web client accepts.
 * The fixture makes its certificates in a temporary directory, and each test picks the certificate
 * a server presents. The client refuses the server until the test CA is given to it, either
 * through the options of Reopen or through SetCaFile, so that step has to come before the request
 * that should succeed.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/engine/Log.h"

#include "support/LoopbackServer.h"
#include "support/WebTestFixture.h"

namespace {

using testing_support::LoopbackServer;
using web::Outcome;

class WebTls : public testing_support::WebFixture {
 protected:
  // An HTTPS server on loopback presenting `cert`.
  static std::unique_ptr<LoopbackServer> Serve(const std::filesystem::path& cert, const std::filesystem::path& key) {
    auto server = std::make_unique<LoopbackServer>(
        std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
    server->server().Get("/secure", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("over tls", "text/plain");
    });
    return server;
  }
  // Declared before certs, because members are built in order and certs needs dir.path; they are
  // destroyed in reverse, so the directory goes last.
  testing_support::TempDir dir;
  testing_support::TestCertificates certs{dir.path};
};

TEST_F(WebTls, untrusted_certificate_is_a_connection_error) {
  auto server = Serve(certs.serverCert, certs.serverKey);
  auto transfer = Fetch({.url = server->Url("/secure", "https")});
  EXPECT_EQ(transfer->GetOutcome(), Outcome::ConnectionError);
  EXPECT_TRUE(transfer->Body().empty());
}

TEST_F(WebTls, certificate_of_the_configured_ca_is_trusted_for_its_host_only) {
  Reopen({.caFile = certs.caFile});
  auto server = Serve(certs.serverCert, certs.serverKey);
  auto trusted = Fetch({.url = server->Url("/secure", "https")});
  EXPECT_EQ(trusted->GetOutcome(), Outcome::Success) << trusted->Error();
  EXPECT_EQ(trusted->Body(), "over tls");

  auto other = Serve(certs.otherCert, certs.otherKey);  // right CA, wrong host name
  auto mismatched = Fetch({.url = other->Url("/secure", "https")});
  EXPECT_EQ(mismatched->GetOutcome(), Outcome::ConnectionError);
}

TEST_F(WebTls, ca_file_without_certificates_is_refused_and_trust_stays_the_systems) {
  std::ofstream(dir.path / "empty.pem") << "no certificate here\n";
  engine::ScopedLogCapture log;
  EXPECT_FALSE(web->SetCaFile(dir.path / "empty.pem"));
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "CA file"), 1u);
  // A refused file must not block a later good one: the same client takes the real CA here and
  // then reaches the server.
  EXPECT_TRUE(web->SetCaFile(certs.caFile));
  auto server = Serve(certs.serverCert, certs.serverKey);
  EXPECT_EQ(Fetch({.url = server->Url("/secure", "https")})->GetOutcome(), Outcome::Success);
}

}  // namespace
