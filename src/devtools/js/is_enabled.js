function () {
    return globalThis.__selectorEngine.isEnabled(this);
}
