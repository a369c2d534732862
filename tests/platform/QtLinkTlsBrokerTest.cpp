// The Qt link's TLS mode against a private mosquitto with a TLS listener and
// certificates made for the run.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "MosquittoRunner.h"
#include "QtLink.h"
#include "QtMQTTClient.h"
#include "RunUntil.h"
#include "TestCertificates.h"

namespace {

// Checks which broker certificates the link accepts, how it words each refusal, and that clients
// can exchange messages over TLS. Attempt runs a bare link and returns the counts, cause and text
// of its reports; Peer runs a whole client where it matters whether MQTT works on top. Trusting
// and WithClientCert build the TLS settings for both. Certs is created before the first test of
// TlsTest and deleted after its last, so Cert and the helpers that use it work only in between.
TestCertificates *Certs = nullptr;

std::string Cert(const std::string &aName) { return Certs->path(aName); }

// An empty file name leaves the system's store as the source of trust, which the "system store"
// case uses.
TLinkTls Trusting(const std::string &aCaFile) {
  TLinkTls tls;
  tls.Enabled = true;
  tls.CaFile = aCaFile;
  return tls;
}

// Works on its own copy of the settings, so calls can be nested. The name "client" selects
// client.crt and client.key, which have to belong together.
TLinkTls WithClientCert(TLinkTls aTls, const std::string &aName) {
  aTls.CertFile = Cert(aName + ".crt");
  aTls.KeyFile = Cert(aName + ".key");
  return aTls;
}

// Counts reports where a flag would do for one, so that a duplicate shows up as 2.
struct Outcome {
  int Connected = 0;
  int Closed = 0;
  bool ConnectedWhenUp = false;
  TLinkError Cause = TLinkError::None;
  std::string Text;
};

// One attempt of a bare link; sends nothing, waits for the close report (or
// closes itself once connected and quiet for a while).
Outcome Attempt(uint16_t aPort, const std::string &aHost, const TLinkTls &aTls) {
  Outcome o;
  TQtLink link;
  link.OnUp = [&] {
    ++o.Connected;
    // Read inside the callback to check that Up() is already true when OnUp runs.
    o.ConnectedWhenUp = link.Up();
  };
  link.OnDown = [&](TLinkError aCause, const std::string &aText) {
    ++o.Closed;
    o.Cause = aCause;
    o.Text = aText;
  };
  TLinkTarget target;
  target.Host = aHost;
  target.Port = aPort;
  target.Tls = aTls;
  link.Connect(target);
  // Waits for a close even after the link is up: in TLS 1.3 the client can finish its handshake
  // before the server's refusal of its certificate arrives.
  RunUntil([&] { return o.Closed > 0; }, 1500);
  if (o.Closed == 0) {
    // Reached when no failure was reported in 1500 ms; the close that follows was asked for, so
    // its cause is None.
    link.Close();
    RunUntil([&] { return o.Closed > 0; });
  }
  // Leaves time for a second close report before the counts are returned.
  RunUntil([] { return false; }, 100);
  return o;
}

// Host and port are left out because Peer sets them on the client.
TLinkTarget WithTls(const TLinkTls &aTls) {
  TLinkTarget options;
  options.Tls = aTls;
  return options;
}

struct Peer {
  Peer(uint16_t aPort, const TLinkTls &aTls, const std::string &aHost = "localhost")
      : Client(NewQtMQTTClient(WithTls(aTls))) {
    Client->SetHost(aHost);
    Client->SetPort(aPort);
    Client->SetClean(true);
    Client->OnOnline = [this](TMQTTClient *) { ++Onlines; };
    Client->OnMsg = [this](TMQTTClient *, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType, bool) {
      // Topic and payload are joined into one string, such as "to/a=from b", so a test can compare
      // the whole list at once.
      Msgs.push_back(aTopic + "=" + aMessage);
    };
  }
  // Returns false if the client is not online before RunUntil gives up; a refused certificate
  // shows up that way.
  bool GoOnline() {
    Client->Activate(true);
    return RunUntil([this] { return Onlines > 0; });
  }
  std::unique_ptr<TMQTTClient> Client;
  std::vector<std::string> Msgs;
  int Onlines = 0;
};

class TlsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Certs = new TestCertificates;
    ASSERT_TRUE(Certs->ok()) << Certs->error();
  }
  static void TearDownTestSuite() {
    delete Certs;
    Certs = nullptr;
  }
};

}  // namespace

TEST_F(TlsTest, GoodChainCarriesMessagesBothWays) {
  MosquittoRunner broker(TlsBrokerOptions(*Certs, "server"));
  ASSERT_TRUE(broker.start()) << broker.error();
  Peer a(broker.port(), Trusting(Cert("ca.crt")));
  // Connects by address while the other peer uses the name, so the certificate has to be valid for
  // both localhost and 127.0.0.1.
  Peer b(broker.port(), Trusting(Cert("ca.crt")), "127.0.0.1");
  ASSERT_TRUE(a.GoOnline());
  ASSERT_TRUE(b.GoOnline());
  a.Client->Subscribe("to/a", TMQTTQOSType::ExactlyOnce);
  b.Client->Subscribe("to/b", TMQTTQOSType::ExactlyOnce);
  // Each peer publishes to the other's topic over its own connection, so both subscriptions have
  // to be in place first or a message could be lost.
  RunUntil([] { return false; }, 300);  // SUBACKs
  a.Client->Publish("to/b", "from a", TMQTTQOSType::ExactlyOnce, false);
  b.Client->Publish("to/a", "from b", TMQTTQOSType::AtLeastOnce, false);
  EXPECT_TRUE(RunUntil([&] { return !a.Msgs.empty() && !b.Msgs.empty(); }));
  // Comparing the whole list also shows that neither peer got a message twice or one meant for the
  // other.
  EXPECT_EQ(a.Msgs, std::vector<std::string>{"to/a=from b"});
  EXPECT_EQ(b.Msgs, std::vector<std::string>{"to/b=from a"});
}

// What each failed check reports; the session is never connected.
TEST_F(TlsTest, FailedChecksNameTheCertificateAndTheCheck) {
  MosquittoRunner good(TlsBrokerOptions(*Certs, "server"));
  MosquittoRunner elsewhere(TlsBrokerOptions(*Certs, "elsewhere"));
  MosquittoRunner expired(TlsBrokerOptions(*Certs, "expired"));
  ASSERT_TRUE(good.start()) << good.error();
  ASSERT_TRUE(elsewhere.start()) << elsewhere.error();
  ASSERT_TRUE(expired.start()) << expired.error();
  // Insecure together with the wrong CA: the attempt still has to fail, because the flag does not
  // lift the check of the chain.
  TLinkTls insecureOtherCa = Trusting(Cert("otherca.crt"));
  insecureOtherCa.Insecure = true;
  struct Case {
    const char *name;
    uint16_t port;
    const char *host;
    TLinkTls tls;
    std::string text;
  };
  // Three cases share this text: trusting another CA, trusting only the system's store, and the
  // insecure variant all leave the issuer unknown.
  const std::string unknownCa = "certificate \"localhost\" (issued by \"Pelko Test CA\"): not signed by a trusted CA";
  const Case cases[] = {
      {"unknown CA", good.port(), "localhost", Trusting(Cert("otherca.crt")), unknownCa},
      {"system store", good.port(), "localhost", Trusting(""), unknownCa},
      {"insecure keeps the chain check", good.port(), "localhost", insecureOtherCa, unknownCa},
      {"wrong host name", elsewhere.port(), "127.0.0.1", Trusting(Cert("ca.crt")),
       "certificate \"broker.example\" (issued by \"Pelko Test CA\"): not issued for the host name \"127.0.0.1\""},
      {"expired", expired.port(), "localhost", Trusting(Cert("ca.crt")),
       "certificate \"localhost\" (issued by \"Pelko Test CA\"): expired"},
      {"unreadable CA file", good.port(), "localhost", Trusting(Cert("missing.crt")),
       "cannot read the CA file " + Cert("missing.crt") + " (No such file or directory)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case makes a fresh link, so a failure leaves nothing behind for the next one.
    const Outcome o = Attempt(c.port, c.host, c.tls);
    EXPECT_EQ(o.Connected, 0);
    EXPECT_EQ(o.Closed, 1);
    EXPECT_EQ(o.Cause, TLinkError::Tls);
    EXPECT_EQ(o.Text, c.text);
  }
}

TEST_F(TlsTest, CaFolderIsTrusted) {
  MosquittoRunner broker(TlsBrokerOptions(*Certs, "server"));
  ASSERT_TRUE(broker.start()) << broker.error();
  TLinkTls tls;
  tls.Enabled = true;
  // CaFile stays empty, so the trust can come only from the folder.
  tls.CaPath = Certs->dir();
  const Outcome o = Attempt(broker.port(), "localhost", tls);
  EXPECT_EQ(o.Connected, 1);
  EXPECT_TRUE(o.ConnectedWhenUp);
  EXPECT_EQ(o.Cause, TLinkError::None);  // closed by the test
}

TEST_F(TlsTest, InsecureSkipsOnlyTheHostNameCheck) {
  MosquittoRunner elsewhere(TlsBrokerOptions(*Certs, "elsewhere"));
  ASSERT_TRUE(elsewhere.start()) << elsewhere.error();
  // The case "wrong host name" above uses the same certificate, address and CA and is refused;
  // Insecure is the only difference here.
  TLinkTls tls = Trusting(Cert("ca.crt"));
  tls.Insecure = true;
  Peer peer(elsewhere.port(), tls, "127.0.0.1");
  EXPECT_TRUE(peer.GoOnline());
}

TEST_F(TlsTest, BrokerRequiringClientCertificates) {
  // The third argument makes the broker demand a certificate from its clients.
  MosquittoRunner broker(TlsBrokerOptions(*Certs, "server", true));
  ASSERT_TRUE(broker.start()) << broker.error();

  Peer withCert(broker.port(), WithClientCert(Trusting(Cert("ca.crt")), "client"));
  EXPECT_TRUE(withCert.GoOnline());

  // Connected is not checked for the two refused attempts, because the link may count as up before
  // the broker's refusal arrives.
  const Outcome none = Attempt(broker.port(), "localhost", Trusting(Cert("ca.crt")));
  EXPECT_EQ(none.Cause, TLinkError::Tls);
  EXPECT_EQ(none.Text, "the broker requires a client certificate");

  // This client does present a certificate, but one the broker does not accept, so the text
  // differs from that for a missing one.
  const Outcome stranger = Attempt(broker.port(), "localhost", WithClientCert(Trusting(Cert("ca.crt")), "otherclient"));
  EXPECT_EQ(stranger.Cause, TLinkError::Tls);
  EXPECT_EQ(stranger.Text, "the broker did not accept the client certificate");

  Peer without(broker.port(), Trusting(Cert("ca.crt")));
  without.Client->Activate(true);
  // A fixed wait, as the client is expected to stay offline and there is no event to wait for.
  RunUntil([] { return false; }, 1500);
  EXPECT_EQ(without.Onlines, 0);
}

// The broker expects MQTT and cannot answer a TLS handshake. Only the cause is checked, not the
// wording.
TEST_F(TlsTest, PlainBrokerFailsTheHandshake) {
  MosquittoRunner plain;
  ASSERT_TRUE(plain.start()) << plain.error();
  const Outcome o = Attempt(plain.port(), "localhost", Trusting(Cert("ca.crt")));
  EXPECT_EQ(o.Connected, 0);
  EXPECT_EQ(o.Closed, 1);
  EXPECT_EQ(o.Cause, TLinkError::Tls);
}

int main(int argc, char **argv) {
  // The Qt event loop behind the links and clients needs this object for as long as the tests run.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
