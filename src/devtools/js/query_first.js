// The first match of a selector under `this` (an element or the document), or null.
function (selector) {
    return globalThis.__selectorEngine.queryFirst(this, selector);
}
