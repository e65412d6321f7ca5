// The comparison side of the DevTools client benchmark: the same cases through playwright-core,
// connected to the same browser over its debugging port.
//   node devtools_bench.mjs ENDPOINT BASE CASE COUNT   prints "theirs CASE median_ms=X n=COUNT"
import { chromium } from 'playwright-core';

const [endpoint, base, name, countText] = process.argv.slice(2);
const count = Number(countText);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  return n === 0 ? 0 : n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

const browserNavigationTime =
  "(() => { const e = performance.getEntriesByType('navigation')[0];" +
  " return e.domContentLoadedEventEnd - e.startTime; })()";

const now = () => Number(process.hrtime.bigint()) / 1e6;

const browser = await chromium.connectOverCDP(endpoint);
const context = browser.contexts()[0];
const page = context.pages()[0] || await context.newPage();
const samples = [];

if (name === 'evaluate') {
  for (let i = 0; i < 100; ++i) await page.evaluate('1+1');
  for (let i = 0; i < count; ++i) {
    const start = now();
    await page.evaluate('1+1');
    samples.push(now() - start);
  }
} else if (name === 'action') {
  await page.goto(base + '/form', {waitUntil: 'domcontentloaded'});
  for (let i = -10; i < count; ++i) {
    const start = now();
    const field = await page.waitForSelector('#name');
    await field.click();
    await field.fill('value ' + i);
    if (i >= 0) samples.push(now() - start);
  }
} else if (name === 'navigate') {
  // The browser's own part of each navigation, from its navigation timing, read after the clock
  // stops; the rest is the client's.
  const overheads = [];
  for (let i = -5; i < count; ++i) {
    const start = now();
    await page.goto(base + '/nav?i=' + i, {waitUntil: 'domcontentloaded'});
    const elapsed = now() - start;
    const own = await page.evaluate(browserNavigationTime);
    if (i >= 0) {
      samples.push(elapsed);
      overheads.push(elapsed - own);
    }
  }
  console.log(`theirs navoverhead median_ms=${median(overheads).toFixed(4)} n=${count}`);
} else if (name === 'idle') {
  // Connected, a page open, waiting COUNT seconds: the share of one core this process used.
  await page.goto(base + '/nav?idle', {waitUntil: 'domcontentloaded'});
  const before = process.cpuUsage();
  const start = now();
  await page.waitForTimeout(count * 1000);
  const used = process.cpuUsage(before);
  const share = (used.user + used.system) / 1000 / (now() - start) * 100;
  console.log(`theirs idle cpu_pct=${share.toFixed(4)} n=${count}`);
  process.exit(0);
} else {
  console.error('unknown case ' + name);
  process.exit(2);
}
console.log(`theirs ${name} median_ms=${median(samples).toFixed(4)} n=${count}`);
// Leave the browser running: only the connection ends with the process.
process.exit(0);
