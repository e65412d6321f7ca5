// Developer check of the sandbox pages in real headless Chromium, driven over the DevTools pipe:
// every row of sandbox/tests/selector_pages.h (open the page, sign in when asked, do the steps,
// find the selector), plus the controlled-input behaviour. Not part of the test suite (the suite's
// browser tests use our own DevTools client); run it by hand after changing the pages:
//
//   node sandbox/tools/check_pages.mjs BUILD_DIR/sandbox/quillory-sandbox
//
// Exits 1 when any check fails.
import {spawn} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const sandboxBinary = process.argv[2];
if (!sandboxBinary) {
  console.error('usage: node check_pages.mjs PATH/TO/quillory-sandbox');
  process.exit(2);
}

// ---- the table, read from the header ----------------------------------------------------------
function readTable() {
  const text = readFileSync(join(here, '..', 'tests', 'selector_pages.h'), 'utf8');
  const constants = {};
  for (const m of text.matchAll(/inline constexpr char (\w+)\[\] = "([^"]*)";/g)) constants[m[1]] = m[2];
  const start = text.indexOf('SELECTOR_PAGES = {{');
  const body = text.slice(start, text.indexOf('}};', start));
  const rows = [];
  const rowStarts = [...body.matchAll(/\n    \{"(\w+)",/g)];
  for (let i = 0; i < rowStarts.length; i++) {
    const chunk = body.slice(rowStarts[i].index, i + 1 < rowStarts.length ? rowStarts[i + 1].index : body.length);
    const m = chunk.match(/\{"(\w+)",\s*R"sel\(([\s\S]*?)\)sel",\s*(\w+),\s*(true|false),\s*(\d+),/);
    if (!m) throw new Error('cannot read row: ' + chunk);
    const steps = [...chunk.matchAll(/\{StepKind::(Click|Type), "(\w+)", (?:nullptr|"([^"]*)")\}/g)]
      .map((s) => ({kind: s[1], key: s[2], text: s[3]}));
    if (steps.length !== Number(m[5])) throw new Error('step count mismatch in ' + m[1]);
    rows.push({key: m[1], selector: m[2], path: constants[m[3]], signedIn: m[4] === 'true', steps});
  }
  return {rows, constants};
}

// ---- DevTools over the pipe ---------------------------------------------------------------------
class Pipe {
  constructor(proc) {
    this.proc = proc;
    this.nextId = 1;
    this.pending = new Map();
    this.buffer = '';
    proc.stdio[4].on('data', (chunk) => {
      this.buffer += chunk.toString('utf8');
      let end;
      while ((end = this.buffer.indexOf('\0')) >= 0) {
        const message = JSON.parse(this.buffer.slice(0, end));
        this.buffer = this.buffer.slice(end + 1);
        if (message.id && this.pending.has(message.id)) {
          const {resolve, reject} = this.pending.get(message.id);
          this.pending.delete(message.id);
          if (message.error) reject(new Error(JSON.stringify(message.error)));
          else resolve(message.result);
        }
      }
    });
  }
  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    this.proc.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, {resolve, reject}));
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Finds the first element for a selector with the ":has-text" extension, like the engine does.
const MATCHER = `
window.__find = (selector) => {
  const norm = (s) => String(s).replace(/[\\u200b\\u00ad]/g, '').replace(/\\s+/g, ' ').trim().toLowerCase();
  const textOf = (el) => (el.tagName === 'INPUT' && /^(submit|button|reset)$/.test(el.type)) ? el.value : el.textContent;
  const parts = []; let depth = 0, quote = null, cur = '';
  for (const ch of selector) {
    if (quote) { if (ch === quote) quote = null; cur += ch; continue; }
    if (ch === '"' || ch === "'") { quote = ch; cur += ch; continue; }
    if (ch === '(' || ch === '[') depth++;
    if (ch === ')' || ch === ']') depth--;
    if (ch === ',' && depth === 0) { parts.push(cur); cur = ''; continue; }
    cur += ch;
  }
  parts.push(cur);
  let found = [];
  for (const part of parts.map((p) => p.trim())) {
    const m = part.match(/^(.*):has-text\\((["'])(.*)\\2\\)$/);
    if (m) found.push(...[...document.querySelectorAll(m[1])].filter((el) => norm(textOf(el)).includes(norm(m[3]))));
    else found.push(...document.querySelectorAll(part));
  }
  found.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) ? -1 : 1);
  return found[0] || null;
};
window.__box = (selector) => {
  const el = window.__find(selector);
  if (!el) return null;
  el.scrollIntoView({block: 'center'});
  const r = el.getBoundingClientRect();
  const visible = el.checkVisibility() && r.width > 0 && r.height > 0;
  return {x: r.x + r.width / 2, y: r.y + r.height / 2, visible};
};`;

class Page {
  constructor(pipe, sessionId) {
    this.pipe = pipe;
    this.sessionId = sessionId;
  }
  send(method, params) {
    return this.pipe.send(method, params, this.sessionId);
  }
  async eval(expression) {
    const r = await this.send('Runtime.evaluate', {expression, returnByValue: true, awaitPromise: true});
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.text + ' ' + JSON.stringify(r.exceptionDetails.exception));
    return r.result.value;
  }
  async goto(url) {
    await this.send('Page.navigate', {url});
    await this.waitFor(`document.readyState !== 'loading' && !!document.querySelector('#root > header, main.challenge')`, 10000);
    await this.eval(MATCHER);
  }
  async waitFor(expression, timeout = 5000) {
    const until = Date.now() + timeout;
    for (;;) {
      try {
        if (await this.eval(expression)) return true;
      } catch (e) {
        // navigating: try again
      }
      if (Date.now() > until) return false;
      await sleep(50);
    }
  }
  async waitVisible(selector, timeout = 5000) {
    const ok = await this.waitFor(`(window.__find || (() => null)) && window.__box && (window.__box(${JSON.stringify(selector)}) || {}).visible === true`, timeout);
    return ok;
  }
  async click(selector) {
    const box = await this.eval(`window.__box(${JSON.stringify(selector)})`);
    if (!box || !box.visible) throw new Error('not visible: ' + selector);
    await this.send('Input.dispatchMouseEvent', {type: 'mouseMoved', x: box.x, y: box.y});
    await this.send('Input.dispatchMouseEvent', {type: 'mousePressed', x: box.x, y: box.y, button: 'left', clickCount: 1});
    await this.send('Input.dispatchMouseEvent', {type: 'mouseReleased', x: box.x, y: box.y, button: 'left', clickCount: 1});
  }
  async type(text) {
    for (const ch of text) {
      await this.send('Input.dispatchKeyEvent', {type: 'keyDown', text: ch, key: ch, unmodifiedText: ch});
      await this.send('Input.dispatchKeyEvent', {type: 'keyUp', key: ch});
    }
  }
}

async function main() {
  const {rows} = readTable();
  const selectors = Object.fromEntries(rows.map((r) => [r.key, r.selector]));
  const sandbox = spawn(sandboxBinary, ['--port', '0', '--scenario', join(here, '..', 'scenarios', 'selectors.json')],
    {stdio: ['ignore', 'pipe', 'inherit']});
  const address = await new Promise((resolve, reject) => {
    sandbox.stdout.on('data', (d) => {
      const m = String(d).match(/http:\/\/127\.0\.0\.1:\d+/);
      if (m) resolve(m[0]);
    });
    sandbox.on('exit', () => reject(new Error('sandbox exited')));
  });
  const profile = mkdtempSync(join(tmpdir(), 'sandbox-check-'));
  const chrome = spawn('chromium', ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--remote-debugging-pipe', '--user-data-dir=' + profile, 'about:blank'],
  {stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'], env: {...process.env, HOME: profile, TMPDIR: profile}});
  const pipe = new Pipe(chrome);
  const failures = [];
  try {
    const newPage = async () => {
      const {browserContextId} = await pipe.send('Target.createBrowserContext');
      const {targetId} = await pipe.send('Target.createTarget', {url: 'about:blank', browserContextId});
      const {sessionId} = await pipe.send('Target.attachToTarget', {targetId, flatten: true});
      const page = new Page(pipe, sessionId);
      await page.send('Page.enable');
      await page.send('Runtime.enable');
      return page;
    };
    const anonymous = await newPage();
    const signed = await newPage();
    await signed.goto(address + '/student-auth-wizard?authOption=sign-in');
    await signed.waitVisible(selectors.login_username);
    await signed.click(selectors.login_username);
    await signed.type('tutor');
    await signed.click(selectors.login_password);
    await signed.type('secret');
    await signed.click(selectors.login_button);
    if (!await signed.waitFor(`location.pathname === '/dashboard'`)) failures.push('sign-in did not reach /dashboard');

    for (const row of rows) {
      const page = row.signedIn ? signed : anonymous;
      let problem = null;
      try {
        await page.goto(address + row.path);
        for (const step of row.steps) {
          const target = selectors[step.key];
          if (!await page.waitVisible(target)) throw new Error(`step target ${step.key} not visible`);
          await page.click(target);
          if (step.kind === 'Type') await page.type(step.text);
        }
        if (!await page.waitVisible(row.selector)) problem = 'no visible match';
      } catch (e) {
        problem = e.message;
      }
      console.log(`${problem ? 'FAIL' : 'ok  '} ${row.key}${problem ? ': ' + problem : ''}`);
      if (problem) failures.push(row.key + ': ' + problem);
    }

    // Controlled inputs: a value set by script (with a synthetic input event) is not taken.
    const page = anonymous;
    const recordOf = async () => (await fetch(address + '/__sandbox/record')).json();
    await page.goto(address + '/student-auth-wizard?authOption=sign-in');
    await page.waitVisible(selectors.login_username);
    await page.eval(`(() => { for (const [n, v] of [['forms.user.username', 'tutor'], ['forms.user.password', 'secret']]) {
      const el = document.querySelector('input[name="' + n + '"]'); el.value = v;
      el.dispatchEvent(new Event('input', {bubbles: true})); el.dispatchEvent(new Event('change', {bubbles: true})); } })()`);
    await page.click(selectors.login_button);
    await page.waitVisible(selectors.login_error);
    const last = (await recordOf()).sign_ins.at(-1);
    const scriptIgnored = last.username === '' && last.password_length === 0 && last.outcome === 'rejected';
    console.log(`${scriptIgnored ? 'ok  ' : 'FAIL'} script-set values are ignored (${JSON.stringify(last)})`);
    if (!scriptIgnored) failures.push('script-set values were taken');

    // The bid form is not there at the moment of the click, only a little later.
    await signed.goto(address + '/questions/limits-and-continuity-worksheet-2001');
    await signed.waitVisible(selectors.detail_place_bid_button);
    await signed.click(selectors.detail_place_bid_button);
    const atOnce = await signed.eval(`!!document.querySelector('form.css-kvvevt')`);
    const later = await signed.waitVisible(selectors.bid_form);
    console.log(`${!atOnce && later ? 'ok  ' : 'FAIL'} bid form renders after the click (at once: ${atOnce}, later: ${later})`);
    if (atOnce || !later) failures.push('bid form timing');
    // Typed amounts reach the record exactly as typed.
    await signed.click(selectors.bid_pay_now_input);
    await signed.type('24.00');
    await signed.click(selectors.bid_pay_later_input);
    await signed.type('16.00');
    await signed.click(selectors.bid_submit_button);
    await signed.waitVisible(selectors.detail_already_bid_button);
    const bid = (await recordOf()).bids.at(-1);
    const bidOk = bid && bid.pay_now === '24.00' && bid.pay_when_done === '16.00' && bid.accepted;
    console.log(`${bidOk ? 'ok  ' : 'FAIL'} typed bid recorded (${JSON.stringify(bid)})`);
    if (!bidOk) failures.push('bid record');

    // Sponsoring through to Yes, as the engine does it after a bid.
    await signed.goto(address + '/questions/probability-tree-diagrams-2004');
    await signed.waitVisible(selectors.sponsor_button);
    await signed.click(selectors.sponsor_button);
    await signed.waitVisible(selectors.sponsor_price_input);
    await signed.click(selectors.sponsor_price_input);
    await signed.send('Input.insertText', {text: '0.30'});
    await signed.click(selectors.sponsor_pay_button);
    await signed.waitVisible(selectors.sponsor_confirm_yes_button);
    await signed.click(selectors.sponsor_confirm_yes_button);
    await signed.waitFor(`!document.querySelector('div.Popover-body')`);
    const sponsor = (await recordOf()).sponsorships.at(-1);
    const sponsorOk = sponsor && sponsor.amount === '0.30' && sponsor.status === 'confirmed';
    console.log(`${sponsorOk ? 'ok  ' : 'FAIL'} sponsoring confirmed (${JSON.stringify(sponsor)})`);
    if (!sponsorOk) failures.push('sponsor confirm');

    // A verification on "/" shows, then clears by itself: the same tab shows the home page.
    await fetch(address + '/__sandbox/control', {method: 'POST', body: JSON.stringify(
      {action: 'verification', verification: {path: '/', seconds: 2}})});
    await anonymous.send('Page.navigate', {url: address + '/'});
    const shown = await anonymous.waitFor(`document.title === 'Just a moment...'`, 5000);
    const cleared = await anonymous.waitFor(`document.title === 'Open questions | Quillory'`, 10000);
    console.log(`${shown && cleared ? 'ok  ' : 'FAIL'} verification shown, then cleared in place`);
    if (!(shown && cleared)) failures.push('verification clearing');

    // An outage refuses connections, then the same address answers again.
    await fetch(address + '/__sandbox/control', {method: 'POST', body: JSON.stringify({action: 'outage', seconds: 2})});
    await sleep(300);
    const during = await anonymous.send('Page.navigate', {url: address + '/'});
    await sleep(2500);
    const after = await anonymous.send('Page.navigate', {url: address + '/'});
    const outageOk = during.errorText === 'net::ERR_CONNECTION_REFUSED' && !after.errorText;
    console.log(`${outageOk ? 'ok  ' : 'FAIL'} outage (${during.errorText}, then ${after.errorText || 'loaded'})`);
    if (!outageOk) failures.push('outage');

    // The dropped-keys fault of faults.json: every third typed key of the user name is lost until
    // the field first loses focus; typing again afterwards keeps every key.
    const faulty = spawn(sandboxBinary, ['--port', '0', '--scenario', join(here, '..', 'scenarios', 'faults.json')],
      {stdio: ['ignore', 'pipe', 'inherit']});
    try {
      const faultyAddress = await new Promise((resolve) => faulty.stdout.on('data', (d) => {
        const m = String(d).match(/http:\/\/127\.0\.0\.1:\d+/);
        if (m) resolve(m[0]);
      }));
      const fresh = anonymous;
      await fresh.goto(faultyAddress + '/student-auth-wizard?authOption=sign-in');
      await fresh.waitVisible(selectors.login_username);
      await fresh.click(selectors.login_username);
      await fresh.type('tutor');
      const first = await fresh.eval(`document.querySelector('input[name="forms.user.username"]').value`);
      await fresh.click(selectors.login_password);
      await fresh.click(selectors.login_username);
      await fresh.eval(`document.querySelector('input[name="forms.user.username"]').select()`);
      await fresh.send('Input.dispatchKeyEvent', {type: 'rawKeyDown', key: 'Backspace', code: 'Backspace', windowsVirtualKeyCode: 8});
      await fresh.send('Input.dispatchKeyEvent', {type: 'keyUp', key: 'Backspace', code: 'Backspace', windowsVirtualKeyCode: 8});
      await fresh.type('tutor');
      const second = await fresh.eval(`document.querySelector('input[name="forms.user.username"]').value`);
      const dropOk = first === 'tuor' && second === 'tutor';
      console.log(`${dropOk ? 'ok  ' : 'FAIL'} dropped keys on the first attempt only ('${first}', then '${second}')`);
      if (!dropOk) failures.push('dropped keys');

      // address_change: after the bid the page is the tutor's bid page; form_after_back: its
      // first visit shows no form, the next one does.
      const tutor = signed;
      // (The user name field drops keys here, so sign in through the endpoint.)
      await tutor.goto(faultyAddress + '/student-auth-wizard?authOption=sign-in');
      await tutor.eval(`fetch('/api/session', {method: 'POST', headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({username: 'tutor', password: 'secret'})}).then((r) => r.status)`);
      await tutor.goto(faultyAddress + '/questions/lab-report-on-titration-results-3001');
      // faults.json keeps this page behind a verification that never clears.
      const blocked = await tutor.eval(`document.title`);
      await fetch(faultyAddress + '/__sandbox/control', {method: 'POST', body: JSON.stringify({action: 'clear_verifications'})});
      await tutor.goto(faultyAddress + '/questions/lab-report-on-titration-results-3001');
      await tutor.waitVisible(selectors.detail_place_bid_button);
      await tutor.click(selectors.detail_place_bid_button);
      await tutor.waitVisible(selectors.bid_pay_now_input);
      await tutor.click(selectors.bid_pay_now_input);
      await tutor.type('16.00');
      await tutor.click(selectors.bid_pay_later_input);
      await tutor.type('16.00');
      await tutor.click(selectors.bid_submit_button);
      const moved = await tutor.waitFor(`location.pathname === '/tutor/bids/3001' && !!document.querySelector('.css-convloading')`);
      await tutor.goto(faultyAddress + '/tutor/bids/3001');
      const formLater = await tutor.waitVisible(selectors.message_honesty_checkbox);
      const flowOk = blocked === 'Quillory' && moved && formLater;
      console.log(`${flowOk ? 'ok  ' : 'FAIL'} body-style verification, address change, form after going back (${blocked}, ${moved}, ${formLater})`);
      if (!flowOk) failures.push('fault flows');
    } finally {
      faulty.kill('SIGTERM');
    }
  } finally {
    chrome.kill('SIGKILL');
    sandbox.kill('SIGTERM');
    await sleep(300);
    rmSync(profile, {recursive: true, force: true});
  }
  console.log(failures.length ? `${failures.length} failed` : 'all checks passed');
  process.exit(failures.length ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
