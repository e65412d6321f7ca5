// The comparison side of the element-wait benchmark through playwright-core, on the same browser
// and with the same delays as bench_element_wait.
//   node element_wait_bench.mjs ENDPOINT COUNT SEED
//       prints "theirs element_wait p50_ms=X p95_ms=Y max_ms=Z n=COUNT"
import { chromium } from 'playwright-core';

const [endpoint, countText, seedText] = process.argv.slice(2);
const count = Number(countText);
let state = Number(seedText) >>> 0;

function nextDelay() {
  state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
  return 50 + ((state >>> 8) % 951);
}

function percentile(values, share) {
  const sorted = [...values].sort((a, b) => a - b);
  if (sorted.length === 0) return 0;
  const rank = Math.max(Math.ceil(share * sorted.length), 1);
  return sorted[rank - 1];
}

const epochMs = () => performance.timeOrigin + performance.now();

const browser = await chromium.connectOverCDP(endpoint);
const context = browser.contexts()[0];
const page = context.pages()[0] || await context.newPage();
await page.goto('about:blank', {waitUntil: 'domcontentloaded'});
const latencies = [];
for (let i = 0; i < count; ++i) {
  const delay = nextDelay();
  await page.evaluate(`setTimeout(() => { const d = document.createElement('div');` +
                      ` d.id = 't${i}'; d.textContent = 'x'; document.body.append(d);` +
                      ` window.__inserted = performance.timeOrigin + performance.now();` +
                      ` }, ${delay})`);
  await page.waitForSelector(`#t${i}`, {timeout: 5000});
  const resolved = epochMs();
  const inserted =
      await page.evaluate(`document.getElementById('t${i}').remove(), window.__inserted`);
  latencies.push(resolved - inserted);
}
const f = (v) => v.toFixed(3);
console.log(`theirs element_wait p50_ms=${f(percentile(latencies, 0.5))}` +
            ` p95_ms=${f(percentile(latencies, 0.95))} max_ms=${f(percentile(latencies, 1))}` +
            ` n=${count}`);
// Leave the browser running: only the connection ends with the process.
process.exit(0);
