// The script class WebSocket against the ws@8 peer: construction, events, data both ways, close
// forms, a refused upgrade, wss with the test CA, and that a closed object can be collected.
const port = testing.server("websocket");
const base = "ws://127.0.0.1:" + port;
let attached = 0;
let detached = 0;
jsb.registerNativeRef = function () { attached++; };
jsb.unregisterNativeRef = function () { detached++; };

function opened(ws) {
    return new Promise((resolve, reject) => {
        ws.onopen = resolve;
        ws.onerror = () => reject(new Error("error before open: " + ws.url));
    });
}
function nextMessage(ws) { return new Promise((resolve) => { ws.onmessage = resolve; }); }
function closed(ws) { return new Promise((resolve) => { ws.onclose = resolve; }); }
// Records the event types a connection reports until it closes.
function eventsUntilClose(ws) {
    const seen = [];
    return new Promise((resolve) => {
        ws.onopen = (e) => seen.push(e.type);
        ws.onerror = (e) => seen.push(e.type);
        ws.onclose = (e) => { seen.push(e.type); resolve(seen.join(",")); };
    });
}

async function constantsAndRefusedConstruction() {
    assertEq(WebSocket.CONNECTING, 0, "constructor CONNECTING");
    assertEq(WebSocket.OPEN, 1, "constructor OPEN");
    assertEq(WebSocket.prototype.CLOSING, 2, "prototype CLOSING");
    assertEq(WebSocket.prototype.CLOSED, 3, "prototype CLOSED");
    for (const args of [[], [base, [], "", 4], [""]]) {
        const ws = new WebSocket(...args);
        assertEq(ws.url, undefined, "no url after a refused construction of " + args.length);
        assertEq(ws.OPEN, 1, "constants answer on a refused object");
        assertEq(ws.readyState, undefined, "no state without a native");
    }
}

async function echoes() {
    const ws = new WebSocket(base + "/protocol", ["chat.v2", "chat.v1"]);
    assertEq(ws.url, base + "/protocol", "url");
    assertEq(ws.URL, ws.url, "URL");
    assertEq(ws.protocol, "", "protocol before open");
    assertEq(ws.readyState, 0, "connecting");
    const open = await opened(ws);
    assertEq(open.type, "open", "open type");
    assertEq(open.target, ws, "open target");
    assertEq(ws.protocol, "chat.v2", "selected subprotocol");
    assertEq(ws.readyState, 1, "open");
    assertEq(ws.bufferedAmount, 0, "bufferedAmount");
    assertEq(ws.extensions, "", "extensions");
    for (const text of ["abc", "", "a\0b", "\u00e9\u4e2d\ud83d\ude00"]) {
        ws.send(text);
        const m = await nextMessage(ws);
        assertEq(m.type, "message", "message type");
        assertEq(m.data, text, "text echo of " + JSON.stringify(text));
    }
    const bytes = new Uint8Array(16).map((_, i) => i);
    ws.send(new Uint8Array(bytes.buffer, 4, 8));
    let m = await nextMessage(ws);
    assert(m.data instanceof ArrayBuffer, "binary arrives as ArrayBuffer");
    assertEq(Array.from(new Uint8Array(m.data)).join(), "4,5,6,7,8,9,10,11", "exactly the view's bytes");
    ws.send(bytes.buffer);
    m = await nextMessage(ws);
    assertEq(m.data.byteLength, 16, "the whole buffer");
    ws.send(new ArrayBuffer(0));
    m = await nextMessage(ws);
    assertEq(m.data.byteLength, 0, "empty binary");
    ws.send(5);
    ws.send({});
    ws.send();
    ws.send("after refusals");
    m = await nextMessage(ws);
    assertEq(m.data, "after refusals", "refused sends sent nothing");

    const done = closed(ws);
    ws.close("a", 1);
    ws.close(true);
    assertEq(ws.readyState, 1, "refused close forms close nothing");
    ws.close(1000, "bye");
    ws.close();
    const c = await done;
    assertEq(c.type, "close", "close type");
    assertEq(c.code, undefined, "close carries no code");
    assertEq(ws.readyState, 3, "closed");
}

async function closeForms() {
    // The close handler ran first: its notification ends after another event has come.
    await closed(new WebSocket(base + "/close"));
    assertEq(attached, 1, "one attachment however often close was called");
    assertEq(detached, 1, "detached at close");
    for (const form of [[], [1000], ["reason"], [4000, "reason"]]) {
        const ws = new WebSocket(base + "/echo");
        await opened(ws);
        const done = closed(ws);
        ws.close(...form);
        await done;
        const probe = new WebSocket(base + "/last-close");
        const m = await nextMessage(probe);
        assertEq(m.data, '{"code":1000,"reason":""}', "close " + JSON.stringify(form) + " is 1000 without reason");
        probe.close();
    }
}

async function failures() {
    assertEq(await eventsUntilClose(new WebSocket(base + "/forbidden")), "error,close", "403 upgrade");
    assertEq(await eventsUntilClose(new WebSocket(12)), "error,close", "a number as url");
    const tlsPort = testing.server("websocket", "--tls", testing.fixture("network/tls/server.pem"),
                                   testing.fixture("network/tls/server-key.pem"));
    const secure = "wss://127.0.0.1:" + tlsPort + "/echo";
    assertEq(await eventsUntilClose(new WebSocket(secure)), "error,close", "wss without the CA");
    const trusted = new WebSocket(secure, [], "ca.pem");
    await opened(trusted);
    trusted.send("over tls");
    assertEq((await nextMessage(trusted)).data, "over tls", "wss with the CA");
    trusted.close();
    await closed(trusted);
}

async function handlersMissingOrThrowing() {
    const ws = new WebSocket(base + "/close");
    ws.onopen = () => { throw new Error("expected: a throwing handler"); };
    ws.onerror = null;
    await closed(ws);
    assertEq(ws.readyState, 3, "the close still arrived");
}

async function closedObjectsAreCollected() {
    let ref;
    await (async () => {
        const ws = new WebSocket(base + "/echo");
        await opened(ws);
        const done = closed(ws);
        ws.close();
        await done;
        ref = new WeakRef(ws);
    })();
    for (let i = 0; i < 5 && ref.deref() !== undefined; ++i) {
        const probe = new WebSocket(base + "/close"); // a turn of the main loop between collections
        await closed(probe);
        testing.gc();
    }
    assertEq(ref.deref(), undefined, "a closed WebSocket is collectable");
}

(async () => {
    await constantsAndRefusedConstruction();
    await echoes();
    await closeForms();
    await failures();
    await handlersMissingOrThrowing();
    await closedObjectsAreCollected();
    // Left open: the engine's cleanup closes it, and its close arrives after the VM has gone.
    globalThis.leftOpen = new WebSocket(base + "/echo");
    await opened(globalThis.leftOpen);
    testing.done();
})().catch((e) => testing.fail(e.stack || String(e)));
