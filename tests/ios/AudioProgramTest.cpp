// Sounds played by the real velamo-mobile program: finish callbacks on the wall clock, a machine
// without a sound card, and a program that still ends when a sound file can never be decoded in
// reasonable time.

#include "HostProcess.h"

#include "support/RealClock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Writes res/half.wav: 0.5 s of stereo 44.1 kHz tone, small enough to load whole.
void writeHalfSecondSound(const Game& game) {
    game.bundle.write("res/.keep", "");
    const std::string command = "sox -q -V1 -n -r 44100 -c 2 -b 16 '" + game.bundle.path() +
                                "/res/half.wav' synth 0.5 sine 440 gain -6";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Writes res/rate.wav: a mono 16-bit WAV whose header claims 2^31-1 frames per second over
// 1.2 MB of silence, so that 0.1 s of it would be 429 MB.
void writeHugeRateSound(const Game& game) {
    game.bundle.write("res/.keep", "");
    const std::string command =
        "python3 -c \"import struct,sys\n"
        "rate=2**31-1; data=bytes(1200000)\n"
        "fmt=struct.pack('<HHIIHH',1,1,rate,rate*2,2,16)\n"
        "body=b'WAVE'+b'fmt '+struct.pack('<I',len(fmt))+fmt+b'data'+struct.pack('<I',len(data))+data\n"
        "open(sys.argv[1],'wb').write(b'RIFF'+struct.pack('<I',len(body))+body)\" '" +
        game.bundle.path() + "/res/rate.wav'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Makes res/fifo.wav a FIFO that no one ever writes to: opening it for reading waits for ever.
void makeFifoSound(const Game& game) {
    game.bundle.write("res/.keep", "");
    ASSERT_EQ(mkfifo((game.bundle.path() + "/res/fifo.wav").c_str(), 0600), 0);
}

// The number after `prefix` on the first line that starts with it; -1 when there is none.
long numberAfter(const std::string& out, const std::string& prefix) {
    const std::vector<std::string> lines = linesWithPrefix(out, prefix);
    return lines.empty() ? -1 : std::stol(lines.front().substr(prefix.size()));
}

// Plays the half-second sound, then from its finish callback plays it again and, once that one
// plays, moves it to 0.1 s before its end. Prints its own events ("event …") and the times
// ("time …", in milliseconds by performance.now()) of each finish after the call that set it off.
const char* const kFinishScript = R"JS(
var AE = jsb.AudioEngine, second = -1, waiting = false, t0 = 0, seekAt = 0;
function say(text) { console.log(text); }
// Opening the output device is start-up work, not part of the sound.
AE.lazyInit();
t0 = performance.now();
var first = AE.play2d('res/half.wav', false, 1);
say('event play ' + (first >= 0));
AE.setFinishCallback(first, function () {
  say('time finish ' + (performance.now() - t0).toFixed(0));
  say('event finish');
  second = AE.play2d('res/half.wav', false, 1);
  waiting = true;
  AE.setFinishCallback(second, function () {
    say('time seek ' + (performance.now() - seekAt).toFixed(0));
    say('event seek finish');
    say('event done');
  });
});
function gameTick() {
  if (waiting && AE.getState(second) === 1) {
    waiting = false;
    seekAt = performance.now();
    say('event seek ' + AE.setCurrentTime(second, 0.4));
  }
}
)JS";

const std::vector<std::string> kFinishEvents = {"JS: event play true", "JS: event finish", "JS: event seek true",
                                                "JS: event seek finish", "JS: event done"};

// The update poll runs on the frame loop's dt: a finish must come when the sound ends on the
// wall clock (it came seconds late while dt counted only each frame's work), and a move near the
// end must end the sound early.
TEST(AudioProgram, FinishCallbackComesWhenTheSoundEndsOnTheRealClock) {
    Game game;
    writeHalfSecondSound(game);
    game.bundle.write("src/main.bgp", kFinishScript);
    const auto started = Clock::now();
    const HostRun run = runHost(game.args({}), "JS: event done", SIGTERM, 60);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(linesWithPrefix(run.out, "JS: event"), kFinishEvents) << run.out;
    const long slack = static_cast<long>(velamo_test::kRealClockSlack.count());
    // The null output mixes a period ahead, so a finish may be seen a little before the end.
    const long finish = numberAfter(run.out, "JS: time finish ");
    EXPECT_GE(finish, 500 - 50) << run.out;
    EXPECT_LE(finish, 500 + slack) << run.out;
    const long seek = numberAfter(run.out, "JS: time seek ");
    EXPECT_GE(seek, 100 - 50) << run.out;
    EXPECT_LE(seek, 100 + slack) << run.out;
    RecordProperty("finish_ms", static_cast<int>(finish));
    RecordProperty("seek_finish_ms", static_cast<int>(seek));
    RecordProperty("run_ms", static_cast<int>(took.count()));
}

// Mixing runs on the wall clock while virtual frames run back to back: only the order of the
// script's own events is the same, and the finish callbacks still come.
TEST(AudioProgram, VirtualClockKeepsTheOrderOfTheScriptsEvents) {
    Game game;
    writeHalfSecondSound(game);
    game.bundle.write("src/main.bgp", kFinishScript);
    const HostRun run = runHost(game.args({"--virtual-clock"}), "JS: event done", SIGTERM, 60);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(linesWithPrefix(run.out, "JS: event"), kFinishEvents) << run.out;
    RecordProperty("virtual_finish_ms", static_cast<int>(numberAfter(run.out, "JS: time finish ")));
}

// Sets an environment variable for the programs a test starts, and restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : _name(name) {
        const char* old = std::getenv(name);
        _had = old != nullptr;
        _old = _had ? old : "";
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (_had) {
            setenv(_name.c_str(), _old.c_str(), 1);
        } else {
            unsetenv(_name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string _name;
    std::string _old;
    bool _had = false;
};

// 24 sounds at once, each reporting its end; once all ended, one more (their instances are free).
const char* const kNoDeviceScript = R"JS(
var AE = jsb.AudioEngine, ended = 0, t0 = performance.now();
function say(text) { console.log(text); }
for (var i = 0; i < 24; ++i) {
  var id = AE.play2d('res/half.wav', false, 1);
  if (id < 0) { say('event refused'); break; }
  AE.setFinishCallback(id, function () {
    if (++ended < 24) { return; }
    say('time all ended ' + (performance.now() - t0).toFixed(0));
    var last = AE.play2d('res/half.wav', false, 1);
    say('event last play ' + (last >= 0));
    AE.setFinishCallback(last, function () { say('event done'); });
  });
}
say('event played ' + i);
)JS";

// Without a sound card the system's sound library prints eight lines for every open of the
// default device, and every play opened it again (the engine never started): now the first open
// falls back to a silent output with one line of ours, and sounds play and end on the wall clock.
TEST(AudioProgram, NoSoundDeviceFallsBackToASilentOutputOnce) {
    struct stat card {};
    if (stat("/dev/snd", &card) == 0) {
        GTEST_SKIP() << "this machine has a sound card";
    }
    // Headless runs use OpenAL's null output unless told otherwise: tell it to use the card.
    ScopedEnv drivers("ALSOFT_DRIVERS", "alsa");
    Game game;
    writeHalfSecondSound(game);
    game.bundle.write("src/main.bgp", kNoDeviceScript);
    // 600 frames bound a run in which the sounds never end.
    const HostRun run = runHost(game.args({"--frames", "600"}), "JS: event done", SIGTERM, 60);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> events = {"JS: event played 24", "JS: event last play true", "JS: event done"};
    EXPECT_EQ(linesWithPrefix(run.out, "JS: event"), events) << run.out;
    EXPECT_EQ(linesWithPrefix(run.err, "no audio device: sound off").size(), 1u) << run.err;
    EXPECT_TRUE(linesWithPrefix(run.err, "ALSA lib").empty()) << run.err;
    // The silent output mixes at the pace of a real one: half-second sounds do not end at once.
    const long ended = numberAfter(run.out, "JS: time all ended ");
    EXPECT_GE(ended, 500 - 50) << run.out;
    RecordProperty("all_ended_ms", static_cast<int>(ended));
}

// A sound whose decode would never end (a FIFO) or take half a minute and gigabytes (a rate of
// 2^31-1) is refused when it is opened, so nothing the script or the user does next waits on it.
struct StuckSound {
    const char* file;
    void (*make)(const Game&);
    const char* refusal;
    const char* action; // script run at tick 10, after the decode started
    bool bySignal;      // ended by SIGTERM once the action ran, else by --frames
};

void PrintTo(const StuckSound& c, std::ostream* os) {
    *os << c.file << " then " << (c.action[0] != 0 ? c.action : "nothing") << (c.bySignal ? ", SIGTERM" : ", --frames");
}

class AudioProgramStuckSound : public testing::TestWithParam<StuckSound> {};

TEST_P(AudioProgramStuckSound, ProgramStillEndsPromptly) {
    const StuckSound& c = GetParam();
    Game game;
    c.make(game);
    game.bundle.write("src/main.bgp", std::string("var path = 'res/") + c.file +
                                          "', ticks = 0;\n"
                                          "var id = jsb.AudioEngine.play2d(path, false, 1);\n"
                                          "console.log('play ' + (id >= 0));\n"
                                          "function gameTick() {\n"
                                          "  if (++ticks === 10) { " +
                                          c.action + "; console.log('acted'); }\n}\n");
    const auto started = Clock::now();
    const HostRun run = c.bySignal ? runHost(game.args({}), "JS: acted", SIGTERM, 60)
                                   : runHost(game.args({"--frames", "40"}), {}, 0, 60);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("JS: play true"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("JS: acted"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.refusal), std::string::npos) << run.out;
    // Start-up and 40 frames take a few seconds at most, even under ASan on a loaded machine; the
    // stuck decodes took 27 s (unloaded, release) or for ever.
    EXPECT_LT(took.count(), 20000) << "ms";
    RecordProperty("run_ms", static_cast<int>(took.count()));
}

const char* const kNotRegular = "message: Not a regular file: ";
const char* const kBadRate = "message: Unsupported sample rate 2147483647 Hz: ";

INSTANTIATE_TEST_SUITE_P(
    Files, AudioProgramStuckSound,
    testing::Values(StuckSound{"fifo.wav", makeFifoSound, kNotRegular, "", false},
                    StuckSound{"fifo.wav", makeFifoSound, kNotRegular, "", true},
                    StuckSound{"fifo.wav", makeFifoSound, kNotRegular, "jsb.AudioEngine.stop(id)", false},
                    StuckSound{"fifo.wav", makeFifoSound, kNotRegular, "jsb.AudioEngine.uncache(path)", false},
                    StuckSound{"fifo.wav", makeFifoSound, kNotRegular, "__restartVM()", false},
                    StuckSound{"rate.wav", writeHugeRateSound, kBadRate, "", false},
                    StuckSound{"rate.wav", writeHugeRateSound, kBadRate, "", true},
                    StuckSound{"rate.wav", writeHugeRateSound, kBadRate, "jsb.AudioEngine.stop(id)", false},
                    StuckSound{"rate.wav", writeHugeRateSound, kBadRate, "jsb.AudioEngine.uncache(path)", false},
                    StuckSound{"rate.wav", writeHugeRateSound, kBadRate, "__restartVM()", false}),
    [](const testing::TestParamInfo<StuckSound>& info) {
        const StuckSound& c = info.param;
        std::string action = "Nothing";
        const std::string text = c.action;
        if (text.find("stop") != std::string::npos) {
            action = "Stop";
        } else if (text.find("uncache") != std::string::npos) {
            action = "Uncache";
        } else if (text.find("restart") != std::string::npos) {
            action = "Restart";
        }
        return std::string(c.make == makeFifoSound ? "Fifo" : "HugeRate") + action +
               (c.bySignal ? "ThenSigterm" : "ThenFrames");
    });

// Writes res/bad.ogg: an Ogg Vorbis file made by sox, cut to half its length, which the codec
// library refuses as malformed.
void writeDamagedOgg(const Game& game) {
    game.bundle.write("res/.keep", "");
    const std::string path = game.bundle.path() + "/res/bad.ogg";
    const std::string command = "sox -q -V1 -n -r 22050 -c 1 '" + path + "' synth 0.5 sine 440";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    struct stat file {};
    ASSERT_EQ(stat(path.c_str(), &file), 0);
    ASSERT_EQ(truncate(path.c_str(), file.st_size / 2), 0);
}

// Loads and plays the damaged file under several names of one path, one after the other, then
// uncaches it and plays it again.
const char* const kDamagedScript = R"JS(
var AE = jsb.AudioEngine;
var steps = ['res/bad.ogg', 'res/bad.ogg', './res/bad.ogg', 'res//bad.ogg', 'uncache', 'res/bad.ogg'];
function next(i) {
  if (i === steps.length) { console.log('done'); return; }
  if (steps[i] === 'uncache') { AE.uncache('res/bad.ogg'); next(i + 1); return; }
  AE.play2d(steps[i], false, 1);
  AE.preload(steps[i], function (loaded) { console.log(steps[i] + ' ' + loaded); next(i + 1); });
}
next(0);
)JS";

// A failed decode leaks a little inside the codec library: a file that failed as malformed is not
// decoded again under any of its names until it is uncached.
TEST(AudioProgram, ADamagedFileIsDecodedOnceUntilUncached) {
    Game game;
    writeDamagedOgg(game);
    game.bundle.write("src/main.bgp", kDamagedScript);
    // Ended by a signal, in order: under LeakSanitizer the exit is checked for leaks.
    const HostRun run = runHost(game.args({}), "JS: done", SIGTERM, 60);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(linesWithPrefix(run.out, "JS: "),
              (std::vector<std::string>{"JS: res/bad.ogg false", "JS: res/bad.ogg false", "JS: ./res/bad.ogg false",
                                        "JS: res//bad.ogg false", "JS: res/bad.ogg false", "JS: done"}))
        << run.out;
    const std::string decodeFailure = "E/AudioDecoder (";
    EXPECT_EQ(linesWithPrefix(run.out, decodeFailure).size(), 2u) << "once before the uncache, once after it\n"
                                                                   << run.out;
}

} // namespace
