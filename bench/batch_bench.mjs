// The comparison side of the per-question engine cost: the steps our batch processor takes for
// each question (open the question's page, look for a verification page, wait for the network
// to go quiet, look for an earlier bid, read the price, open the bid form, clear and type both
// amounts, submit, look for a verification page again, wait for the bid's success sign),
// through playwright-core on the same browser, no pauses and no per-key delay.
//   node batch_bench.mjs ENDPOINT BASE FIRST_ID COUNT
//     prints "RESULT batch_wall|batch_cpu ref MS" per question, "RESULT batch_rss ref MB" and
//     "RESULT batch_confirmed ref N/COUNT" (the bids confirmed by their success sign)
import { chromium } from 'playwright-core';

const [endpoint, base, firstText, countText] = process.argv.slice(2);
const first = Number(firstText);
const count = Number(countText);
const now = () => Number(process.hrtime.bigint()) / 1e6;

const sel = {
  alreadyBid: 'span.primaryBtn.css-1y8hzuz:has-text("Goto bid (placed)")',
  moneyIcon: 'li.css-y8sxh5 img[src*="money"], li.css-y8sxh5 img[data-src*="money"]',
  priceEntry: 'li.css-y8sxh5',
  placeBid: 'button.primaryBtn.css-1y8hzuz',
  form: 'form.css-kvvevt',
  payNow: 'input[name="teacher.forms.bid.payNow"]',
  payLater: 'input[name="teacher.forms.bid.payWhenDone"]',
  submit: 'input.css-oeplyp[type="submit"][value="Place Bid"]',
  success: '.success-message',
};
const phrases = ['performing security verification', 'security service to protect against malicious bots',
  'verifies you are not a bot', 'checking if the site connection is secure', 'please wait while we verify',
  'verify you are human', 'verifying your connection', 'verify that you are human'];

async function looksLikeVerification(page) {
  const title = (await page.title()).toLowerCase();
  if (phrases.some((p) => title.includes(p))) return true;
  const content = (await page.content()).toLowerCase();
  return phrases.some((p) => content.includes(p));
}

async function typeAmount(field, amount) {
  await field.click();
  await field.press('Control+A');
  await field.press('Backspace');
  await field.type(amount, {delay: 0});
  return field.inputValue();
}

const browser = await chromium.connectOverCDP(endpoint);
const context = browser.contexts()[0];
const page = context.pages()[0] || await context.newPage();
let placed = 0;
const cpuBefore = process.cpuUsage();
const start = now();
for (let id = first; id < first + count; ++id) {
  await page.goto(`${base}/questions/bench-question-${id}`, {waitUntil: 'domcontentloaded', timeout: 15000});
  await looksLikeVerification(page);
  await page.waitForLoadState('networkidle', {timeout: 10000});
  if (await page.$(sel.alreadyBid)) continue;
  let anchor = await page.$(sel.moneyIcon);
  if (!anchor) anchor = (await page.$$(sel.priceEntry)).pop();
  const text = anchor ? await anchor.evaluate((el) => {
    const li = el.localName === 'li' ? el : el.closest('li.css-y8sxh5');
    return li ? li.textContent : null;
  }) : null;
  const price = Number(String(text || '').replace(/[^0-9.]/g, '')) || 40;
  const button = await page.waitForSelector(sel.placeBid, {timeout: 30000});
  await button.click();
  await looksLikeVerification(page);
  await page.waitForSelector(sel.form, {timeout: 5000});
  const payNow = await page.waitForSelector(sel.payNow, {timeout: 5000});
  const payLater = await page.waitForSelector(sel.payLater, {timeout: 5000});
  await typeAmount(payNow, (price * 0.6).toFixed(2));
  await typeAmount(payLater, (price * 0.4).toFixed(2));
  const submit = await page.$(sel.submit);
  await submit.click();
  await looksLikeVerification(page);
  // Confirmed by its success sign, as our engine confirms it: the success message shows, or the
  // form goes away; nothing else (a pause, the request's answer) counts. One wait for either.
  const sign = page.waitForFunction(
      ([success, form]) => {
        const visible = (el) => !!el && el.getClientRects().length > 0 &&
            getComputedStyle(el).visibility === 'visible';
        return visible(document.querySelector(success)) || !visible(document.querySelector(form));
      },
      [sel.success, sel.form], {timeout: 10000});
  if (await sign.then(() => true, () => false)) ++placed;
}
const wall = now() - start;
const used = process.cpuUsage(cpuBefore);
console.log(`RESULT batch_wall ref ${(wall / count).toFixed(3)}`);
console.log(`RESULT batch_cpu ref ${((used.user + used.system) / 1000 / count).toFixed(3)}`);
console.log(`RESULT batch_rss ref ${(process.resourceUsage().maxRSS / 1024).toFixed(2)}`);
console.log(`RESULT batch_confirmed ref ${placed}/${count}`);
process.exit(0);
