// Drives the script debugger of a running velamo-mobile game with a standard DevTools client.
// usage: node scenarios.js PORT CASE  -> prints "OK CASE" and exits 0, or prints why and exits 1.
'use strict';
const CDP = require('chrome-remote-interface');

const host = '127.0.0.1';
const port = Number(process.argv[2]);
const scenario = process.argv[3];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function check(condition, what) {
    if (!condition) {
        throw new Error('check failed: ' + what);
    }
}

async function connect() {
    return CDP({host, port});
}

async function value(client, expression, callFrameId) {
    const reply = callFrameId
        ? await client.Debugger.evaluateOnCallFrame({callFrameId, expression})
        : await client.Runtime.evaluate({expression});
    return reply.result.value;
}

// Pauses in step() through a breakpoint set by URL; answers the breakpoint and the paused event.
async function pauseInStep(client) {
    await client.Debugger.enable();
    // Listened for first: the event can arrive in the same read as the breakpoint's reply.
    const pausedEvent = client.Debugger.paused();
    const {breakpointId} = await client.Debugger.setBreakpointByUrl({urlRegex: 'main\\.bgp$', lineNumber: 2});
    const paused = await pausedEvent;
    check(paused.callFrames[0].functionName === 'step', 'paused in step, not ' + paused.callFrames[0].functionName);
    return {breakpointId, paused};
}

const scenarios = {
    // Breakpoint by URL, evaluation on the call frame, the frame loop stopped while paused.
    async breakpoint() {
        const client = await connect();
        const {breakpointId, paused} = await pauseInStep(client);
        const frameId = paused.callFrames[0].callFrameId;
        const n = await value(client, 'n', frameId);
        check(typeof n === 'number', 'n is a number on the call frame');
        const before = await value(client, 'frames', frameId);
        await sleep(500);
        const after = await value(client, 'frames', frameId);
        check(before === after && before === n, `frames stays at ${n} while paused (${before}, ${after})`);
        await client.Debugger.removeBreakpoint({breakpointId});
        await client.Debugger.resume();
        await sleep(500);
        const running = await value(client, 'frames');
        check(running > after + 5, `frames moves after resume (${after} -> ${running})`);
        await client.close();
    },

    // A client that leaves while scripts are paused lets them run on; the next client attaches.
    async detachWhilePaused() {
        const first = await connect();
        await pauseInStep(first);
        await first.close();
        await sleep(300);
        const second = await connect();
        const a = await value(second, 'frames');
        await sleep(400);
        const b = await value(second, 'frames');
        check(b > a, `frames moves after the paused client left (${a} -> ${b})`);
        await second.close();
    },

    // A second client is refused while the first carries on.
    async secondClient() {
        const [target] = await CDP.List({host, port});
        const first = await CDP({host, port, target: target.webSocketDebuggerUrl});
        let refused = false;
        try {
            const second = await CDP({host, port, target: target.webSocketDebuggerUrl});
            await second.close();
        } catch (error) {
            refused = /400/.test(String(error));
        }
        check(refused, 'the second client is refused with 400');
        const [listed] = await CDP.List({host, port});
        check(listed.webSocketDebuggerUrl === undefined, 'the list has no address while attached');
        check(typeof (await value(first, 'frames')) === 'number', 'the first client still evaluates');
        await first.close();
    },

    // Started with --debugger-wait: a message that merely mentions the run command releases
    // nothing; every queued message runs before any script.
    async waitForConnect() {
        const client = await connect();
        client.send('Runtime.evaluate', {expression: '1', objectGroup: 'Runtime.runIfWaitingForDebugger'});
        await sleep(500);
        const early = client.send('Runtime.evaluate', {expression: 'typeof frames'});
        client.send('Runtime.runIfWaitingForDebugger');
        check((await early).result.value === 'undefined', 'no script ran before the run command');
        await sleep(300);
        check((await value(client, 'typeof frames')) === 'number', 'scripts run after the run command');
        await client.close();
    },

    // An evaluation that never ends is ended by Runtime.terminateExecution; the game goes on.
    async terminateLoop() {
        const client = await connect();
        let start;
        for (let i = 0; i < 100 && !(start > 0); ++i) {
            start = await value(client, 'typeof frames === "number" ? frames : 0');
            await sleep(50);
        }
        check(start > 0, 'the game runs frames');
        const looping = client.Runtime.evaluate({expression: 'while (true) {}'}).then(
            (reply) => reply, (error) => ({error}));
        await sleep(300);
        await client.Runtime.terminateExecution();
        const ended = await looping;
        check(ended.error || ended.exceptionDetails, 'the looping evaluation ends with an error: ' +
              JSON.stringify(ended));
        const a = await value(client, 'frames');
        await sleep(400);
        const b = await value(client, 'frames');
        check(b > a && a >= start, `frames move after the termination (${start}, ${a} -> ${b})`);
        check((await value(client, '6 * 7')) === 42, 'later evaluations run');
        await client.close();
    },

    // Started with --debugger-wait: the client's setup is answered during the wait (as a standard
    // client expects before it sends the run command), and scripts run only after the run command.
    async answeredWhileWaiting() {
        const client = await connect();
        await client.Runtime.enable();
        await client.Debugger.enable();
        check((await value(client, 'typeof frames')) === 'undefined', 'no script ran during the wait');
        await client.Runtime.runIfWaitingForDebugger();
        await sleep(300);
        check((await value(client, 'typeof frames')) === 'number', 'scripts run after the run command');
        await client.close();
    },

    // Pauses in step() and stays paused until the game goes away (the test signals the game).
    async pausedUntilTheGameEnds() {
        const client = await connect();
        const gone = new Promise((resolve) => client.on('disconnect', resolve));
        const {paused} = await pauseInStep(client);
        console.log('PAUSED ' + (await value(client, 'n + 1', paused.callFrames[0].callFrameId)) + ' .');
        await gone;
    },

    // A text frame that is not UTF-8 fails the connection with close code 1007; the game goes on and
    // the next client attaches.
    async invalidUtf8() {
        const client = await connect();
        check((await value(client, '6 * 7')) === 42, 'the session answers first');
        const closed = new Promise((resolve) => client._ws.on('close', (code) => resolve(code)));
        client._ws.send(Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x22, 0x7d]), {binary: false});
        const code = await closed;
        check(code === 1007, 'closed with 1007, not ' + code);
        const next = await connect();
        check(typeof (await value(next, 'frames')) === 'number', 'the next client evaluates');
        await next.close();
    },

    // A VM restart with a client attached ends its session; the next VM takes a new client.
    async restartVM() {
        const [before] = await CDP.List({host, port});
        const client = await connect();
        const gone = new Promise((resolve) => client.on('disconnect', resolve));
        client.send('Runtime.evaluate', {expression: '__restartVM()'}).catch(() => {});
        await gone;
        let after;
        for (let i = 0; i < 100 && !after; ++i) {
            await sleep(100);
            try {
                const [target] = await CDP.List({host, port});
                after = target && target.id !== before.id ? target : undefined;
            } catch (error) {
                // the next VM is not listening yet
            }
        }
        check(after, 'the restarted VM serves a new target');
        const next = await CDP({host, port, target: after.webSocketDebuggerUrl});
        await sleep(300);
        check(typeof (await value(next, 'frames')) === 'number', 'the new client evaluates in the new VM');
        await next.close();
    },
};

(async () => {
    try {
        await scenarios[scenario]();
        console.log('OK ' + scenario);
        process.exit(0);
    } catch (error) {
        console.log('FAILED ' + scenario + ': ' + (error && error.stack ? error.stack : error));
        process.exit(1);
    }
})();
