// Loopback HTTP server for the HTTP client and XMLHttpRequest tests: answers whose timing or exact
// bytes nginx cannot give. Listens on 127.0.0.1, port 0, and prints "PORT <n>" when ready.
'use strict';
const http = require('http');
const crypto = require('crypto');

function rawAnswer(req, text) {
  req.socket.end(text);
}

const routes = {
  // Exactly two header fields.
  '/two-headers': (req) =>
    rawAnswer(req, 'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello'),
  // A status line without reason text and a code outside the phrase table.
  '/status-299': (req) => rawAnswer(req, 'HTTP/1.1 299\r\nContent-Length: 0\r\n\r\n'),
  '/status-404-bare': (req) => rawAnswer(req, 'HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n'),
  // Says nothing for ?ms= milliseconds (default 6000), then answers.
  '/silent': (req, res, url) => {
    const ms = Number(url.searchParams.get('ms') || 6000);
    const timer = setTimeout(() => res.end('late'), ms);
    req.socket.on('close', () => clearTimeout(timer));
  },
  // The request as the server saw it: method, raw header list, body length and SHA-256.
  '/echo': (req, res) => {
    const hash = crypto.createHash('sha256');
    let length = 0;
    req.on('data', (chunk) => { hash.update(chunk); length += chunk.length; });
    req.on('end', () => {
      const body = JSON.stringify({ method: req.method, rawHeaders: req.rawHeaders, length, sha256: hash.digest('hex') });
      res.writeHead(200, { 'Content-Type': 'application/json', 'X-Echo': 'one', 'x-echo-2': 'two' });
      res.end(body);
    });
  },
  '/json': (req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end('{"a":1,"b":[1,2,"three"]}');
  },
};

const server = http.createServer((req, res) => {
  // The browser comparison loads its page from a file: every answer may be read cross-origin.
  res.setHeader('Access-Control-Allow-Origin', '*');
  const url = new URL(req.url, 'http://127.0.0.1');
  const route = routes[url.pathname];
  if (!route) {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('no such route');
    return;
  }
  route(req, res, url);
});
server.keepAliveTimeout = 60000;
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`PORT ${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
