// The baseline of the WebSocket benchmark: node's ws client against the same echo server.
//   node bench-client.js PORT pipelined|pingpong SIZE COUNT
// Sends COUNT binary messages of SIZE bytes to /echo (all at once, or each after the previous
// echo) and prints the nanoseconds from the first send to the last echo.
'use strict';
const WebSocket = require('ws');
const [port, mode, size, count] = [process.argv[2], process.argv[3], Number(process.argv[4]), Number(process.argv[5])];
const payload = Buffer.alloc(size, 7);
const ws = new WebSocket(`ws://127.0.0.1:${port}/echo`);
ws.on('open', () => {
  let received = 0;
  const start = process.hrtime.bigint();
  ws.on('message', () => {
    received += 1;
    if (received === count) {
      process.stdout.write(`${process.hrtime.bigint() - start}\n`);
      ws.close();
    } else if (mode === 'pingpong') {
      ws.send(payload);
    }
  });
  const first = mode === 'pingpong' ? 1 : count;
  for (let i = 0; i < first; i += 1) ws.send(payload);
});
ws.on('error', (e) => { process.stderr.write(`${e}\n`); process.exit(1); });
