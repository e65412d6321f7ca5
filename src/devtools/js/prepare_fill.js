// Selects the field's content for a fill of `value`; answers {status, message}.
function (value) {
    return globalThis.__selectorEngine.prepareFill(this, value);
}
