// The real program against a peer that answers with generated, byte-mutated HTTP responses and
// WebSocket streams (tests/servers/mutating-peer): XMLHttpRequest, the downloader and WebSocket
// meet hundreds of broken answers for a bounded time, and the program neither crashes nor hangs,
// and ends in order. Under the sanitizers a memory error or a leak ends the program abnormally.

#include "HostProcess.h"

#include "velamo/network/websocket/PeerServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// Three chains run side by side, each starting its next case when the last one ended in any way,
// until the time is up; then each prints how many cases it ran.
std::string hostileGame(int port, int firstCase, int seconds) {
    return "var base = '127.0.0.1:" + std::to_string(port) + "', first = " + std::to_string(firstCase) +
           ", until = " + std::to_string(seconds * 1000) + ";\n" + R"(
var t0 = -1, done = { http: 0, ws: 0, download: 0 }, ended = 0, seen = { loads: 0, messages: 0, saved: 0 };
var types = ['', 'text', 'arraybuffer', 'json'];
function finish(kind) {
  if (++ended === 3) {
    console.log('done http ' + done.http + ' (' + seen.loads + ' loaded) ws ' + done.ws + ' (' + seen.messages +
                ' messages) download ' + done.download + ' (' + seen.saved + ' saved)');
  }
}
function timeUp() { return performance.now() - t0 > until; }
function nextHttp(n) {
  if (timeUp()) { finish('http'); return; }
  var xhr = new XMLHttpRequest(), over = false;
  function end() {
    if (over) { return; }
    over = true;
    try { xhr.getAllResponseHeaders(); xhr.getResponseHeader('Content-Type'); void xhr.status; void xhr.statusText;
          void xhr.response; } catch (e) {}
    ++done.http;
    nextHttp(n + 1);
  }
  xhr.open(n % 5 === 0 ? 'POST' : 'GET', 'http://' + base + '/http/' + n);
  xhr.responseType = types[n % types.length];
  xhr.timeout = 3000;
  xhr.onload = function () { ++seen.loads; end(); };
  xhr.onerror = xhr.ontimeout = xhr.onabort = end;
  xhr.send(n % 5 === 0 ? 'body ' + n : null);
}
function nextWs(n) {
  if (timeUp()) { finish('ws'); return; }
  var ws, over = false, timer = 0;
  function end() {
    if (over) { return; }
    over = true;
    ++done.ws;
    nextWs(n + 1);
  }
  try { ws = new WebSocket('ws://' + base + '/ws/' + n); } catch (e) { end(); return; }
  ws.binaryType = n % 2 ? 'arraybuffer' : 'blob';
  ws.onmessage = function (event) { ++seen.messages; if (n % 7 === 0) { ws.send(event.data); } };
  ws.onerror = function () {};
  ws.onclose = end;
  // A peer that stops talking without closing: the chain goes on after a while.
  var frames = 0;
  watchers.push(function () { if (!over && ++frames > 300) { try { ws.close(); } catch (e) {} end(); return true; }
                              return over; });
}
var d = new jsb.Downloader(), downloads = 0;
function nextDownload() {
  if (timeUp()) { finish('download'); return; }
  d.createDownloadFileTask('http://' + base + '/http/' + (100000 + downloads), 'dl/case.bin', 'case');
}
function downloadEnded() { ++done.download; ++downloads; nextDownload(); }
d.setOnFileTaskSuccess(function () { ++seen.saved; downloadEnded(); });
d.setOnTaskError(downloadEnded);
var watchers = [];
function gameTick(ms) {
  if (t0 < 0) { t0 = performance.now(); nextHttp(first); nextWs(first); nextDownload(); }
  watchers = watchers.filter(function (watch) { return !watch(); });
}
)";
}

TEST(HostilePeerProgram, BrokenAnswersNeitherCrashNorStallTheProgram) {
    velamo_test::PeerServer peer("mutating-peer", {});
    ASSERT_NE(peer.port(), 0);
    Game game;
    game.bundle.write("src/main.bgp", hostileGame(peer.port(), 0, 20));
    // Ended by a signal once every chain is done, so that the exit runs in order (and, under the
    // sanitizers, is checked for leaks).
    const HostRun run = runHost(game.args({}), "JS: done", SIGTERM, 90);
    EXPECT_EQ(run.termSignal, 0) << run.err.substr(run.err.size() > 20000 ? run.err.size() - 20000 : 0);
    EXPECT_EQ(run.exitStatus, 0) << run.err.substr(run.err.size() > 20000 ? run.err.size() - 20000 : 0);
    const std::vector<std::string> done = linesWithPrefix(run.out, "JS: done");
    ASSERT_EQ(done.size(), 1u) << "every chain ended within its time";
    RecordProperty("cases", done.front());
}

} // namespace
