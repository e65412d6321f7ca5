// A promise of the first match once it is visible, or of why the wait goes on after `sliceMs`.
function (selector, sliceMs) {
    return globalThis.__selectorEngine.waitForVisible(this, selector, sliceMs);
}
