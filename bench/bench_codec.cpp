// Codec throughput: parsing a stream of PUBLISH packets fed in 4 KiB chunks
// (small and 64 KiB payloads) with TMQTTParser and with the packet decoder,
// next to a plain memcpy of the same bytes, and encoding PUBLISH packets into
// a no-op OnSend and from a value into a reused buffer. The rows ending in 5
// do the same at MQTT 5, without properties and with the properties a
// request carries (content type, response topic, correlation data, a user
// property).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "MQTTPacketDecoder.h"
#include "MQTTPacketEncoder.h"
#include "uMQTT.h"

namespace {

// Chunks don't line up with packets: a small one takes 75 bytes (2 header, 9 topic, 64 payload),
// so 54 fit and the next is split, while a 64 KiB one spans at least 17 chunks. Parser and decoder
// therefore have to carry a half-read packet from one call to the next.
constexpr size_t ChunkSize = 4096;

// Builds the input by running a TMQTTParser as encoder and collecting what it hands to OnSend. The
// packets are QoS 0, so they carry no packet identifier.
std::string PublishStream(size_t aCount, size_t aPayload) {
  std::string out;
  TMQTTParser e;
  e.OnSend = [&](TMQTTParser *, uint16_t, int32_t, TByteStream &s) { out += s.Bytes(); };
  const std::string payload(aPayload, 'p');
  for (size_t i = 0; i < aCount; ++i) e.SendPublish(0, "bench/x", payload, TMQTTQOSType::AtMostOnce);
  return out;
}

// aPackets and aBytes are amounts per iteration and get multiplied by the iteration count, so this
// belongs after the timing loop. kIsRate then divides by the elapsed time. MB here is 1e6 bytes.
void SetRates(benchmark::State &state, size_t aPackets, size_t aBytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * aBytes));
  state.counters["packets/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * aPackets), benchmark::Counter::kIsRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * aBytes) / 1e6, benchmark::Counter::kIsRate);
}

// One parser serves the whole run. The stream ends on a packet boundary, so the next iteration
// starts with no half-read packet left over.
void Parse(benchmark::State &state, size_t aCount, size_t aPayload) {
  const std::string stream = PublishStream(aCount, aPayload);
  TMQTTParser p;
  size_t received = 0;
  // Summing the payload sizes gives the loop a result to keep and the check after it something to
  // compare.
  p.OnPublish = [&](TMQTTParser *, uint16_t, const std::string &, const std::string &m) { received += m.size(); };
  for (auto _ : state) {
    for (size_t pos = 0; pos < stream.size(); pos += ChunkSize)
      p.Parse(std::string_view(stream).substr(pos, ChunkSize));
    benchmark::DoNotOptimize(received);
  }
  // Each iteration must deliver aCount * aPayload bytes, 6,400,000 for the small case. Any other
  // total marks the run as failed, so a figure for skipped work is not reported.
  if (received != state.iterations() * aCount * aPayload) state.SkipWithError("packets lost");
  SetRates(state, aCount, stream.size());
}

pelko::mqtt::TPublish Publish5(size_t aPayload, bool aProperties) {
  pelko::mqtt::TPublish p;
  p.Topic = "bench/x";
  p.Payload.assign(aPayload, 'p');
  if (aProperties) {
    p.Properties.ContentType = "application/json";
    p.Properties.ResponseTopic = "bench/reply";
    p.Properties.CorrelationData = "0123456789abcdef";
    p.Properties.UserProperties = {{"trace", "4bf92f3577b34da6"}};
  }
  return p;
}

// Relies on Encode appending to out: the packets pile up into one stream. The encoding benchmarks
// have to clear their buffer for the same reason.
std::string PublishStream5(size_t aCount, size_t aPayload, bool aProperties) {
  const pelko::mqtt::TPublish p = Publish5(aPayload, aProperties);
  std::string out;
  for (size_t i = 0; i < aCount; ++i) Encode(p, out, pelko::mqtt::TProtocol::V5);
  return out;
}

// The packet decoder with one outcome reused for every packet. With aTake the
// payload is moved out of each value, as a session delivering it would, so
// each packet gets a payload buffer of its own.
void Decode(benchmark::State &state, size_t aCount, size_t aPayload, bool aTake,
            pelko::mqtt::TProtocol aProtocol = pelko::mqtt::TProtocol::V311, bool aProperties = false) {
  using namespace pelko::mqtt;
  // aProperties matters at V5 only; the other stream comes from PublishStream, which has no
  // properties to add.
  const std::string stream =
      aProtocol == TProtocol::V5 ? PublishStream5(aCount, aPayload, aProperties) : PublishStream(aCount, aPayload);
  TPacketDecoder d(aProtocol);
  TDecoded outcome;
  size_t received = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < stream.size(); pos += ChunkSize) {
      std::string_view chunk = std::string_view(stream).substr(pos, ChunkSize);
      // Next takes the chunk by name and is called again with the same variable until it returns
      // false, since one chunk can complete many packets, or none in the middle of a large
      // payload.
      while (d.Next(chunk, outcome))
        if (auto *p = std::get_if<TPublish>(&*outcome.Packet)) {
          // The size has to be read before the move below, which leaves the payload with
          // unspecified contents.
          received += p->Payload.size();
          // The temporary string takes over the buffer and frees it at the end of the statement,
          // so its capacity is not there for the next packet to reuse.
          if (aTake) benchmark::DoNotOptimize(std::string(std::move(p->Payload)).data());
        }
    }
    benchmark::DoNotOptimize(received);
  }
  if (received != state.iterations() * aCount * aPayload) state.SkipWithError("packets lost");
  SetRates(state, aCount, stream.size());
}

// The lower bound to compare with: it copies the same stream in the same chunk size without
// looking at it. The small stream of 7,500,000 bytes makes 1831 full chunks and a last one of 224
// bytes, hence the std::min.
void Memcpy(benchmark::State &state, size_t aCount, size_t aPayload) {
  const std::string stream = PublishStream(aCount, aPayload);
  std::vector<char> dest(stream.size());
  for (auto _ : state) {
    for (size_t pos = 0; pos < stream.size(); pos += ChunkSize)
      std::memcpy(dest.data() + pos, stream.data() + pos, std::min(ChunkSize, stream.size() - pos));
    benchmark::DoNotOptimize(dest.data());
    // Together with the escaped pointer above, this makes the compiler treat the copied bytes as
    // read. Without the pair it could drop the copies.
    benchmark::ClobberMemory();
  }
  SetRates(state, aCount, stream.size());
}

void BM_ParseSmall(benchmark::State &state) { Parse(state, 100000, 64); }
void BM_DecodeSmall(benchmark::State &state) { Decode(state, 100000, 64, false); }
void BM_DecodeSmallTaken(benchmark::State &state) { Decode(state, 100000, 64, true); }
void BM_MemcpySmall(benchmark::State &state) { Memcpy(state, 100000, 64); }
void BM_ParseLarge(benchmark::State &state) { Parse(state, 256, 65536); }
void BM_DecodeLarge(benchmark::State &state) { Decode(state, 256, 65536, false); }
void BM_DecodeLargeTaken(benchmark::State &state) { Decode(state, 256, 65536, true); }
void BM_MemcpyLarge(benchmark::State &state) { Memcpy(state, 256, 65536); }

using pelko::mqtt::TProtocol;
void BM_DecodeSmall5(benchmark::State &state) { Decode(state, 100000, 64, false, TProtocol::V5); }
void BM_DecodeSmallProperties5(benchmark::State &state) { Decode(state, 100000, 64, false, TProtocol::V5, true); }
void BM_DecodeSmallPropertiesTaken5(benchmark::State &state) { Decode(state, 100000, 64, true, TProtocol::V5, true); }
// Carries the properties too, although the name doesn't say so.
void BM_DecodeLarge5(benchmark::State &state) { Decode(state, 256, 65536, false, TProtocol::V5, true); }

void BM_EncodePublish(benchmark::State &state) {
  TMQTTParser p;
  size_t sent = 0;
  p.OnSend = [&](TMQTTParser *, uint16_t, int32_t, TByteStream &s) { sent += s.Size(); };
  const std::string payload(64, 'p');
  const std::string topic = "bench/x";
  for (auto _ : state) {
    p.SendPublish(0, topic, payload, TMQTTQOSType::AtMostOnce);
    benchmark::DoNotOptimize(sent);
  }
  // sent is the total over the run, so dividing by the iterations gives back the size of one
  // packet, 75 bytes. The max keeps the divisor from being zero.
  SetRates(state, 1, sent / std::max<size_t>(state.iterations(), 1));
}

void BM_EncodePublishValue(benchmark::State &state) {
  using namespace pelko::mqtt;
  const TPublish publish{"bench/x", std::string(64, 'p'), TQos::AtMostOnce, false, false, 0};
  std::string out;
  size_t sent = 0;
  for (auto _ : state) {
    // clear() keeps the capacity in practice, so after the first iteration the encoder writes into
    // memory that is already there.
    out.clear();
    Encode(publish, out);
    sent += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  SetRates(state, 1, sent / std::max<size_t>(state.iterations(), 1));
}

// Shared by both MQTT 5 encoding rows. The value is built once outside the loop, so only Encode
// and the clearing are timed.
void EncodeValue5(benchmark::State &state, bool aProperties) {
  using namespace pelko::mqtt;
  const TPublish publish = Publish5(64, aProperties);
  std::string out;
  size_t sent = 0;
  for (auto _ : state) {
    out.clear();
    Encode(publish, out, TProtocol::V5);
    sent += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  SetRates(state, 1, sent / std::max<size_t>(state.iterations(), 1));
}

void BM_EncodePublishValue5(benchmark::State &state) { EncodeValue5(state, false); }
void BM_EncodePublishValueProperties5(benchmark::State &state) { EncodeValue5(state, true); }

}  // namespace

BENCHMARK(BM_ParseSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSmallTaken)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLargeTaken)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyLarge)->Unit(benchmark::kMillisecond);
// The encoding rows handle one packet per iteration and keep the default unit of nanoseconds; the
// stream rows handle a whole stream and are shown in milliseconds.
BENCHMARK(BM_EncodePublish);
BENCHMARK(BM_EncodePublishValue);
BENCHMARK(BM_DecodeSmall5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSmallProperties5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSmallPropertiesTaken5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLarge5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePublishValue5);
BENCHMARK(BM_EncodePublishValueProperties5);

BENCHMARK_MAIN();
