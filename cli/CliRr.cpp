/*
 * Carries out one request and response over MQTT. The constructor fixes the request's properties
 * and starts the time limit, and Prepare loads the payload. Once online, the run subscribes to the
 * response topic, publishes the request only when that subscription is granted, and then waits in
 * Message for a matching answer. The correlation data in FRequestProperties ties the two ends
 * together: it goes out with the request and is compared with each arriving message. Each way out
 * goes through Finish, whose first status stands.
 */
#include "CliRr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "CliInput.h"

namespace {

// 16 random bytes as hex text: readable in %D and in a JSON line.
std::string FreshCorrelation() {
  std::random_device random;
  static const char Digits[] = "0123456789abcdef";
  std::string text;
  // Each 32-bit draw gives eight digits, lowest four bits first: 0x12345678 becomes "87654321".
  // Four draws make 32 characters.
  for (int i = 0; i < 4; ++i) {
    const uint32_t v = random();
    for (int k = 0; k < 8; ++k) text.push_back(Digits[(v >> (4 * k)) & 15]);
  }
  return text;
}

// The whole of aFd into aText, at most aMost bytes; false with the reason in anError.
bool ReadAll(int aFd, size_t aMost, std::string &aText, std::string &anError) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(aFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      anError = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    aText.append(buffer, static_cast<size_t>(n));
    // Checked after each piece, so an endless input stops soon after the limit; exactly aMost
    // bytes still pass.
    if (aText.size() > aMost) {
      anError = "too large for one message (at most " + std::to_string(aMost) + " bytes)";
      return false;
    }
  }
}

}  // namespace

TCliRr::TCliRr(const TCliOptions &anOptions, TCliOutput &anOutput) : TCliSession(anOptions), FOutput(anOutput) {
  FRequestProperties = FOptions.PublishProperties;
  FRequestProperties.ResponseTopic = FOptions.ResponseTopic;
  // Has to be set before Prepare, which counts the size of these properties against the payload
  // limit.
  if (!FRequestProperties.CorrelationData) FRequestProperties.CorrelationData = FreshCorrelation();

  // Zero means no limit. The wait starts at construction, so connecting and subscribing use it up
  // too.
  if (FOptions.WaitSeconds > 0)
    After(std::chrono::seconds(FOptions.WaitSeconds), [this] {
      // The timer is not cancelled when the run ends, so it may still fire while the connection is
      // being closed.
      if (Finishing()) return;
      Say("no response within " + std::to_string(FOptions.WaitSeconds) + " s");
      Finish(ceTimedOut);
    });
}

bool TCliRr::Prepare() {
  const size_t most = CliMaxPayload(FOptions.Topics[0].size(), FOptions.Qos, CliPropertiesSize(FRequestProperties));
  std::string error;
  switch (FOptions.Source) {
    case TCliSource::Message: FRequest = FOptions.Message; break;
    case TCliSource::File: {
      const int fd = ::open(FOptions.FileName.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "it is a folder";
      } else if (fd < 0 || !ReadAll(fd, most, FRequest, error)) {
        // ReadAll gives its own reason, so an empty one means that open failed and errno still
        // holds its cause. The close below comes later because it could change errno.
        if (error.empty()) error = std::strerror(errno);
      }
      if (fd >= 0) ::close(fd);
      if (!error.empty()) {
        Say("cannot read " + FOptions.FileName + ": " + error);
        return false;
      }
      break;
    }
    case TCliSource::Stdin:
      if (!ReadAll(STDIN_FILENO, most, FRequest, error)) {
        Say("cannot read the input: " + error);
        return false;
      }
      break;
    case TCliSource::Lines: {
      // The request is the first line.
      TCliLineInput input(STDIN_FILENO);
      // Lines already buffered are tried before reading more. The size check inside stops a first
      // line that never ends from filling memory.
      while (!input.NextLine(FRequest) && !input.Ended()) {
        if (input.PartialSize() > most) {
          Say("the first line of the input is too large for one message (at most " + std::to_string(most) + " bytes)");
          return false;
        }
        if (!input.ReadMore()) {
          Say("cannot read the input: " + input.Error());
          return false;
        }
      }
      break;
    }
    // The remaining sources leave FRequest empty, which makes a request with an empty payload.
    default: break;
  }
  // Needed for a message from the command line and for a complete first line; the file and stdin
  // branches have already kept to the limit.
  if (FRequest.size() > most) {
    Say("the request is too large for one message (" + std::to_string(FRequest.size()) + " bytes, at most " +
        std::to_string(most) + ")");
    return false;
  }
  return true;
}

void TCliRr::Subscription(const pelko::mqtt::TSubscriptionOutcome &anOutcome) {
  if (!anOutcome.Granted) {
    Say("the broker refused the subscription to \"" + anOutcome.Filter + "\"" + ReasonText(anOutcome.Reason));
    Finish(ceFailure);
    return;
  }
  // Publishing only now makes sure that a quick answer finds the subscription in place.
  SendRequest();
}

void TCliRr::Online(const pelko::mqtt::TProperties &) {
  pelko::mqtt::TSubscription s;
  s.Filter = FOptions.ResponseTopic;
  s.Qos = static_cast<pelko::mqtt::TQos>(FOptions.Qos);
  // The request itself is no answer, also when it goes to the response topic.
  s.NoLocal = true;
  const TMQTTSendResult r = FClient->Subscribe({s}, FOptions.SubscribeProperties);
  // Offline is passed over here because the Offline handler reports the loss and ends the run.
  if (!r.Ok() && r.Status != TMQTTSendStatus::Offline) {
    Say("the SUBSCRIBE was not sent: " + std::string(pelko::mqtt::StatusText(r.Status)));
    Finish(ceFailure);
  }
}

void TCliRr::SendRequest() {
  // A further subscription outcome must not send the request twice.
  if (FRequestSent) return;
  // The request is published without the retain flag, so the broker does not keep it for later
  // subscribers.
  const TMQTTSendResult r = FClient->Publish(FOptions.Topics[0], FRequest, static_cast<TMQTTQOSType>(FOptions.Qos),
                                             false, FRequestProperties);
  if (r.Status == TMQTTSendStatus::Offline) return;  // Offline ends the run
  if (!r.Ok()) {
    Say("the request was not sent: " + std::string(pelko::mqtt::StatusText(r.Status)));
    Finish(ceFailure);
    return;
  }
  FRequestSent = true;
}

void TCliRr::Offline() {
  Say("the connection was lost before the response came");
  Finish(ceFailure);
}

void TCliRr::Message(const pelko::mqtt::TDeliver &aMessage, const pelko::mqtt::TProperties &aProperties) {
  const std::string &topic = aMessage.Topic;
  // A retained message or another client's answer is not ours.
  if (!FRequestSent || (FOptions.NoRetained && aMessage.Retain) ||
      aProperties.CorrelationData != FRequestProperties.CorrelationData)
    return;
  if (!FOptions.Format.Given()) {
    FOutput.AppendMessage(topic, aMessage.Payload, FOptions.Verbose, FOptions.NoEol);
  } else {
    std::string line;
    const TCliMessage message{
        topic,           aMessage.Payload, static_cast<uint8_t>(static_cast<uint8_t>(aMessage.Qos) & 3),
        aMessage.Retain, aMessage.ID,      std::chrono::system_clock::now(),
        &aProperties};
    // A payload that is not JSON is reported but does not fail the run: the line is still written
    // and the response counts as received.
    if (!FOptions.Format.Append(line, message)) Say("the payload on topic \"" + topic + "\" is not JSON (%J)");
    if (!FOptions.NoEol) line.push_back('\n');
    FOutput.Append(line);
  }
  // A reader that closed its end still counts as success, since the response did come. After
  // Finish the session passes on no more messages, so just the first match is written.
  if (FOutput.Flush() || FOutput.ReaderGone()) {
    Finish(ceSuccess);
    return;
  }
  Say("cannot write the output: " + FOutput.Error());
  Finish(ceUsage);
}

void TCliRr::Refused(uint16_t, const TMQTTReason &aReason) {
  Say("the broker refused the request" + ReasonText(aReason));
  Finish(ceFailure);
}

void TCliRr::Interrupted(int aSignal) {
  Say("interrupted before the response came");
  // The shell's convention for a run ended by a signal: SIGINT, number 2, gives 130.
  Finish(128 + aSignal);
}
