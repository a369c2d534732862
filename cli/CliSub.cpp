#include "CliSub.h"

#include <chrono>

namespace {
// Output is handed on once the current batch of messages has been handled,
// or earlier when this much has gathered.
constexpr size_t FlushAt = 1 << 16;
}  // namespace

TCliSub::TCliSub(const TCliOptions &anOptions, TCliOutput &anOutput)
    : TCliSession(anOptions), FOutput(anOutput), FWait(Context(), [this] { Finish(ceTimedOut); }) {
  for (const std::string &filter : FOptions.Topics) FFilters.Add(filter, FOptions.Qos);
  for (const std::string &filter : FOptions.Unsubscribe) FRemoved.Add(filter, 0);
  if (FOptions.WaitSeconds > 0) {
    FWait.SetInterval(std::chrono::seconds(FOptions.WaitSeconds));
    // A bound on the whole run, connecting included.
    FWait.Start();
  }
}

void TCliSub::Subscription(const pelko::mqtt::TSubscriptionOutcome &anOutcome) {
  ++FAnswered;
  if (anOutcome.Granted)
    ++FGranted;
  else
    Say("the broker refused the subscription to \"" + anOutcome.Filter + "\"" + ReasonText(anOutcome.Reason));
  if (FAnswered == FOptions.Topics.size() && FGranted == 0) {
    Say("every subscription was refused");
    Finish(ceFailure);
  }
}

void TCliSub::Unsubscription(const pelko::mqtt::TUnsubscriptionOutcome &anOutcome) {
  if (!anOutcome.Removed)
    Say("the broker did not unsubscribe \"" + anOutcome.Filter + "\"" + ReasonText(anOutcome.Reason));
}

void TCliSub::Online(const pelko::mqtt::TProperties &) {
  FAnswered = FGranted = 0;
  TMQTTSendResult removed;
  TMQTTSendResult added;
  if (!Version5()) {
    if (FRemoved.Count() > 0) removed = FClient->Unsubscribe(&FRemoved);
    added = FClient->Subscribe(&FFilters);
  } else {
    if (!FOptions.Unsubscribe.empty())
      removed = FClient->Unsubscribe(FOptions.Unsubscribe, FOptions.UnsubscribeProperties);
    std::vector<pelko::mqtt::TSubscription> filters;
    for (const std::string &filter : FOptions.Topics) {
      pelko::mqtt::TSubscription s;
      s.Filter = filter;
      s.Qos = static_cast<pelko::mqtt::TQos>(FOptions.Qos);
      s.NoLocal = FOptions.NoLocal;
      s.RetainAsPublished = FOptions.RetainAsPublished;
      s.RetainHandling = static_cast<pelko::mqtt::TRetainHandling>(FOptions.RetainHandling);
      filters.push_back(std::move(s));
    }
    added = FClient->Subscribe(filters, FOptions.SubscribeProperties);
  }
  // Offline: the connection went again, and the next one subscribes anew.
  for (const auto &[result, what] : {std::pair{removed, "UNSUBSCRIBE"}, std::pair{added, "SUBSCRIBE"}})
    if (!result.Ok() && result.Status != TMQTTSendStatus::Offline) {
      Say(std::string("the ") + what + " was not sent: " + std::string(pelko::mqtt::StatusText(result.Status)));
      Finish(ceFailure);
      return;
    }
}

void TCliSub::Message(const pelko::mqtt::TDeliver &aMessage, const pelko::mqtt::TProperties &aProperties) {
  const std::string &topic = aMessage.Topic;
  if (FOptions.Count > 0 && FReceived >= FOptions.Count) return;
  if (!FOptions.Format.Given()) {
    FOutput.AppendMessage(topic, aMessage.Payload, FOptions.Verbose, FOptions.NoEol);
  } else {
    FLine.clear();
    const TCliMessage message{
        topic,           aMessage.Payload, static_cast<uint8_t>(static_cast<uint8_t>(aMessage.Qos) & 3),
        aMessage.Retain, aMessage.ID,      std::chrono::system_clock::now(),
        &aProperties};
    if (!FOptions.Format.Append(FLine, message)) Say("the payload on topic \"" + topic + "\" is not JSON (%J)");
    if (!FOptions.NoEol) FLine.push_back('\n');
    FOutput.Append(FLine);
  }
  ++FReceived;
  if (FOptions.Count > 0 && FReceived == FOptions.Count) {
    Flush();
    Finish(ceSuccess);
  } else if (FOutput.Pending() >= FlushAt) {
    Flush();
  } else if (!FFlushQueued) {
    FFlushQueued = true;
    Post([this] { Flush(); });
  }
}

void TCliSub::Flush() {
  FFlushQueued = false;
  if (FOutput.Flush() || Finishing()) return;
  // Whoever reads the output has had enough: end quietly, as after -C.
  if (FOutput.ReaderGone()) {
    Finish(ceSuccess);
    return;
  }
  Say("cannot write the output: " + FOutput.Error());
  Finish(ceUsage);
}

void TCliSub::Interrupted(int) { Finish(ceSuccess); }
