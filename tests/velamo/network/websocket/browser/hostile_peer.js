// WebSocket behaviour against the raw peer (tests/servers/raw-websocket), run alike in
// velamo-mobile and in headless Chromium: which subprotocol lists construct, how many messages
// arrive after close() in onmessage, readyState from close() to the close event, and the events
// of a peer that breaks the protocol.
// hostilePeer(base, report) calls report({case: result}) once every case has run.
function hostilePeer(base, report) {
    var results = {};
    var protocolCases = [["chat\r\nX-Injected: yes", "b"], ["ok", ""], ["a b"], ["x:y"], ["caf\u00e9"], ["a\u0000b"],
                         ["chat.v2", "!#$%&'*+-.^_`|~"], ["x", "x"], ["x", "X"]];
    protocolCases.forEach(function (protocols) {
        var outcome = "constructed";
        try {
            new WebSocket(base + "/upgrades", protocols).close();
        } catch (e) {
            outcome = e.name;
        }
        results["protocols " + JSON.stringify(protocols)] = outcome;
    });
    var faults = ["/text/61ff", "/text/c0af", "/text/eda080", "/text/f4908080", "/fragments/61/e282", "/masked",
                  "/fragments/e282/ac", "/rsv", "/opcode/3", "/opcode/11", "/garbage", "/reset"];
    // The states a script sees: right after close(), after the close has had time to complete
    // on the wire, and in onerror and onclose.
    function statesAroundClose(next) {
        var ws = new WebSocket(base + "/upgrades");
        var states = [];
        ws.onopen = function () {
            ws.close();
            states.push(ws.readyState);
            for (var until = Date.now() + 300; Date.now() < until;) {}
            states.push(ws.readyState);
        };
        ws.onclose = function () {
            states.push(ws.readyState);
            results["readyState after close(), 300 ms later, in onclose"] = states.join(",");
            var failing = new WebSocket(base + "/rsv");
            var seen = [];
            failing.onerror = function () { seen.push(failing.readyState); };
            failing.onclose = function () {
                seen.push(failing.readyState);
                results["readyState in onerror, in onclose"] = seen.join(",");
                next();
            };
        };
    }
    function closeInOnMessage(next) {
        var ws = new WebSocket(base + "/burst/50");
        var received = 0;
        ws.onmessage = function () {
            if (++received === 3) ws.close();
        };
        ws.onclose = function () {
            results["close() in the 3rd onmessage of 50"] = received;
            next();
        };
    }
    function fault(index) {
        if (index === faults.length) {
            report(results);
            return;
        }
        var ws = new WebSocket(base + faults[index]);
        var seen = [];
        ["open", "message", "error"].forEach(function (type) {
            ws["on" + type] = function (e) {
                seen.push(type === "message" ? "message:" + JSON.stringify(e.data) : type);
                if (type === "message") ws.close();
            };
        });
        ws.onclose = function () {
            seen.push("close");
            results[faults[index]] = seen.join(",");
            fault(index + 1);
        };
    }
    closeInOnMessage(function () { statesAroundClose(function () { fault(0); }); });
}
