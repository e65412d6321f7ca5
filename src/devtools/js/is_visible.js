function () {
    return globalThis.__selectorEngine.isVisible(this);
}
