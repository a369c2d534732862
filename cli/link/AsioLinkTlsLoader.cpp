// The TLS kinds of session from the module that holds them (and OpenSSL),
// loaded at the first TLS attempt: a run over TCP never loads OpenSSL.

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "AsioLink.h"
#include "AsioLinkSession.h"

namespace {

using TNewTlsSession = TAsioLinkSession *(*)(TAsioLink &, const TLinkTarget &);

// Where the module is: beside the installed tool, or (test and benchmark
// builds only) where the build made it.
std::vector<std::string> ModulePaths() {
  std::vector<std::string> paths;
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    // Without the "bin/..": an error then names the file plainly.
    const std::filesystem::path exe(std::string(self, static_cast<size_t>(n)));
    paths.push_back((exe.parent_path() / PELKO_TLS_MODULE_RELATIVE).lexically_normal().string());
  }
#ifdef PELKO_TLS_MODULE_BUILT
  paths.push_back(PELKO_TLS_MODULE_BUILT);
#endif
  return paths;
}

TNewTlsSession Factory(std::string &anError) {
  static TNewTlsSession factory = nullptr;
  static std::string error;
  static bool tried = false;
  if (!tried) {
    tried = true;
    for (const std::string &path : ModulePaths()) {
      // Kept loaded for the rest of the run: its sessions live on in waits.
      void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) {
        if (error.empty()) error = ::dlerror();
        continue;
      }
      factory = reinterpret_cast<TNewTlsSession>(::dlsym(module, "PelkoNewTlsSession"));
      if (factory) break;
      error = path + " has no TLS sessions";
    }
  }
  anError = error;
  return factory;
}

// A session that only reports why TLS cannot be had.
class TNoTlsSession final : public TAsioLinkSession {
public:
  TNoTlsSession(TAsioLink &aLink, const TLinkTarget &aTarget, std::string aWhy)
      : TAsioLinkSession(aLink, aTarget), FWhy(std::move(aWhy)) {}

private:
  boost::asio::ip::tcp::socket &Tcp() override { return FSocket; }
  bool MakeStream() override {
    NoteError(TLinkError::Tls, "TLS is not available: " + FWhy);
    return false;
  }
  void Handshake() override {}
  void ReadSome() override {}
  void WriteSending() override {}
  void Shutdown() override {}

  std::string FWhy;
  boost::asio::ip::tcp::socket FSocket{FContext};
};

}  // namespace

std::shared_ptr<TAsioLinkSession> TAsioLinkSession::NewTls(TAsioLink &aLink, const TLinkTarget &aTarget) {
  std::string error;
  if (const TNewTlsSession factory = Factory(error)) return std::shared_ptr<TAsioLinkSession>(factory(aLink, aTarget));
  return std::make_shared<TNoTlsSession>(aLink, aTarget, error);
}
