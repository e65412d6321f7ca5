// The floor of the navigation case: the least a client can do for a goto that waits for
// DOMContentLoaded, on the same browser as both clients. No automation library: one WebSocket
// written by hand, Page.navigate, then the main frame's lifecycle event DOMContentLoaded of the
// new document. It enables the domains both clients keep enabled (Page with lifecycle events,
// Runtime, Network), since they change how the browser spreads its work around the navigation,
// and reads their events only to drop them. What it measures beyond the browser's own
// navigation timing is the browser's work outside that timing (handling the command before
// the navigation starts; finishing the task that fired DOMContentLoaded and sending the event),
// which every client pays.
// The evaluate case's floor is one Runtime.evaluate of "1+1" by value on the same page session.
//   node devtools_floor.mjs ENDPOINT BASE navigate COUNT
//     prints "floor navoverhead median_ms=X n=COUNT" and "floor navigate median_ms=X n=COUNT"
//   node devtools_floor.mjs ENDPOINT BASE evaluate COUNT
//     prints "floor evaluate median_ms=X n=COUNT"
import { randomBytes } from 'node:crypto';
import { connect } from 'node:net';

const [endpoint, base, name, countText] = process.argv.slice(2);
const count = Number(countText);
if (name !== 'navigate' && name !== 'evaluate') {
  console.error('the floor client knows only the navigate and evaluate cases');
  process.exit(2);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  return n === 0 ? 0 : n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

const now = () => Number(process.hrtime.bigint()) / 1e6;

const version = await (await fetch(endpoint + '/json/version')).json();
const address = new URL(version.webSocketDebuggerUrl);
const socket = connect({ host: address.hostname, port: Number(address.port), noDelay: true });
await new Promise((resolve, reject) => {
  socket.once('connect', resolve);
  socket.once('error', reject);
});

// The opening handshake, then frames. Client frames are masked; the browser's are not.
let pending = Buffer.alloc(0);
let handshaken = false;
let fragments = [];
let onMessage = () => {};
socket.write(`GET ${address.pathname} HTTP/1.1\r\nHost: ${address.host}\r\nUpgrade: websocket\r\n` +
             `Connection: Upgrade\r\nSec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\n` +
             'Sec-WebSocket-Version: 13\r\n\r\n');
const opened = new Promise((resolve, reject) => {
  socket.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    if (!handshaken) {
      const end = pending.indexOf('\r\n\r\n');
      if (end < 0) return;
      if (!pending.subarray(0, end).toString().startsWith('HTTP/1.1 101')) {
        reject(new Error('WebSocket handshake refused'));
        return;
      }
      pending = pending.subarray(end + 4);
      handshaken = true;
      resolve();
    }
    for (;;) {
      if (pending.length < 2) return;
      let length = pending[1] & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (pending.length < 4) return;
        length = pending.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (pending.length < 10) return;
        length = Number(pending.readBigUInt64BE(2));
        offset = 10;
      }
      if (pending.length < offset + length) return;
      const fin = (pending[0] & 0x80) !== 0;
      const opcode = pending[0] & 0x0f;
      const payload = pending.subarray(offset, offset + length);
      pending = pending.subarray(offset + length);
      if (opcode === 0x1 || opcode === 0x0) {
        fragments.push(payload);
        if (fin) {
          const text = Buffer.concat(fragments).toString();
          fragments = [];
          onMessage(JSON.parse(text));
        }
      }
    }
  });
});
await opened;

let nextId = 1;
function write(method, params, sessionId) {
  const id = nextId++;
  const body = Buffer.from(JSON.stringify({ id, method, params, sessionId }));
  const head = body.length < 126 ? Buffer.from([0x81, 0x80 | body.length])
             : body.length < 65536 ? Buffer.from([0x81, 0x80 | 126, body.length >> 8, body.length & 0xff])
             : null;
  if (!head) throw new Error('command too long for the floor client');
  const mask = randomBytes(4);
  for (let i = 0; i < body.length; ++i) body[i] ^= mask[i % 4];
  socket.write(Buffer.concat([head, mask, body]));
  return id;
}

// Settles with the first message `accept` returns a value for.
function until(accept) {
  return new Promise((resolve, reject) => {
    onMessage = (message) => {
      if (message.error) {
        reject(new Error(JSON.stringify(message.error)));
        return;
      }
      try {
        const value = accept(message);
        if (value !== undefined) resolve(value);
      } catch (error) {
        reject(error);
      }
    };
  });
}

async function call(method, params = {}, sessionId = undefined) {
  const id = write(method, params, sessionId);
  return until((message) => (message.id === id ? message.result : undefined));
}

const { targetInfos } = await call('Target.getTargets');
const target = targetInfos.find((info) => info.type === 'page');
const { sessionId } = await call('Target.attachToTarget', { targetId: target.targetId, flatten: true });
await call('Page.enable', {}, sessionId);
await call('Page.setLifecycleEventsEnabled', { enabled: true }, sessionId);
await call('Runtime.enable', {}, sessionId);
await call('Network.enable', {}, sessionId);

if (name === 'evaluate') {
  const params = { expression: '1+1', returnByValue: true };
  for (let i = 0; i < 100; ++i) await call('Runtime.evaluate', params, sessionId);
  const rounds = [];
  for (let i = 0; i < count; ++i) {
    const start = now();
    await call('Runtime.evaluate', params, sessionId);
    rounds.push(now() - start);
  }
  console.log(`floor evaluate median_ms=${median(rounds).toFixed(4)} n=${count}`);
  process.exit(0);
}

const browserNavigationTime =
  "(() => { const e = performance.getEntriesByType('navigation')[0];" +
  " return e.domContentLoadedEventEnd - e.startTime; })()";

const samples = [];
const overheads = [];
for (let i = -5; i < count; ++i) {
  const start = now();
  let loader = null;
  let early = new Set();
  const id = write('Page.navigate', { url: base + '/nav?floor=' + i }, sessionId);
  await until((message) => {
    if (message.id === id) {
      if (message.result.errorText) throw new Error(message.result.errorText);
      loader = message.result.loaderId;
      return early.has(loader) ? true : undefined;
    }
    const params = message.params;
    if (message.method === 'Page.lifecycleEvent' && params.name === 'DOMContentLoaded' &&
        params.frameId === target.targetId) {
      if (loader === null) {
        early.add(params.loaderId);  // the event may come before the command's reply
      } else if (params.loaderId === loader) {
        return true;
      }
    }
    return undefined;
  });
  const elapsed = now() - start;
  const own = await call('Runtime.evaluate',
                         { expression: browserNavigationTime, returnByValue: true }, sessionId);
  if (i >= 0) {
    samples.push(elapsed);
    overheads.push(elapsed - own.result.value);
  }
}
console.log(`floor navoverhead median_ms=${median(overheads).toFixed(4)} n=${count}`);
console.log(`floor navigate median_ms=${median(samples).toFixed(4)} n=${count}`);
process.exit(0);
