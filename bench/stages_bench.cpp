// Microbenchmarks of the AAC-LC stages on a realistic state: an instance
// primed with a few seconds of the music signal, stopped after a long-window
// frame; each benchmark repeats one stage on that frame's data.
#include <cstring>
#include <memory>

#include "analysis/filterbank.h"
#include "analysis/psy.h"
#include "analysis/tns.h"
#include "common/window_sequence.h"
#include "api/encoder.h"
#include "api/frame_writer.h"
#include "bench_support.h"
#include "coding/bitstream_writer.h"
#include "coding/noiseless.h"
#include "coding/quantizer.h"
#include "coding/rate_loop.h"

namespace aacout::bench {
namespace {

struct EncoderDeleter {
    void operator()(AacEncoder* encoder) const { aacOutAudioFree(encoder); }
};

// An LC 128 kbit/s stereo 44100 Hz instance after at least 60 frames, at a
// frame whose first channel used ONLY_LONG_SEQUENCE, detached from its stream.
std::unique_ptr<AacEncoder, EncoderDeleter> primedEncoder() {
    const AacSettings settings = settingsFor(2, 19, 0);
    const std::vector<int16_t>& pcm = cachedSignal(2, 44100, 10.0);
    AacEncoder* enc = aacOutAudioNew(nullptr, &settings, 0, 0, 44100);
    MemoryStream out;
    aacOutAudioInit(enc, &out.base);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(pcm.data());
    const size_t frameBytes = 1024 * 2 * sizeof(int16_t);
    for (size_t pos = 0, frame = 0; pos + frameBytes <= pcm.size() * sizeof(int16_t); pos += frameBytes, ++frame) {
        aacOutAudioPutBytes(enc, data + pos, static_cast<uint32_t>(frameBytes));
        if (frame >= 60 && enc->quant[0].windowSequence == ONLY_LONG_SEQUENCE) break;
    }
    enc->outputStream = nullptr;
    return std::unique_ptr<AacEncoder, EncoderDeleter>(enc);
}

void BM_MdctLong(benchmark::State& state) {
    const auto enc = primedEncoder();
    float buffer[2048];
    for (auto _ : state) {
        std::memcpy(buffer, enc->sbrCurrentBlock[0], sizeof buffer);  // any 2048 values
        std::memcpy(buffer, enc->currentBlock[0], sizeof(float) * 1024);
        std::memcpy(buffer + 1024, enc->lookaheadBlock[0], sizeof(float) * 1024);
        mdctForward(buffer, 2048, WINDOW_TABLES.transform, enc->kernels.transform);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_MdctLong);

void BM_MdctShort(benchmark::State& state) {
    const auto enc = primedEncoder();
    float buffer[256];
    for (auto _ : state) {
        std::memcpy(buffer, enc->currentBlock[0] + 448, sizeof buffer);
        mdctForward(buffer, 256, WINDOW_TABLES.transform, enc->kernels.transform);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_MdctShort);

// The filterbank of one channel and frame, long and eight-short.
void BM_Filterbank(benchmark::State& state) {
    const auto enc = primedEncoder();
    const int32_t sequence = static_cast<int32_t>(state.range(0));
    float overlap[1024];
    float spectrum[1024];
    for (auto _ : state) {
        std::memcpy(overlap, enc->overlap[0], sizeof overlap);
        filterbankAnalyze(WINDOW_SHAPE_SINE, WINDOW_SHAPE_SINE, sequence, WINDOW_TABLES, overlap, enc->currentBlock[0],
                          spectrum, enc->kernels.transform);
        benchmark::DoNotOptimize(spectrum);
    }
    state.SetLabel(sequence == EIGHT_SHORT_SEQUENCE ? "eight short" : "only long");
}
BENCHMARK(BM_Filterbank)->Arg(ONLY_LONG_SEQUENCE)->Arg(EIGHT_SHORT_SEQUENCE);

void BM_PsychoacousticModel(benchmark::State& state) {
    auto enc = primedEncoder();
    for (auto _ : state) {
        psyAnalyzeChannel(enc->psy, enc->spectrum[0], 1, 0, ONLY_LONG_SEQUENCE, 0, enc->kernels.psy);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PsychoacousticModel);

void BM_Tns(benchmark::State& state) {
    auto enc = primedEncoder();
    float spectrum[1024];
    for (auto _ : state) {
        std::memcpy(spectrum, enc->spectrum[0], sizeof spectrum);
        tnsEncodeLines(enc->tnsConfig, spectrum, enc->quant[0].bandStart, enc->codedLongBands, enc->longBandCount,
                       enc->tnsConfig.startBand, enc->tnsInfo[0], enc->kernels.tns);
        benchmark::DoNotOptimize(spectrum);
    }
}
BENCHMARK(BM_Tns);

// The whole rate loop of one channel (quantization passes priced by the
// noiseless coder) for the channel's mean budget.
void BM_RateLoop(benchmark::State& state) {
    auto enc = primedEncoder();
    const QuantChannel saved = enc->quant[0];
    QuantChannel& q = enc->quant[0];
    const int32_t budget = enc->meanBits[0];
    int32_t bits = 0;
    for (auto _ : state) {
        std::memcpy(q.bandGainOffset, saved.bandGainOffset, sizeof q.bandGainOffset);
        q.lastGainLong = saved.lastGainLong;
        q.lastBitsLong = saved.lastBitsLong;
        q.lastZerosLong = saved.lastZerosLong;
        bits = quantizeChannel(enc->kernels.quantizer, channelPricing(*enc, 0), 0, q, enc->spectrum[0], budget,
                               enc->quantized[0]);
        benchmark::DoNotOptimize(bits);
    }
    state.counters["bits"] = bits;
}
BENCHMARK(BM_RateLoop);

// One pricing of a quantized channel: trellis codebook selection alone, and
// the whole channel count (selection, side info, codeword list).
void BM_SelectCodebooks(benchmark::State& state) {
    auto enc = primedEncoder();
    for (auto _ : state) {
        selectCodebooks(enc->kernels.noiseless, enc->quant[0], enc->quantized[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SelectCodebooks);

void BM_CountChannelBits(benchmark::State& state) {
    auto enc = primedEncoder();
    int32_t bits = 0;
    for (auto _ : state) {
        bits = countChannelBits(channelPricing(*enc, 0), enc->quant[0], enc->quantized[0]);
        benchmark::DoNotOptimize(bits);
    }
    state.counters["bits"] = bits;
}
BENCHMARK(BM_CountChannelBits);

// Writing the frame's raw_data_block (ADTS header, channel pair) into bytes.
void BM_WriteRawDataBlock(benchmark::State& state) {
    auto enc = primedEncoder();
    std::vector<uint8_t> bytes(static_cast<size_t>(enc->outputBufferSize));
    int32_t bits = 0;
    for (auto _ : state) {
        BitBuffer buffer{bytes.data(), enc->outputBufferSize, 0};
        bits = writeRawDataBlock(*enc, &buffer, 1);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bits"] = bits;
}
BENCHMARK(BM_WriteRawDataBlock);

}  // namespace
}  // namespace aacout::bench
