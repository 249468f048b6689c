// Loopback WebSocket peer for the WebSocket tests and benchmarks (ws@8).
//   node server.js [--tls CERT KEY]
// Listens on 127.0.0.1, port 0; prints "PORT <n>" once listening. Paths:
//   /echo         each message back, text as text and binary as binary
//   /protocol     echo; selects the first subprotocol the client offers
//   /forbidden    refuses the upgrade with 403
//   /fragments    sends a ping, then "hello" in three fragments, then 3 binary bytes in two
//   /close        closes at once with 4000 "bye"
//   /last-close   sends the close code and reason the previous connection's client sent, as JSON
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const { WebSocketServer } = require('ws');

const args = process.argv.slice(2);
const tls = args[0] === '--tls';
const server = tls ? https.createServer({ cert: fs.readFileSync(args[1]), key: fs.readFileSync(args[2]) })
                   : http.createServer();
server.on('request', (req, res) => { res.writeHead(404); res.end(); });

let lastClose = { code: 0, reason: '' };
const echoing = new Set();
const wss = new WebSocketServer({
  noServer: true,
  maxPayload: 64 * 1024 * 1024,
  handleProtocols: (protocols) => (protocols.size > 0 ? protocols.values().next().value : false),
});

server.on('upgrade', (req, socket, head) => {
  if (req.url === '/forbidden') {
    socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => serve(ws, req.url));
});

function serve(ws, path) {
  if (path === '/fragments') {
    ws.ping('p');
    ws.send('he', { fin: false });
    ws.send('l', { fin: false });
    ws.send('lo', { fin: true });
    ws.send(Buffer.from([1, 2]), { binary: true, fin: false });
    ws.send(Buffer.from([3]), { binary: true, fin: true });
  } else if (path === '/close') {
    ws.close(4000, 'bye');
    return;
  } else if (path === '/last-close') {
    // A client may see its close answered before this side's close event has run: wait for
    // every connection still closing, so the answer names the close just made.
    const closing = [...echoing].filter((peer) => peer.readyState === peer.CLOSING);
    Promise.all(closing.map((peer) => new Promise((done) => peer.once('close', done))))
      .then(() => ws.send(JSON.stringify(lastClose)));
    return;
  }
  echoing.add(ws);
  ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary }));
  ws.on('close', (code, reason) => {
    echoing.delete(ws);
    lastClose = { code, reason: reason.toString() };
  });
}

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`PORT ${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
// Stdin ends when the test that started this peer ends, however it ends.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
