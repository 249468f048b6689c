// WebSocket behaviour against the raw peer (tests/servers/raw-websocket), run alike in
// velamo-mobile and in headless Chromium: which subprotocol lists construct, how many messages
// arrive after close() in onmessage, and the events of a peer that breaks the protocol.
// hostilePeer(base, report) calls report({case: result}) once every case has run.
function hostilePeer(base, report) {
    var results = {};
    var protocolCases = [["chat\r\nX-Injected: yes", "b"], ["ok", ""], ["a b"], ["x:y"], ["caf\u00e9"], ["a\u0000b"],
                         ["chat.v2", "!#$%&'*+-.^_`|~"]];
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
                  "/fragments/e282/ac"];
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
    closeInOnMessage(function () { fault(0); });
}
