// Selector matching and element checks of the DevTools client. Injected into an isolated world
// of every document, so page scripts can neither see nor replace it. Installs itself once as
// globalThis.__selectorEngine; the client calls its functions with Runtime.callFunctionOn.
(() => {
  'use strict';
  if (globalThis.__selectorEngine) {
    return;
  }

  // ---- Selector parsing -----------------------------------------------------------------------

  // Splits `text` at top-level occurrences of characters for which `isSeparator` holds, ignoring
  // anything inside quotes, brackets or parentheses. Returns [{text, separator}].
  function splitTopLevel(text, isSeparator) {
    const parts = [];
    let depth = 0;
    let quote = null;
    let start = 0;
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (c === '\\') {
        ++i;
        continue;
      }
      if (quote) {
        if (c === quote) {
          quote = null;
        }
        continue;
      }
      if (c === '"' || c === "'") {
        quote = c;
      } else if (c === '(' || c === '[') {
        ++depth;
      } else if (c === ')' || c === ']') {
        --depth;
      } else if (depth === 0 && isSeparator(c)) {
        parts.push({text: text.slice(start, i), separator: c});
        start = i + 1;
      }
    }
    parts.push({text: text.slice(start), separator: null});
    return parts;
  }

  function unquote(raw) {
    const text = raw.trim();
    const q = text[0];
    if ((q === '"' || q === "'") && text.length >= 2 && text[text.length - 1] === q) {
      return text.slice(1, -1).replace(/\\(.)/g, '$1');
    }
    return text;
  }

  // Removes every top-level `:has-text(...)` from a compound selector and returns the remaining
  // CSS and the texts. Returns null when the compound has none.
  function extractHasText(compound) {
    const marker = ':has-text(';
    if (!compound.includes(marker)) {
      return null;
    }
    let css = '';
    const texts = [];
    let depth = 0;
    let quote = null;
    for (let i = 0; i < compound.length; ++i) {
      const c = compound[i];
      if (c === '\\') {
        css += compound.slice(i, i + 2);
        ++i;
        continue;
      }
      if (quote) {
        if (c === quote) {
          quote = null;
        }
        css += c;
        continue;
      }
      if (depth === 0 && compound.startsWith(marker, i)) {
        // Find the closing parenthesis of the argument, honouring quotes inside it.
        let j = i + marker.length;
        let q = null;
        let inner = 0;
        for (; j < compound.length; ++j) {
          const d = compound[j];
          if (d === '\\') {
            ++j;
            continue;
          }
          if (q) {
            if (d === q) {
              q = null;
            }
          } else if (d === '"' || d === "'") {
            q = d;
          } else if (d === '(') {
            ++inner;
          } else if (d === ')') {
            if (inner === 0) {
              break;
            }
            --inner;
          }
        }
        if (j >= compound.length) {
          throw new SyntaxError(`Unterminated :has-text() in "${compound}"`);
        }
        texts.push(normalize(unquote(compound.slice(i + marker.length, j))));
        i = j;
        continue;
      }
      if (c === '"' || c === "'") {
        quote = c;
      } else if (c === '(' || c === '[') {
        ++depth;
      } else if (c === ')' || c === ']') {
        --depth;
      }
      css += c;
    }
    return {css: css.trim() || '*', texts};
  }

  const COMBINATORS = new Set([' ', '>', '+', '~', '\n', '\t', '\r', '\f']);

  // One comma alternative as a chain of compounds, right-most last:
  // [{css, texts, combinator}] where combinator joins the compound to the one before it.
  function parseChain(alternative) {
    const pieces = splitTopLevel(alternative.trim(), (c) => COMBINATORS.has(c));
    const chain = [];
    let pending = null;
    for (const piece of pieces) {
      const text = piece.text;
      if (text === '') {
        // Runs of white space around combinators.
      } else {
        const extracted = extractHasText(text);
        chain.push({
          css: extracted ? extracted.css : text,
          texts: extracted ? extracted.texts : [],
          combinator: chain.length ? pending || ' ' : null,
        });
        pending = null;
      }
      const sep = piece.separator;
      if (sep === '>' || sep === '+' || sep === '~') {
        pending = sep;
      }
    }
    if (!chain.length) {
      throw new SyntaxError(`Empty selector "${alternative}"`);
    }
    return chain;
  }

  const parsedCache = new Map();

  function parseSelector(selector) {
    let parsed = parsedCache.get(selector);
    if (parsed) {
      return parsed;
    }
    if (!selector.includes(':has-text(')) {
      parsed = {native: selector};
    } else {
      const alternatives = splitTopLevel(selector, (c) => c === ',').map((p) => p.text);
      parsed = {
        alternatives: alternatives.map((alt) =>
            alt.includes(':has-text(') ? {chain: parseChain(alt)} : {native: alt}),
      };
    }
    if (parsedCache.size > 200) {
      parsedCache.clear();
    }
    parsedCache.set(selector, parsed);
    return parsed;
  }

  // ---- Text of :has-text ------------------------------------------------------------------------

  function normalize(text) {
    return text.replace(/[\u200b\u00ad]/g, '').trim().replace(/\s+/g, ' ').toLowerCase();
  }

  const SILENT = new Set(['script', 'noscript', 'style', 'head']);
  const BUTTON_INPUTS = new Set(['submit', 'button', 'reset']);

  function rawText(element, cache) {
    let text = cache.get(element);
    if (text !== undefined) {
      return text;
    }
    const name = element.localName;
    if (name === 'input' && BUTTON_INPUTS.has(element.type)) {
      text = element.value;
    } else if (SILENT.has(name)) {
      text = '';
    } else {
      text = '';
      for (let child = element.firstChild; child; child = child.nextSibling) {
        if (child.nodeType === Node.TEXT_NODE) {
          text += child.nodeValue;
        } else if (child.nodeType === Node.ELEMENT_NODE) {
          text += rawText(child, cache);
        }
      }
    }
    cache.set(element, text);
    return text;
  }

  function hasTexts(element, texts, ctx) {
    if (!texts.length) {
      return true;
    }
    let normalized = ctx.normalized.get(element);
    if (normalized === undefined) {
      normalized = normalize(rawText(element, ctx.raw));
      ctx.normalized.set(element, normalized);
    }
    return texts.every((t) => normalized.includes(t));
  }

  // ---- Matching ---------------------------------------------------------------------------------

  function matchesCompound(element, compound, ctx) {
    return element.matches(compound.css) && hasTexts(element, compound.texts, ctx);
  }

  // Does `element` match chain[0..index], with chain[index] matched by element itself?
  function matchesChain(element, chain, index, ctx) {
    if (!matchesCompound(element, chain[index], ctx)) {
      return false;
    }
    if (index === 0) {
      return true;
    }
    const combinator = chain[index].combinator;
    if (combinator === '>') {
      const parent = element.parentElement;
      return !!parent && matchesChain(parent, chain, index - 1, ctx);
    }
    if (combinator === '+') {
      const previous = element.previousElementSibling;
      return !!previous && matchesChain(previous, chain, index - 1, ctx);
    }
    if (combinator === '~') {
      for (let s = element.previousElementSibling; s; s = s.previousElementSibling) {
        if (matchesChain(s, chain, index - 1, ctx)) {
          return true;
        }
      }
      return false;
    }
    for (let a = element.parentElement; a; a = a.parentElement) {
      if (matchesChain(a, chain, index - 1, ctx)) {
        return true;
      }
    }
    return false;
  }

  function queryChain(root, chain, ctx) {
    const last = chain.length - 1;
    const candidates = root.querySelectorAll(chain[last].css);
    const result = [];
    for (const element of candidates) {
      if (matchesChain(element, chain, last, ctx)) {
        result.push(element);
      }
    }
    return result;
  }

  function scopeOf(root) {
    return root && root.nodeType === Node.ELEMENT_NODE ? root : document;
  }

  function queryAll(root, selector) {
    const scope = scopeOf(root);
    const parsed = parseSelector(selector);
    if (parsed.native !== undefined) {
      return Array.from(scope.querySelectorAll(parsed.native));
    }
    const ctx = {raw: new Map(), normalized: new Map()};
    const found = new Set();
    for (const alternative of parsed.alternatives) {
      const matches = alternative.native !== undefined ?
          scope.querySelectorAll(alternative.native) :
          queryChain(scope, alternative.chain, ctx);
      for (const element of matches) {
        found.add(element);
      }
    }
    const result = Array.from(found);
    if (parsed.alternatives.length > 1) {
      result.sort((a, b) =>
          a === b ? 0 : (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
    }
    return result;
  }

  function queryFirst(root, selector) {
    const parsed = parseSelector(selector);
    if (parsed.native !== undefined) {
      return scopeOf(root).querySelector(parsed.native);
    }
    return queryAll(root, selector)[0] || null;
  }

  // ---- Element states ---------------------------------------------------------------------------

  function isVisible(element) {
    if (!element || !element.isConnected || element.nodeType !== Node.ELEMENT_NODE) {
      return false;
    }
    const style = getComputedStyle(element);
    if (style.display === 'contents') {
      for (let child = element.firstChild; child; child = child.nextSibling) {
        if (child.nodeType === Node.ELEMENT_NODE && isVisible(child)) {
          return true;
        }
        if (child.nodeType === Node.TEXT_NODE && isVisibleText(child)) {
          return true;
        }
      }
      return false;
    }
    if (!element.checkVisibility() || style.visibility !== 'visible') {
      return false;
    }
    const rect = element.getBoundingClientRect();
    return rect.width > 0 && rect.height > 0;
  }

  function isVisibleText(node) {
    const range = document.createRange();
    range.selectNode(node);
    const rect = range.getBoundingClientRect();
    return rect.width > 0 && rect.height > 0;
  }

  const DISABLEABLE = new Set(['button', 'input', 'select', 'textarea', 'option', 'optgroup']);

  function isEnabled(element) {
    // :disabled follows the platform's own rules: the disabled attribute, a disabled optgroup
    // around an option, a disabled fieldset outside its first legend.
    if (DISABLEABLE.has(element.localName) && element.matches(':disabled')) {
      return false;
    }
    return element.getAttribute('aria-disabled') !== 'true';
  }

  function describe(element) {
    if (!element) {
      return 'nothing';
    }
    let text = '<' + element.localName;
    if (element.id) {
      text += ' id="' + element.id + '"';
    }
    const cls = element.getAttribute && element.getAttribute('class');
    if (cls) {
      text += ' class="' + cls + '"';
    }
    return text + '>';
  }

  function nextFrame() {
    return new Promise((resolve) => {
      // Hidden documents get no animation frames; a short timer stands in for them.
      if (document.visibilityState === 'hidden') {
        setTimeout(resolve, 16);
      } else {
        requestAnimationFrame(() => resolve());
      }
    });
  }

  // ---- Waiting for an element ------------------------------------------------------------------

  // Why the first match of `selector` is not there yet, or the element when it is visible.
  function firstIfVisible(root, selector) {
    const element = queryFirst(root, selector);
    if (!element) {
      return 'nothing matches yet';
    }
    return isVisible(element) ? element : 'the first match is hidden';
  }

  // Resolves with the first match of `selector` as soon as it is visible, or with the latest
  // reason it is not once `sliceMs` have passed (the client then asks again, so a wait left
  // behind by a cancelled caller ends by itself). A MutationObserver sees insertions, removals,
  // attribute and text changes at the microtask after them, before anything is painted, so an
  // element shown for a moment only is still seen; an animation-frame check sees what no
  // mutation announces (style sheets, animations, transitions, layout). A hidden document gets
  // no animation frames: a short timer stands in for them.
  function waitForVisible(root, selector, sliceMs) {
    const first = firstIfVisible(root, selector);
    if (typeof first !== 'string') {
      return Promise.resolve(first);
    }
    return new Promise((resolve, reject) => {
      let reason = first;
      let done = false;
      let frame = 0;
      let timer = 0;
      let slice = 0;
      const observer = new MutationObserver(() => check());
      const finish = (value, failed) => {
        done = true;
        observer.disconnect();
        cancelAnimationFrame(frame);
        clearTimeout(timer);
        clearTimeout(slice);
        (failed ? reject : resolve)(value);
      };
      const check = () => {
        if (done) {
          return;
        }
        try {
          const found = firstIfVisible(root, selector);
          if (typeof found === 'string') {
            reason = found;
          } else {
            finish(found, false);
          }
        } catch (error) {
          finish(error, true);
        }
      };
      const onFrame = () => {
        check();
        if (!done) {
          scheduleFrame();
        }
      };
      const scheduleFrame = () => {
        if (document.visibilityState === 'hidden') {
          timer = setTimeout(onFrame, 16);
        } else {
          frame = requestAnimationFrame(onFrame);
        }
      };
      slice = setTimeout(() => finish(reason, false), sliceMs);
      observer.observe(document, {
        subtree: true,
        childList: true,
        attributes: true,
        characterData: true,
      });
      scheduleFrame();
    });
  }

  function sameBox(a, b) {
    return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
  }

  // '' when a click may go ahead, else what stands in the way. Stable: the same box in two
  // consecutive animation frames. Without animations in the document, the box between frames
  // is the box of the last frame, so one more frame decides; with animations (which may not
  // have started yet) both boxes come from frame callbacks.
  async function checkClickable(element) {
    if (!element.isConnected) {
      return 'element is not attached to the DOM';
    }
    if (!isVisible(element)) {
      return 'element is not visible';
    }
    if (!isEnabled(element)) {
      return 'element is not enabled';
    }
    if (document.getAnimations().length) {
      await nextFrame();
    }
    const before = element.getBoundingClientRect();
    await nextFrame();
    if (!element.isConnected) {
      return 'element is not attached to the DOM';
    }
    const after = element.getBoundingClientRect();
    if (!sameBox(before, after)) {
      return 'element is not stable';
    }
    return '';
  }

  // '' when the top-most element at (x, y) is `element` or inside it.
  function hitTarget(element, x, y) {
    let root = document;
    let hit = null;
    // Descend through open shadow roots to the innermost hit.
    for (;;) {
      const found = root.elementsFromPoint(x, y)[0];
      if (!found || found === hit) {
        break;
      }
      hit = found;
      if (!hit.shadowRoot) {
        break;
      }
      root = hit.shadowRoot;
    }
    for (let node = hit; node; node = node.parentNode || node.host) {
      if (node === element) {
        return '';
      }
    }
    return describe(hit) + ' intercepts pointer events';
  }

  const TEXT_INPUTS = new Set(['text', 'search', 'url', 'tel', 'password', 'email', 'number']);
  const VALUE_INPUTS = new Set(['color', 'date', 'time', 'datetime-local', 'month', 'range', 'week']);

  // Gets a field ready for Input.insertText: focused, its whole content selected.
  // {status: 'insert' | 'done' | 'retry' | 'error', message}
  function prepareFill(element, value) {
    if (!element.isConnected) {
      return {status: 'error', message: 'Element is not attached to the DOM'};
    }
    if (!isVisible(element)) {
      return {status: 'retry', message: 'element is not visible'};
    }
    if (!isEnabled(element)) {
      return {status: 'retry', message: 'element is not enabled'};
    }
    const name = element.localName;
    if (name === 'input') {
      const type = element.type;
      if (!TEXT_INPUTS.has(type) && !VALUE_INPUTS.has(type)) {
        return {status: 'error', message: `Input of type "${type}" cannot be filled`};
      }
      if (element.readOnly) {
        return {status: 'retry', message: 'element is not editable'};
      }
      if (type === 'number' && value.trim() !== '' && isNaN(Number(value))) {
        return {status: 'error', message: 'Cannot type text into input[type=number]'};
      }
      if (VALUE_INPUTS.has(type)) {
        element.focus();
        element.value = value.trim();
        if (element.value !== value.trim()) {
          return {status: 'error', message: 'Malformed value'};
        }
        element.dispatchEvent(new Event('input', {bubbles: true, composed: true}));
        element.dispatchEvent(new Event('change', {bubbles: true}));
        return {status: 'done'};
      }
      element.focus();
      element.select();
      return {status: 'insert'};
    }
    if (name === 'textarea') {
      if (element.readOnly) {
        return {status: 'retry', message: 'element is not editable'};
      }
      element.focus();
      element.select();
      return {status: 'insert'};
    }
    if (element.isContentEditable) {
      element.focus();
      const range = document.createRange();
      range.selectNodeContents(element);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      return {status: 'insert'};
    }
    return {
      status: 'error',
      message: 'Element is not an <input>, <textarea> or [contenteditable] element',
    };
  }

  globalThis.__selectorEngine = Object.freeze({
    queryAll,
    queryFirst,
    isVisible,
    isEnabled,
    firstIfVisible,
    waitForVisible,
    checkClickable,
    hitTarget,
    prepareFill,
  });
})();
