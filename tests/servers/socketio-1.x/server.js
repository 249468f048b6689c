// Loopback Socket.IO protocol 1.x peer (socket.io@1.7.4) for the Socket.IO tests.
//   node server.js [--ping-interval MS] [--ping-timeout MS] [--refuse]
// Listens on 127.0.0.1, port 0; prints "PORT <n>" once listening. On "/" and "/chat" a socket
// answers: "echo" with "echo" and the same data; a message with a message; "kick" by
// disconnecting it from the namespace; "noargs" with an event without arguments; "want-ack"
// with "asked" carrying an ack id; "pings" with the number of pings the server has received.
// --refuse refuses every handshake.
'use strict';
const http = require('http');

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? Number(args[args.indexOf(name) + 1]) : fallback);
const server = http.createServer();
const options = { pingInterval: option('--ping-interval', 25000), pingTimeout: option('--ping-timeout', 60000) };
if (args.includes('--refuse')) {
  options.allowRequest = (req, callback) => callback(3, false);
}
const sio = require('socket.io')(server, options);

let pings = 0;
sio.engine.on('connection', (conn) => conn.on('packet', (packet) => { if (packet.type === 'ping') pings++; }));

function serve(socket) {
  socket.on('pings', () => socket.emit('pings', pings));
  socket.on('echo', (data) => socket.emit('echo', data));
  socket.on('message', (data) => socket.send(data));
  socket.on('kick', () => socket.disconnect());
  socket.on('noargs', () => socket.emit('noargs'));
  socket.on('want-ack', () => socket.emit('asked', 'x', () => {}));
}
sio.of('/').on('connection', serve);
sio.of('/chat').on('connection', serve);

server.listen(0, '127.0.0.1', () => process.stdout.write(`PORT ${server.address().port}\n`));
process.on('SIGTERM', () => process.exit(0));
// Stdin ends when the test that started this peer ends, however it ends.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
