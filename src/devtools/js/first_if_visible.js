// The first match when it is visible; otherwise why the wait goes on, as a text.
function (selector) {
    return globalThis.__selectorEngine.firstIfVisible(this, selector);
}
