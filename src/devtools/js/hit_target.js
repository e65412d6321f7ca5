// Empty when the pointer at (x, y) lands on the element or inside it; otherwise what it hits.
function (x, y) {
    return globalThis.__selectorEngine.hitTarget(this, x, y);
}
