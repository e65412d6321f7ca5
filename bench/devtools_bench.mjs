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
  for (let i = -5; i < count; ++i) {
    const start = now();
    await page.goto(base + '/nav?i=' + i, {waitUntil: 'domcontentloaded'});
    if (i >= 0) samples.push(now() - start);
  }
} else {
  console.error('unknown case ' + name);
  process.exit(2);
}
console.log(`theirs ${name} median_ms=${median(samples).toFixed(4)} n=${count}`);
// Leave the browser running: only the connection ends with the process.
process.exit(0);
