// All matches of a selector under `this`, in document order.
function (selector) {
    return globalThis.__selectorEngine.queryAll(this, selector);
}
