// The script class WebSocket against a raw peer (tests/servers/raw-websocket): subprotocols that
// would add handshake header lines, close() inside onmessage, and peers breaking the protocol.
const port = testing.server("raw-websocket");
const base = "ws://127.0.0.1:" + port;

function firstMessage(path) {
    return new Promise((resolve) => {
        const ws = new WebSocket(base + path);
        ws.onmessage = (e) => { resolve(e.data); ws.close(); };
        ws.onclose = () => resolve(undefined);
    });
}
function eventsUntilClose(ws) {
    const seen = [];
    return new Promise((resolve) => {
        ws.onopen = (e) => seen.push(e.type);
        ws.onmessage = (e) => seen.push(e.type);
        ws.onerror = (e) => seen.push(e.type);
        ws.onclose = (e) => { seen.push(e.type); resolve(seen.join(",")); };
    });
}

async function subprotocolsMustBeTokens() {
    const refused = [["chat\r\nX-Injected: yes", "b"], ["ok", ""], "a b", ["a,b"], ["x:y"], ["caf\u00e9"],
                     ["a\0b"], ["(x)"], ["tab\there"], ["x", "x"]];
    for (const protocols of refused) {
        let thrown;
        try {
            new WebSocket(base + "/echo", protocols);
        } catch (e) {
            thrown = e;
        }
        assert(thrown instanceof SyntaxError, "SyntaxError for " + JSON.stringify(protocols));
    }
    assertEq(await firstMessage("/upgrades"), "0", "no refused construction connected");
}

async function closeInsideOnMessage() {
    const ws = new WebSocket(base + "/burst/50");
    let received = 0;
    await new Promise((resolve) => {
        ws.onmessage = () => {
            if (++received === 3) {
                ws.close();
            }
        };
        ws.onclose = resolve;
    });
    assertEq(received, 3, "no message after close()");
}

async function peerFaultsFailTheConnection() {
    const cases = [["/text/61ff", "1007"], ["/text/eda080", "1007"], ["/fragments/61/e282", "1007"],
                   ["/huge-length", "1009"], ["/endless", "1009"]];
    for (const [path, code] of cases) {
        assertEq(await eventsUntilClose(new WebSocket(base + path)), "open,error,close", path);
        assertEq(await firstMessage("/last-close"), code, "close code sent for " + path);
    }
    const valid = new WebSocket(base + "/fragments/e282/ac");
    assertEq((await new Promise((resolve) => { valid.onmessage = resolve; })).data, "\u20ac", "split sequence");
    valid.close();
}

(async () => {
    await subprotocolsMustBeTokens();
    await closeInsideOnMessage();
    await peerFaultsFailTheConnection();
    testing.done();
})().catch((e) => testing.fail(e.stack || String(e)));
