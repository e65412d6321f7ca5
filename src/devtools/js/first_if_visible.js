// The first match when it is visible; otherwise why the wait goes on, as a text.
function (selector) {
    const engine = globalThis.__selectorEngine;
    const element = engine.queryFirst(this, selector);
    if (!element) {
        return 'nothing matches yet';
    }
    return engine.isVisible(element) ? element : 'the first match is hidden';
}
