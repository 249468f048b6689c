// The audio engine against baselines measured in the same run, on OpenAL's loopback device (no
// sound card; the bench renders the mix itself):
//
// - Play2dToFirstSample: from play2d of a sound not yet decoded until a rendered block holds its
//   first sample, stepping the scheduler as the main loop does. Baseline DirectPlayToFirstSample:
//   the same file read whole with libsndfile, put in an AL buffer and started on a source by hand.
// - Decode/<file>: AudioDecoder reading the whole file; baseline SoxDecode/<file>: the sox program
//   decoding the same file to raw PCM (its process start included). Counters: bytes of PCM per second.
// - Stream24Mp3: 24 streamed MP3s playing at once, rendered for one second of audio; the counter
//   cpu_per_audio_s is the process CPU time (all threads) per second of audio. Baseline
//   Decode24Mp3: the same 24 seconds of MP3 decoded by 24 open AudioDecoders on one thread.

#include "velamo/audio/AudioEngine.h"
#include "velamo/audio/apple/AudioDecoder.h"
#include "velamo/audio/apple/AudioEngine-inl.h"
#include "velamo/audio/SoundFixtures.h"
#include "velamo/base/VLScheduler.h"
#include "base/EngineScheduler.h"

#include <AL/alext.h>
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using velamo::AudioEngine;
using velamo_test::LoopbackOutput;
using velamo_test::SoundFixtures;

// The engine on a loopback device, with the scheduler the bench steps.
class BenchEngine {
public:
    BenchEngine() : _output(44100, 2), _scheduler(std::make_shared<velamo::Scheduler>()) {
        velamo::EngineScheduler::attach(_scheduler);
        velamo::AudioEngineImpl::setDeviceOpener(_output.opener());
        AudioEngine::lazyInit();
    }
    ~BenchEngine() {
        AudioEngine::end();
        velamo::AudioEngineImpl::setDeviceOpener({});
        velamo::EngineScheduler::detach();
    }
    LoopbackOutput& output() { return _output; }
    velamo::Scheduler& scheduler() { return *_scheduler; }

private:
    LoopbackOutput _output;
    std::shared_ptr<velamo::Scheduler> _scheduler;
};

bool hasSound(const std::vector<int16_t>& block) {
    return std::any_of(block.begin(), block.end(), [](int16_t s) { return s != 0; });
}

void Play2dToFirstSample(benchmark::State& state) {
    const std::string file = SoundFixtures::get().path("short.wav");
    BenchEngine engine;
    for (auto _ : state) {
        int id = AudioEngine::play2d(file);
        while (!hasSound(engine.output().render(64))) {
            engine.scheduler().update(0.0f);
        }
        state.PauseTiming();
        AudioEngine::stop(id);
        AudioEngine::uncache(file);
        state.ResumeTiming();
    }
}
BENCHMARK(Play2dToFirstSample)->UseRealTime()->Unit(benchmark::kMicrosecond);

void DirectPlayToFirstSample(benchmark::State& state) {
    const std::string file = SoundFixtures::get().path("short.wav");
    LoopbackOutput output(44100, 2);
    velamo::AudioDeviceOpener opener = output.opener();
    ALCdevice* device = opener.openDevice();
    ALCcontext* context = alcCreateContext(device, opener.contextAttributes.data());
    alcMakeContextCurrent(context);
    ALuint source = 0;
    alGenSources(1, &source);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
        std::vector<int16_t> pcm(static_cast<size_t>(info.frames) * info.channels);
        sf_readf_short(sf, pcm.data(), info.frames);
        sf_close(sf);
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_STEREO16, pcm.data(), static_cast<ALsizei>(pcm.size() * 2), info.samplerate);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcePlay(source);
        while (!hasSound(output.render(64))) {
        }
        state.PauseTiming();
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alDeleteBuffers(1, &buffer);
        state.ResumeTiming();
    }
    alDeleteSources(1, &source);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(DirectPlayToFirstSample)->UseRealTime()->Unit(benchmark::kMicrosecond);

const char* kDecodeFiles[] = {"streamed.wav", "streamed.flac", "long.mp3", "tone.ogg"};

void Decode(benchmark::State& state) {
    const std::string file = SoundFixtures::get().path(kDecodeFiles[state.range(0)]);
    int64_t bytes = 0;
    for (auto _ : state) {
        velamo::AudioDecoder decoder;
        decoder.open(file.c_str());
        std::vector<char> block(8192 * decoder.getBytesPerFrame());
        uint32_t n = 0;
        while ((n = decoder.read(8192, block.data())) > 0) {
            bytes += n * decoder.getBytesPerFrame();
        }
    }
    state.SetBytesProcessed(bytes);
    state.SetLabel(kDecodeFiles[state.range(0)]);
}
BENCHMARK(Decode)->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond);

void SoxDecode(benchmark::State& state) {
    const std::string file = SoundFixtures::get().path(kDecodeFiles[state.range(0)]);
    const std::string command = "sox -q '" + file + "' -t raw -e signed -b 16 - 2>/dev/null";
    int64_t bytes = 0;
    for (auto _ : state) {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        char block[65536];
        size_t n = 0;
        while ((n = std::fread(block, 1, sizeof block, pipe.get())) > 0) {
            bytes += static_cast<int64_t>(n);
        }
    }
    state.SetBytesProcessed(bytes);
    state.SetLabel(kDecodeFiles[state.range(0)]);
}
BENCHMARK(SoxDecode)->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond);

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Rendering faster than real time would starve the refill threads: each 50 ms block waits for the
// refills it makes due, as a real device's pace would give them.
void Stream24Mp3(benchmark::State& state) {
    const std::string file = SoundFixtures::get().path("long.mp3");
    double cpu = 0.0;
    double audio = 0.0;
    for (auto _ : state) {
        BenchEngine engine;
        std::vector<int> ids;
        for (int i = 0; i < 24; ++i) {
            ids.push_back(AudioEngine::play2d(file));
        }
        while (AudioEngine::getState(ids.back()) != AudioEngine::AudioState::PLAYING) {
            engine.scheduler().update(0.0f);
        }
        const double start = processCpuSeconds();
        for (int block = 0; block < 20; ++block) {
            engine.output().render(2205);
            engine.scheduler().update(0.05f);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        cpu += processCpuSeconds() - start;
        audio += 1.0;
    }
    state.counters["cpu_per_audio_s"] = cpu / audio;
}
BENCHMARK(Stream24Mp3)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void Decode24Mp3(benchmark::State& state) {
    const std::string file = SoundFixtures::get().path("long.mp3");
    double cpu = 0.0;
    double audio = 0.0;
    for (auto _ : state) {
        // Opened first, as the streaming players' decoders are before the measured second.
        std::vector<std::unique_ptr<velamo::AudioDecoder>> decoders;
        for (int i = 0; i < 24; ++i) {
            decoders.push_back(std::make_unique<velamo::AudioDecoder>());
            decoders.back()->open(file.c_str());
        }
        std::vector<char> block(4410 * 4);
        const double start = processCpuSeconds();
        for (auto& decoder : decoders) {
            for (int chunk = 0; chunk < 10; ++chunk) {
                decoder->read(4410, block.data());
            }
        }
        cpu += processCpuSeconds() - start;
        audio += 1.0;
    }
    state.counters["cpu_per_audio_s"] = cpu / audio;
}
BENCHMARK(Decode24Mp3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
