// The client side of websocket_bench, run unchanged by the runtime (its own WebSocket) and by node
// (the ws package's), so that script is compared with script. The bench puts in front of it the
// globals it reads: PORT, SIZE, COUNT, BATCH and finish(line), plus WebSocket under node.
// Sends COUNT binary messages of SIZE bytes to /echo in batches of BATCH (1: ping-pong), each
// batch after every echo of the one before, and prints the milliseconds from the first send to
// the last echo as "elapsed_ms N".
var payload = new Uint8Array(SIZE);
payload.fill(7);
var socket = new WebSocket('ws://127.0.0.1:' + PORT + '/echo');
socket.binaryType = 'arraybuffer';
var received = 0;
var started = 0;
function sendBatch() {
    for (var i = 0; i < BATCH; i += 1) socket.send(payload);
}
socket.onopen = function () {
    started = Date.now();
    sendBatch();
};
socket.onmessage = function (event) {
    if (event.data.byteLength !== SIZE) {
        finish('failed: an echo of ' + event.data.byteLength + ' bytes');
        return;
    }
    received += 1;
    if (received === COUNT) {
        finish('elapsed_ms ' + (Date.now() - started));
    } else if (received % BATCH === 0) {
        sendBatch();
    }
};
socket.onerror = function () { finish('failed: socket error'); };
