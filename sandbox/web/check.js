'use strict';
// Test-only page (/__sandbox/check): walks selector rows given in the address's fragment, each in
// a same-origin frame, and writes what it found into #results, so that a plain
// `chromium --dump-dom` run can check the marketplace pages without a DevTools client. The
// results are JSON, base64-encoded, in #results.
// Rows: [{key, selector, path, signed_in, steps: [{kind, selector, text}], dump}], kind one of
// "Click", "Type" and "Script" (the value written by script, which controlled inputs ignore).
// Each result is {problem: "" when found, title, html (with dump: the frame's whole markup)}.
// Typing goes through the editing command, which changes the value natively like a keystroke.
(() => {
  const out = document.getElementById('results');
  const account = JSON.parse(document.documentElement.dataset.account || '{}');
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const norm = (s) => String(s).replace(/[\u200b\u00ad]/g, '').replace(/\s+/g, ' ').trim()
    .toLowerCase();
  const textOf = (el) => (el.tagName === 'INPUT' && /^(submit|button|reset)$/.test(el.type))
    ? el.value : el.textContent;

  function split(selector) {
    const parts = [];
    let depth = 0;
    let quote = null;
    let cur = '';
    for (const ch of selector) {
      if (quote) {
        if (ch === quote) quote = null;
      } else if (ch === '"' || ch === '\'') {
        quote = ch;
      } else if (ch === '(' || ch === '[') {
        depth += 1;
      } else if (ch === ')' || ch === ']') {
        depth -= 1;
      } else if (ch === ',' && depth === 0) {
        parts.push(cur.trim());
        cur = '';
        continue;
      }
      cur += ch;
    }
    parts.push(cur.trim());
    return parts;
  }

  function find(doc, selector) {
    const found = [];
    for (const part of split(selector)) {
      const m = part.match(/^(.*):has-text\((["'])(.*)\2\)$/);
      if (m) {
        const want = norm(m[3]);
        found.push(...[...doc.querySelectorAll(m[1])].filter((el) => norm(textOf(el)).includes(want)));
      } else {
        found.push(...doc.querySelectorAll(part));
      }
    }
    found.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) ? -1 : 1);
    return found[0] || null;
  }

  function visible(el) {
    const r = el.getBoundingClientRect();
    return el.checkVisibility() && r.width > 0 && r.height > 0;
  }

  async function waitFor(frame, selector, ms) {
    for (let waited = 0; waited <= ms; waited += 50) {
      const doc = frame.contentDocument;
      const el = doc && find(doc, selector);
      if (el && visible(el)) return el;
      await sleep(50);
    }
    return null;
  }

  async function open(path) {
    const frame = document.createElement('iframe');
    frame.width = '1000';
    frame.height = '900';
    const loaded = new Promise((r) => frame.addEventListener('load', r, {once: true}));
    frame.src = path;
    document.body.append(frame);
    await loaded;
    await waitFor(frame, '#root > header', 5000);
    return frame;
  }

  async function run(row) {
    const frame = await open(row.path);
    try {
      for (const step of row.steps) {
        const el = await waitFor(frame, step.selector, 5000);
        if (!el) return {problem: 'step target not visible: ' + step.selector};
        if (step.kind === 'Script') {
          // As a careless automation would: set the value and announce it by synthetic events.
          el.value = step.text;
          el.dispatchEvent(new Event('input', {bubbles: true}));
          el.dispatchEvent(new Event('change', {bubbles: true}));
          continue;
        }
        el.click();
        if (step.kind === 'Type') {
          el.focus();
          frame.contentDocument.execCommand('insertText', false, step.text);
        }
      }
      const found = await waitFor(frame, row.selector, 5000);
      const doc = frame.contentDocument;
      return {
        problem: found ? '' : 'no visible match',
        title: doc.title,
        html: row.dump ? '<!DOCTYPE html>' + doc.documentElement.outerHTML : '',
      };
    } finally {
      frame.remove();
    }
  }

  async function main() {
    const rows = JSON.parse(decodeURIComponent(location.hash.slice(1)) || '[]');
    const results = {};
    const ordered = rows.filter((r) => !r.signed_in).concat(rows.filter((r) => r.signed_in));
    let signedIn = false;
    for (const row of ordered) {
      if (row.signed_in && !signedIn) {
        await fetch('/api/session', {method: 'POST', headers: {'Content-Type': 'application/json'},
          body: JSON.stringify(account)});
        signedIn = true;
      }
      try {
        results[row.key] = await run(row);
      } catch (e) {
        results[row.key] = {problem: 'error: ' + e};
      }
    }
    // Base64, so that no markup inside the results is touched by the serialisation of #results.
    const bytes = new TextEncoder().encode(JSON.stringify(results));
    let binary = '';
    for (const b of bytes) binary += String.fromCharCode(b);
    out.textContent = btoa(binary);
    out.dataset.done = 'yes';
  }

  main();
})();
