// The real velamo-mobile program with every worker thread busy at once: a looping sound, an
// XMLHttpRequest and a download from a loopback server, and canvas text, cut short by __restartVM three times
// before a last round that lets them finish. Built with TSan this is the whole-program race check.

#include "HostProcess.h"

#include "support/Loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using velamo_test::acceptsOnLoopback;
using velamo_test::freeLoopbackPort;
using velamo_test::loopbackUrl;
using velamo_test::spawnProcess;
using velamo_test::stopProcess;

// Python's file server on 127.0.0.1 over `dir`, stopped at destruction.
class FileServer {
public:
    explicit FileServer(const std::string& dir) : _port(freeLoopbackPort()) {
        _pid = spawnProcess({VELAMO_PYTHON3, "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir,
                             std::to_string(_port)});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!acceptsOnLoopback(_port) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~FileServer() { stopProcess(_pid); }
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    bool ready() const { return _pid > 0 && acceptsOnLoopback(_port); }
    std::string url(const std::string& path) const { return loopbackUrl(_port, path); }

private:
    int _port;
    pid_t _pid = -1;
};

// Rounds 0 to 2 restart the VM a few frames in, with the sound playing and both transfers under
// way; round 3 waits for both and says "done". The round count lives in localStorage, which a
// restart keeps.
const char* const kRestartScript = R"JS(
var round = +(sys.localStorage.getItem('round') || 0), ticks = 0, got = 0;
sys.localStorage.setItem('round', String(round + 1));
console.log('round ' + round);
function finished(what) {
  console.log(what + ' ' + round);
  if (++got === 2 && round === 3) console.log('done');
}
jsb.AudioEngine.play2d('res/tone.wav', true, 0.5);
var label = new jsb.CanvasRenderingContext2D(200, 40);
label.font = '20px sans-serif';
label.fillText('round ' + round, 0, 30);
var xhr = new XMLHttpRequest();
xhr.onload = function () { finished('xhr ' + xhr.status + ' ' + xhr.responseText.length); };
xhr.onerror = function () { console.log('xhr error ' + round); };
xhr.open('GET', SERVER + '/blob.bin');
xhr.send();
var downloader = new jsb.Downloader();
downloader.setOnFileTaskSuccess(function () { finished('download'); });
downloader.setOnTaskError(function (t, code) { console.log('download error ' + code + ' ' + round); });
downloader.createDownloadFileTask(SERVER + '/blob.bin', jsb.FileUtils.getInstance().getWritablePath() + 'blob' + round + '.bin');
function gameTick() {
  if (++ticks === 3 && round < 3) __restartVM();
}
)JS";

TEST(ProgramThreads, RestartsWithSoundTransfersAndDownloadsInFlightEndCleanly) {
    Game game;
    game.bundle.write("served/blob.bin", std::string(4 << 20, 'b'));
    game.bundle.write("res/.keep", "");
    const std::string sox = "sox -q -V1 -n -r 44100 -c 2 -b 16 '" + game.bundle.path() +
                            "/res/tone.wav' synth 3 sine 440 gain -12";
    ASSERT_EQ(std::system(sox.c_str()), 0) << sox;
    FileServer server(game.bundle.path() + "/served");
    ASSERT_TRUE(server.ready());
    game.bundle.write("src/main.bgp", "var SERVER = '" + server.url("") + "';\n" + kRestartScript);

    // Ends by its frame count; 240 frames (4 s or more) leave the last round time to finish on a busy machine.
    const HostRun run = runHost(game.args({"--frames", "240"}), {}, 0, 300);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err.find("ThreadSanitizer"), std::string::npos) << run.err;
    const std::vector<std::string> rounds = linesWithPrefix(run.out, "JS: round ");
    EXPECT_EQ(rounds, (std::vector<std::string>{"JS: round 0", "JS: round 1", "JS: round 2", "JS: round 3"}));
    EXPECT_EQ(linesWithPrefix(run.out, "JS: xhr 200 4194304 3").size(), 1u) << run.out;
    EXPECT_EQ(linesWithPrefix(run.out, "JS: download 3").size(), 1u) << run.out;
    EXPECT_EQ(linesWithPrefix(run.out, "JS: done").size(), 1u) << run.out;
}

} // namespace
