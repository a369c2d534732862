#include "AsioLink.h"

#include "AsioLinkSession.h"

TAsioLink::TAsioLink(boost::asio::io_context &aContext) : FContext(aContext) {}

TAsioLink::~TAsioLink() {
  if (FSession) FSession->Detach();
}

void TAsioLink::Connect(const TLinkTarget &aTarget) {
  // A session still open is folded into the new one, which owes the only report.
  if (FSession) FSession->Detach();
  FSession.reset();
  try {
    FSession = TAsioLinkSession::New(*this, aTarget);
    FSession->Start();
  } catch (...) {
    // Start notes its own failures; only memory can run out here.
  }
}

void TAsioLink::Write(std::string_view aBytes) {
  if (FSession && FSession->Up()) FSession->Write(aBytes);
}

void TAsioLink::Close() {
  if (FSession) FSession->Close();
}

bool TAsioLink::Up() const { return FSession && FSession->Up(); }

std::size_t TAsioLink::BytesToWrite() const { return FSession ? FSession->BytesToWrite() : 0; }

std::uint64_t TAsioLink::BytesCut() const { return FBytesCut; }

std::string TAsioLink::LocalPort() const { return FSession ? FSession->LocalPort() : std::string("0"); }
