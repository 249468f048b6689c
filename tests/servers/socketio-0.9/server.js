// Loopback Socket.IO protocol 0.9 peer (socket.io@0.9.19) for the Socket.IO tests.
//   node server.js [--heartbeat-interval S] [--heartbeat-timeout S] [--refuse]
// Its own listen(port) binds "::": it is attached to an http server on 127.0.0.1 instead, port 0;
// prints "PORT <n>" once listening. On "/" and "/chat" a socket answers as the 1.x peer does
// ("echo", message, "kick", "noargs", "want-ack"). --refuse refuses every handshake (403);
// --bad-sid answers every request with a handshake whose session id holds a blank.
'use strict';
const http = require('http');

process.on('SIGTERM', () => process.exit(0));
// Stdin ends when the test that started this peer ends, however it ends.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? Number(args[args.indexOf(name) + 1]) : fallback);
const server = http.createServer();
if (args.includes('--bad-sid')) {
  // A handshake whose session id cannot go into a URL: the client's transport cannot start.
  server.on('request', (req, res) => res.end('bad sid:60:60:websocket'));
  server.listen(0, '127.0.0.1', () => process.stdout.write(`PORT ${server.address().port}\n`));
  return;
}
const sio = require('socket.io').listen(server, { log: false });
sio.set('transports', ['websocket']);
sio.set('heartbeat interval', option('--heartbeat-interval', 25));
sio.set('heartbeat timeout', option('--heartbeat-timeout', 60));
if (args.includes('--refuse')) {
  sio.set('authorization', (handshake, callback) => callback(null, false));
}

function serve(socket) {
  socket.on('echo', (data) => socket.emit('echo', data));
  socket.on('message', (data) => socket.send(data));
  socket.on('kick', () => socket.disconnect());
  socket.on('noargs', () => socket.emit('noargs'));
  socket.on('want-ack', () => socket.emit('asked', 'x', () => {}));
}
sio.sockets.on('connection', serve);
sio.of('/chat').on('connection', serve);

server.listen(0, '127.0.0.1', () => process.stdout.write(`PORT ${server.address().port}\n`));
