// Why the element cannot take a click yet (a promise of a text), empty when it can.
function () {
    return globalThis.__selectorEngine.checkClickable(this);
}
