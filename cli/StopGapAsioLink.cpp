// Stop-gap until cli/link lands: a plain TCP link and timers over Asio.
#include <boost/asio.hpp>

#include <map>

#include "link/AsioMQTTClient.h"

namespace {
using boost::asio::ip::tcp;

class TTcpLink : public TMQTTLink {
public:
  explicit TTcpLink(boost::asio::io_context &c) : FCtx(c), FResolver(c), FSocket(c), FFlush(c) {}
  void Connect(const TLinkTarget &t) override {
    Reset();
    const uint64_t gen = ++FGen;
    FConnecting = true;
    FResolver.async_resolve(t.Host, std::to_string(t.Port), [this, gen](auto ec, tcp::resolver::results_type r) {
      if (gen != FGen) return;
      if (ec) return Down(TLinkError::HostNotFound, ec.message());
      boost::asio::async_connect(FSocket, r, [this, gen](auto ec2, const tcp::endpoint &) {
        if (gen != FGen) return;
        if (ec2)
          return Down(ec2 == boost::asio::error::connection_refused ? TLinkError::Refused : TLinkError::Network,
                      ec2.message());
        FSocket.set_option(tcp::no_delay(true));
        FConnecting = false;
        FUp = true;
        Read(gen);
        if (OnUp) OnUp();
      });
    });
  }
  void Write(std::string_view b) override {
    if (!FUp) return;
    FQueue.append(b);
    if (!FWritingNow) StartWrite(FGen);
  }
  void Close() override {
    if (!FUp && !FConnecting) return;
    FUp = false;
    FConnecting = false;
    const uint64_t gen = FGen;
    if (BytesToWrite() == 0) {
      Reset();
      boost::asio::post(FCtx, [this] {
        if (OnDown) OnDown(TLinkError::None, "closed");
      });
      return;
    }
    FClosing = true;
    FFlush.expires_after(std::chrono::seconds(2));
    FFlush.async_wait([this, gen](auto ec) {
      if (ec || gen != FGen) return;
      FCut += BytesToWrite();
      Reset();
      if (OnDown) OnDown(TLinkError::None, "closed");
    });
  }
  bool Up() const override { return FUp; }
  std::size_t BytesToWrite() const override { return FQueue.size() + FWriting.size(); }
  std::uint64_t BytesCut() const override { return FCut; }
  std::string LocalPort() const override {
    boost::system::error_code ec;
    auto e = FSocket.local_endpoint(ec);
    return ec ? std::string() : std::to_string(e.port());
  }

private:
  void Reset() {
    ++FGen;
    boost::system::error_code ignored;
    FResolver.cancel();
    FSocket.close(ignored);
    FFlush.cancel();
    FQueue.clear();
    FWriting.clear();
    FWritingNow = false;
    FClosing = false;
  }
  void Down(TLinkError e, const std::string &text) {
    const bool was = FUp || FConnecting || FClosing;
    const bool closing = FClosing;
    FUp = FConnecting = false;
    if (closing) FCut += BytesToWrite();
    Reset();
    if (was && OnDown) OnDown(closing ? TLinkError::None : e, text);
  }
  void Read(uint64_t gen) {
    FSocket.async_read_some(boost::asio::buffer(FBuf), [this, gen](auto ec, std::size_t n) {
      if (gen != FGen) return;
      if (ec) return Down(ec == boost::asio::error::eof ? TLinkError::ClosedByPeer : TLinkError::Network, ec.message());
      if (FUp && OnReceived) OnReceived(std::string_view(FBuf.data(), n));
      if (gen == FGen) Read(gen);
    });
  }
  void StartWrite(uint64_t gen) {
    FWriting.swap(FQueue);
    FWritingNow = true;
    boost::asio::async_write(FSocket, boost::asio::buffer(FWriting), [this, gen](auto ec, std::size_t) {
      if (gen != FGen) return;
      FWriting.clear();
      FWritingNow = false;
      if (ec) return Down(TLinkError::Network, ec.message());
      if (!FQueue.empty()) StartWrite(gen);
      if (FClosing && BytesToWrite() == 0) {
        Reset();
        if (OnDown) OnDown(TLinkError::None, "closed");
        return;
      }
      if (OnBytesWritten) OnBytesWritten();
    });
  }
  boost::asio::io_context &FCtx;
  tcp::resolver FResolver;
  tcp::socket FSocket;
  boost::asio::steady_timer FFlush;
  std::string FQueue, FWriting;
  bool FWritingNow = false, FUp = false, FConnecting = false, FClosing = false;
  uint64_t FGen = 0, FCut = 0;
  std::array<char, 65536> FBuf;
};

class TTimers : public TMQTTTimerHost {
public:
  explicit TTimers(boost::asio::io_context &c) : FCtx(c) {}
  void StartTimer(uint32_t id, uint32_t ms) override {
    auto &t = FTimers.try_emplace(id, FCtx).first->second;
    t.expires_after(std::chrono::milliseconds(ms));
    const uint64_t gen = ++FGen[id];
    t.async_wait([this, id, gen](auto ec) {
      if (ec || FGen[id] != gen) return;
      if (OnTimer) OnTimer(this, id);
    });
  }
  void StopTimer(uint32_t id) override {
    ++FGen[id];
    auto it = FTimers.find(id);
    if (it != FTimers.end()) it->second.cancel();
  }

private:
  boost::asio::io_context &FCtx;
  std::map<uint32_t, boost::asio::steady_timer> FTimers;
  std::map<uint32_t, uint64_t> FGen;
};
}  // namespace

std::unique_ptr<TMQTTLink> NewAsioLink(boost::asio::io_context &c) { return std::make_unique<TTcpLink>(c); }
std::unique_ptr<TMQTTTimerHost> NewAsioTimerHost(boost::asio::io_context &c) { return std::make_unique<TTimers>(c); }
std::unique_ptr<TMQTTClient> NewAsioMQTTClient(boost::asio::io_context &c, const TLinkTarget &o) {
  auto client = std::make_unique<TMQTTClient>(NewAsioLink(c), NewAsioTimerHost(c));
  client->SetLinkOptions(o);
  return client;
}
