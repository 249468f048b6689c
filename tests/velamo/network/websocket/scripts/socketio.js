// The script class SocketIO against real servers, protocol 1.x (socket.io@1.7.4) and 0.9
// (socket.io@0.9.19): "/" and "/chat", emit and message, events without arguments and with an
// ack id, a namespace disconnect from the server, keep-alive past the server's time-out, a
// refused handshake, and the argument forms of the class.
function nextEvent(client, name) {
    return new Promise((resolve) => client.on(name, function (data) {
        assertEq(this, client, "a callback's this is its client");
        resolve(data);
    }));
}
function after(ms) { return new Promise((resolve) => testing.after(ms, resolve)); }

async function argumentForms() {
    assertEq(SocketIO.connect(), undefined, "connect without arguments");
    assertEq(SocketIO.connect("a", "b", "c", "d"), undefined, "connect with four arguments");
    assertEq(SocketIO.close(), undefined, "close");
    const bogus = new SocketIO();
    bogus.send("x"); // no client: refused without touching one
    assertEq(bogus.tag, undefined, "no tag without a client");
}

async function session(folder, keepAliveArgs, pingCount) {
    const port = testing.server(folder, ...keepAliveArgs);
    const url = "http://127.0.0.1:" + port;
    const root = SocketIO.connect(url, {});
    assertEq(root.tag, "", "a new client's tag");
    root.tag = "ro\0ot";
    assertEq(root.tag, "ro", "the tag ends at a zero");
    const early = nextEvent(root, "error");
    root.send("too early");
    assertEq(await early, "Client not yet connected", folder + ": send before connect");
    await nextEvent(root, "connect");

    root.emit("echo", "hello");
    assertEq(await nextEvent(root, "echo"), '"hello"', folder + ": emit");
    root.send("hi");
    const message = await nextEvent(root, "message");
    assertEq(message, folder === "socketio-0.9" ? "hi" : '"hi"', folder + ": message");
    root.emit("noargs");
    assertEq(await nextEvent(root, "noargs"), null, folder + ": an event without arguments");
    root.emit("want-ack");
    assertEq(await nextEvent(root, "asked"), '"x"', folder + ": an event with an ack id");

    const chat = SocketIO.connect(url + "/chat");
    await nextEvent(chat, "connect");
    chat.emit("echo", 5);
    assertEq(await nextEvent(chat, "echo"), '"5"', folder + ": emit on /chat");
    chat.emit("kick");
    await nextEvent(chat, "disconnect");
    root.emit("echo", "still");
    assertEq(await nextEvent(root, "echo"), '"still"', folder + ": / outlives the /chat kick");

    await after(3500); // past the server's time-out: the heartbeat keeps the session
    root.emit("echo", "alive");
    assertEq(await nextEvent(root, "echo"), '"alive"', folder + ": keep-alive");
    if (pingCount) {
        root.emit("pings");
        const pings = Number(await nextEvent(root, "pings"));
        assert(pings >= 2 && pings <= 6, folder + ": about one ping a second, got " + pings);
    }

    const gone = nextEvent(root, "disconnect");
    root.emit("kick"); // the server drops "/": the whole connection closes
    await gone;

    const refused = SocketIO.connect("http://127.0.0.1:" + testing.server(folder, "--refuse"));
    const order = [];
    refused.on("error", () => order.push("error"));
    await new Promise((resolve) => refused.on("disconnect", () => { order.push("disconnect"); resolve(); }));
    assertEq(order.join(), "error,disconnect", folder + ": a refused handshake");
}

// A transport that cannot even start is reported, not waited on for ever.
async function transportRefused() {
    const client = SocketIO.connect("http://127.0.0.1:" + testing.server("socketio-0.9", "--bad-sid"));
    const order = [];
    client.on("error", (data) => order.push("error:" + data));
    await new Promise((resolve) => client.on("disconnect", () => { order.push("disconnect"); resolve(); }));
    assertEq(order.join(), "error:WebSocket init failed,disconnect", "a transport refused by init");
}

// The URL is parsed on the main thread: a 10^5-character one must parse, not exhaust the stack.
async function longUrl() {
    const url = "http://127.0.0.1:" + testing.server("socketio-1.x") + "/" + "a".repeat(100000);
    const client = SocketIO.connect(url);
    const first = await Promise.race(["connect", "error", "disconnect"].map(
        (name) => new Promise((resolve) => client.on(name, (data) => resolve(name + ":" + data)))));
    // The session opened and the server read the 10^5-character path as a namespace it has not.
    assertEq(first, 'error:"Invalid namespace"', "a long URL's first event");
}

(async () => {
    await argumentForms();
    await longUrl();
    await transportRefused();
    await session("socketio-1.x", ["--ping-interval", "500", "--ping-timeout", "1000"], true);
    await session("socketio-0.9", ["--heartbeat-interval", "1", "--heartbeat-timeout", "2"], false);
    // Left connected: the engine's cleanup disconnects it; its close arrives after the VM has gone.
    globalThis.leftOpen = SocketIO.connect("http://127.0.0.1:" + testing.server("socketio-1.x"));
    globalThis.leftOpen.on("message", () => {});
    await nextEvent(globalThis.leftOpen, "connect");
    testing.done();
})().catch((e) => testing.fail(e.stack || String(e)));
