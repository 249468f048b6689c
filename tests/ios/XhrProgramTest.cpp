// XMLHttpRequest as a player meets it: the real velamo-mobile program, its own frame loop and clock,
// and a stalling server on 127.0.0.1.

#include "HostProcess.h"

#include "support/RealClock.h"
#include "velamo/network/http/StallingServer.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using velamo_test::StallingServer;

// "JS: event NAME KIND MS FRAME" lines as (NAME KIND) in order, and the time and frame of each.
struct Events {
    std::vector<std::string> order;
    std::map<std::string, long> times;
    std::map<std::string, long> frames;
    std::map<std::string, int> count;

    // The time of an event; far in the past when it never came.
    long at(const std::string& event) const {
        const auto it = times.find(event);
        return it == times.end() ? -1000000 : it->second;
    }
    long frameOf(const std::string& event) const {
        const auto it = frames.find(event);
        return it == frames.end() ? -1000000 : it->second;
    }
    int countOf(const std::string& event) const {
        const auto it = count.find(event);
        return it == count.end() ? 0 : it->second;
    }
};

Events eventsOf(const std::string& out) {
    Events events;
    for (const std::string& line : linesWithPrefix(out, "JS: event ")) {
        std::istringstream fields(line.substr(10));
        std::string name;
        std::string kind;
        long ms = -1;
        long frame = -1;
        fields >> name >> kind >> ms >> frame;
        events.order.push_back(name + " " + kind);
        events.times[name + " " + kind] = ms;
        events.frames[name + " " + kind] = frame;
        ++events.count[name + " " + kind];
    }
    return events;
}

std::string timeOutScript(const StallingServer& server) {
    return "var base = '" + server.url("") + "';\n" +
           R"(var t0 = -1;
var frame = 0;
function stamp() { return Math.round(performance.now() - t0); }
function request(name, path, timeout) {
  var xhr = new XMLHttpRequest();
  xhr.open('GET', base + path);
  xhr.timeout = timeout;
  ['loadstart', 'timeout', 'loadend', 'error', 'load', 'abort'].forEach(function (kind) {
    xhr['on' + kind] = function () { console.log('event ' + name + ' ' + kind + ' ' + stamp() + ' ' + frame); };
  });
  xhr.send();
}
// Sent from a frame, as games do: the time before the first frame is the start-up's, not theirs.
function start() {
  t0 = performance.now();
  request('t500', '/silent', 500);
  request('t1000', '/silent', 1000);
  request('t3000', '/silent', 3000);
  request('drip', '/drip', 700);
}
// Past the transfers' own idle limits (time-out + 2 s): a late end of theirs would show by then.
function gameTick() {
  ++frame;
  if (t0 < 0) start();
  else if (stamp() >= 5600) { console.log('done'); close(); }
}
)";
}

// A script's opening lines: the server's address, its start time and a flag its requests set.
std::string scriptStart(const StallingServer& server) {
    return "var base = '" + server.url("") + "';\nvar t0 = performance.now();\nvar finished = false;\n";
}

const std::vector<std::string> kTimeOutOrder = {
    "t500 loadstart",  "t1000 loadstart", "t3000 loadstart", "drip loadstart", "t500 timeout",  "t500 loadend",
    "drip timeout",    "drip loadend",    "t1000 timeout",   "t1000 loadend",  "t3000 timeout", "t3000 loadend",
};

// Each time-out fires on time by the wall clock, its one onloadend in the same frame, and the
// transfer is cancelled: a server that drips a byte every 0.5 s sees its socket closed.
TEST(XhrProgram, TimeOutsFireOnTimeEndOnceAndCloseTheSocket) {
    const auto server = StallingServer::start();
    ASSERT_NE(server, nullptr);
    Game game;
    game.bundle.write("src/main.bgp", timeOutScript(*server));
    const HostRun run = runHost(game.args({}), {}, 0, 120);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    ASSERT_EQ(linesWithPrefix(run.out, "JS: done").size(), 1u) << run.out;
    const Events events = eventsOf(run.out);
    EXPECT_EQ(events.order, kTimeOutOrder) << run.out;
    const long slack = long(velamo_test::kRealClockSlack.count());
    for (const auto& [name, due] : std::map<std::string, long>{{"t500", 500}, {"t1000", 1000}, {"t3000", 3000},
                                                               {"drip", 700}}) {
        const long fired = events.at(name + " timeout");
        EXPECT_GE(fired, due - 20) << name;
        EXPECT_LE(fired, due + slack) << name;
        EXPECT_EQ(events.frameOf(name + " loadend"), events.frameOf(name + " timeout"))
            << name << ": onloadend a frame or more after ontimeout";
        EXPECT_EQ(events.countOf(name + " loadend"), 1) << name;
    }
    // The server's clock: from the request to the close of its socket.
    const long dripClosed = server->closedAfter("/drip");
    EXPECT_GE(dripClosed, 0) << "the dripping transfer outlived its time-out";
    EXPECT_LE(dripClosed, 700 + slack);
}

// Under the virtual clock the script's own events come in the same order (the peers run on wall
// time, so only the order is compared).
TEST(XhrProgram, VirtualClockGivesTheSameOrderOfTimeOuts) {
    const auto server = StallingServer::start();
    ASSERT_NE(server, nullptr);
    Game game;
    game.bundle.write("src/main.bgp", timeOutScript(*server));
    const HostRun run = runHost(game.args({"--virtual-clock"}), {}, 0, 120);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(eventsOf(run.out).order, kTimeOutOrder) << run.out;
}

// An object re-sent from its own onload (abort, open, send), reachable only through its handlers,
// keeps one root per transfer under forced collections: three sends, three answers, and the old
// transfer's onloadend never comes after the new onloadstart.
TEST(XhrProgram, ReSentFromItsOwnOnloadSurvivesCollectionsAndEndsInOrder) {
    const auto server = StallingServer::start();
    ASSERT_NE(server, nullptr);
    Game game;
    game.bundle.write("src/main.bgp", scriptStart(*server) + R"(
(function () {
  var xhr = new XMLHttpRequest();
  xhr.round = 1;
  ['loadstart', 'loadend', 'abort', 'error'].forEach(function (kind) {
    xhr['on' + kind] = function () { console.log('event x ' + kind + ' 0 0'); };
  });
  xhr.onload = function () {
    console.log('event x load 0 0');
    console.log('answer ' + this.responseText);
    if (this.round === 3) {
      finished = true;
      return;
    }
    this.round++;
    this.abort();
    this.open('GET', base + '/late/' + this.round);
    this.send();
  };
  xhr.open('GET', base + '/late/1');
  xhr.send();
})();
var frames = 0;
function gameTick() {
  if (++frames % 3 === 0) __jsb_gc__();
  if (finished || performance.now() - t0 > 30000) close();
}
)");
    const HostRun run = runHost(game.args({}), {}, 0, 120);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(linesWithPrefix(run.out, "JS: answer "),
              (std::vector<std::string>{"JS: answer hello 1", "JS: answer hello 2", "JS: answer hello 3"}))
        << run.out;
    const std::vector<std::string> round = {"x loadstart", "x load", "x abort", "x loadend"};
    std::vector<std::string> expected;
    for (int i = 0; i < 2; ++i) {
        expected.insert(expected.end(), round.begin(), round.end());
    }
    expected.insert(expected.end(), {"x loadstart", "x load", "x loadend"});
    EXPECT_EQ(eventsOf(run.out).order, expected) << run.out;
}

// A request NAME to PATH, then, once it has ended, one that loads: every event as "JS: event NAME
// KIND MS 0" and the end of each as "JS: answer NAME STATUS TEXT".
std::string failingThenNextScript(const StallingServer& server, const std::string& name, const std::string& path) {
    return scriptStart(server) + R"(
function request(name, path, then) {
  var xhr = new XMLHttpRequest();
  ['loadstart', 'load', 'error', 'abort', 'timeout'].forEach(function (kind) {
    xhr['on' + kind] = function () {
      console.log('event ' + name + ' ' + kind + ' ' + Math.round(performance.now() - t0) + ' 0');
    };
  });
  xhr.onloadend = function () {
    console.log('event ' + name + ' loadend 0 0');
    console.log('answer ' + name + ' ' + xhr.status + ' ' + JSON.stringify(xhr.responseText));
    then();
  };
  xhr.open('GET', base + path);
  xhr.send();
}
request(')" + name + "', '" + path + R"(', function () {
  request('next', '/hello/next', function () { finished = true; });
});
function gameTick() {
  if (finished || performance.now() - t0 > 30000) close();
}
)";
}

// The first request of failingThenNextScript ended with onerror and an empty text, the next loaded.
void expectErrorThenNextLoads(const std::string& out, const std::string& name) {
    EXPECT_EQ(eventsOf(out).order, (std::vector<std::string>{name + " loadstart", name + " error", name + " loadend",
                                                             "next loadstart", "next load", "next loadend"}))
        << out;
    EXPECT_EQ(linesWithPrefix(out, "JS: answer "),
              (std::vector<std::string>{"JS: answer " + name + " 0 \"\"", "JS: answer next 200 \"hello next\""}))
        << out;
}

// A head of 30,000 fields is an error for the script, at once, and the next request is answered.
TEST(XhrProgram, AHeadOfTooManyFieldsGivesOnerrorAndTheNextRequestLoads) {
    const auto server = StallingServer::start();
    ASSERT_NE(server, nullptr);
    Game game;
    game.bundle.write("src/main.bgp", failingThenNextScript(*server, "many", "/fields/30000"));
    const HostRun run = runHost(game.args({}), {}, 0, 120);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    expectErrorThenNextLoads(run.out, "many");
    EXPECT_LT(eventsOf(run.out).at("many error"), 1500) << run.out;
}

// 200 MiB of zeros in about 200 KB of gzip: the body stops at a decoded bound and the script gets
// onerror, never a load whose text reads undefined.
TEST(XhrProgram, AGzipBodyInflatingPastTheBoundGivesOnerror) {
    const auto server = StallingServer::start();
    ASSERT_NE(server, nullptr);
    Game game;
    game.bundle.write("src/main.bgp", failingThenNextScript(*server, "bomb", "/gzipbomb/200"));
    const HostRun run = runHost(game.args({}), {}, 0, 120);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    expectErrorThenNextLoads(run.out, "bomb");
}

// A restart ends the transfers whose script side it drops: 50 restarts, each with a dripping
// transfer live, leave at most one connection open at the server, not 51.
TEST(XhrProgram, RestartsCancelTheTransfersTheyDrop) {
    const auto server = StallingServer::start();
    ASSERT_NE(server, nullptr);
    Game game;
    game.bundle.write("src/main.bgp", "var base = '" + server->url("") + "';\n" + R"(
var round = Number(sys.localStorage.getItem('round') || 0) + 1;
sys.localStorage.setItem('round', String(round));
var xhr = new XMLHttpRequest();
xhr.open('GET', base + '/drip');
xhr.send();
var frames = 0;
function gameTick() {
  if (++frames === 3) {
    if (round <= 50) __restartVM(); else console.log('restarted ' + (round - 1));
  }
}
)");
    int open = -1;
    const HostRun run = runHostUntil(
        game.args({}), "JS: restarted 50",
        [&] {
            // Cancelled sockets close at once; give the last ones a moment to reach the server.
            StallingServer::waitFor([&] { return server->openConnections() <= 1; }, std::chrono::seconds(3));
            open = server->openConnections();
        },
        SIGTERM, 240);
    ASSERT_NE(run.out.find("JS: restarted 50"), std::string::npos) << run.out << run.err;
    // At most the live round's own transfer (it may not have connected yet).
    EXPECT_LE(open, 1) << "connections still open at the server after 50 restarts";
}

} // namespace
