#pragma once

// A game with every subsystem at work, for the tests of how the program ends: both SDKs
// initialised against their loopback servers, a sound playing, a WebSocket exchanging messages
// and a download under way (the server sends a first kilobyte, then nothing for a minute). The
// game prints "all live" once each has reported, then calls its own `whenLive` if it has one.

#include "ios/HostProcess.h"
#include "ios/SdkSettings.h"
#include "velamo/network/downloader/LoopbackServers.h"
#include "velamo/network/websocket/PeerServer.h"

#include <cstdlib>
#include <string>

namespace live_game {

// The channel server's scramble table: 64 different printable characters.
constexpr const char* kTable = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/";

constexpr const char* kScript = R"(
var live = {};
function up(what) {
  if (live[what]) return;
  live[what] = true;
  console.log(what);
  if (Object.keys(live).length !== 4) return;
  console.log('all live');
  if (typeof whenLive === 'function') whenLive();
}
var bridge = new JavaScriptObjCBridge();
jsb.__CALLGAME = function (callback) { if (callback === 'init') up('sdk'); };
bridge.callStaticMethod('KestrunSDKN', 'initSdk:', JSON.stringify({ initSucceed: "'init'" }));
if (jsb.AudioEngine.play2d('res/tone.wav', true, 1) >= 0) up('sound');
var ws = new WebSocket(WS_URL);
ws.onopen = function () { ws.send('x'); };
ws.onmessage = function () { up('websocket'); };
var d = new jsb.Downloader();
d.setOnTaskProgress(function () { up('download'); });
d.setOnTaskError(function (t, code, internal, text) { console.log('download failed ' + code + ' ' + text); });
d.createDownloadFileTask(DOWNLOAD_URL, jsb.FileUtils.getInstance().getWritablePath() + 'stalled.bin');
)";

// GET or (with a body) POST on a loopback server with the curl command line tool; the body.
inline std::string http(int port, const std::string& path, const std::string& body = "") {
    const std::string data = body.empty() ? "" : "--data-binary '" + body + "' ";
    const std::string command = "curl -s --max-time 10 " + data + velamo_test::loopbackUrl(port, path);
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

// The game's peers, each stopped when this goes.
struct Peers {
    velamo_test::PeerServer channel{"sorvik_channel", {kTable}};
    velamo_test::PeerServer maker{"qv_maker", {"k3y"}};
    velamo_test::PeerServer sockets{"websocket", {}};
    velamo_test::FaultServer downloads;

    // Starts them and has the maker accept the game SDK's initialisation; false if one failed.
    bool start() {
        return channel.port() != 0 && maker.port() != 0 && sockets.port() != 0 && downloads.running() &&
               http(maker.port(), "/__script",
                    R"({"/api/packageConfig/getConfigInfo": [{"json": {"code": 1, "data": {"Wsdk_GameId": "1001"}}}]})") ==
                   "{}";
    }

    // The bundle: the SDKs' settings, the sound, and the start script with `more` after it.
    void writeGame(const Game& game, const std::string& more = "") const {
        writeSdkSettings(game, channel.url("http", ""), maker.url("http", ""), kTable);
        game.bundle.write("res/.keep", "");
        const std::string sound =
            "sox -q -V1 -n -r 44100 -c 2 -b 16 '" + game.bundle.path() + "/res/tone.wav' synth 1 sine 440";
        if (std::system(sound.c_str()) != 0) {
            return;
        }
        game.bundle.write("src/main.bgp", "var WS_URL = '" + sockets.url("ws", "/echo") + "';\nvar DOWNLOAD_URL = '" +
                                              downloads.url("/stall/1000") + "';\n" + kScript + more);
    }
};

} // namespace live_game
