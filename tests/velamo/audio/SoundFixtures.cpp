/*
 * Builds the set of sound files the audio tests play, well-formed and malformed ones, with sox,
 * Python and libsndfile, and supplies the two sample streams that tests compare. The first get()
 * makes the set or finds it already on disk. soxDecode() gives the reference, and LoopbackOutput
 * gives what the engine mixed; both return interleaved 16-bit samples, so they can be compared
 * element by element. The device opened through opener() is kept in _device and render() pulls
 * frames from it, so opening must come first.
 */
#include "SoundFixtures.h"

#include <AL/alext.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace velamo_test {

namespace {

// A failed command throws out of the constructor before the rename, so a partial set never gets
// the final name, and the next get() tries again.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("fixture command failed: " + command);
    }
}

// Each frame carries its own index, the low 16 bits on the left and the high 16 on the right:
// frame 132300 is written as 1228 and 2, since 2 * 65536 + 1228 = 132300.
const char* kCounterScript = R"(
import struct, sys, wave
n = int(sys.argv[2])
w = wave.open(sys.argv[1], 'wb')
w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
w.writeframes(b''.join(struct.pack('<HH', i % 65536, i // 65536) for i in range(n)))
w.close()
)";

const char* kEmptyScript = R"(
import sys, wave
w = wave.open(sys.argv[1], 'wb')
w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
w.close()
)";

// A header that claims 2^31-1 frames per second over 1.2 MB of silence.
const char* kHugeRateScript = R"(
import struct, sys
rate = 2**31 - 1; data = bytes(1200000)
fmt = struct.pack('<HHIIHH', 1, 1, rate, rate * 2, 2, 16)
body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
)";

// Cuts by bytes, so the start of the file stays intact and the data runs out midway.
const char* kCutScript = R"(
import sys
data = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(data[:len(data) // 2])
)";

// sox writes no Opus: libsndfile's encoder converts a WAV sox made.
void encodeOpus(const std::string& wav, const std::string& opus) {
    SF_INFO in{};
    SNDFILE* source = sf_open(wav.c_str(), SFM_READ, &in);
    SF_INFO out{};
    out.samplerate = in.samplerate;
    out.channels = in.channels;
    out.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    SNDFILE* target = source != nullptr ? sf_open(opus.c_str(), SFM_WRITE, &out) : nullptr;
    if (target == nullptr) {
        sf_close(source);
        throw std::runtime_error("cannot encode " + opus);
    }
    // libsndfile counts frames here, so the block needs room for 4096 samples per channel.
    std::vector<short> block(4096 * static_cast<size_t>(in.channels));
    sf_count_t n = 0;
    while ((n = sf_readf_short(source, block.data(), 4096)) > 0) {
        sf_writef_short(target, block.data(), n);
    }
    // Closing the target writes out what the encoder still holds; the file is complete only after
    // this.
    sf_close(target);
    sf_close(source);
}

} // namespace

const SoundFixtures& SoundFixtures::get() {
    static const SoundFixtures fixtures;
    return fixtures;
}

SoundFixtures::SoundFixtures() {
    // No test plays to a sound card: outputs the tests do not open themselves are OpenAL's null one.
    setenv("ALSOFT_DRIVERS", "null", 0);
    // Made once per build tree and shared by the test processes: in a folder of its own first,
    // then renamed into place, so parallel tests never see half a set.
    const std::string finalDir = VELAMO_AUDIO_FIXTURES_DIR;
    _dir = finalDir + "/";
    // Only the rename below creates this folder, so finding it means the set is complete. After a
    // change in make() the folder must be deleted, or the old files stay in use.
    if (std::filesystem::is_directory(finalDir)) {
        return;
    }
    std::filesystem::create_directories(std::filesystem::path(finalDir).parent_path());
    // A sibling of the final folder keeps the rename within one file system. mkdtemp fills in the
    // X's in place, so pattern then holds the real name.
    std::string pattern = finalDir + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no temporary folder");
    }
    const std::string d = pattern + "/";
    make(d);
    std::error_code ec;
    // When another process got there first, the target is a non-empty folder and the rename fails;
    // this copy is then dropped and the other one is used.
    std::filesystem::rename(pattern, finalDir, ec);
    if (ec) {
        std::filesystem::remove_all(pattern, ec);
    }
}

void SoundFixtures::make(const std::string& d) {
    const std::string sox = "sox -q -V1 -r 44100 -c 2 -n -b 16 ";
    const std::string tones = " synth %s sine 440 sine 660 gain -6";
    auto stereo = [&](const std::string& name, const std::string& length) {
        char synth[128];
        std::snprintf(synth, sizeof synth, tones.c_str(), length.c_str());
        run(sox + d + name + synth);
    };
    // With the suffix "s" sox counts samples per channel, without it seconds: "0.25" gives 11025
    // frames.
    stereo("whole.wav", "262144s");
    stereo("streamed.wav", "262145s");
    stereo("short.wav", "0.25");
    run("sox -q -V1 " + d + "whole.wav " + d + "whole.flac");
    run("sox -q -V1 " + d + "streamed.wav " + d + "streamed.flac");
    run("sox -q -V1 -r 11025 -c 1 -n -b 16 " + d + "mono11025.wav synth 1.5 sine 300 gain -6");
    run("sox -q -V1 -r 44100 -c 2 -n " + d + "tone.ogg synth 1 sine 440 sine 660 gain -6");
    run("sox -q -V1 -r 44100 -c 2 -n " + d + "tone.mp3 synth 1 sine 440 sine 660 gain -6");
    run("sox -q -V1 -r 44100 -c 2 -n " + d + "long.mp3 synth 8 sine 440 sine 660 gain -6");
    run("sox -q -V1 -r 48000 -c 2 -n -b 16 " + d + "tone48k.wav synth 1 sine 440 sine 660 gain -6");
    encodeOpus(d + "tone48k.wav", d + "tone.opus");
    run("sox -q -V1 -r 44100 -c 3 -n -b 16 " + d + "three.wav synth 0.1 sine 440");
    // The scripts reach the shell inside double quotes, so they must contain no double quote,
    // dollar sign, backquote or backslash.
    run("python3 -c \"" + std::string(kEmptyScript) + "\" " + d + "empty.wav");
    run("python3 -c \"" + std::string(kCutScript) + "\" " + d + "streamed.flac " + d + "cut.flac");
    run("sox -q -V1 -r 384000 -c 1 -n -b 16 " + d + "hi384k.wav synth 0.1 sine 440 gain -6");
    run("python3 -c \"" + std::string(kHugeRateScript) + "\" " + d + "hugerate.wav");
    // Opening a FIFO for reading blocks until a writer appears, and none does.
    run("mkfifo " + d + "fifo.wav");
    run("python3 -c \"" + std::string(kCounterScript) + "\" " + d + "counter.wav " + std::to_string(kCounterFrames));
}

// Keeps the file's own rate and channel count, as no conversion is asked for. sox's errors are
// discarded, so a file it cannot read gives an empty result.
std::vector<int16_t> SoundFixtures::soxDecode(const std::string& path) {
    const std::string command = "sox -q -V1 '" + path + "' -t raw -e signed -b 16 -L - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<int16_t> samples;
    int16_t buffer[4096];
    size_t n = 0;
    while (pipe != nullptr && (n = std::fread(buffer, sizeof(int16_t), 4096, pipe.get())) > 0) {
        samples.insert(samples.end(), buffer, buffer + n);
    }
    return samples;
}

LoopbackOutput::LoopbackOutput(int sampleRate, int channels) : _sampleRate(sampleRate), _channels(channels) {}

velamo::AudioDeviceOpener LoopbackOutput::opener() {
    velamo::AudioDeviceOpener opener;
    // The opener captures this object, which must outlive every use of it.
    opener.openDevice = [this]() {
        static auto open =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        _device = open(nullptr);
        return _device;
    };
    // Float output: 16-bit output is dithered, float mixes unscaled sources exactly.
    opener.contextAttributes = {ALC_FORMAT_CHANNELS_SOFT, _channels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT,
                                ALC_FORMAT_TYPE_SOFT,     ALC_FLOAT_SOFT,
                                ALC_FREQUENCY,            _sampleRate,
                                0};
    return opener;
}

std::vector<int16_t> LoopbackOutput::render(uint32_t frames) {
    static auto renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    // The size relies on the context having the format requested in opener(): 4410 stereo frames
    // take 8820 floats.
    std::vector<float> mixed(static_cast<size_t>(frames) * _channels);
    renderSamples(_device, mixed.data(), static_cast<ALCsizei>(frames));
    std::vector<int16_t> samples(mixed.size());
    for (size_t i = 0; i < mixed.size(); ++i) {
        // A 16-bit sample s is mixed as s / 32768, so scaling back restores it: 0.5 becomes 16384.
        // Full scale 1.0 would give 32768, which does not fit and is clamped to 32767.
        const long value = std::lrint(mixed[i] * 32768.0f);
        samples[i] = static_cast<int16_t>(value > 32767 ? 32767 : (value < -32768 ? -32768 : value));
    }
    return samples;
}

// GoogleTest accepts only letters, digits and underscores in parameter names: "whole.wav" becomes
// "whole_wav". Files differing only in punctuation would collide.
std::string testName(const std::string& file) {
    std::string name = file;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

std::string withoutLineNumbers(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        const size_t open = line.find(" (");
        const size_t close = line.find("): ");
        // In "D/a.cpp (142): ok" open is 7 and close is 12, so the 3 characters from 9 become "N".
        // Lines without a slash before the parenthesis, or with a non-digit inside it, stay as
        // they are.
        if (open != std::string::npos && close != std::string::npos && open < close &&
            line.find('/') < open && std::all_of(line.begin() + static_cast<long>(open) + 2,
                                                 line.begin() + static_cast<long>(close), ::isdigit)) {
            line.replace(open + 2, close - open - 2, "N");
        }
        out += line;
        start = end;
    }
    return out;
}

} // namespace velamo_test
